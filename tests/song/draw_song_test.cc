/*
 * These tests check drawSong, which draws every ranged value of a config text once, logs each as
 * "name = value", and derives SongValues plus one instrument per drawn count. SongDraw joins
 * song_lines, instrument_lines and a test's extra lines. Because later lines hide earlier ones, a
 * test changes a value by appending it. Equal bounds make each draw fixed, so exact numbers can be
 * checked. The tests cover the derived timeline, the budgets and their floors, the order of log
 * lines, and the messages of refused or missing values.
 */
#include "song/draw_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "library/errors.h"

namespace song {
namespace {

// One plain instrument: no partial group, no chorus voice.
constexpr std::string_view instrument_lines =
    "min note range; 1.5; 1.5\n"
    "min note; 100; 100\n"
    "max note; 400; 400\n"
    "noise base; 600; 600\n"
    "noise mod; 150; 150\n"
    "noise strength; 1; 1\n"
    "noise decay; 30; 30\n"
    "noise vol factor; -2; -2\n"
    "noise rise time; 0.002; 0.002\n"
    "base duration; 0.5; 0.5\n"
    "instrument div prob; 0.3; 0.3\n"
    "rise time; 0.02; 0.02\n"
    "slow decay; 1; 1\n"
    "end decay; 6; 6\n"
    "vibrato; 5; 5\n"
    "roughness freq; 10; 10\n"
    "tremulo factor base; 0; 0\n"
    "mod start; 0.9; 0.9\n"
    "mod center; 0.4; 0.4\n"
    "mod end; 0.2; 0.2\n"
    "squareness linear; 0; 0\n"
    "squareness log; 0.1; 0.1\n"
    "chorus count; 0; 0\n"
    "base chorus decay; 0.3; 0.3\n";

// Every song line with equal bounds; later lines hide earlier ones, so a
// test appends its own lines to change a value.
constexpr std::string_view song_lines =
    "length (s); 10; 10\n"
    "div levels; 3; 3\n"
    "instrument count; 1; 1\n"
    "shortest note (s); 0.125; 0.125\n"
    "reversion tries; 3; 3\n"
    "reversions per note; 1; 1\n"
    "compose cycles; 10; 10\n"
    "compose 1; 0.5; 0.5\n"
    "compose 2; 0.25; 0.25\n"
    "note cap; 100; 100\n"
    "addition tries; 4; 4\n"
    "multiple note penalty; 0.5; 0.5\n"
    "seed count; 5; 5\n"
    "seed cycles; 0.25; 0.25\n"
    "note delay; 0.25; 0.25\n"
    "note skip; 0.2; 0.2\n"
    "note linger; 0.3; 0.3\n"
    "note linger decay; 2; 2\n"
    "seed multiples; 4; 4\n"
    "seed freq; 200; 200\n"
    "dissonance; 0.5; 0.5\n"
    "note repeat weight; 0.6; 0.6\n"
    "octave weight; 1.5; 1.5\n"
    "perfect 5th weight; 1.25; 1.25\n"
    "perfect 4th weight; 0.75; 0.75\n"
    "discord; 0.2; 0.2\n"
    "melody factor; 0.4; 0.4\n"
    "extend prob; 0.3; 0.3\n"
    "instrument change; 0.1; 0.1\n";

// Member order matters: log is built from out and config from rng and log, so out, log and rng
// must be declared first.
struct SongDraw {
  std::ostringstream out;
  library::Log log{out};
  library::Random rng;
  std::optional<config::Config> config;

  // Extra goes last so that its lines override the shared defaults.
  explicit SongDraw(const std::string& extra) {
    const std::string text = std::string(song_lines) + std::string(instrument_lines) + extra;
    // readConfig gets a callback that ignores each string it is given, plus a supplier that always
    // returns {7}. The Config built from it shares the fixture's rng and log.
    config.emplace(config::readConfig(
                       text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{7}; }),
                   rng, log);
  }
  Song draw() { return drawSong(*config); }

  // Each log line is cut at " = " to keep the drawn name. A line without " = " makes find return
  // npos, so the whole line is kept.
  std::vector<std::string> drawNames() const {
    std::vector<std::string> names;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find(" = ")));
    return names;
  }
};

// The fixture and its log are dropped; only the Song is returned.
Song drawWith(const std::string& extra = "") {
  SongDraw d(extra);
  return d.draw();
}

