// The batch driver run as a real program: directories, listing, echo files
// and the fatal path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "e2e/program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The exact lines the program prints first on standard output, even when it finds no configuration
// folder; tests compare against them or strip them before looking at the log.
const std::vector<std::string> banner = {
    "Cantorix 1.2",
    "instrumental songs drawn from ranges, composed and rendered",
    "every song can be made again from its echo file",
    "----------",
};

// Uses non-fatal checks, so a missing or altered banner is reported and the remaining lines are
// still returned for the caller's own checks.
std::vector<std::string> withoutBanner(const std::string& out) {
  auto all = lines(out);
  EXPECT_GE(all.size(), banner.size());
  EXPECT_TRUE(std::equal(banner.begin(), banner.end(), all.begin()));
  return {all.begin() + static_cast<long>(banner.size()), all.end()};
}

// Masks off the file-type bits and keeps only the owner, group and other rwx bits, so a folder
// made rwxr----- compares equal to 0740.
unsigned permissionBits(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The stored lines of the shared test configuration: a short seeded song
// that gives every key, with its comment lines left out.
std::string songLines() {
  std::string out;
  for (const auto& line : lines(e2e::fullTestConfig()))
    if (line.find("; ") != std::string::npos) out += line + "\n";
  return out;
}

// The same song with its seed line replaced.
std::string songWithSeed(const std::string& seed_line) {
  std::string out = seed_line + "\n";
  for (const auto& line : lines(songLines()))
    if (line.rfind("random seed; ", 0) != 0) out += line + "\n";
  return out;
}

// Read once during static initialisation from the shared configuration file; every test that needs
// a valid seeded song writes this text.
const std::string short_song = songLines();

// A "config out" folder and a loose text file do not count as input: the run still exits 0, prints
// only the banner, and explains on standard error where it looked.
TEST(BatchDriver, WithoutConfigurationDirectoriesPrintsTheBannerAndWhereItLooked) {
  TempDir dir;
  fs::create_directory(dir.path() / "config out x");
  writeText(dir.path() / "notes.txt", "x; 1; 2\n");
  const RunResult r = runProgramIn(dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.out), banner);
  EXPECT_EQ(r.err, "no \"config in\" folder in \"" + dir.path().string() +
                       "\": run cantorix from the folder that holds your \"config in\" folders, or name that "
                       "folder with --dir DIR\n");
}

// Each folder gets a.txt, b.TXT, whose upper-case extension must still be read, and c.cfg, which
// must be skipped.
TEST(BatchDriver, ProcessesEveryConfigurationDirectoryAndOnlyItsTxtFiles) {
  TempDir dir;
  for (const char* d : {"config in A", "config in B"}) {
    fs::create_directory(dir.path() / d);
    writeText(dir.path() / d / "a.txt", short_song);
    writeText(dir.path() / d / "b.TXT", short_song);
    writeText(dir.path() / d / "c.cfg", "this is not read");
  }
  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  // Each directory opens once; c.cfg is never read.
  const auto log = withoutBanner(r.out);
  std::vector<std::string> opened;
  std::vector<std::string> read;
  for (const auto& line : log) {
    if (line.rfind("opening config directory: ", 0) == 0) opened.push_back(line);
    if (line.rfind("reading config file: ", 0) == 0) read.push_back(line);
  }
  ASSERT_EQ(opened.size(), 2u);
  // The test does not fix the order in which the two folders are opened, so both lists are sorted
  // before comparing.
  std::vector<std::string> sorted_opened = opened;
  std::sort(sorted_opened.begin(), sorted_opened.end());
  EXPECT_EQ(sorted_opened, (std::vector<std::string>{"opening config directory: config in A",
                                                     "opening config directory: config in B"}));
  // Two folders with two text files each give exactly four reads.
  ASSERT_EQ(read.size(), 4u);
  for (const auto& line : read) EXPECT_NE(line, "reading config file: c.cfg");

  for (const char* suffix : {" A", " B"}) {
    for (const std::string& made : {std::string("config out") + suffix, std::string("audio") + suffix}) {
      ASSERT_TRUE(fs::is_directory(dir.path() / made)) << made;
      // Both output folders made for each input folder must carry mode 0740, that is rwxr-----.
      EXPECT_EQ(permissionBits(dir.path() / made), 0740u) << made;
    }
    EXPECT_TRUE(fs::exists(dir.path() / (std::string("config out") + suffix) / "a.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / (std::string("config out") + suffix) / "b.TXT"));
    EXPECT_FALSE(fs::exists(dir.path() / (std::string("config out") + suffix) / "c.cfg"));
  }
}

// Files are created out of alphabetical order; the program must read them in the order the
// directory iterator yields, which the test lists again after the run.
TEST(BatchDriver, ListsEntriesInTheSystemsOrder) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in X");
  for (const char* f : {"z.txt", "a.txt", "m.txt", "k.txt"}) writeText(dir.path() / "config in X" / f, short_song);
  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir.path() / "config in X"))
    listed.push_back("reading config file: " + entry.path().filename().string());
  std::vector<std::string> read;
  for (const auto& line : lines(r.out))
    if (line.rfind("reading config file: ", 0) == 0) read.push_back(line);
  EXPECT_EQ(read, listed);
}

