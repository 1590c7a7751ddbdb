// Bad configurations and a hostile environment, each met by the real program
// after a good song: the exit status and message it answers with, and the
// good song's echo, raw and converted files left exactly as a run without the
// bad input writes them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The shared short test song, converted to wav so that every output file
// exists: its stored lines only, with fewer and shorter notes to render.
std::string goodSong() {
  std::string out;
  for (const auto& line : lines(readText(fs::path(CANTORIX_SOURCE_DIR) / "tests/e2e/data/full_config.txt"))) {
    if (line.find("; ") == std::string::npos) continue;
    out += (line == "audio format; raw" ? std::string("audio format; wav") : line) + "\n";
  }
  return out + "note cap; 20; 25\nend decay; 20; 30\nchorus count; 1; 1\n";
}

const std::string good_song = goodSong();

// The good song with lines added at its end; a later line replaces the
// values of an earlier one of the same name.
std::string goodSongWith(const std::string& extra_lines) { return good_song + extra_lines; }

// Everything a song leaves on disk, by kind; a missing file is absent.
using SongFiles = std::map<std::string, std::optional<std::string>>;

std::optional<std::string> contentsOf(const fs::path& p) {
  if (!fs::is_regular_file(p)) return std::nullopt;
  return readText(p);
}

SongFiles songFiles(const fs::path& base, const std::string& suffix, const std::string& song) {
  const fs::path echo_dir = base / ("config out" + suffix);
  const fs::path audio_dir = base / ("audio" + suffix);
  return {{"echo", contentsOf(echo_dir / (song + ".txt"))},
          {"raw", contentsOf(audio_dir / (song + ".raw"))},
          {"second raw", contentsOf(audio_dir / (song + "2.raw"))},
          {"converted", contentsOf(audio_dir / (song + ".wav"))}};
}

// The good song made alone, once.
const SongFiles& reference() {
  static const SongFiles files = [] {
    TempDir dir;
    fs::create_directory(dir.path() / "config in");
    writeText(dir.path() / "config in" / "good.txt", good_song);
    const RunResult r = runProgramIn(dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    SongFiles made = songFiles(dir.path(), "", "good");
    for (const auto& [kind, contents] : made) EXPECT_TRUE(contents.has_value()) << kind << " file missing";
    return made;
  }();
  return files;
}

void expectSameFiles(const SongFiles& actual, const SongFiles& expected, const std::string& what) {
  for (const auto& [kind, contents] : expected) {
    const auto& got = actual.at(kind);
    ASSERT_EQ(got.has_value(), contents.has_value()) << what << ": " << kind;
    // Compared without printing: the files are megabytes of samples.
    if (contents) {
      EXPECT_TRUE(*got == *contents) << what << ": " << kind << " file differs";
    }
  }
}

// Index of `name` in the listing of `dir`, -1 when it is not there.
int listingIndex(const fs::path& dir, const std::string& name) {
  int i = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() == name) return i;
    ++i;
  }
  return -1;
}

using Maker = std::function<void(const fs::path&)>;

// Makes the entry `first` and an entry named stem + k + ext in `dir`, for
// k = 0, 1, ... until the system lists the first one before the other, and
// returns the second's name. Creation order alternates: some file systems
// list the newest entry first, others in the order of a hash.
std::string makeListedAfter(const fs::path& dir, const std::string& first, const Maker& make_first,
                            const std::string& stem, const std::string& ext, const Maker& make_second) {
  for (int k = 0; k < 64; ++k) {
    const std::string second = stem + std::to_string(k) + ext;
    fs::remove_all(dir / first);
    if (k % 2 == 0) {
      make_first(dir / first);
      make_second(dir / second);
    } else {
      make_second(dir / second);
      make_first(dir / first);
    }
    if (listingIndex(dir, first) < listingIndex(dir, second)) return second;
    fs::remove_all(dir / second);
  }
  ADD_FAILURE() << "no name in " << dir << " lists after " << first;
  return "";
}

Maker fileWith(const std::string& text) {
  return [text](const fs::path& p) { writeText(p, text); };
}