// 10 s at 44100 Hz gives 441000 samples. 441000 / 5513 is about 79.99, and the result of 79 shows
// the step count is truncated. The silences of 0.5 s and 3 s give (0.5 + 3) * 44100 = 154350
// silent samples.
TEST(DrawSong, DerivesTheTimelineFromLengthAndShortestNote) {
  const SongValues v = drawWith().values;
  EXPECT_EQ(v.songSamples, 441000);
  EXPECT_EQ(v.min_note_step, 5513);  // round(5512.5)
  EXPECT_EQ(v.song_steps, 79);
  EXPECT_EQ(v.shortest_note, 0.125);
  EXPECT_EQ(v.prepended_silence, 0.5);
  EXPECT_EQ(v.appended_silence, 3.0);
  EXPECT_EQ(v.silent_samples, 154350);
  EXPECT_EQ(v.div_levels, 3);
  EXPECT_EQ(v.measure_steps, 8);
  EXPECT_EQ(v.time_div, 2);
  EXPECT_EQ(v.end_allowance, 20.0);
}

// Single-value lines such as "raw volume; 19" are read as first values, not drawn. Writing the
// default 19 changes nothing. Silences of 1 s and 0 s give 44100 silent samples.
TEST(DrawSong, FirstValuesTakeTheirDefaultsWhenAbsent) {
  const SongValues plain = drawWith().values;
  EXPECT_EQ(plain.base_volume, std::exp(19.0));
  EXPECT_EQ(drawWith("raw volume; 19\n").values.base_volume, plain.base_volume);
  EXPECT_EQ(drawWith("raw volume; 10\n").values.base_volume, std::exp(10.0));
  const SongValues silences = drawWith("prepended silence (s); 1\nappended silence (s); 0\n").values;
  EXPECT_EQ(silences.silent_samples, 44100);
}

// The inverse penalty is 1 / 0.5 = 2, and seeds per cycle uses integer division: 5 / 3 = 1, plus
// 1, gives 2.
TEST(DrawSong, DerivesTheCompositionBudgets) {
  const SongValues v = drawWith().values;
  EXPECT_EQ(v.reversion_tries, 3);
  EXPECT_EQ(v.revert_factor, 2.0);
  EXPECT_EQ(v.remove_fraction, 0.5);
  EXPECT_EQ(v.compose_cycles, 10);
  EXPECT_EQ(v.insert_amount_in, 1.0);
  EXPECT_EQ(v.insert_count, 8);      // ceil(79 * 1.0 / 10)
  EXPECT_EQ(v.copy_amount_in, 0.5);
  EXPECT_EQ(v.note_copy_amount, 4);  // ceil(79 * 0.5 / 10)
  EXPECT_EQ(v.cycle_counter_increment, 10);
  EXPECT_EQ(v.note_cap, 100);
  EXPECT_DOUBLE_EQ(v.insert_ratio, 1.0 / 1.5);
  EXPECT_EQ(v.insert_cap_per_cycle, 7);  // truncate(2/3 * 10) + 1
  EXPECT_EQ(v.cycle_note_cap, 11);
  EXPECT_EQ(v.addition_tries, 4);
  EXPECT_EQ(v.inv_multiple_note_penalty, 2.0);
  EXPECT_EQ(v.seed_count, 5);
  EXPECT_EQ(v.seed_cycles, 3);      // truncate(0.25 * 10) + 1
  EXPECT_EQ(v.seeds_per_cycle, 2);  // 5 / 3 + 1
}

// exp(-0.25) equals exp(-2 * 0.125), the linger decay of 2 times the shortest note. The other
// values are compared against the fixed lines as drawn or derived.
TEST(DrawSong, DerivesQueueHarmonyAndCopyValues) {
  const SongValues v = drawWith().values;
  EXPECT_EQ(v.note_delay, 0.25);
  EXPECT_DOUBLE_EQ(v.q_skip, 0.15);
  EXPECT_EQ(v.dup_limit, 2);
  EXPECT_EQ(v.f_threshold_base, 10.0);
  EXPECT_EQ(v.f_threshold_score, 0.33);
  EXPECT_EQ(v.freq_tolerance, 0.006);
  EXPECT_EQ(v.note_linger, 0.3);
  EXPECT_DOUBLE_EQ(v.linger_step_decay, std::exp(-0.25));
  EXPECT_EQ(v.seed_multiples, 4);
  EXPECT_EQ(v.base_seed_freq, 100.0);
  EXPECT_EQ(v.dis_value, 150.0);
  EXPECT_EQ(v.note_repeat_weight, 0.6);
  EXPECT_EQ(v.octave_weight, 1.5);
  EXPECT_EQ(v.perfect_5th_weight, 1.25);
  EXPECT_EQ(v.perfect_4th_weight, 0.75);
  EXPECT_EQ(v.discord, 0.2);
  EXPECT_EQ(v.melody_factor, 0.4);
  EXPECT_EQ(v.child_value, 10.0);
  EXPECT_EQ(v.extend_prob, 0.3);
  EXPECT_EQ(v.instrument_change_prob, 0.1);
}

