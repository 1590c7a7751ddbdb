// The mistakes a new user makes in a configuration, met by the real program:
// "--check" names each one at its file and line, and a normal run makes the
// same song as the file means to the program, with the warning on standard
// error (or, for a mistake that stops the song, the place before the fatal
// line).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The shared short test song, with fewer notes to compose.
std::string goodSong() { return fullTestConfig() + "note cap; 20; 25\nchorus count; 1; 1\n"; }

// The song text with one whole line replaced ("" removes it).
std::string replaced(const std::string& text, const std::string& line, const std::string& by) {
  const size_t at = text.find("\n" + line + "\n");
  if (at == std::string::npos) throw std::runtime_error("no line " + line);
  return text.substr(0, at + 1) + (by.empty() ? "" : by + "\n") + text.substr(at + line.size() + 2);
}

int lineNumberOf(const std::string& text, const std::string& line) {
  const auto all = lines(text);
  return static_cast<int>(std::find(all.begin(), all.end(), line) - all.begin()) + 1;
}

struct Mistake {
  const char* name;
  std::string wrong_line;  // as it stands in the song; "" when a line is missing
  std::string right_line;  // the line the user meant
  std::string message;     // what "--check" and the run say about it
  bool stops_the_song;
};

void PrintTo(const Mistake& m, std::ostream* out) { *out << m.name; }

// Each mistake is made in the good song by putting the wrong line in place of the right one.
std::string withMistake(const Mistake& m) { return replaced(goodSong(), m.right_line, m.wrong_line); }

const Mistake mistakes[] = {
    {"MisspelledKeyWithADefault", "apended silence (s); 1", "appended silence (s); 1",
     "'apended silence (s)' is not a key; did you mean 'appended silence (s)'?", false},
    {"MisspelledKeyWithoutOne", "lenght (s); 3; 4", "length (s); 3; 4",
     "'lenght (s)' is not a key; did you mean 'length (s)'? ('length (s)' is needed)", true},
    {"CommaDecimalSeparator", "note delay; 0,1; 0,3", "note delay; 0.1; 0.3",
     "'note delay': '0,3' is not a number; write decimals with a point: '0.3'", true},
    {"MissingAudioFormat", "", "audio format; raw",
     "'audio format' is missing: add a line such as 'audio format; flac' (or ogg, mp3, wav, raw)", true},
    {"ReversedBounds", "div levels; 3; 2", "div levels; 2; 3", "div levels: upper bound 2 is below lower bound 3",
     true},
    {"NoSpaceAfterTheSemicolon", "appended silence (s);1", "appended silence (s); 1",
     "'appended silence (s);1' is ignored: values are separated by a semicolon and a space "
     "('appended silence (s); 1')",
     false},
};

// The place a message points at: the mistaken line, or the file alone when a line is missing.
std::string placeOf(const Mistake& m, const std::string& text) {
  std::string place = "config in a/song.txt";
  if (!m.wrong_line.empty()) place += ':' + std::to_string(lineNumberOf(text, m.wrong_line));
  return place;
}

class ConfigMistake : public testing::TestWithParam<Mistake> {};

TEST_P(ConfigMistake, CheckNamesTheFileTheLineAndWhatToChange) {
  const Mistake& m = GetParam();
  TempDir dir;
  fs::create_directory(dir.path() / "config in a");
  const std::string text = withMistake(m);
  writeText(dir.path() / "config in a" / "song.txt", text);

  const RunResult r = runWithArguments(dir.path(), {"--check"});
  EXPECT_EQ(r.status, m.stops_the_song ? 2 : 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, placeOf(m, text) + ": " + (m.stops_the_song ? "error: " : "warning: ") + m.message + "\n");
  // Nothing is written: no echo, no audio, not even their folders.
  EXPECT_FALSE(fs::exists(dir.path() / "config out a"));
  EXPECT_FALSE(fs::exists(dir.path() / "audio a"));
}

