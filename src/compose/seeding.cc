#include "compose/seeding.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "compose/sound_map.h"
#include "library/errors.h"
#include "library/helpers.h"

namespace compose {
namespace {

// Budget of attempts per seed asked for; a successful attempt uses all of it.
constexpr int attempts_per_seed = 3;
// Halvings of one duration before seeding gives up: after about 2100 any
// duration is 0, and a division probability that halves this often in a row
// is a hair below 1 and would keep drawing for hours.
constexpr int max_halvings = 100000;

// The duration of a seed: the instrument's undivided duration, halved while
// each fresh draw falls below its division probability.
double seedDuration(library::Random& rng, const song::InstrumentInfo& instrument) {
  const double div_prob = instrument.subnote_info.div_prob;
  // At 1 or more every draw would halve again, forever.
  if (!(div_prob < 1.0))
    throw library::ConfigError("instrument div prob: must be below 1 (drawn " +
                               library::soff(div_prob) + ")");
  double duration = instrument.base_duration;  // seconds
  for (int halvings = 0; div_prob > rng.uniformFloat(); ++halvings) {
    if (halvings == max_halvings)
      throw library::ConfigError("instrument div prob: a seed's duration was halved " +
                                 std::to_string(max_halvings) + " times in a row (drawn " +
                                 library::soff(div_prob) + ")");
    duration /= 2.0;
  }
  return duration;
}

}  // namespace

void seed(Composer& composer, int seeds) {
  const song::SongValues& values = composer.values;
  library::Random& rng = composer.rng;
  if (values.measure_steps < 1)
    throw library::ConfigError("div levels: a measure must hold at least one step");
  const int measures = values.song_steps / values.measure_steps;  // whole measures
  if (measures < 2) throw library::ConfigError("length too short for composition parameters");

  std::int64_t budget = std::int64_t{attempts_per_seed} * seeds;  // attempts
  while (budget > 0) {
    // The start of the last whole measure is never chosen.
    const int position = values.measure_steps * rng.uniformInt(measures - 1);
    const int inst = rng.uniformInt(values.instrument_count);
    const song::InstrumentInfo& instrument = composer.instruments[static_cast<size_t>(inst)];
    const int track = to_track(inst, 0);
    if (!composer.state.sound_ar[static_cast<size_t>(position)].empty()) {
      budget -= 1;
      continue;
    }
    const int multiple = 1 + rng.uniformInt(values.seed_multiples);
    const double harmonic = library::fofi(multiple) * values.base_seed_freq;  // Hz
    if (!std::isfinite(harmonic))
      throw library::ConfigError("seed freq: seed frequency " + library::soff(harmonic) +
                                 " is not a finite number");
    const double freq =
        clamp_freq(harmonic, instrument.min_note_freq, instrument.max_note_freq);
    const double duration = seedDuration(rng, instrument);
    // A full collection refuses the note; the attempt still costs its share.
    addNote(values, composer.state, track, position, freq, duration, instrument.asdr_params, 1.0);
    budget -= attempts_per_seed;
  }
}

}  // namespace compose
