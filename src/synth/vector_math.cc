// The scalar array maths, for CPUs without AVX2.
#include "synth/vector_math.h"

#include <cmath>

namespace synth {

void scalarSin(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = std::sin(in[j]);
}

void scalarExp(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = std::exp(in[j]);
}

void scalarLog(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = std::log(in[j]);
}

}  // namespace synth