// The increment is a tenth of the cycles rounded up to tens, with 10 as the least. For example, 2
// gives 0.2 and so 10; 100 gives 10; 101 gives 10.1 and so 20; 250 gives 25 and so 30.
TEST(DrawSong, ProgressLinesComeEveryTenthOfTheCyclesRoundedUpToTens) {
  struct Case {
    int cycles;
    int increment;
  };
  for (const Case& c : std::vector<Case>{{2, 10}, {100, 10}, {101, 20}, {250, 30}}) {
    const std::string line = "compose cycles; " + std::to_string(c.cycles) + "; " + std::to_string(c.cycles) + "\n";
    EXPECT_EQ(drawWith(line).values.cycle_counter_increment, c.increment) << c.cycles;
  }
}

// Each input is pushed past its floor. Cycles rise to 2 and both try counts rise to 1. A negative
// reversions-per-note gives factor 1 and fraction 0. A penalty of 0.01 would invert to 100 but is
// capped at 10. The stored compose 1 stays -2, while the counts use 0.05: ceil(79 * 0.05 / 2) = 2
// for both the insert and copy counts.
TEST(DrawSong, FloorsKeepCountsAndFactorsUsable) {
  const SongValues v = drawWith(
                           "compose cycles; 1; 1\n"
                           "reversion tries; 0; 0\n"
                           "addition tries; -3; -3\n"
                           "reversions per note; -1; -1\n"
                           "multiple note penalty; 0.01; 0.01\n"
                           "compose 1; -2; -2\n"
                           "compose 2; 0.001; 0.001\n")
                           .values;
  EXPECT_EQ(v.compose_cycles, 2);
  EXPECT_EQ(v.reversion_tries, 1);
  EXPECT_EQ(v.addition_tries, 1);
  EXPECT_EQ(v.revert_factor, 1.0);
  EXPECT_EQ(v.remove_fraction, 0.0);
  EXPECT_EQ(v.inv_multiple_note_penalty, 10.0);
  EXPECT_EQ(v.insert_amount_in, -2.0);
  EXPECT_EQ(v.insert_count, 2);       // ceil(79 * 0.05 / 2)
  EXPECT_EQ(v.note_copy_amount, 2);
  EXPECT_DOUBLE_EQ(v.insert_ratio, 0.5);
  EXPECT_EQ(v.insert_cap_per_cycle, 26);  // truncate(0.5 * 50) + 1
  EXPECT_EQ(v.cycle_note_cap, 51);
}

TEST(DrawSong, SeedCyclesCountFromTheComposeCycles) {
  // 0.6 * 2 cycles = 1.2 truncates to 1, plus 1, gives 2 seed cycles. Then 5 / 2 + 1 = 3 seeds per
  // cycle.
  const SongValues v = drawWith("compose cycles; 2; 2\nseed cycles; 0.6; 0.6\n").values;
  EXPECT_EQ(v.seed_cycles, 2);
  EXPECT_EQ(v.seeds_per_cycle, 3);
  // A small negative value still truncates to one seeding cycle.
  EXPECT_EQ(drawWith("seed cycles; -0.05; -0.05\n").values.seed_cycles, 1);
}

TEST(DrawSong, BuildsOneInstrumentPerCountAfterTheCountIsDrawn) {
  // All three instruments come from the same equal-bound lines, so the third also has max note
  // 400.
  SongDraw d("instrument count; 3; 3\n");
  const Song song = d.draw();
  EXPECT_EQ(song.values.instrument_count, 3);
  ASSERT_EQ(song.instruments.size(), 3u);
  EXPECT_EQ(song.instruments[2].max_note_freq, 400.0);
}

// The instrument's draws fall between the instrument count and the remaining song values.
// First-value keys such as raw volume never show up, because they are read without a draw.
TEST(DrawSong, LogsOneLinePerDrawInItsFixedOrder) {
  SongDraw d("");
  d.draw();
  const std::vector<std::string> expected{
      "length (s)", "div levels", "instrument count",
      // the instrument
      "min note range", "min note", "max note", "noise base", "noise mod", "noise strength", "noise decay",
      "noise vol factor", "noise rise time", "base duration", "instrument div prob", "rise time", "slow decay",
      "end decay", "vibrato", "roughness freq", "tremulo factor base", "mod start", "mod center", "mod end",
      "squareness linear", "squareness log", "chorus count", "base chorus decay",
      // the rest of the song
      "shortest note (s)", "reversion tries", "reversions per note", "compose cycles", "compose 1", "compose 2",
      "note cap", "addition tries", "multiple note penalty", "seed count", "seed cycles", "note delay",
      "note skip", "note linger", "note linger decay", "seed multiples", "seed freq", "dissonance",
      "note repeat weight", "octave weight", "perfect 5th weight", "perfect 4th weight", "discord",
      "melody factor", "extend prob", "instrument change"};
  EXPECT_EQ(d.drawNames(), expected);
}

