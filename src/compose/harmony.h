// Harmony scoring: how well a note of a given frequency, start, length and
// envelope fits what already sounds on the steps it would cover.
#pragma once

#include "compose/composer.h"
#include "song/envelope.h"

namespace compose {

// The two ways a note is judged: consonance plus dissonance, and consonance
// per unit of dissonance.
struct ScorePair {
  double net = 0.0;
  double ratio = 0.0;
};

// The frequency below which a judged pair counts at reduced strength, for a
// note held `duration` seconds with the given envelope.
double calcFreqThreshold(const Composer& composer, const song::AsdrParams& asdr_params,
                         double duration);

// Scores a note of frequency `f` (Hz) starting on step `p` and covering
// `n` + 1 steps, held `d` seconds, against the sound map. `x` is the
// frequency threshold (Hz), `b` a bonus per unit of the note's own envelope,
// `inst` the note's instrument index. Changes nothing in the song.
ScorePair calcScore(const Composer& composer, double f, int p, int n, double d,
                    const song::AsdrParams& asdr_params, double x, double b, int inst);

}  // namespace compose
