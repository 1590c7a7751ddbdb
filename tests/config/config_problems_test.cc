#include "config/config_problems.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace config {

// Lets gtest print a Problem as "line: message" when an expectation fails.
void PrintTo(const Problem& p, std::ostream* os) { *os << p.line << ": " << p.message; }

namespace {

// A song's configuration read from text, with its draws logged aside.
struct Song {
  std::ostringstream out;
  library::Log log{out};
  library::Random rng;
  Config config;

  // Members are declared so that out, log and rng exist before config's initialiser uses rng and
  // log; the echo is discarded and the entropy is fixed at {1}.
  explicit Song(std::string_view text)
      : config(readConfig(
                   text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{1}; }),
               rng, log) {}
};

TEST(ConfigTable, RemembersTheLineOfEveryVisibleValue) {
  Song song("comment\n\nlength (s); 1; 2\r\nlength (s); 5\n");
  const ConfigTable& table = song.config.table();
  EXPECT_EQ(table.lineOf("length (s)0"), 4);  // the newer line hides the first value
  EXPECT_EQ(table.lineOf("length (s)1"), 3);
  EXPECT_EQ(table.lineOf("length (s)2"), 0);
  // Only the two lines that carry values are listed.
  ASSERT_EQ(table.lines().size(), 2u);
  EXPECT_EQ(table.lines()[1].value_count, 1);
}

TEST(UnreadLines, NameEveryLineNothingReadWithTheNearestKeyRead) {
  Song song(
      "# a comment without a separator\n"  // 1
      "length (s); 1; 2\n"                 // 2
      "apended silence (s); 1\n"           // 3
      "Raw volume; 20\n"                   // 4
      "colour; blue\n"                     // 5
      "length (s) ; 3\n"                   // 6
      "raw volume;20\n"                    // 7
      "# to do;later\n"                    // 8
      "random seed; 1; 2\n");              // 9
  song.config.getRange("length (s)");
  song.config.tryGet("appended silence (s)0", "3");
  song.config.tryGet("raw volume0", "19");

  const std::vector<Problem> expected = {
      {3, "'apended silence (s)' is not a key; did you mean 'appended silence (s)'?"},
      {4, "'Raw volume' is not a key; did you mean 'raw volume'?"},
      {5, "'colour' is not a key and is ignored"},
      {6, "'length (s) ' is not a key; did you mean 'length (s)'?"},
      {7, "'raw volume;20' is ignored: values are separated by a semicolon and a space ('raw volume; 20')"},
  };
  EXPECT_EQ(unreadLines(song.config.table()), expected);
}

TEST(UnreadLines, AKeyReadLateInTheSongCountsAsRead) {
  Song song("length (s); 1; 2\naudio format; ogg\n");
  song.config.getRange("length (s)");
  // audio format is looked up later, so until then its line counts as unread.
  ASSERT_EQ(unreadLines(song.config.table()).size(), 1u);  // the song has not reached its output yet
  song.config.get("audio format0");
  EXPECT_TRUE(unreadLines(song.config.table()).empty());
}

TEST(NearestName, AcceptsAFewEditsOnlyAndNeverTheNameItself) {
  const std::vector<std::string> known = {"note delay", "note skip", "seed count"};
  EXPECT_EQ(nearestName("ntoe delay", known), "note delay");  // swapped letters are one edit
  EXPECT_EQ(nearestName("note  skip", known), "note skip");
  EXPECT_EQ(nearestName("seed counts", known), "seed count");
  // An exact known name gets no suggestion, and "tempo" or "nte dly" are too many edits away.
  EXPECT_EQ(nearestName("note delay", known), "");
  EXPECT_EQ(nearestName("tempo", known), "");
  EXPECT_EQ(nearestName("nte dly", known), "");
  // Numbered keys are keys of their own, not misspellings of each other.
  EXPECT_EQ(nearestName("mod decay 3", {"mod decay 1", "mod decay 2"}), "");
  EXPECT_EQ(nearestName("mod decy 3", {"mod decay 1", "mod decay 3"}), "mod decay 3");
}

