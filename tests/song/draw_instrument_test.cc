/*
 * Checks how makeInstrument turns a configuration into an instrument. Each test builds a Builder
 * from the base lines plus its own extra lines and a seeded generator, calls make, and then checks
 * one of three things: the resulting fields, the order of the names in the draw log, or the
 * ConfigError raised for a refused configuration. The log text is the only record of which values
 * were drawn. drawNames reads it back so the tests can compare draw sequences, count redraws and
 * show that a line was read without a draw.
 */
#include "song/instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "song/draw_instrument.h"

namespace song {
namespace {

// Every instrument line with equal bounds: one partial group, two chorus
// voices. Later lines of a configuration hide earlier ones, so a test
// appends its own lines to change a value.
constexpr std::string_view base_lines =
    "min note range; 2; 2\n"
    "min note; 100; 100\n"
    "max note; 400; 400\n"
    "noise base; 600; 600\n"
    "noise mod; 150; 150\n"
    "noise strength; 1.5; 1.5\n"
    "noise decay; 30; 30\n"
    "noise vol factor; 0; 0\n"
    "noise rise time; 0.002; 0.002\n"
    "base duration; 0.75; 0.75\n"
    "instrument div prob; 0.3; 0.3\n"
    "rise time; 0.02; 0.02\n"
    "slow decay; 0.8; 0.8\n"
    "end decay; 6; 6\n"
    "vibrato; 5; 5\n"
    "roughness freq; 12.4; 12.4\n"
    "tremulo factor base; 39.47841760435743; 39.47841760435743\n"
    "mod volume 1; 1; 1\n"
    "mod start low 1; 2; 2\n"
    "mod start high 1; 4; 4\n"
    "mod f shift 1; 0.5; 0.5\n"
    "mod decay 1; 2; 2\n"
    "mod offset 1; 0.25; 0.25\n"
    "vibrato strength 1; 0.1; 0.1\n"
    "vibrato offset 1; 0.5; 0.5\n"
    "vibrato decay 1; 0.7; 0.7\n"
    "roughness range 1; 0.2; 0.2\n"
    "tremulo factor 1; 0; 0\n"
    "mod start; 0.9; 0.9\n"
    "mod center; 0.4; 0.4\n"
    "mod end; 0.2; 0.2\n"
    "squareness linear; 0.2; 0.2\n"
    "squareness log; 0.3; 0.3\n"
    "chorus count; 2; 2\n"
    "base chorus decay; 0.5; 0.5\n"
    "chorus spread (ms); 1; 1\n"
    "chorus decay; 0.441; 0.441\n"
    "chorus delay (ms); 10; 10\n"
    "chorus shift (ms); 5; 5\n";

// The lines of partial group n, all with equal bounds.
std::string groupLines(int n) {
  // The group number is appended directly after each name, so group 2 gives keys such as "mod
  // volume 2" with equal bounds of 1.
  const std::string g = std::to_string(n);
  std::string text;
  for (const char* name : {"mod volume ", "mod start low ", "mod start high ", "mod f shift ", "mod decay ",
                           "mod offset ", "vibrato strength ", "vibrato offset ", "vibrato decay ",
                           "roughness range "})
    text += std::string(name) + g + "; 1; 1\n";
  text += "tremulo factor " + g + "; 0; 0\n";
  return text;
}

// Builds instruments from the base lines plus `extra`, keeping the log.
struct Builder {
  // Receives the log that drawNames reads back; it must be declared before log, which is
  // constructed from it.
  std::ostringstream out;
  library::Log log{out};
  library::Random rng;
  // Optional because the configuration can only be built in the constructor body, after rng has
  // been seeded; building it earlier would draw from an unseeded generator.
  std::optional<config::Config> config;

  // The extra lines are appended after base_lines, so a test overrides a base value by repeating
  // its line. The default seed is fixed, so two Builders with the same extra lines make the same
  // draws.
  explicit Builder(const std::string& extra = "", std::vector<std::int64_t> seed = {1, 2, 3}) {
    rng.init(seed);
    const std::string text = std::string(base_lines) + extra;
    config.emplace(config::readConfig(
                       text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{7}; }),
                   rng, log);
  }
  // Always builds the instrument at index 0.
  InstrumentInfo make() { return makeInstrument(*config, 0); }

