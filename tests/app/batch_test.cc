/*
 * Checks the string helpers that turn configuration file names and directory names into song names
 * and suffixes, and the platform's path joining and start-directory lookup. Each table pairs an
 * input with its expected result, and the input is printed when a check fails.
 */
#include "app/batch.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace app {
namespace {

// The cases show that a piece before the marker wins ("xconfig iny" gives "x"), that the piece
// after is used when nothing precedes it, and that a name made only of markers gives an empty
// suffix.
TEST(DirectorySuffix, IsTheFirstPieceAroundTheMarker) {
  const std::pair<const char*, const char*> cases[] = {
      {"config in 2", " 2"},   {"config in (old)", " (old)"}, {"old config in", "old "},
      {"xconfig iny", "x"},    {"config in", ""},             {"config inconfig in", ""},
  };
  // Both members are plain pointers, so the binding copies them; `<< name` labels a failing case
  // with its input.
  for (auto [name, suffix] : cases) EXPECT_EQ(directorySuffix(name), suffix) << name;
}

TEST(SongName, DropsTheLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"song 1.txt", "song 1"}, {"a.b.TXT", "a.b"}, {"plaintxt", "plaintxt"}, {".txt", ""}};
  for (auto [file, name] : cases) EXPECT_EQ(songName(file), name) << file;
}

TEST(IsConfigFileName, AcceptsAnyCaseOfTxtAtTheEnd) {
  // "plaintxt" and "txt" pass, so only the three letters at the end are tested, with no dot
  // required; "a.txt~" fails because they must be last.
  for (const char* yes : {"a.txt", "b.TXT", "c.Txt", "plaintxt", "txt"}) EXPECT_TRUE(isConfigFileName(yes)) << yes;
  for (const char* no : {"c.cfg", "a.txt~", "tx", "", "a.text"}) EXPECT_FALSE(isConfigFileName(no)) << no;
}

TEST(PlatformPaths, JoinInsertsOneSeparator) {
  const std::string a_b = std::string("a") + platform::separator + "b";
  EXPECT_EQ(platform::join("a", "b"), a_b);
  // A left part that already ends in the separator gets no second one.
  EXPECT_EQ(platform::join(std::string("a") + platform::separator, "b"), a_b);
}

#ifndef _WIN32
// POSIX paths only; a bare name maps to ".", and a file at the root keeps "/" rather than an empty
// string.
TEST(PlatformPaths, ProgramDirectoryIsTheDirectoryPartOfTheStartPath) {
  EXPECT_EQ(platform::programDirectory("cantorix"), ".");
  EXPECT_EQ(platform::programDirectory("./cantorix"), ".");
  EXPECT_EQ(platform::programDirectory("/opt/x/cantorix"), "/opt/x");
  EXPECT_EQ(platform::programDirectory("/cantorix"), "/");
}
#endif

}  // namespace
}  // namespace app