// Each case must fail with a ConfigError whose message starts with "key: ". For 48695 s, 48695 *
// 44100 = 2147449500 fits in int, but adding 154350 silent samples passes 2147483647. For seed
// cycles, -0.1 * 10 truncates to -1, plus 1 gives 0 cycles. 1e9 cycles * 3 also passes int.
TEST(DrawSong, RefusesValuesThatWouldHangOverflowOrDivideByZero) {
  struct Case {
    const char* lines;
    const char* key;
  };
  const std::vector<Case> cases{
      {"length (s); -1; -1\n", "length (s)"},
      {"length (s); 1e6; 1e6\n", "length (s)"},
      // Fits as a song, but not with its 3.5 s of silence.
      {"length (s); 48695; 48695\n", "length (s)"},
      {"prepended silence (s); -0.1\n", "prepended silence (s)"},
      {"appended silence (s); -1\n", "appended silence (s)"},
      {"appended silence (s); 1e9\n", "appended silence (s)"},
      {"div levels; 31; 31\n", "div levels"},
      {"div levels; -1; -1\n", "div levels"},
      {"instrument count; 0; 0\n", "instrument count"},
      {"instrument count; -2; -2\n", "instrument count"},
      {"shortest note (s); 0.00001; 0.00001\n", "shortest note (s)"},
      {"shortest note (s); -1; -1\n", "shortest note (s)"},
      {"shortest note (s); 1e9; 1e9\n", "shortest note (s)"},
      {"length (s); 1000; 1000\nshortest note (s); 0.00002; 0.00002\n", "shortest note (s)"},
      {"compose 1; 1e308; 1e308\n", "compose 1"},
      {"compose 2; 1e308; 1e308\n", "compose 2"},
      {"note cap; -1; -1\n", "note cap"},
      {"note cap; 20000000; 20000000\n", "note cap"},
      {"seed cycles; -0.1; -0.1\n", "seed cycles"},
      {"seed cycles; -1; -1\n", "seed cycles"},
      {"compose cycles; 1000000000; 1000000000\nseed cycles; 3; 3\n", "seed cycles"},
      {"seed count; -10; -10\n", "seed count"},
      {"note delay; 1; 1\n", "note delay"},
      {"note delay; 1.2; 1.2\n", "note delay"},
      {"seed multiples; 0; 0\n", "seed multiples"},
      {"extend prob; 1; 1\n", "extend prob"},
      {"instrument div prob; 1.5; 1.5\n", "instrument div prob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    try {
      drawWith(c.lines);
      ADD_FAILURE() << "expected a configuration error";
    } catch (const library::ConfigError& e) {
      EXPECT_EQ(e.message().rfind(std::string(c.key) + ": ", 0), 0u) << e.message();
    }
  }
}

// The message gives the key, the rule and the value that was drawn.
TEST(DrawSong, RefusalSaysWhatWasDrawn) {
  try {
    drawWith("note delay; 1.2; 1.2\n");
    FAIL() << "expected a configuration error";
  } catch (const library::ConfigError& e) {
    EXPECT_EQ(e.message(), "note delay: must be below 1 (drawn 1.2)");
  }
}

// When a line is missing completely, the message is only the key name, with no rule or value after
// it.
TEST(DrawSong, MissingRangeNamesTheLine) {
  // A table without the "note skip" line at all.
  std::string text = std::string(song_lines) + std::string(instrument_lines);
  // Only one "note skip" appears in the text, and the erased length matches its whole line,
  // newline included.
  text.erase(text.find("note skip"), std::string("note skip; 0.2; 0.2\n").size());
  library::Random rng;
  std::ostringstream out;
  library::Log log(out);
  // SongDraw can only add lines, so this config is built by hand from the shortened text.
  config::Config config(config::readConfig(
                    text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{7}; }),
                rng, log);
  try {
    drawSong(config);
    FAIL() << "expected a configuration error";
  } catch (const library::ConfigError& e) {
    EXPECT_EQ(e.message(), "note skip");
  }
}

}  // namespace
}  // namespace song
