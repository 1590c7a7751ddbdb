// The note envelope: a smoothstep rise, a slow decay while the note is held
// and a faster decay after it.
#pragma once

#include <cmath>

#include "library/portable_math.h"

namespace song {

struct AsdrParams {
  double rise = 0.0;        // seconds
  double slow_decay = 0.0;  // per second, while held
  double end_decay = 0.0;   // per second, after the duration
};

// Loudness factor of a note `t` seconds after its start, held for `duration`
// seconds, with `exp` the exponential it is computed with. The release
// begins at rise + duration.
template <class Exp>
double asdrWith(const AsdrParams& p, double duration, double t, Exp exp) {
  const double x = t > 0.0 ? t : 0.0;
  if (x <= p.rise) {
    // With no rise at all the note starts silent at its very first instant.
    if (p.rise <= 0.0) return 0.0;
    const double u = x / p.rise;
    return (u * u) * (3 - 2 * u);
  }
  if (x <= duration + p.rise) return exp(-((x - p.rise) * p.slow_decay));
  return exp(-p.slow_decay * duration - (x - (duration + p.rise)) * p.end_decay);
}

// The envelope as the reference renderer plays it, with the C library's exp.
inline double asdr(const AsdrParams& p, double duration, double t) {
  return asdrWith(p, duration, t, [](double v) { return std::exp(v); });
}

// The envelope as the composition scores it: its exponential rounds alike on
// every system, so the notes chosen do too.
inline double portableAsdr(const AsdrParams& p, double duration, double t) {
  return asdrWith(p, duration, t, library::portableExp);
}

}  // namespace song
