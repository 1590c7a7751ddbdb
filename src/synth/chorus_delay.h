// A chorus voice's delay over a note, and the runs of samples that share one
// delay: used by the fast envelope-and-chorus kernel (built once per CPU
// level, so everything here is inlined into it) and tested on its own.
#pragma once

#include <cmath>

#include "library/helpers.h"

namespace synth {

// The delay line of one chorus voice over a note: the delay glides from
// delay_start to delay_end (samples) as the time fraction t runs to 1.
struct DelayGlide {
  double inv_base_samples;  // the time fraction's step per sample
  double cap;               // samples: a delay is kept within [0, cap]
  double delay_start;       // samples
  double delay_end;         // samples
};

// The delay of the voice at sample `index`, as chorusDelay gives it, in plain
// choices that vectorise.
[[gnu::always_inline]] inline int chorusDelayAt(const DelayGlide& g, int index) {
  const double t = library::fofi(index) * g.inv_base_samples;
  const double t_frac = t < 1.0 ? t : 1.0;
  const double delay = g.delay_end * t_frac + (1 - t_frac) * g.delay_start;
  // Clamped to [0, cap] in two steps, each of the form of one max or min
  // instruction (NaN gives 0, as in one nested choice).
  const double at_least_0 = delay > 0.0 ? delay : 0.0;
  const double kept = at_least_0 < g.cap ? at_least_0 : g.cap;
  return static_cast<int>(kept);
}

// Whether the computed delays can only move one way over the note, so that
// the samples sharing a delay form one run. The exact delay moves by
// |delay_end - delay_start| times the time fraction's step per sample; each
// computed delay lies within a few units in the last place of
// |delay_start| + |delay_end| of it. Where the step is far above that
// rounding, consecutive computed delays keep the exact delays' order, and
// every step of the computation keeps it too (the truncation and the
// clamps never reverse an order). Equal ends, whose computed delays may
// wobble by a unit in the last place, do not qualify.
[[gnu::always_inline]] inline bool delaysMonotone(const DelayGlide& g) {
  const double step = std::fabs(g.delay_end - g.delay_start) * g.inv_base_samples;
  const double rounding = (std::fabs(g.delay_start) + std::fabs(g.delay_end)) * 0x1p-40;
  return std::isfinite(step) && std::isfinite(rounding) && g.inv_base_samples > 0.0 && step > rounding;
}

// One past the last of the samples j .. n - 1 of the block from i0 that share
// the delay of sample j, for a voice whose delays are monotone: the delay of
// the block's last sample tells whether the run ends in the block, and a
// binary search finds where.
[[gnu::always_inline]] inline int monotoneRunEnd(const DelayGlide& g, int i0, int j, int n, int run_delay) {
  if (chorusDelayAt(g, i0 + n - 1) == run_delay) return n;
  int lo = j + 1;  // the run's end lies in lo .. hi
  int hi = n - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (chorusDelayAt(g, i0 + mid) == run_delay)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace synth
