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

// Scores a note of `frequency` (Hz) starting on `start_step` and covering
// steps start_step .. start_step + sound_steps, held `duration` seconds,
// against the sound map. Below `freq_threshold` (Hz) a pair counts at reduced
// strength; `envelope_bonus` is added per unit of the note's own envelope on
// every step; `inst` is the note's instrument index. Changes nothing in the
// song.
ScorePair calcScore(const Composer& composer, double frequency, int start_step, int sound_steps,
                    double duration, const song::AsdrParams& asdr_params, double freq_threshold,
                    double envelope_bonus, int inst);

}  // namespace compose
