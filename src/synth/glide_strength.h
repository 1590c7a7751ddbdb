// The modulation strength of a partial group over one block of samples, one
// exp per block: used by the fast partial group kernel (built once per CPU
// level, so everything here is inlined into it) and tested on its own.
#pragma once

#include <cmath>

#include "library/audio.h"
#include "library/helpers.h"
#include "synth/fast_math.h"
#include "synth/render_kernels.h"

namespace synth {

// The modulation strength over a block whose samples all lie on the
// envelope's first segment, where its exponent is a cubic in the time
// fraction f. Around the block's middle sample the exponent is e_mid + u(x),
// x the offset from the middle in samples and u a cubic in x with no constant
// term; over a block |u| stays tiny unless the note is very short or its glide
// very steep. Then strength = start_mod exp(e_mid) exp(u), exp(u) by its
// Taylor series to u^5: one exp per block instead of one per sample.
struct BlockGlide {
  double start_mod;         // the group's modulation strength at the note's start
  double mod_log_ratio;     // log of the strength at the end over the start
  double a0, a1, a2, p1;    // the exponent's cubic over the first segment, per unit of mod_log_ratio
  double frac_per_sample;   // the time fraction's step from one sample to the next
};

// The largest |u| for which the Taylor series to u^5 keeps exp(u) within
// 2e-14 relative: (1/64)^6 / 6! e^(1/64).
constexpr double max_glide_deviation = 1.0 / 64.0;

// The largest |exponent| at the middle of a block taken this way: its exp
// stays finite, as the per-sample exp's clamped exponent would.
constexpr double max_glide_exponent = 700.0;

// Writes the block's n strengths and returns a bound of their magnitude, or
// returns -1 (writing nothing) when the block's glide is too steep for the
// series or its exponent too large, and the caller takes exp per sample.
[[gnu::always_inline]] inline double glideStrength(const BlockGlide& g, int i0, int n, double* __restrict strength) {
  const double middle = 0.5 * library::fofi(n - 1);  // samples from the block's first
  const double f = (library::fofi(i0) + middle) * g.frac_per_sample;
  const double step = g.frac_per_sample;
  // u(x) = b1 x + b2 x^2 + b3 x^3, the cubic's Taylor expansion at f.
  const double b1 = g.mod_log_ratio * step * ((3.0 * g.a0 * f + 2.0 * g.a1) * f + g.a2);
  const double b2 = g.mod_log_ratio * (step * step) * (3.0 * g.a0 * f + g.a1);
  const double b3 = g.mod_log_ratio * (step * step * step) * g.a0;
  const double deviation = ((std::fabs(b3) * middle + std::fabs(b2)) * middle + std::fabs(b1)) * middle;
  const double middle_exponent = g.mod_log_ratio * (((g.a0 * f + g.a1) * f + g.a2) * f + g.p1);
  // NaN fails both tests.
  if (!(deviation <= max_glide_deviation) || !(std::fabs(middle_exponent) <= max_glide_exponent)) return -1.0;
  const double middle_strength = g.start_mod * fast_math::fastExp(middle_exponent);
  for (int j = 0; j < n; ++j) {
    const double x = static_cast<double>(static_cast<LaneIndex>(j)) - middle;  // exact; see LaneIndex
    const double u = ((b3 * x + b2) * x + b1) * x;
    double t = 1.0 / 120.0;
    t = t * u + 1.0 / 24.0;
    t = t * u + 1.0 / 6.0;
    t = t * u + 0.5;
    t = t * u + 1.0;
    t = t * u + 1.0;
    strength[j] = middle_strength * t;
  }
  // exp(1/64) < 1.016, and the series' rounding stays far inside the rest.
  return std::fabs(middle_strength) * 1.02;
}

}  // namespace synth
