// The array maths of one build of the kernels (render_kernel_builds.h): the
// loops vectorise at the build's width, and every width gives the same bits.
#include "synth/fast_math.h"
#include "synth/render_kernel_builds.h"

namespace synth {

[[gnu::flatten]] void compiled_kernels::sin(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = fast_math::fastSin(in[j]);
}

[[gnu::flatten]] void compiled_kernels::exp(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = fast_math::fastExp(in[j]);
}

[[gnu::flatten]] void compiled_kernels::log(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = fast_math::fastLog(in[j]);
}

[[gnu::flatten]] void compiled_kernels::quickSin(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = fast_math::quickSin(in[j]);
}

[[gnu::flatten]] void compiled_kernels::quickExp(const double* in, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = fast_math::quickExp(in[j]);
}

[[gnu::flatten]] void compiled_kernels::quickPow(const double* in, double w, double* out, int n) {
  for (int j = 0; j < n; ++j) out[j] = fast_math::quickPow(in[j], w);
}

}  // namespace synth
