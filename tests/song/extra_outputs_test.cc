// The keys of the files beside the audio: all optional, exact "yes" only,
// numbers checked, and reading them draws nothing.
#include "song/extra_outputs.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "library/errors.h"

namespace song {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The table stores keys exactly as given, including the trailing 0, so only the listed keys exist.
config::Config configOf(const Entries& entries, library::Random& rng, library::Log& log) {
  config::ConfigTable table;
  for (const auto& [key, value] : entries) table.store(key, value);
  return config::Config(std::move(table), rng, log);
}

TEST(ExtraOutputs, ReadFirstValuesWithTheirDefaults) {
  struct Case {
    Entries entries;
    bool has_target;
    double target, ceiling;
    bool midi, roll, report;
  };
  // Only the exact text "yes" turns an output on; "Yes", "no" and "yes " all leave it off. The
  // ceiling defaults to -1, and 0 is accepted. With no loudness target line, the target stays
  // empty.
  const Case cases[] = {
      {{}, false, 0, -1, false, false, false},
      {{{"loudness target (LUFS)0", "-16"}}, true, -16, -1, false, false, false},
      {{{"loudness target (LUFS)0", "-23.5"}, {"true peak ceiling (dBTP)0", "-2"}}, true, -23.5, -2, false, false, false},
      {{{"midi file0", "yes"}, {"piano roll0", "yes"}, {"song report0", "yes"}}, false, 0, -1, true, true, true},
      {{{"midi file0", "Yes"}, {"piano roll0", "no"}, {"song report0", "yes "}}, false, 0, -1, false, false, false},
      {{{"true peak ceiling (dBTP)0", "0"}}, false, 0, 0, false, false, false},
  };
  std::ostringstream out;
  library::Log log(out);
  for (const Case& c : cases) {
    // Two fresh generators per case let one comparison show that reading the keys took no draw.
    library::Random rng;
    library::Random untouched;
    const ExtraOutputs extras = readExtraOutputs(configOf(c.entries, rng, log));
    EXPECT_EQ(extras.loudness_target.has_value(), c.has_target);
    if (c.has_target) {
      EXPECT_EQ(*extras.loudness_target, c.target);
    }
    EXPECT_EQ(extras.true_peak_ceiling, c.ceiling);
    EXPECT_EQ(extras.midi_file, c.midi);
    EXPECT_EQ(extras.piano_roll, c.roll);
    EXPECT_EQ(extras.song_report, c.report);
    EXPECT_EQ(rng.next64(), untouched.next64()) << "reading the keys drew a number";
  }
  EXPECT_TRUE(out.str().empty()) << "reading the keys logged: " << out.str();
}

// A ceiling of 0.5 is a number but lies above 0, so it is a ConfigError that names the key.
TEST(ExtraOutputs, RefusesACeilingAboveFullScaleAndNumbersThatAreNot) {
  std::ostringstream out;
  library::Log log(out);
  library::Random rng;
  try {
    readExtraOutputs(configOf({{"true peak ceiling (dBTP)0", "0.5"}}, rng, log));
    FAIL() << "a ceiling above 0 dBTP";
  } catch (const library::ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("true peak ceiling (dBTP)"), std::string::npos) << e.what();
  }
  // Text that is not a plain number, including "nan" and a number followed by a unit, must throw
  // library::ProgramError.
  for (const Entries& bad : {Entries{{"loudness target (LUFS)0", "loud"}}, Entries{{"loudness target (LUFS)0", "nan"}},
                             Entries{{"true peak ceiling (dBTP)0", "-1 dB"}}}) {
    EXPECT_THROW(readExtraOutputs(configOf(bad, rng, log)), library::ProgramError) << bad[0].second;
  }
}

}  // namespace
}  // namespace song
