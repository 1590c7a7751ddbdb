// The scalar array maths and the choice between it and the AVX2 set.
#include "synth/vector_math.h"

#include <cmath>

namespace synth {

const VectorMath* avx2MathTable();  // vector_math_avx2.cc, built for AVX2 and FMA

namespace {

void scalarSin(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = std::sin(in[j]);
}
void scalarExp(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = std::exp(in[j]);
}
void scalarLog(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = std::log(in[j]);
}

constexpr VectorMath scalar_math{scalarSin, scalarExp, scalarLog, "scalar"};

}  // namespace

const VectorMath& scalarMath() { return scalar_math; }

const VectorMath* avx2Math() {
  // Asked once: the answer cannot change while the process runs.
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported ? avx2MathTable() : nullptr;
}

const VectorMath& vectorMath() {
  const VectorMath* avx2 = avx2Math();
  return avx2 != nullptr ? *avx2 : scalar_math;
}

}  // namespace synth
