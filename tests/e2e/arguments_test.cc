// The command line of the real program: "--help" and "--version" answer on
// standard output, anything else is refused with what was wrong and the
// usage line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The exact first line of help output and the last line of every refusal on standard error; the
// tests compare it byte for byte, so a change to the program's options must be made here too.
const std::string usage =
    "usage: cantorix [--help | --version] [--check] [--dir DIR] [--jobs N] [--skip-finished] [--shard K/N]\n";

TEST(CommandLine, VersionPrintsTheBannerTitleAndMakesNoSong) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in a");
  writeText(dir.path() / "config in a" / "song.txt", "length (s); 1; 2\n");

  // The folder holds a configuration folder with a song, so a run that started the batch despite
  // the flag would leave output folders behind.
  const RunResult version = runWithArguments(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  // Answering must not start the batch: no output folders appear.
  EXPECT_FALSE(fs::exists(dir.path() / "config out a"));
  EXPECT_FALSE(fs::exists(dir.path() / "audio a"));

  TempDir empty;
  // With no arguments and no configuration folders the run still exits 0 and prints its banner;
  // the banner's first line is exactly what --version must print, followed by one line end.
  const RunResult plain = runWithArguments(empty.path(), {});
  ASSERT_EQ(plain.status, 0);
  const auto banner = lines(plain.out);
  ASSERT_FALSE(banner.empty());
  EXPECT_EQ(version.out, banner.front() + "\n");
}

TEST(CommandLine, HelpDescribesUsageFoldersAndOptions) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in a");
  const RunResult help = runWithArguments(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 is a prefix test: the help must begin with the usage line, not merely
  // contain it.
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  for (const char* needle : {"config in", "config out", "audio", "--version", "--check", "docs/configuration.md"})
    EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
  EXPECT_FALSE(fs::exists(dir.path() / "config out a"));
}

TEST(CommandLine, OtherArgumentsAreRefusedWithWhatWasWrongAndTheUsageLine) {
  struct Refused {
    std::vector<std::string> args;
    std::string says;
  };
  // Each case lists the arguments and the first line of standard error; every refusal must exit 2,
  // print nothing on standard output and make no output folder.
  const Refused refused[] = {
      {{"-h"}, "unknown argument '-h'"},
      {{"--helpx"}, "unknown argument '--helpx'"},
      {{"-v"}, "unknown argument '-v'"},
      {{"song.txt"}, "unknown argument 'song.txt'"},
      {{""}, "unknown argument ''"},
      {{"--version", "extra"}, "unknown argument 'extra'"},
      {{"--check", "foo"}, "unknown argument 'foo'"},
      {{"--help", "--version"}, "too many arguments: --help stands alone"},
      {{"--check", "--version"}, "too many arguments: --version stands alone"},
      {{"--check", "--check"}, "--check is given twice"},
      {{"--check=yes"}, "--check takes no value"},
  };
  for (const Refused& c : refused) {
    std::string shown;
    // Each argument is bracketed so that the empty argument shows as [] in the failure trace.
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    TempDir dir;
    fs::create_directory(dir.path() / "config in a");
    const RunResult r = runWithArguments(dir.path(), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.says + "\n" + usage);
    EXPECT_FALSE(fs::exists(dir.path() / "config out a"));
  }
}

}  // namespace
}  // namespace e2e