// The index of the line in `out`, npos when absent.
size_t lineAt(const std::string& out, const std::string& line) { return out.find("\n" + line + "\n"); }

std::string withDir(std::string text, const fs::path& dir) {
  const std::string mark = "{dir}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
    text.replace(at, mark.size(), dir.string());
  return text;
}

// Expected standard error of a refusal. `printed` is the error's printed
// form; configuration errors quote their text.
std::string fatal(const std::string& printed) { return "Fatal error: exception " + printed + "\n"; }
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}
std::string configError(const std::string& text) { return fatal("Main.Config_error(\"" + escaped(text) + "\")"); }
std::string failure(const std::string& text) { return fatal("Failure(\"" + escaped(text) + "\")"); }

struct BadInput {
  const char* name;
  std::string config;  // the second song's configuration text
  int status;
  std::string err;     // standard error; "{dir}" stands for the program's folder
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class BadConfiguration : public testing::TestWithParam<BadInput> {};

TEST_P(BadConfiguration, IsAnsweredAfterTheGoodSongWhichStaysAsMade) {
  const BadInput& c = GetParam();
  TempDir dir;
  const fs::path in = dir.path() / "config in";
  fs::create_directory(in);
  const std::string bad = makeListedAfter(in, "good.txt", fileWith(good_song), "bad", ".txt", fileWith(c.config));
  ASSERT_FALSE(bad.empty());

  const RunResult r = runProgramIn(dir.path());
  EXPECT_EQ(r.status, c.status);
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    // One line places the failure in the bad file, then the fatal line.
    const std::string fatal_line = withDir(c.err, dir.path());
    ASSERT_GT(r.err.size(), fatal_line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - fatal_line.size()), fatal_line);
    const auto err_lines = lines(r.err);
    ASSERT_EQ(err_lines.size(), 2u) << r.err;
    EXPECT_EQ(err_lines[0].rfind("config in/" + bad + ":", 0), 0u) << err_lines[0];
  }
  // The good song was made in this very run, before the bad one was read.
  const size_t good_at = lineAt(r.out, "reading config file: good.txt");
  ASSERT_NE(good_at, std::string::npos) << r.out;
  EXPECT_LT(good_at, lineAt(r.out, "reading config file: " + bad));
  expectSameFiles(songFiles(dir.path(), "", "good"), reference(), "good song");
}

// A binary file: every byte value, never "; ", so no line is stored.
std::string binaryNoise() {
  std::string out;
  for (int i = 0; i < 4096; ++i) {
    const char c = static_cast<char>((i * 37 + i / 256) % 256);
    if (c == ';' || c == '\n') continue;
    out += c;
  }
  return out;
}