TEST(UnreadLines, OfASongStoppedEarlyKeepOnlyClearMisspellings) {
  Song song("length (s); 1; 2\nlenght (s); 1; 2\nmod decay 2; 1; 2\ncolour; red\n");
  song.config.getRange("length (s)");
  song.config.tryGet("mod decay 10", "1");  // group 1 was read, group 2 not yet
  EXPECT_EQ(unreadLines(song.config.table(), true),
            (std::vector<Problem>{{2, "'lenght (s)' is not a key; did you mean 'length (s)'?"}}));
  EXPECT_EQ(unreadLines(song.config.table()).size(), 3u);
}

// Runs `read` over a configuration and describes the failure it raises.
Problem failureOf(std::string_view text, const std::function<void(Config&)>& read) {
  Song song(text);
  try {
    read(song.config);
  } catch (const library::ProgramError& e) {
    // Only ProgramError is caught; any other exception propagates and fails the test.
    return describeFailure(e, song.config.table());
  }
  // Marks the test failed but returns an empty Problem so the comparison still runs.
  ADD_FAILURE() << "no failure for: " << text;
  return {};
}

TEST(DescribeFailure, PlacesEachMistakeAtItsLineWithWhatToChange) {
  const auto range = [](const char* name) { return [name](Config& c) { c.getRange(name); }; };
  const auto int_range = [](const char* name) { return [name](Config& c) { c.getIntRange(name); }; };
  const auto audio_format = [](Config& c) { c.get("audio format0"); };
  struct Case {
    const char* text;
    std::function<void(Config&)> read;
    Problem expected;
  };
  const Case cases[] = {
      {"x; 1\n", audio_format,
       {0, "'audio format' is missing: add a line such as 'audio format; flac' (or ogg, mp3, wav, raw)"}},
      {"x; 1\naudio formt; ogg\n", audio_format,
       {2, "'audio formt' is not a key; did you mean 'audio format'? ('audio format' is needed)"}},
      {"note delay; 0,1; 0,3\n", range("note delay"),
       {1, "'note delay': '0,3' is not a number; write decimals with a point: '0.3'"}},
      {"note delay; 0.1; abc\n", range("note delay"), {1, "'note delay': 'abc' is not a number"}},
      {"seed count; 2; 3\nseed count; 2.5\n", int_range("seed count"),
       {2, "'seed count': '2.5' is not a whole number"}},
      {"\nseed count; 5; 3\n", int_range("seed count"), {2, "seed count: upper bound 3 is below lower bound 5"}},
      {"length (s); 90\n", range("length (s)"),
       {1, "'length (s)' needs two values, a low and a high bound: 'length (s); low; high'"}},
      {"lenght (s); 90; 100\n", range("length (s)"),
       {1, "'lenght (s)' is not a key; did you mean 'length (s)'? ('length (s)' is needed)"}},
      {"tempo; 90; 100\n", range("length (s)"),
       {0, "'length (s)' is missing: add a line such as 'length (s); low; high'"}},
      {"squareness log; -1; 1\n", [](Config& c) { c.getLogRange("squareness log"); },
       {1, "squareness log: both bounds of a log range must be positive (-1, 1)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.text, c.read), c.expected) << c.text;
}

TEST(DescribeFailure, AFailureThatNamesNoLineOfTheFileKeepsItsPrintedForm) {
  const library::SysError error("config in a/x.txt: No such file or directory");
  EXPECT_EQ(describeFailure(error, ConfigTable()),
            (Problem{0, "Sys_error(\"config in a/x.txt: No such file or directory\")"}));
  // A check of a value that came from a default has no line to point at.
  const library::ConfigError derived("appended silence (s): must not be negative (drawn -1.)");
  EXPECT_EQ(describeFailure(derived, ConfigTable()), (Problem{0, derived.message()}));
}

}  // namespace
}  // namespace config
