// The note envelope: a smoothstep rise, a slow decay while the note is held
// and a faster decay after it.
#pragma once

#include "library/portable_math.h"

namespace song {

struct AsdrParams {
  double rise = 0.0;        // seconds
  double slow_decay = 0.0;  // per second, while held
  double end_decay = 0.0;   // per second, after the duration
};

// Loudness factor of a note `t` seconds after its start, held for `duration`
// seconds. The release begins at rise + duration. The composition scores
// notes by it, so its exponential is the one that rounds alike everywhere.
inline double asdr(const AsdrParams& p, double duration, double t) {
  const double x = t > 0.0 ? t : 0.0;
  if (x <= p.rise) {
    // With no rise at all the note starts silent at its very first instant.
    if (p.rise <= 0.0) return 0.0;
    const double u = x / p.rise;
    return (u * u) * (3 - 2 * u);
  }
  if (x <= duration + p.rise) return library::portableExp(-((x - p.rise) * p.slow_decay));
  return library::portableExp(-p.slow_decay * duration - (x - (duration + p.rise)) * p.end_decay);
}

}  // namespace song
