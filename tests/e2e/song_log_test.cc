// The song log of a whole run: every draw in its fixed order, and the fatal
// path for configurations the program refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::lines;
using e2e::readText;
using e2e::RunResult;
using e2e::runProgramIn;
using e2e::TempDir;
using e2e::writeText;

// Each call needs its own TempDir, because the song always goes to "config in/song.txt". That path
// is also the prefix the fatal-path test expects in its error lines.
RunResult runSong(const TempDir& dir, const std::string& config) {
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "song.txt", config);
  return runProgramIn(dir.path());
}

// The draw lines of a run, split into names and values: everything between
// "applying Virared Ozirazudi" and the note count.
struct Draws {
  // Kept parallel with values: entry i of each vector comes from the same log line.
  std::vector<std::string> names;
  std::vector<double> values;
};

// Collects nothing until the marker line and stops at the first later line without " = ". For
// example, "note delay = 1.5" gives the name "note delay" and the value 1.5. With no marker, both
// vectors stay empty.
Draws drawsOf(const std::vector<std::string>& log) {
  Draws d;
  bool inside = false;
  for (const std::string& line : log) {
    if (line == "applying Virared Ozirazudi") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) break;
    d.names.push_back(line.substr(0, eq));
    d.values.push_back(std::stod(line.substr(eq + 3)));
  }
  return d;
}

// Names each instrument draws after its note pairs, in log order. The group lines and tail follow,
// and any missing or extra name fails the whole-list comparison.
const std::vector<std::string> instrument_body{
    "noise base", "noise mod", "noise strength", "noise decay", "noise vol factor", "noise rise time",
    "base duration", "instrument div prob", "rise time", "slow decay", "end decay", "vibrato", "roughness freq",
    "tremulo factor base"};
// Each name ends in a space so the group number can be appended, giving "mod volume 1", "mod
// volume 2".
const std::vector<std::string> group_lines{"mod volume ", "mod start low ", "mod start high ", "mod f shift ",
                                           "mod decay ", "mod offset ", "vibrato strength ", "vibrato offset ",
                                           "vibrato decay ", "roughness range ", "tremulo factor "};
const std::vector<std::string> instrument_tail{"mod start", "mod center", "mod end", "squareness linear",
                                               "squareness log", "chorus count", "base chorus decay"};
const std::vector<std::string> chorus_voice{"chorus spread (ms)", "chorus decay", "chorus delay (ms)",
                                            "chorus shift (ms)"};
const std::vector<std::string> song_tail{
    "shortest note (s)", "reversion tries", "reversions per note", "compose cycles", "compose 1", "compose 2",
    "note cap", "addition tries", "multiple note penalty", "seed count", "seed cycles", "note delay",
    "note skip", "note linger", "note linger decay", "seed multiples", "seed freq", "dissonance",
    "note repeat weight", "octave weight", "perfect 5th weight", "perfect 4th weight", "discord",
    "melody factor", "extend prob", "instrument change"};
constexpr int partial_groups = 2;  // the example configuration's "mod volume 1" and "mod volume 2"

