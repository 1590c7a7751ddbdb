// Whole compositions through the real program: a configuration that gives
// every key composes in full, and its echo file makes the same song again.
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

// What one run of one song left behind.
struct SongRun {
  RunResult result;
  std::vector<std::string> song_log;  // from "applying Virared Ozirazudi" on
  std::string echo;
  std::vector<std::string> raw_files;  // contents, in channel order
};

SongRun runSong(const std::string& config) {
  TempDir dir;
  fs::create_directory(dir.path() / "config in");
  writeText(dir.path() / "config in" / "song.txt", config);
  SongRun run;
  run.result = runProgramIn(dir.path());
  const std::vector<std::string> all = lines(run.result.out);
  const auto start = std::find(all.begin(), all.end(), "applying Virared Ozirazudi");
  run.song_log.assign(start, all.end());
  if (fs::exists(dir.path() / "config out" / "song.txt"))
    run.echo = readText(dir.path() / "config out" / "song.txt");
  for (const char* name : {"song.raw", "song2.raw"})
    if (fs::exists(dir.path() / "audio" / name)) run.raw_files.push_back(readText(dir.path() / "audio" / name));
  return run;
}

// The line "N notes chosen", or "" when there is none.
std::string notesChosen(const std::vector<std::string>& log) {
  for (const std::string& line : log)
    if (line.size() > 13 && line.ends_with(" notes chosen")) return line;
  return "";
}

TEST(Composition, AFullConfigurationComposesInFull) {
  const SongRun run = runSong(e2e::fullTestConfig());
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const std::string chosen = notesChosen(run.song_log);
  ASSERT_FALSE(chosen.empty()) << run.result.out;
  const int notes = std::stoi(chosen);
  EXPECT_GT(notes, 0);
  // The full configuration caps the song at 60 .. 80 notes; the collection
  // holds one more than the cap.
  EXPECT_LE(notes, 81);
  const auto at = std::find(run.song_log.begin(), run.song_log.end(), chosen);
  ASSERT_NE(at + 1, run.song_log.end());
  EXPECT_EQ(*(at + 1), "reticulating splines");
  EXPECT_EQ(run.song_log.back(), "----------");
  EXPECT_FALSE(run.raw_files.empty());
}

TEST(Composition, TheEchoFileMakesTheSameSongOnEveryRun) {
  const SongRun original = runSong(e2e::fullTestConfig());
  ASSERT_EQ(original.result.status, 0) << original.result.err;
  ASSERT_FALSE(original.echo.empty());

  const SongRun again = runSong(original.echo);
  const SongRun third = runSong(original.echo);
  for (const SongRun* run : {&again, &third}) {
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    EXPECT_EQ(notesChosen(run->song_log), notesChosen(original.song_log));
    // Every draw, every progress line and the note count.
    EXPECT_EQ(run->song_log, original.song_log);
    EXPECT_EQ(run->echo, original.echo);
    // The same notes render to the same samples.
    EXPECT_EQ(run->raw_files, original.raw_files);
  }
}

}  // namespace