  // The names of the logged draws, in order.
  std::vector<std::string> drawNames() const {
    std::vector<std::string> names;
    std::istringstream in(out.str());
    // A line without " = " is kept whole, because find returns npos and substr then takes the rest
    // of the line.
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find(" = ")));
    return names;
  }
};

TEST(MakeInstrument, EqualBoundsGiveTheWorkedValues) {
  Builder b;
  const InstrumentInfo inst = b.make();

  EXPECT_EQ(inst.min_note_freq, 100.0);
  EXPECT_EQ(inst.max_note_freq, 400.0);
  EXPECT_EQ(inst.base_duration, 0.75);
  EXPECT_EQ(inst.subnote_info.div_prob, 0.3);
  EXPECT_EQ(inst.subnote_info.subnote_vol_decay, (std::pair<double, double>{0.5, 1.0}));
  EXPECT_EQ(inst.noise.noise_base, 600.0);
  EXPECT_EQ(inst.noise.noise_mod, 150.0);
  EXPECT_EQ(inst.noise.noise_strength, 1.5);
  EXPECT_EQ(inst.noise.noise_decay, 30.0);
  EXPECT_EQ(inst.noise.noise_volume, 1.0);  // e^0
  EXPECT_EQ(inst.noise.noise_rise_time, 0.002);
  EXPECT_EQ(inst.asdr_params.rise, 0.02);
  EXPECT_EQ(inst.asdr_params.slow_decay, 0.8);
  EXPECT_EQ(inst.asdr_params.end_decay, 6.0);

  EXPECT_EQ(inst.vibrato_freq, 5.0);
  // Roughness 12.4 against vibrato 5 is 2.48 vibratos, which snaps to 2 and gives 10 Hz.
  EXPECT_EQ(inst.rough_freq, 10.0);
  ASSERT_EQ(inst.fm_array.size(), 1u);
  const ModPack& g = inst.fm_array[0];
  EXPECT_EQ(g.volume, 1.0);
  EXPECT_EQ(g.start_low, 2.0);
  EXPECT_EQ(g.start_high, 3.0);
  EXPECT_EQ(g.time_decay, 0.5);
  // A mod offset of 0.25 of a turn is π/2 here, in the same way that vibrato offset 0.5 becomes
  // 0.5 * pi2.
  EXPECT_EQ(g.offset, 1.5707963267948966);
  EXPECT_EQ(g.vibrato_strength, 0.1);
  EXPECT_EQ(g.vibrato_offset, 0.5 * library::pi2);
  EXPECT_EQ(g.vibrato_decay, 0.7);
  // Follows the formula checked in RoughnessSnapsToWholeMultiplesOfTheVibrato: 0.2 / sqrt(10 / 5)
  // * 0.1 ≈ 0.0141421356.
  EXPECT_NEAR(g.rough_vol, 0.0141421356, 1e-10);
  EXPECT_EQ(g.tremulo_multiplier, 1.0);

  // The first four entries match mod start (twice), mod center and mod end; the remaining entries
  // stay zero.
  const std::array<double, mod_ar_size> mod_ar{0.9, 0.9, 0.4, 0.2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(inst.mod_ar, mod_ar);
  EXPECT_DOUBLE_EQ(inst.wave_squareness, -0.5);

  ASSERT_EQ(inst.chorus_ar.size(), 2u);
  for (const ChorusVoice& v : inst.chorus_ar) {
    EXPECT_DOUBLE_EQ(v.chorus_decay, 0.0025);
    // These values match 1 ms, 10 ms and 10 + 5 ms at 44.1 samples per millisecond: 44.1 truncated
    // to 44, then 441 and 661.5.
    EXPECT_EQ(v.chorus_spread, 44);
    EXPECT_EQ(v.chorus_delay_start, 441.0);
    EXPECT_EQ(v.chorus_delay_end, 661.5);
  }
}

TEST(MakeInstrument, DrawsInItsFixedOrder) {
  Builder b;
  b.make();
  // The four chorus voice lines appear once per voice, so with two voices they appear twice at the
  // end of the list.
  const std::vector<std::string> expected{
      "min note range", "min note", "max note", "noise base", "noise mod", "noise strength", "noise decay",
      "noise vol factor", "noise rise time", "base duration", "instrument div prob", "rise time", "slow decay",
      "end decay", "vibrato", "roughness freq", "tremulo factor base", "mod volume 1", "mod start low 1",
      "mod start high 1", "mod f shift 1", "mod decay 1", "mod offset 1", "vibrato strength 1",
      "vibrato offset 1", "vibrato decay 1", "roughness range 1", "tremulo factor 1", "mod start",
      "mod center", "mod end", "squareness linear", "squareness log", "chorus count", "base chorus decay",
      "chorus spread (ms)", "chorus decay", "chorus delay (ms)", "chorus shift (ms)", "chorus spread (ms)",
      "chorus decay", "chorus delay (ms)", "chorus shift (ms)"};
  EXPECT_EQ(b.drawNames(), expected);
}

TEST(MakeInstrument, SubnoteVolumesComeFromTheirLineWithoutADraw) {
  Builder plain;
  plain.make();
  Builder b("subnote vol; 0.25; 0.75\n");
  const InstrumentInfo inst = b.make();
  EXPECT_EQ(inst.subnote_info.subnote_vol_decay, (std::pair<double, double>{0.25, 0.75}));
  // The subnote line changes the value but adds no name to the log, so both Builders draw the same
  // sequence.
  EXPECT_EQ(b.drawNames(), plain.drawNames());
}

// A pair that misses the ratio is dropped whole and both notes are drawn
// again; the instrument keeps the first pair that reaches it.
TEST(MakeInstrument, RedrawsMinAndMaxNotePairsUntilTheRatioIsReached) {
  const std::string lines = "min note; 100; 200\nmax note; 150; 300\n";
  // The seed {5} is chosen so that at least one pair misses; the check at 875 guards that
  // assumption.
  Builder b(lines, {5});
  const InstrumentInfo inst = b.make();

  // Replays the Builder's draws with the same seed to learn how many pairs makeInstrument had to
  // draw.
  library::Random replay;
  replay.init(std::vector<std::int64_t>{5});
  // The draw for "min note range" comes first; with equal bounds it still consumes one value from
  // the generator.
  replay.uniformFloat();  // min note range
  int pairs = 0;
  double min_note = 0.0, max_note = 0.0;
  // The same loop as the one under test: draw a pair until max / min reaches the ratio of 2.
  do {
    min_note = replay.randomFloatRange(100, 200);
    max_note = replay.randomFloatRange(150, 300);
    ++pairs;
  } while (2.0 > max_note / min_note);
  ASSERT_GT(pairs, 1) << "the seed should make at least one pair miss";

  EXPECT_EQ(inst.min_note_freq, min_note);
  EXPECT_EQ(inst.max_note_freq, max_note);
  const std::vector<std::string> names = b.drawNames();
  std::vector<std::string> head{"min note range"};
  for (int k = 0; k < pairs; ++k) {
    head.push_back("min note");
    head.push_back("max note");
  }
  head.push_back("noise base");
  ASSERT_GE(names.size(), head.size());
  // Only the start of the log is compared: "min note range", one "min note"/"max note" pair per
  // attempt, then "noise base".
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(head.size())), head);
}