// Output folders that already exist are reused without being emptied, so keep.raw must survive. A
// plain file whose name contains "config in" is named on standard error but does not stop the run.
TEST(BatchDriver, ReusesExistingOutputDirectoriesAndSkipsNonDirectories) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in 2");
  fs::create_directory(dir.path() / "config out 2");
  fs::create_directory(dir.path() / "audio 2");
  writeText(dir.path() / "audio 2" / "keep.raw", "old");
  writeText(dir.path() / "config in 2" / "s.txt", short_song);
  writeText(dir.path() / "my config in file", "not a directory");
  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(dir.path() / "audio 2" / "keep.raw"), "old");
  EXPECT_NE(r.err.find("my config in file"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "config out 2" / "s.txt"));
}

// An input folder with no suffix and no files gives exactly one log line after the banner and
// still creates "config out" and "audio".
TEST(BatchDriver, AnEmptyConfigurationDirectoryOnlyMakesItsOutputDirectories) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutBanner(r.out), std::vector<std::string>{"opening config directory: config in"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "config out"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "audio"));
}

TEST(EchoFile, KeepsStoredLinesAsReadAndPinsARandomSeed) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  // The input mixes a comment, a seed asking for a random draw, a line without the "; " separator,
  // a CRLF ending, a blank line and an empty middle value. The shared song follows, its seed line
  // replaced by a comment.
  writeText(dir.path() / "config in" / "s.txt",
            "# comment\n"
            "random seed; random\n"
            "a;b\n"
            "length (s); 3; 4\r\n"
            "\n"
            "x; ; y\n" +
                songWithSeed("# no seed here"));
  const RunResult r = runProgramIn(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto echo = lines(readText(dir.path() / "config out" / "s.txt"));
  // Three lines come from the drawn seed, the length line and the "x" line. The song adds its
  // stored lines minus its seed line, which songWithSeed dropped.
  ASSERT_EQ(echo.size(), 3u + lines(songLines()).size() - 1);
  // If the first line is not a seed line, pieces stays empty and the loop below checks one empty
  // piece, which fails.
  const auto pieces = echo[0].substr(0, 13) == "random seed; " ? echo[0].substr(13) : std::string();
  int numbers = 0;
  // Splits on "; " and requires each piece to be a non-empty run of digits; "random seed; 12; 345;
  // 6" gives three pieces, so numbers is 3.
  for (size_t pos = 0; pos <= pieces.size();) {
    size_t next = pieces.find("; ", pos);
    const std::string piece = pieces.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    EXPECT_FALSE(piece.empty());
    EXPECT_EQ(piece.find_first_not_of("0123456789"), std::string::npos) << piece;
    ++numbers;
    if (next == std::string::npos) break;
    pos = next + 2;
  }
  EXPECT_EQ(numbers, 3) << echo[0];
  EXPECT_EQ(echo[1], "length (s); 3; 4");
  EXPECT_EQ(echo[2], "x; ; y");

  // The echo, read as a configuration, makes every draw again.
  TempDir again;
  fs::create_directory(again.path() / "config in");
  fs::copy_file(dir.path() / "config out" / "s.txt", again.path() / "config in" / "s.txt");
  const RunResult second = runProgramIn(again.path());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, r.out);
  EXPECT_EQ(readText(again.path() / "config out" / "s.txt"), readText(dir.path() / "config out" / "s.txt"));
}