// The good song with every value line read as a range pinned to fixed
// values, so that the drawn numbers in the messages are known.
std::string pinned(const std::string& extra_lines) {
  return goodSongWith(
      "length (s); 3; 3\n"
      "shortest note (s); 0.1; 0.1\n"
      "compose cycles; 4; 4\n"
      "reversions per note; 0; 0\n"
      "seed cycles; 0.5; 0.5\n" +
      extra_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BadConfiguration,
    testing::Values(
        // Ranges that would hang, divide by zero or overflow.
        BadInput{"MinNoteRangeZero", goodSongWith("min note range; 0; 0\n"), 2,
                 configError("min note range: must be above 0 (drawn 0.)")},
        BadInput{"MinNoteRangeOutOfReach", goodSongWith("min note range; 10; 10\n"), 2,
                 configError("min note range: drawn 10. but \"max note\" over \"min note\" reaches at most 3.")},
        BadInput{"InstrumentCountZero", goodSongWith("instrument count; 0; 0\n"), 2,
                 configError("instrument count: must lie within 1 .. 2147482 (drawn 0)")},
        BadInput{"InstrumentCountNegative", goodSongWith("instrument count; -2; -2\n"), 2,
                 configError("instrument count: must lie within 1 .. 2147482 (drawn -2)")},
        BadInput{"SeedMultiplesZero", goodSongWith("seed multiples; 0; 0\n"), 2,
                 configError("seed multiples: must be 1 or more (drawn 0)")},
        BadInput{"NoteDelayOne", goodSongWith("note delay; 1; 1\n"), 2,
                 configError("note delay: must be below 1 (drawn 1.)")},
        BadInput{"ExtendProbOne", goodSongWith("extend prob; 1; 1\n"), 2,
                 configError("extend prob: must be below 1 (drawn 1.)")},
        BadInput{"InstrumentDivProbOne", goodSongWith("instrument div prob; 1.5; 1.5\n"), 2,
                 configError("instrument div prob: must be below 1, or note halving never ends (drawn 1.5)")},
        BadInput{"DivLevelsAboveThirty", goodSongWith("div levels; 31; 31\n"), 2,
                 configError("div levels: must lie within 0 .. 30 (drawn 31)")},
        BadInput{"DivLevelsNegative", goodSongWith("div levels; -1; -1\n"), 2,
                 configError("div levels: must lie within 0 .. 30 (drawn -1)")},
        BadInput{"EndDecayZero", goodSongWith("end decay; 0; 0\n"), 2,
                 configError("end decay: must be above 0 (drawn 0.)")},
        BadInput{"NoiseDecayNegative", goodSongWith("noise decay; -2; -2\n"), 2,
                 configError("noise decay: must be above 0 (drawn -2.)")},
        BadInput{"ModDecayZero", goodSongWith("mod decay 2; 0; 0\n"), 2,
                 configError("mod decay 2: must be above 0 (drawn 0.)")},
        BadInput{"ChorusSpreadZero", goodSongWith("chorus spread (ms); 0; 0\n"), 2,
                 configError("chorus spread (ms): must be above 0 (drawn 0.)")},
        BadInput{"RoughnessFreqLogRangeFromZero", goodSongWith("roughness freq; 0; 10\n"), 2,
                 configError("roughness freq: both bounds of a log range must be positive (0, 10)")},
        BadInput{"ModStartLowLogRangeNegative", goodSongWith("mod start low 1; -1; 1\n"), 2,
                 configError("mod start low 1: both bounds of a log range must be positive (-1, 1)")},
        BadInput{"ModStartHighLogRangeZero", goodSongWith("mod start high 2; 1; 0\n"), 2,
                 configError("mod start high 2: both bounds of a log range must be positive (1, 0)")},
        BadInput{"RoughnessRangeLogRangeNegative", goodSongWith("roughness range 1; -0.3; -0.1\n"), 2,
                 configError("roughness range 1: both bounds of a log range must be positive (-0.3, -0.1)")},
        BadInput{"SquarenessLogZero", goodSongWith("squareness log; 0; 0\n"), 2,
                 configError("squareness log: both bounds of a log range must be positive (0, 0)")},
        BadInput{"PrependedSilenceNegative", goodSongWith("prepended silence (s); -0.1\n"), 2,
                 configError("prepended silence (s): must not be negative (drawn -0.1)")},
        BadInput{"AppendedSilenceNegative", goodSongWith("appended silence (s); -3\n"), 2,
                 configError("appended silence (s): must not be negative (drawn -3.)")},
        BadInput{"ChannelVolumeFactorZero", goodSongWith("channel volume factor; 0\n"), 2,
                 configError("channel volume factor: must be above 0 (given 0.)")},
        BadInput{"ShortestNoteBelowOneSample", goodSongWith("shortest note (s); 0.00001; 0.00001\n"), 2,
                 configError("shortest note (s): gives steps of 0 samples; a step must be at least 1 sample "
                             "(drawn 1e-05)")},
        BadInput{"SeedCyclesGiveNone", pinned("seed cycles; -0.3; -0.3\n"), 2,
                 configError("seed cycles: gives 0 seeding cycles; at least 1 is needed (drawn -0.3)")},
        BadInput{"SongTooLongForABuffer", goodSongWith("length (s); 48695; 48695\n"), 2,
                 configError("length (s): the song with its silences needs 2147515650 samples, more than a mix "
                             "buffer can hold (2147483647)")},
        BadInput{"SongSamplesBeyondInt", goodSongWith("length (s); 50000; 50000\n"), 2,
                 configError("length (s): gives a song of 2205000000., beyond the integer range")},
        BadInput{"InsertionCountBeyondInt", pinned("compose 1; 1e300; 1e300\n"), 2,
                 configError("compose 1: gives an insertion count of 7.5e+300, beyond the integer range")},
        BadInput{"NoteCapNegative", goodSongWith("note cap; -5; -5\n"), 2,
                 configError("note cap: must lie within 0 .. 16777216 (drawn -5)")},
        BadInput{"ChorusCountNegative", goodSongWith("chorus count; -1; -1\n"), 2,
                 configError("chorus count: must be 0 or more (drawn -1)")},
        BadInput{"SeedCountNegative", pinned("seed count; -100; -100\n"), 2,
                 configError("seed count: gives -32 seeds per seeding cycle; it must lie within 1 .. 715827882 "
                             "(drawn -100)")},
        // Chances a hair below 1: every loop they drive gives up in bounded time.
        BadInput{"NoteDelayAHairBelowOne", goodSongWith("note delay; 0.9999999999999999; 0.9999999999999999\n"), 2,
                 configError("note delay: the insertion queue was put back 10000000 times in a row (drawn 1.)")},
        BadInput{"DivProbAHairBelowOne",
                 goodSongWith("instrument div prob; 0.9999999999999999; 0.9999999999999999\n"), 2,
                 configError("instrument div prob: a seed's duration was halved 100000 times in a row (drawn 1.)")},
        BadInput{"ExtendProbAHairBelowOne", goodSongWith("extend prob; 0.9999999999999999; 0.9999999999999999\n"),
                 2, configError("extend prob: a copied passage was extended 100000 times in a row (drawn 1.)")},
        // A release of weeks over steps of a tenth of a second.
        BadInput{"ReleaseOfWeeks", pinned("end decay; 0.00001; 0.00001\n"), 2,
                 configError("end decay: a note would sound for 20000013 steps, more than 16777216 (with "
                             "\"shortest note (s)\", \"note linger\" and \"end decay\")")},
        // Finite bounds whose draw is not finite, and frequencies that would
        // be folded while infinite.
        BadInput{"DrawOverflowsToInfinity", goodSongWith("length (s); -1e308; 1e308\n"), 2,
                 configError("length (s): the drawn value is not a finite number (inf)")},
        BadInput{"HugeLength", goodSongWith("length (s); 1e308; 1e308\n"), 2,
                 configError("length (s): gives a song of inf, beyond the integer range")},
        BadInput{"HugeNegativeLength", goodSongWith("length (s); -1e308; -1e308\n"), 2,
                 configError("length (s): gives a song of -inf, beyond the integer range")},
        BadInput{"SeedFrequencyInfinite", goodSongWith("seed freq; 1e308; 1e308\n"), 2,
                 configError("seed freq: seed frequency inf is not a finite number")},
        // Bounds that are not numbers.
        BadInput{"NotANumber", goodSongWith("length (s); three; 4\n"), 2,
                 failure("not a number: \"three\" (key \"length (s)0\")")},
        BadInput{"HalfANumber", goodSongWith("length (s); 3; 12abc\n"), 2,
                 failure("not a number: \"12abc\" (key \"length (s)1\")")},
        BadInput{"NaNText", goodSongWith("note skip; nan; 0.1\n"), 2,
                 failure("not a number: \"nan\" (key \"note skip0\")")},
        BadInput{"InfText", goodSongWith("dissonance; 0.5; inf\n"), 2,
                 failure("not a number: \"inf\" (key \"dissonance1\")")},
        BadInput{"OverflowingText", goodSongWith("melody factor; 1e999; 1\n"), 2,
                 failure("not a number: \"1e999\" (key \"melody factor0\")")},
        BadInput{"HalfAnInteger", goodSongWith("div levels; 2; 3x\n"), 2,
                 failure("not an integer: \"3x\" (key \"div levels1\")")},
        BadInput{"FractionForAnInteger", goodSongWith("note cap; 2.5; 70\n"), 2,
                 failure("not an integer: \"2.5\" (key \"note cap0\")")},
        BadInput{"IntegerBeyondInt", goodSongWith("note cap; 1; 99999999999\n"), 2,
                 configError("note cap: bounds must lie within the integer range")},
        BadInput{"IntegerSpanTooWide", goodSongWith("seed count; 0; 1073741823\n"), 2,
                 configError("seed count: range spans more than 1073741823 values")},
        BadInput{"IntegerUpperBelowLower", goodSongWith("div levels; 3; 2\n"), 2,
                 configError("div levels: upper bound 2 is below lower bound 3")},
        BadInput{"MissingAudioFormat", good_song.substr(0, good_song.find("audio format; wav\n")), 2,
                 fatal("Not_found(\"audio format0\")")},
        // Files that are not configurations at all.
        BadInput{"EmptyFile", "", 2, configError("length (s)")},
        BadInput{"BinaryFile", binaryNoise(), 2, configError("length (s)")},
        BadInput{"BinaryValue", goodSongWith(std::string("length (s); 3; \x01\xff\x00 4\n", 21)), 2,
                 failure("not a number: \"\\001\xff\\000 4\" (key \"length (s)1\")")},
        // Accepted: float bounds in either order, no vibrato, no channel offset.
        BadInput{"FloatUpperBelowLower", goodSongWith("length (s); 4; 3\n"), 0, ""},
        BadInput{"VibratoZero", goodSongWith("vibrato; 0; 0\n"), 0, ""},
        BadInput{"ChannelOffsetZero", goodSongWith("channel offset (ms); 0\n"), 0, ""},
        // Each batch is as large as the queue can give, whatever was asked.
        BadInput{"HugeAdditionTries", goodSongWith("addition tries; 1000000000; 1000000000\n"), 0, ""}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// Texts that are the good song in another form make exactly the good song.
struct SameSong {
  const char* name;
  std::string config;
};

void PrintTo(const SameSong& c, std::ostream* out) { *out << c.name; }

std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class SameSongInAnotherForm : public testing::TestWithParam<SameSong> {};

TEST_P(SameSongInAnotherForm, MakesTheSameFiles) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "good.txt", GetParam().config);
  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectSameFiles(songFiles(dir.path(), "", "good"), reference(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SameSongInAnotherForm,
    testing::Values(
        SameSong{"CrlfLineEnds", withCrlf(good_song)},
        // Ignored lines are not echoed, however long.
        SameSong{"VeryLongCommentLines", std::string(1 << 20, 'x') + "\n" + good_song + std::string(300000, ';') + "\n"},
        SameSong{"VeryLongIgnoredValueLine", good_song + std::string(1 << 20, 'k') + ";\n"},
        SameSong{"NoLineEndAtTheEnd", good_song.substr(0, good_song.size() - 1)}),
    [](const testing::TestParamInfo<SameSong>& info) { return info.param.name; });

TEST(BadEntries, AConfigurationEntryThatIsAFolderEndsTheRunAfterTheGoodSong) {
  TempDir dir;
  const fs::path in = dir.path() / "config in";
  fs::create_directory(in);
  const std::string bad = makeListedAfter(in, "good.txt", fileWith(good_song), "folder", ".txt",
                                          [](const fs::path& p) { fs::create_directory(p); });
  ASSERT_FALSE(bad.empty());
  const RunResult r = runProgramIn(dir.path());
  EXPECT_EQ(r.status, 2);
  const std::string printed = "Sys_error(\"" + (in / bad).string() + ": Is a directory\")";
  EXPECT_EQ(r.err, "config in/" + bad + ": " + printed + "\n" + fatal(printed));
  expectSameFiles(songFiles(dir.path(), "", "good"), reference(), "good song");
}

// An output folder name of the second configuration folder taken by a plain file.
struct TakenName {
  const char* name;
  const char* taken;      // "config out" or "audio"
  const char* file_made;  // the file the program cannot make there
};

void PrintTo(const TakenName& c, std::ostream* out) { *out << c.name; }

class OutputFolderTaken : public testing::TestWithParam<TakenName> {};

TEST_P(OutputFolderTaken, EndsTheRunAfterTheFirstFolderSongs) {
  const TakenName& c = GetParam();
  TempDir dir;
  const auto song_folder = [](const fs::path& p) {
    fs::create_directory(p);
    writeText(p / "good.txt", good_song);
  };
  const std::string second = makeListedAfter(dir.path(), "config in A", song_folder, "config in B", "", song_folder);
  ASSERT_FALSE(second.empty());
  const std::string suffix = second.substr(std::string("config in").size());
  writeText(dir.path() / (c.taken + suffix), "a plain file");

  const RunResult r = runProgramIn(dir.path());
  EXPECT_EQ(r.status, 2);
  const fs::path blocked = dir.path() / (c.taken + suffix) / c.file_made;
  // The song that could not be written is named before the fatal line.
  const std::string printed = "Sys_error(\"" + blocked.string() + ": Not a directory\")";
  EXPECT_EQ(r.err, second + "/good.txt: " + printed + "\n" + fatal(printed));
  expectSameFiles(songFiles(dir.path(), " A", "good"), reference(), "first folder's song");
  EXPECT_EQ(readText(dir.path() / (c.taken + suffix)), "a plain file");
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFolderTaken,
                         testing::Values(TakenName{"EchoFolder", "config out", "good.txt"},
                                         TakenName{"AudioFolder", "audio", "good.raw"}),
                         [](const testing::TestParamInfo<TakenName>& info) { return info.param.name; });

// Sets an environment variable for the programs this process starts, and
// puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A converter that cannot run or does not convert: the run goes on, says
// so on standard error, and keeps the raw files even when asked to delete them.
struct ConverterCase {
  const char* name;
  std::optional<std::string> fake_sox;  // script placed as "<base>/sox/sox"
  std::string err;
};

void PrintTo(const ConverterCase& c, std::ostream* out) { *out << c.name; }

class BrokenConverter : public testing::TestWithParam<ConverterCase> {};

TEST_P(BrokenConverter, KeepsTheRawFiles) {
  const ConverterCase& c = GetParam();
  // Made before the search path loses sox.
  const SongFiles& expected = reference();
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  const std::string config = goodSongWith("delete raw file; yes\n");
  writeText(dir.path() / "config in" / "good.txt", config);
  if (c.fake_sox) {
    fs::create_directory(dir.path() / "sox");
    writeText(dir.path() / "sox" / "sox", *c.fake_sox);
    fs::permissions(dir.path() / "sox" / "sox", fs::perms::owner_all);
  }
  // Without sox on the search path, only a converter beside the program runs.
  const ScopedEnv path("PATH", (dir.path() / "no such folder").string());
  const RunResult r = runProgramIn(dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, withDir(c.err, dir.path()) +
                       "summary: 1 of 1 song needs attention\n"
                       "  config in/good.txt: the conversion failed, the raw audio is kept\n");
  const SongFiles made = songFiles(dir.path(), "", "good");
  EXPECT_EQ(made.at("echo"), config);
  ASSERT_TRUE(made.at("raw") && made.at("second raw"));
  EXPECT_TRUE(*made.at("raw") == *expected.at("raw"));
  EXPECT_TRUE(*made.at("second raw") == *expected.at("second raw"));
  EXPECT_FALSE(made.at("converted").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Converters, BrokenConverter,
    testing::Values(
        ConverterCase{"Missing", std::nullopt,
                      "applying sox: could not run sox (install sox, or place it in {dir}/sox); the raw audio is "
                      "kept\n"},
        ConverterCase{"ExitsWithFailure", "#!/bin/sh\nexit 1\n",
                      "applying sox: conversion to {dir}/audio/good.wav failed (sox exit status 1); the raw audio "
                      "is kept\n"},
        ConverterCase{"WritesNothing", "#!/bin/sh\nexit 0\n",
                      "applying sox: conversion to {dir}/audio/good.wav failed (sox exit status 0); the raw audio "
                      "is kept\n"},
        ConverterCase{"CannotBeExecuted", "not a program\n",
                      "applying sox: could not run {dir}/sox/sox (install sox, or place it in {dir}/sox); the raw "
                      "audio is kept\n"}),
    [](const testing::TestParamInfo<ConverterCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