TEST_P(ConfigMistake, ARunMakesTheSongAsTheFileReadsAndSaysWhatIsWrong) {
  const Mistake& m = GetParam();
  TempDir dir;
  fs::create_directory(dir.path() / "config in a");
  const std::string text = withMistake(m);
  writeText(dir.path() / "config in a" / "song.txt", text);
  const RunResult r = runProgramIn(dir.path());

  if (m.stops_the_song) {
    EXPECT_EQ(r.status, 2);
    const auto err = lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], placeOf(m, text) + ": " + m.message);
    EXPECT_EQ(err[1].rfind("Fatal error: exception ", 0), 0u) << err[1];
    // Every mistake here is found before the song is composed: no raw file is left behind.
    EXPECT_EQ(r.out.find("notes chosen"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "audio a" / "song.raw"));
    return;
  }
  // The song is the one the file means to the program: the mistaken line
  // plays no part in it, exactly as if it were not there.
  TempDir without;
  fs::create_directory(without.path() / "config in a");
  writeText(without.path() / "config in a" / "song.txt", replaced(goodSong(), m.right_line, ""));
  const RunResult reference = runProgramIn(without.path());
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, reference.out);
  EXPECT_TRUE(readText(dir.path() / "audio a" / "song.raw") == readText(without.path() / "audio a" / "song.raw"));
  const int line = lineNumberOf(text, m.wrong_line);
  EXPECT_EQ(r.err, "config in a/song.txt: line " + std::to_string(line) + ": " + m.message +
                       "\n"
                       "summary: 1 of 1 song needs attention\n"
                       "  config in a/song.txt: 1 line not read (named after the song)\n");
}

INSTANTIATE_TEST_SUITE_P(FirstHour, ConfigMistake, testing::ValuesIn(mistakes),
                         [](const testing::TestParamInfo<Mistake>& info) { return info.param.name; });

TEST(Check, ReportsEveryProblemOfEveryFileOfEveryFolder) {
  TempDir dir;
  std::vector<std::string> expected;
  for (const char* folder : {"config in a", "config in b"}) {
    fs::create_directory(dir.path() / folder);
    for (const Mistake& m : mistakes) {
      const std::string file = std::string(m.name) + ".txt";
      const std::string text = withMistake(m);
      writeText(dir.path() / folder / file, text);
      std::string place = std::string(folder) + "/" + file;
      if (!m.wrong_line.empty()) place += ':' + std::to_string(lineNumberOf(text, m.wrong_line));
      expected.push_back(place + ": " + (m.stops_the_song ? "error: " : "warning: ") + m.message);
    }
    writeText(dir.path() / folder / "good.txt", goodSong());
  }
  // Several problems in one file: each is named.
  writeText(dir.path() / "config in a" / "two.txt", goodSong() + "colour; blue\ntempo; 120\n");
  const int first = lineNumberOf(goodSong() + "colour; blue\n", "colour; blue");
  expected.push_back("config in a/two.txt:" + std::to_string(first) + ": warning: 'colour' is not a key and is ignored");
  expected.push_back("config in a/two.txt:" + std::to_string(first + 1) +
                     ": warning: 'tempo' is not a key and is ignored");

  const RunResult r = runWithArguments(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> said = lines(r.err);
  std::sort(said.begin(), said.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected);
}

TEST(Check, AFileThatWouldStopStillHasItsMisspellingsNamed) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  std::string text = replaced(goodSong(), "appended silence (s); 1", "apended silence (s); 1");
  text = replaced(text, "note delay; 0.1; 0.3", "note delay; 0,1; 0,3");
  writeText(dir.path() / "config in" / "song.txt", text);
  const RunResult r = runWithArguments(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "config in/song.txt:" + std::to_string(lineNumberOf(text, "apended silence (s); 1")) +
                       ": warning: 'apended silence (s)' is not a key; did you mean 'appended silence (s)'?\n"
                       "config in/song.txt:" + std::to_string(lineNumberOf(text, "note delay; 0,1; 0,3")) +
                       ": error: 'note delay': '0,3' is not a number; write decimals with a point: '0.3'\n");
}

TEST(Check, OnlyWarningsExitZero) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "song.txt", goodSong() + "colour; blue\n");
  const RunResult r = runWithArguments(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("warning: 'colour' is not a key"), std::string::npos) << r.err;
}

TEST(Check, TheShippedExamplesHaveNoProblem) {
  TempDir dir;
  fs::copy(fs::path(CANTORIX_SOURCE_DIR) / "examples" / "config in examples", dir.path() / "config in examples");
  const RunResult r = runWithArguments(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(dir.path() / "config out examples"));
}

TEST(Check, WithoutAConfigurationFolderSaysWhereItLooked) {
  TempDir dir;
  const RunResult r = runWithArguments(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "no \"config in\" folder in the current folder: run cantorix from the folder that holds your "
            "\"config in\" folders, or name that folder with --dir DIR\n");
}

}  // namespace
}  // namespace e2e