TEST(MakeInstrument, PartialGroupsEndAtTheFirstMissingVolume) {
  struct Case {
    const char* name;
    std::string lines;
    size_t groups;
  };
  // "none" as the volume removes group 1, which also ends the search before any later group.
  const std::string no_group_1 = "mod volume 1; none; none\n";
  const std::vector<Case> cases{
      {"none", no_group_1, 0},
      {"one", "", 1},
      {"one and three", groupLines(3), 1},
      {"one and two", groupLines(2), 2},
      {"two written as none", groupLines(2) + "mod volume 2; none; 1\n" + groupLines(3), 1},
      {"one to three", groupLines(2) + groupLines(3), 3},
  };
  // The case "one and three" shows that group 3 is never reached while group 2 is missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b(c.lines);
    const InstrumentInfo inst = b.make();
    EXPECT_EQ(inst.fm_array.size(), c.groups);
    EXPECT_EQ(countModGroups(*b.config), static_cast<int>(c.groups));
    const std::vector<std::string> names = b.drawNames();
    // The volume of the last group is drawn exactly once and the next group's volume is never
    // drawn. With zero groups the key "mod volume 0" counts zero.
    EXPECT_EQ(std::count(names.begin(), names.end(), "mod volume " + std::to_string(c.groups)), c.groups ? 1 : 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "mod volume " + std::to_string(c.groups + 1)), 0);
  }
}