TEST(EchoFile, AFixedSeedIsEchoedUnchanged) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "s.txt", short_song);
  ASSERT_EQ(runProgramIn(dir.path()).status, 0);
  // With a fixed seed and no comment lines, the echo is byte for byte the input.
  EXPECT_EQ(readText(dir.path() / "config out" / "s.txt"), short_song);
}

// name becomes the test's suffix and what PrintTo shows; config is the whole text of bad.txt; err
// is the exact standard error expected.
struct FatalCase {
  const char* name;
  std::string config;
  std::string err;
};

// Lets gtest print a case by its name in failure messages rather than as a dump of the struct's
// bytes.
void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

class FatalPath : public testing::TestWithParam<FatalCase> {};

// A first run with good.txt alone records its echo. bad.txt is then added, and the second run must
// exit with status 2 and exactly the expected error while leaving good.txt's echo unchanged.
TEST_P(FatalPath, EndsTheRunWithStatusTwoAndKeepsEarlierSongs) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "good.txt", short_song);
  const RunResult good_only = runProgramIn(dir.path());
  ASSERT_EQ(good_only.status, 0) << good_only.err;
  const std::string good_echo = readText(dir.path() / "config out" / "good.txt");

  writeText(dir.path() / "config in" / "bad.txt", GetParam().config);
  const RunResult r = runProgramIn(dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(readText(dir.path() / "config out" / "good.txt"), good_echo);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, FatalPath,
    testing::Values(
        // The line before the fatal line names the file, and the line at fault when there is one.
        FatalCase{"MissingBound", "length (s); 90\n",
                  "config in/bad.txt:1: 'length (s)' needs two values, a low and a high bound: "
                  "'length (s); low; high'\n"
                  "Fatal error: exception Main.Config_error(\"length (s)\")\n"},
        FatalCase{"MissingRange", "random seed; 5\n",
                  "config in/bad.txt: 'length (s)' is missing: add a line such as 'length (s); low; high'\n"
                  "Fatal error: exception Main.Config_error(\"length (s)\")\n"},
        FatalCase{"MisspelledRange", "\nlenght (s); 1; 2\n",
                  "config in/bad.txt:2: 'lenght (s)' is not a key; did you mean 'length (s)'? "
                  "('length (s)' is needed)\n"
                  "Fatal error: exception Main.Config_error(\"length (s)\")\n"},
        FatalCase{"NotANumber", "length (s); 10; ten\n",
                  "config in/bad.txt:1: 'length (s)': 'ten' is not a number\n"
                  "Fatal error: exception Failure(\"not a number: \\\"ten\\\" (key \\\"length (s)1\\\")\")\n"},
        FatalCase{"MalformedSeed", "random seed; 1; x\nlength (s); 1; 2\n",
                  "config in/bad.txt: 'random seed': 'x' is not a whole number\n"
                  "Fatal error: exception Failure(\"not an integer: \\\"x\\\" (key \\\"random seed1\\\")\")\n"},
        FatalCase{"MalformedRawVolume", "raw volume; loud\nlength (s); 1; 2\n",
                  "config in/bad.txt:1: 'raw volume': 'loud' is not a number\n"
                  "Fatal error: exception Failure(\"not a number: \\\"loud\\\" (key \\\"raw volume0\\\")\")\n"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