TEST(SongLog, EveryDrawIsLoggedInItsFixedOrder) {
  TempDir dir;
  const RunResult r = runSong(dir, e2e::fullTestConfig());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> log = lines(r.out);
  const Draws d = drawsOf(log);

  // Builds the expected names while walking the actual ones; the number of
  // note pairs and chorus voices is read from the log and checked.
  std::vector<std::string> expected;
  size_t at = 0;
  // Records the expected name and returns the logged value at the same position, so counts read
  // from the log decide how many names come next. Past the end of the log it returns 0.0, so a
  // short log yields a mismatched list rather than an out-of-range read.
  auto take = [&](const std::string& name) {
    expected.push_back(name);
    return at < d.values.size() ? d.values[at++] : 0.0;
  };
  take("length (s)");
  take("div levels");
  const int instruments = static_cast<int>(take("instrument count"));
  EXPECT_EQ(instruments, 2);
  int pairs = 0;
  for (int k = 0; k < instruments; ++k) {
    const double range = take("min note range");
    int own_pairs = 0;
    // The room check needs space for both "min note" and "max note". Pairs repeat while the next
    // name is "min note" again.
    while (at + 1 < d.names.size() && d.names[at] == "min note") {
      const double min_note = take("min note");
      const double max_note = take("max note");
      // Only the last pair of an instrument is kept, so its ratio must reach the range and every
      // earlier ratio must fall short. For example, with range 2, 100/150 (1.5) is redrawn and
      // 100/250 (2.5) is kept.
      const bool kept = at >= d.names.size() || d.names[at] != "min note";
      if (kept)
        EXPECT_GE(max_note / min_note, range) << "instrument " << k;
      else
        EXPECT_LT(max_note / min_note, range) << "instrument " << k;
      ++own_pairs;
    }
    EXPECT_GE(own_pairs, 1) << "instrument " << k;
    pairs += own_pairs;
    for (const std::string& name : instrument_body) take(name);
    for (int g = 1; g <= partial_groups; ++g)
      for (const std::string& name : group_lines) take(name + std::to_string(g));
    double chorus_count = 0;
    // The logged chorus count sets how many voice blocks follow; a count of 3 adds 12 names.
    for (const std::string& name : instrument_tail) {
      const double v = take(name);
      if (name == "chorus count") chorus_count = v;
    }
    for (int v = 0; v < static_cast<int>(chorus_count); ++v)
      for (const std::string& name : chorus_voice) take(name);
  }
  for (const std::string& name : song_tail) take(name);
  EXPECT_EQ(d.names, expected);
  // The example's seed makes some pairs miss their ratio.
  EXPECT_GT(pairs, instruments);

  // After the draws: the note count, then the splines, and the run's end.
  const auto chosen = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    // 13 is the length of " notes chosen".
    return line.size() > 13 && line.substr(line.size() - 13) == " notes chosen";
  });
  ASSERT_NE(chosen, log.end());
  // The marker sits at offset 0 and the n draws at 1..n, so the note count line must sit at n+1,
  // right after the last draw.
  EXPECT_EQ(chosen - std::find(log.begin(), log.end(), "applying Virared Ozirazudi"),
            static_cast<long>(d.names.size()) + 1);
  ASSERT_NE(chosen + 1, log.end());
  EXPECT_EQ(*(chosen + 1), "reticulating splines");
  EXPECT_EQ(log.back(), "----------");
}

TEST(SongLog, TheSameConfigurationDrawsTheSameSong) {
  TempDir first;
  TempDir second;
  const RunResult a = runSong(first, e2e::fullTestConfig());
  // The echo file holds the seed actually used.
  const RunResult b = runSong(second, readText(first.path() / "config out" / "song.txt"));
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
}

TEST(SongLog, RefusedConfigurationsEndThroughTheFatalPath) {
  struct Case {
    const char* line;
    const char* last_draw;
    const char* error;
  };
  // Each case pairs an appended config line with the draw the log must end on and the exact fatal
  // line that follows.
  const std::vector<Case> cases{
      {"note delay; 1.5; 1.5\n", "note delay = 1.5",
       "Fatal error: exception Main.Config_error(\"note delay: must be below 1 (drawn 1.5)\")"},
      {"instrument count; 0; 0\n", "instrument count = 0",
       "Fatal error: exception Main.Config_error(\"instrument count: must lie within 1 .. 2147482 (drawn 0)\")"},
      {"min note range; 4; 4\n", "min note range = 4.",
       "Fatal error: exception Main.Config_error(\"min note range: drawn 4. but \\\"max note\\\" over "
       "\\\"min note\\\" reaches at most 3.\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    // The refused line is appended last, so its line number equals the line count of the whole
    // configuration.
    const std::string config = e2e::fullTestConfig() + c.line;
    const RunResult r = runSong(dir, config);
    EXPECT_EQ(r.status, 2);
    // The refused line is named by its number, then the fatal line.
    const std::string place = "config in/song.txt:" + std::to_string(lines(config).size()) + ": ";
    // The key is the text before the first ';'; "note delay; 1.5; 1.5" gives "note delay".
    const std::string key = std::string(c.line).substr(0, std::string(c.line).find(';'));
    const auto err = lines(r.err);
    // Standard error must hold exactly the located message and the fatal line, nothing else.
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0].rfind(place + key + ": ", 0), 0u) << err[0];
    EXPECT_EQ(err[1], c.error);
    const std::vector<std::string> log = lines(r.out);
    ASSERT_FALSE(log.empty());
    // The log stops at the refused draw: nothing after it is drawn or logged.
    EXPECT_EQ(log.back(), c.last_draw);
  }
}

}  // namespace