TEST(MakeInstrument, NoChorusVoicesDrawNoChorusLines) {
  Builder b("chorus count; 0; 0\n");
  const InstrumentInfo inst = b.make();
  EXPECT_TRUE(inst.chorus_ar.empty());
  const std::vector<std::string> names = b.drawNames();
  ASSERT_GE(names.size(), 2u);
  // With no voices the draw log ends at "base chorus decay".
  EXPECT_EQ(names[names.size() - 2], "chorus count");
  EXPECT_EQ(names.back(), "base chorus decay");
  // The voice lines are this song's keys all the same: asked for, so that
  // none is named as a line nothing read.
  for (const char* key : {"chorus spread (ms)0", "chorus decay0", "chorus delay (ms)0", "chorus shift (ms)0"})
    EXPECT_TRUE(b.config->table().wasLookedUp(key)) << key;
}

TEST(MakeInstrument, RoughnessSnapsToWholeMultiplesOfTheVibrato) {
  struct Case {
    double vibrato;
    double roughness;
    double rough_freq;
  };
  // Rounding is to the nearest multiple, with a half rounding up: 12.5 / 5 = 2.5 gives 15, while
  // 12.4 gives 10.
  const std::vector<Case> cases{
      {5, 13, 15}, {5, 12.4, 10}, {5, 12.5, 15}, {5, 2.5, 5}, {5, 5, 5},
      {5, 2.4, 0},  // below half the vibrato: no roughness
      {0, 12, 0},   // no vibrato: no roughness
      {-5, 12, 0},
  };
  // The draw sequence with base lines only, which every case must match.
  Builder reference;
  reference.make();
  for (const Case& c : cases) {
    SCOPED_TRACE("vibrato " + std::to_string(c.vibrato) + ", roughness " + std::to_string(c.roughness));
    // The vibrato and roughness lines are written with equal bounds, so each case fixes both
    // values.
    const std::string lines = "vibrato; " + library::soff(c.vibrato) + "; " + library::soff(c.vibrato) +
                              "\nroughness freq; " + library::soff(c.roughness) + "; " +
                              library::soff(c.roughness) + "\n";
    Builder b(lines);
    const InstrumentInfo inst = b.make();
    EXPECT_EQ(inst.rough_freq, c.rough_freq);
    ASSERT_EQ(inst.fm_array.size(), 1u);
    const ModPack& g = inst.fm_array[0];
    if (c.rough_freq == 0.0)
      EXPECT_EQ(g.rough_vol, 0.0);
    else
      EXPECT_DOUBLE_EQ(g.rough_vol, 0.2 / std::sqrt(c.rough_freq / c.vibrato) * 0.1);
    // Without roughness the draws stay the same.
    EXPECT_EQ(b.drawNames(), reference.drawNames());
  }
}

