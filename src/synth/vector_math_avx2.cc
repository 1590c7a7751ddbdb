// The AVX2 array maths: glibc's vector sin, exp and log four lanes at a time.
// It is built with AVX2 and FMA enabled, with the AVX2 kernels, and only
// entered after the CPU has been checked, so it uses nothing from the standard
// library (whose inline functions could be shared with code built for any
// CPU).
#include <immintrin.h>

#include "synth/vector_math.h"

// glibc's libmvec entry points for four doubles in an AVX2 register.
extern "C" {
__m256d _ZGVdN4v_sin(__m256d x);
__m256d _ZGVdN4v_exp(__m256d x);
__m256d _ZGVdN4v_log(__m256d x);
}

namespace synth {
namespace {

constexpr int lanes = 4;  // doubles per AVX2 register

// Whole registers first; the last one to three values go through a padded
// register so that every value gets the same vector function.
template <__m256d (*F)(__m256d)>
void apply(const double* in, double* out, int n) {
  int j = 0;
  for (; j + lanes <= n; j += lanes) _mm256_storeu_pd(out + j, F(_mm256_loadu_pd(in + j)));
  if (j == n) return;
  alignas(32) double tail[lanes] = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0; j + k < n; ++k) tail[k] = in[j + k];
  _mm256_store_pd(tail, F(_mm256_load_pd(tail)));
  for (int k = 0; j + k < n; ++k) out[j + k] = tail[k];
}

}  // namespace

void avx2Sin(const double* in, double* out, int n) { apply<_ZGVdN4v_sin>(in, out, n); }
void avx2Exp(const double* in, double* out, int n) { apply<_ZGVdN4v_exp>(in, out, n); }
void avx2Log(const double* in, double* out, int n) { apply<_ZGVdN4v_log>(in, out, n); }

}  // namespace synth
