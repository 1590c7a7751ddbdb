#include "song/draw_song.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "library/audio.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "library/portable_math.h"
#include "song/draw_instrument.h"

namespace song {
namespace {

constexpr int int_max = std::numeric_limits<int>::max();
// The measure is time_div ^ div_levels steps and must fit an int.
constexpr int max_div_levels = 30;
// A track is instrument × 1000 + voice and must fit an int.
constexpr int max_instrument_count = int_max / 1000 - 1;
// The note and sound maps take about 50 bytes a step before any note is
// placed; this keeps them under 2 GB.
constexpr int max_song_steps = 1 << 25;
// The note collection is allocated whole when the song starts (8 bytes a note).
constexpr int max_note_cap = 1 << 24;
// Seeding spends a budget of 3 attempts per seed, counted in an int.
constexpr int max_seeds_per_cycle = int_max / 3;

[[noreturn]] void reject(const std::string& key, const std::string& why) {
  throw library::ConfigError(key + ": " + why);
}

std::string drawn(double value) { return " (drawn " + library::soff(value) + ")"; }
std::string drawn(int value) { return " (drawn " + std::to_string(value) + ")"; }

// Truncates a derived float toward zero into an int, refusing values that
// an int cannot hold (NaN included) in the name of the key they came from.
int truncatedCount(double x, const std::string& key, const std::string& what) {
  if (!library::fitsInt(x)) reject(key, "gives " + what + " " + library::soff(x) + ", beyond the integer range");
  return library::ioff(x);
}

// The song's length and its silences, with the size of the
// mix buffers they imply.
void drawTimeline(config::Config& config, SongValues& v) {
  v.base_volume = library::portableExp(config.tryGetFloat("raw volume0", "19"));
  const double length = config.getRange("length (s)");
  v.songSamples = truncatedCount(length * library::sample_rate, "length (s)", "a song of");
  if (v.songSamples < 0) reject("length (s)", "must not be negative" + drawn(length));
  v.prepended_silence = config.tryGetFloat("prepended silence (s)0", "0.5");
  if (v.prepended_silence < 0.0) reject("prepended silence (s)", "must not be negative" + drawn(v.prepended_silence));
  truncatedCount(v.prepended_silence * library::sample_rate, "prepended silence (s)", "a silence of");
  v.appended_silence = config.tryGetFloat("appended silence (s)0", "3");
  if (v.appended_silence < 0.0) reject("appended silence (s)", "must not be negative" + drawn(v.appended_silence));
  v.silent_samples = truncatedCount((v.prepended_silence + v.appended_silence) * library::sample_rate,
                                    "appended silence (s)", "silences of");
  const std::int64_t mix_samples = std::int64_t{v.songSamples} + v.silent_samples;
  if (mix_samples > int_max)
    reject("length (s)", "the song with its silences needs " + std::to_string(mix_samples) +
                             " samples, more than a mix buffer can hold (" + std::to_string(int_max) + ")");
}

// The step grid and the composition budgets.
void drawComposition(config::Config& config, SongValues& v) {
  v.shortest_note = config.getRange("shortest note (s)");
  const double rounded_step = std::floor(v.shortest_note * library::sample_rate + 0.5);
  truncatedCount(rounded_step, "shortest note (s)", "steps of");
  v.min_note_step = library::round(v.shortest_note * library::sample_rate);
  if (v.min_note_step < 1)
    reject("shortest note (s)", "gives steps of " + std::to_string(v.min_note_step) +
                                    " samples; a step must be at least 1 sample" + drawn(v.shortest_note));
  v.song_steps = v.songSamples / v.min_note_step;
  if (v.song_steps > max_song_steps)
    reject("shortest note (s)", "gives " + std::to_string(v.song_steps) + " steps, more than " +
                                    std::to_string(max_song_steps) + drawn(v.shortest_note));

  v.reversion_tries = std::max(1, config.getIntRange("reversion tries"));
  v.revert_factor = 1.0 + std::max(0.0, config.getRange("reversions per note"));
  v.remove_fraction = 1.0 - 1.0 / v.revert_factor;
  v.compose_cycles = std::max(2, config.getIntRange("compose cycles"));

  v.insert_amount_in = v.revert_factor * config.getRange("compose 1");
  const double insert_amount = std::max(0.05, v.insert_amount_in);
  v.insert_count = truncatedCount(std::ceil(v.song_steps * insert_amount / v.compose_cycles), "compose 1",
                                  "an insertion count of");
  v.copy_amount_in = v.revert_factor * config.getRange("compose 2");
  const double copy_amount = std::max(0.05, v.copy_amount_in);
  v.note_copy_amount = truncatedCount(std::ceil(v.song_steps * copy_amount / v.compose_cycles), "compose 2",
                                      "a copy amount of");
  v.cycle_counter_increment = 10 * library::ioff(std::ceil(v.compose_cycles / 100.0));

  v.note_cap = config.getIntRange("note cap");
  if (v.note_cap < 0 || v.note_cap > max_note_cap)
    reject("note cap", "must lie within 0 .. " + std::to_string(max_note_cap) + drawn(v.note_cap));
  v.insert_ratio = insert_amount / (insert_amount + copy_amount);
  v.insert_cap_per_cycle = library::ioff(v.insert_ratio * library::fofi(v.note_cap / v.compose_cycles)) + 1;
  v.cycle_note_cap = v.note_cap / v.compose_cycles + 1;

  v.addition_tries = std::max(1, config.getIntRange("addition tries"));
  v.inv_multiple_note_penalty = 1.0 / std::max(0.1, config.getRange("multiple note penalty"));
  v.seed_count = config.getIntRange("seed count");

  const double seed_cycles_in = config.getRange("seed cycles");
  const std::int64_t seed_cycles =
      std::int64_t{truncatedCount(seed_cycles_in * v.compose_cycles, "seed cycles", "a seeding length of")} + 1;
  // Every note grows out of a seed: without a seeding cycle the song stays empty.
  if (seed_cycles < 1 || seed_cycles > int_max)
    reject("seed cycles", "gives " + std::to_string(seed_cycles) + " seeding cycles; at least 1 is needed" +
                              drawn(seed_cycles_in));
  v.seed_cycles = static_cast<int>(seed_cycles);
  const std::int64_t seeds_per_cycle = v.seed_count / v.seed_cycles + 1;
  if (seeds_per_cycle < 1 || seeds_per_cycle > max_seeds_per_cycle)
    reject("seed count", "gives " + std::to_string(seeds_per_cycle) + " seeds per seeding cycle; it must lie within 1 .. " +
                             std::to_string(max_seeds_per_cycle) + drawn(v.seed_count));
  v.seeds_per_cycle = static_cast<int>(seeds_per_cycle);
}

// The queue, placement, harmony and copying values.
void drawHarmony(config::Config& config, SongValues& v) {
  v.note_delay = config.getRange("note delay");
  // At 1 or more no queue pass would ever take a target.
  if (v.note_delay >= 1.0) reject("note delay", "must be below 1" + drawn(v.note_delay));
  v.q_skip = config.getRange("note skip") * (1.0 - v.note_delay);
  v.dup_limit = config.tryGetInt("dup limit", "2");
  v.f_threshold_base = config.tryGetFloat("f threshold", "10.0");
  v.f_threshold_score = config.tryGetFloat("f threshold score", "0.33");
  v.freq_tolerance = config.tryGetFloat("f tolerance", "0.006");
  v.note_linger = config.getRange("note linger");
  v.linger_step_decay = library::portableExp(-config.getRange("note linger decay") * v.shortest_note);
  v.seed_multiples = config.getIntRange("seed multiples");
  if (v.seed_multiples < 1) reject("seed multiples", "must be 1 or more" + drawn(v.seed_multiples));
  v.base_seed_freq = config.getRange("seed freq") / std::sqrt(library::fofi(v.seed_multiples));
  v.dis_value = config.getRange("dissonance") * 300.0;
  v.note_repeat_weight = config.getRange("note repeat weight");
  v.octave_weight = config.getRange("octave weight");
  v.perfect_5th_weight = config.getRange("perfect 5th weight");
  v.perfect_4th_weight = config.getRange("perfect 4th weight");
  v.discord = config.getRange("discord");
  v.melody_factor = config.getRange("melody factor");
  v.child_value = config.tryGetFloat("child value", "10.0");
  v.extend_prob = config.getRange("extend prob");
  // At 1 or more a copied passage would be extended without end.
  if (v.extend_prob >= 1.0) reject("extend prob", "must be below 1" + drawn(v.extend_prob));
  v.instrument_change_prob = config.getRange("instrument change");
}

}  // namespace

Song drawSong(config::Config& config) {
  Song song;
  SongValues& v = song.values;
  drawTimeline(config, v);

  // The fixed values are looked up under keys no configuration line can
  // spell (stored keys always end in a value index), so they keep these.
  v.end_allowance = config.tryGetFloat("end allowance", "20.0");
  v.time_div = config.tryGetInt("time div", "2");
  v.div_levels = config.getIntRange("div levels");
  if (v.div_levels < 0 || v.div_levels > max_div_levels)
    reject("div levels", "must lie within 0 .. " + std::to_string(max_div_levels) + drawn(v.div_levels));
  v.measure_steps = library::intPower(v.time_div, v.div_levels);

  v.instrument_count = config.getIntRange("instrument count");
  if (v.instrument_count < 1 || v.instrument_count > max_instrument_count)
    reject("instrument count",
           "must lie within 1 .. " + std::to_string(max_instrument_count) + drawn(v.instrument_count));
  song.instruments.reserve(static_cast<size_t>(v.instrument_count));
  for (int i = 0; i < v.instrument_count; ++i) song.instruments.push_back(makeInstrument(config, i));

  drawComposition(config, v);
  drawHarmony(config, v);
  return song;
}

}  // namespace song