// "roughness adjust " + n is read under exactly that key: a line named
// "roughness adjust 1" stores its values under other keys and changes
// nothing, while value 1 of a line named "roughness adjust " spells it.
TEST(MakeInstrument, RoughnessAdjustIsReadWithoutAValueIndex) {
  // Worked values for vibrato 5 and rough_freq 10, a ratio of 2. The adjusted case subtracts the
  // 0.05 given as value 1 of the line "roughness adjust ".
  const double plain = 0.2 / std::sqrt(2.0) * 0.1;
  const double adjusted = (0.2 - 0.05) / std::sqrt(2.0) * 0.1;
  struct Case {
    const char* line;
    double rough_vol;
  };
  const std::vector<Case> cases{
      {"", plain},
      {"roughness adjust 1; 0.05; 0.05\n", plain},
      {"roughness adjust ; 0.3; 0.05\n", adjusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Builder b(c.line);
    EXPECT_DOUBLE_EQ(b.make().fm_array.at(0).rough_vol, c.rough_vol);
  }
}

TEST(MakeInstrument, MalformedRoughnessAdjustFailsNamingTheKey) {
  Builder b("roughness adjust ; 0; abc\n");
  try {
    b.make();
    FAIL() << "expected a failure";
  } catch (const library::Failure& e) {
    // The message names "roughness adjust 1", the key under which value 1 of the line "roughness
    // adjust " is stored, which is where "abc" sits.
    EXPECT_NE(e.message().find("roughness adjust 1"), std::string::npos) << e.message();
  }
}

TEST(MakeInstrument, RefusesConfigurationsThatWouldHangOrDivideByZero) {
  struct Case {
    const char* lines;
    const char* key;
  };
  // Each case is paired with the key its error must name. The two "min note range; 5" cases give
  // note bounds whose widest pair only reaches 300 / 100 = 3, in either order, so a ratio of 5 can
  // never be met.
  const std::vector<Case> cases{
      {"min note range; 0; 0\n", "min note range"},
      {"min note range; -1; -1\n", "min note range"},
      {"min note range; 5; 5\nmin note; 100; 200\nmax note; 150; 300\n", "min note range"},
      {"min note range; 5; 5\nmin note; 200; 100\nmax note; 300; 150\n", "min note range"},
      {"min note; 0; 100\n", "min note"},
      {"noise decay; 0; 0\n", "noise decay"},
      {"end decay; -1; -1\n", "end decay"},
      {"mod decay 1; 0; 0\n", "mod decay 1"},
      {"chorus spread (ms); 0; 0\n", "chorus spread (ms)"},
      {"chorus spread (ms); 1e300; 1e300\n", "chorus spread (ms)"},
      {"chorus delay (ms); 1e12; 1e12\n", "chorus delay (ms)"},
      {"chorus shift (ms); -1e12; -1e12\n", "chorus shift (ms)"},
      {"instrument div prob; 1; 1\n", "instrument div prob"},
      {"chorus count; -1; -1\n", "chorus count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Builder b(c.lines);
    try {
      b.make();
      ADD_FAILURE() << "expected a configuration error";
    } catch (const library::ConfigError& e) {
      // rfind with start 0 only matches at the beginning, so this checks that the message starts
      // with the key followed by ": ".
      EXPECT_EQ(e.message().rfind(std::string(c.key) + ": ", 0), 0u) << e.message();
    }
  }
}

TEST(MakeInstrument, BoundsWrittenHighToLowStillReachTheRatio) {
  // The widest pair, 300 / 100 = 3, can reach 2.5 even with the bounds written high to low.
  Builder b("min note range; 2.5; 2.5\nmin note; 200; 100\nmax note; 300; 150\n");
  const InstrumentInfo inst = b.make();
  EXPECT_GE(inst.max_note_freq / inst.min_note_freq, 2.5);
}

// Reachable only with the upper bound of "max note", which a draw never
// gives: the loop gives up after its limit of pairs.
TEST(MakeInstrument, RedrawLimitCountsPairs) {
  // Reaching the ratio would need min 100 and max exactly 200, and the upper bound of "max note"
  // is never drawn, so every pair misses.
  Builder b("min note range; 2; 2\nmin note; 100; 200\nmax note; 150; 200\n");
  EXPECT_THROW(b.make(), library::ConfigError);
  const std::vector<std::string> names = b.drawNames();
  // The loop stops after 100000 pairs, and both notes of every pair are logged before the error is
  // raised.
  EXPECT_EQ(std::count(names.begin(), names.end(), "min note"), 100000);
  EXPECT_EQ(std::count(names.begin(), names.end(), "max note"), 100000);
}

}  // namespace
}  // namespace song
