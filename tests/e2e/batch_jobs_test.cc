// Batches at scale, through the real program: songs made in parallel give
// the bytes of one at a time, shards add up to the whole batch, a stop
// signal leaves no partial file and --skip-finished completes the batch,
// a full disk leaves no partial file either, and the progress display
// appears on a terminal only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Single quotes for the shell, with embedded single quotes closed and reopened.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string programCommand(const std::vector<std::string>& args) {
  std::string command = shellQuoted(CANTORIX_BINARY);
  for (const auto& arg : args) {
    command += ' ';
    command += shellQuoted(arg);
  }
  return command;
}

// Runs a shell command with standard output and error into files of `dir`.
RunResult runShell(const fs::path& dir, const std::string& command) {
  const std::string full = "(" + command + ") >" + shellQuoted((dir / ".out").string()) + " 2>" +
                           shellQuoted((dir / ".err").string());
  const int raw = std::system(full.c_str());
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = readText(dir / ".out");
  result.err = readText(dir / ".err");
  fs::remove(dir / ".out");
  fs::remove(dir / ".err");
  return result;
}

// The program from the build folder, working on `batch` through --dir.
RunResult runBatch(const fs::path& batch, std::vector<std::string> args) {
  args.insert(args.begin(), {"--dir", batch.string()});
  return runShell(batch.parent_path(), programCommand(args));
}

// The shared test song with another seed, or without its seed line (the
// song then continues the generator of the song before it), and a length.
std::string songConfig(int seed, const std::string& length = "3; 4") {
  std::string text = fullTestConfig();
  const std::string seed_line = "random seed; 11; 22; 33\n";
  const auto at = text.find(seed_line);
  text.replace(at, seed_line.size(), seed < 0 ? std::string() : "random seed; " + std::to_string(seed) + "; 5\n");
  const std::string length_line = "length (s); 3; 4\n";
  text.replace(text.find(length_line), length_line.size(), "length (s); " + length + "\n");
  return text;
}

// Eight songs in two configuration folders: six seeded, two that continue
// the song before them, so the batch has chains of one and of two songs.
void writeEightSongs(const fs::path& batch) {
  fs::create_directories(batch / "config in a");
  fs::create_directories(batch / "config in b");
  for (int k = 1; k <= 8; ++k) {
    const fs::path folder = batch / (k <= 4 ? "config in a" : "config in b");
    writeText(folder / ("song " + std::to_string(k) + ".txt"), songConfig(k == 3 || k == 7 ? -1 : 100 + k));
  }
}

// Every file below a folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = readText(entry.path());
  return files;
}

// The names of the files below a folder that a song writes before renaming.
std::vector<std::string> partialFiles(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind(".partial.", 0) == 0) names.push_back(entry.path().string());
  return names;
}

TEST(BatchJobs, TwoJobsGiveTheOutputAndFilesOfOne) {
  TempDir dir;
  writeEightSongs(dir.path() / "one");
  writeEightSongs(dir.path() / "two");
  const RunResult one = runBatch(dir.path() / "one", {});
  const RunResult two = runBatch(dir.path() / "two", {"--jobs", "2"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(two.err, one.err);
  const auto files = filesBelow(dir.path() / "one");
  EXPECT_EQ(files.size(), 8u * 4u);  // per song: the configuration, its echo and two raw channels
  EXPECT_EQ(filesBelow(dir.path() / "two"), files);
}

TEST(BatchJobs, AFailingSongEndsTheBatchAtItsPlaceInTheListing) {
  TempDir dir;
  for (const char* name : {"one", "four"}) {
    writeEightSongs(dir.path() / name);
    // Song 6 lacks a range key: the batch ends there with the fatal line.
    std::string broken = songConfig(106);
    const std::string note_cap = "note cap; ";
    const auto at = broken.find(note_cap);
    broken.erase(at, broken.find('\n', at) - at + 1);
    writeText(dir.path() / name / "config in b" / "song 6.txt", broken);
  }
  const RunResult one = runBatch(dir.path() / "one", {});
  const RunResult four = runBatch(dir.path() / "four", {"--jobs", "4"});
  ASSERT_EQ(one.status, 2);
  EXPECT_EQ(four.status, 2);
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_NE(one.err.find("Fatal error: exception "), std::string::npos) << one.err;
  // Every song listed before the failing one is made as it is one at a time.
  const auto made_one = filesBelow(dir.path() / "one");
  const auto made_four = filesBelow(dir.path() / "four");
  for (const auto& [path, bytes] : made_one) {
    ASSERT_TRUE(made_four.count(path)) << path;
    EXPECT_EQ(made_four.at(path), bytes) << path;
  }
  EXPECT_TRUE(partialFiles(dir.path()).empty());
}

TEST(BatchJobs, DirWorksInAnotherFolderThanTheProgramsAndItsWorkingFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "data" / "config in");
  writeText(dir.path() / "data" / "config in" / "song.txt", songConfig(5));
  const RunResult r = runShell(dir.path(), "cd / && " + programCommand({"--dir", (dir.path() / "data").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "audio" / "song.raw"));
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "config out" / "song.txt"));
}

TEST(BatchShards, FourShardsTogetherMakeEverySongOnceWithTheBytesOfOneRun) {
  TempDir dir;
  writeEightSongs(dir.path() / "whole");
  ASSERT_EQ(runBatch(dir.path() / "whole", {}).status, 0);
  const auto whole = filesBelow(dir.path() / "whole");

  writeEightSongs(dir.path() / "shards");
  std::map<std::string, int> made;  // song file -> times read
  for (int k = 0; k < 4; ++k) {
    const RunResult r = runBatch(dir.path() / "shards", {"--shard", std::to_string(k) + "/4"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines(r.out))
      if (line.rfind("reading config file: ", 0) == 0) ++made[line];
  }
  EXPECT_EQ(made.size(), 8u);
  for (const auto& [line, times] : made) EXPECT_EQ(times, 1) << line;
  EXPECT_EQ(filesBelow(dir.path() / "shards"), whole);
}

TEST(BatchShards, ASongWithoutSeedStaysInTheShardOfTheSongBeforeIt) {
  TempDir dir;
  fs::create_directories(dir.path() / "b" / "config in");
  writeText(dir.path() / "b" / "config in" / "first.txt", songConfig(1));
  for (int k = 0; k < 2; ++k) {
    const RunResult r = runBatch(dir.path() / "b", {"--shard", std::to_string(k) + "/2"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // With one chain, exactly one of two shards makes it.
  EXPECT_TRUE(fs::exists(dir.path() / "b" / "audio" / "first.raw"));
}

// The program started in the background by a shell that records its exit
// status, so that a test can signal it while it works.
class Background {
 public:
  Background(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    std::string command = "(";
    command += programCommand(args);
    command += " >" + shellQuoted((dir / ".bg-out").string());
    command += " 2>" + shellQuoted((dir / ".bg-err").string());
    command += " & pid=$!; echo $pid >" + shellQuoted((dir / ".bg-pid").string());
    command += "; wait $pid; echo $? >" + shellQuoted((dir / ".bg-status").string()) + ") &";
    EXPECT_EQ(std::system(command.c_str()), 0);
    pid_ = std::stoi(whenWritten(dir / ".bg-pid"));
  }
  // The log so far.
  std::string out() const { return fs::exists(dir_ / ".bg-out") ? readText(dir_ / ".bg-out") : std::string(); }
  std::string err() const { return readText(dir_ / ".bg-err"); }
  void signal(int sig) const { kill(pid_, sig); }
  int status() const { return std::stoi(whenWritten(dir_ / ".bg-status")); }

 private:
  // A file's text once a whole line is in it.
  static std::string whenWritten(const fs::path& path) {
    while (!fs::exists(path) || readText(path).find('\n') == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return readText(path);
  }

  fs::path dir_;
  int pid_ = 0;
};

// The songs the log has begun, in order.
std::vector<std::string> songsBegun(const std::string& log) {
  std::vector<std::string> songs;
  for (const std::string& line : lines(log))
    if (line.rfind("reading config file: ", 0) == 0) songs.push_back(line.substr(21));
  return songs;
}

TEST(BatchStop, SigtermMidSongLeavesOnlyFinishedSongsAndSkipFinishedCompletesTheBatch) {
  TempDir dir;
  const auto write = [](const fs::path& batch) {
    fs::create_directories(batch / "config in");
    for (int k = 1; k <= 3; ++k)
      writeText(batch / "config in" / ("song " + std::to_string(k) + ".txt"), songConfig(k, "20; 20"));
  };
  write(dir.path() / "whole");
  const RunResult whole_run = runBatch(dir.path() / "whole", {});
  ASSERT_EQ(whole_run.status, 0);
  const auto whole = filesBelow(dir.path() / "whole");
  const std::vector<std::string> order = songsBegun(whole_run.out);  // the listing order
  ASSERT_EQ(order.size(), 3u);
  write(dir.path() / "stopped");
  const fs::path batch = dir.path() / "stopped";

  const Background run(dir.path(), {"--dir", batch.string()});
  const auto logText = [&] { return run.out(); };

  // Mid-song: the second song has begun rendering.
  std::vector<std::string> begun;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = logText();
    begun = songsBegun(log);
    const auto rendering = log.rfind("reticulating splines");
    if (begun.size() == 2 && rendering != std::string::npos && rendering > log.find("reading config file: " + begun[1]))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(begun, std::vector<std::string>(order.begin(), order.begin() + 2));
  // Twice, as schedulers do while they wait: the second must not cut the
  // clean stop short.
  run.signal(SIGTERM);
  run.signal(SIGTERM);
  EXPECT_EQ(run.status(), 143);
  EXPECT_NE(run.err().find("stopped by SIGTERM"), std::string::npos);

  // The first song is whole; the second left nothing under its names, nor a
  // partial file; the third never began.
  const std::string first = fs::path(begun[0]).stem().string();
  const std::string second = fs::path(begun[1]).stem().string();
  EXPECT_EQ(readText(batch / "audio" / (first + ".raw")), whole.at("audio/" + first + ".raw"));
  EXPECT_EQ(readText(batch / "audio" / (first + "2.raw")), whole.at("audio/" + first + "2.raw"));
  EXPECT_FALSE(fs::exists(batch / "audio" / (second + ".raw")));
  EXPECT_FALSE(fs::exists(batch / "audio" / (second + "2.raw")));
  EXPECT_TRUE(partialFiles(batch).empty());
  const auto first_made = fs::last_write_time(batch / "audio" / (first + ".raw"));

  // Running it again with --skip-finished makes the rest only.
  const RunResult rest = runBatch(batch, {"--skip-finished"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(songsBegun(rest.out).size(), 2u);
  EXPECT_EQ(rest.out.find("reading config file: " + begun[0]), std::string::npos);
  EXPECT_EQ(fs::last_write_time(batch / "audio" / (first + ".raw")), first_made);
  EXPECT_EQ(filesBelow(batch), whole);

  // Once everything is there, nothing is made; a configuration edited after
  // its song makes that song again.
  EXPECT_TRUE(songsBegun(runBatch(batch, {"--skip-finished"}).out).empty());
  fs::last_write_time(batch / "config in" / order[2],
                      fs::last_write_time(batch / "audio" / (first + ".raw")) + std::chrono::hours(1));
  EXPECT_EQ(songsBegun(runBatch(batch, {"--skip-finished"}).out), std::vector<std::string>{order[2]});
}

TEST(BatchStop, SigintWithTwoJobsKeepsFinishedSongsAndLeavesNothingPartial) {
  TempDir dir;
  const auto write = [](const fs::path& batch) {
    fs::create_directories(batch / "config in");
    for (int k = 1; k <= 4; ++k)
      writeText(batch / "config in" / ("song " + std::to_string(k) + ".txt"), songConfig(20 + k, "20; 20"));
  };
  write(dir.path() / "whole");
  ASSERT_EQ(runBatch(dir.path() / "whole", {}).status, 0);
  const auto whole = filesBelow(dir.path() / "whole");
  write(dir.path() / "stopped");
  const fs::path batch = dir.path() / "stopped";

  const Background run(dir.path(), {"--dir", batch.string(), "--jobs", "2"});
  // With two jobs a song's log appears once it is finished: stop after the first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.out().find("----------\nreading config file") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.signal(SIGINT);
  EXPECT_EQ(run.status(), 130);
  EXPECT_NE(run.err().find("stopped by SIGINT"), std::string::npos) << run.err();
  EXPECT_TRUE(partialFiles(batch).empty());
  // What is there is whole, and at least the first song is there.
  const auto made = filesBelow(batch);
  size_t raw_files = 0;
  for (const auto& [path, bytes] : made) {
    ASSERT_TRUE(whole.count(path)) << path;
    EXPECT_EQ(bytes, whole.at(path)) << path;
    raw_files += path.rfind("audio/", 0) == 0;
  }
  EXPECT_GE(raw_files, 2u);
  EXPECT_LT(raw_files, 8u) << "every song was finished before the signal";

  const RunResult rest = runBatch(batch, {"--skip-finished", "--jobs", "2"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(filesBelow(batch), whole);
}

TEST(BatchStop, AFullDiskOrAnUnwritableFolderEndsWithAClearErrorAndNoPartialFile) {
  struct Case {
    const char* name;
    const char* shell_setup;  // run before the program, in the same shell
    bool audio_folder_is_a_file;
    const char* reason;
  };
  // A file size limit of 100 kB stands in for a full disk: a write beyond
  // it fails (the signal it would send is ignored) as on a full disk. An
  // "audio" entry that is a file is a folder no file can be written in,
  // whoever runs the test (root ignores permission bits).
  const Case cases[] = {
      {"full disk", "trap '' XFSZ; ulimit -f 200; ", false, "File too large"},
      {"unwritable folder", "", true, "Not a directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path batch = dir.path() / "b";
    fs::create_directories(batch / "config in");
    writeText(batch / "config in" / "song.txt", songConfig(3));
    if (c.audio_folder_is_a_file) writeText(batch / "audio", "not a folder");
    const RunResult r = runShell(dir.path(), std::string(c.shell_setup) + "exec " +
                                                 programCommand({"--dir", batch.string()}));
    EXPECT_EQ(r.status, 2) << c.name;
    const std::string raw = (batch / "audio" / "song.raw").string();
    EXPECT_NE(r.err.find("Fatal error: exception Sys_error(\"" + raw + ": " + c.reason + "\")"), std::string::npos)
        << c.name << ": " << r.err;
    if (!c.audio_folder_is_a_file) {
      EXPECT_FALSE(fs::exists(raw)) << c.name;
    }
    EXPECT_TRUE(partialFiles(batch).empty()) << c.name;
  }
}

TEST(BatchProgress, ATerminalShowsTheDisplayAndAFileGetsNothingNew) {
  TempDir dir;
  writeEightSongs(dir.path() / "plain");
  writeEightSongs(dir.path() / "shown");
  const RunResult plain = runBatch(dir.path() / "plain", {"--jobs", "2"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");

  // script gives the program a terminal for standard error; standard output
  // goes to a file, which must hold exactly the plain log.
  const fs::path typescript = dir.path() / "typescript";
  const fs::path shown_out = dir.path() / "shown.out";
  const std::string inner = programCommand({"--dir", (dir.path() / "shown").string(), "--jobs", "2"}) + " >" +
                            shellQuoted(shown_out.string());
  const RunResult r = runShell(dir.path(), "script -qec " + shellQuoted(inner) + " " + shellQuoted(typescript.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(shown_out), plain.out);
  const std::string drawn = readText(typescript);
  EXPECT_NE(drawn.find("songs: 0 done of 8"), std::string::npos) << drawn;
  EXPECT_TRUE(std::regex_search(drawn, std::regex("song [0-9]: (reading|composing|rendering|writing)"))) << drawn;
  // Erased before the program ends: the last thing written clears the screen below.
  EXPECT_NE(drawn.rfind("\033[J"), std::string::npos);
}

TEST(BatchProgress, TheLogStaysWholeWhenItSharesTheTerminalWithTheDisplay) {
  TempDir dir;
  writeEightSongs(dir.path() / "plain");
  writeEightSongs(dir.path() / "shown");
  for (const char* jobs : {"1", "2"}) {
    const RunResult plain = runBatch(dir.path() / "plain", {"--jobs", jobs});
    ASSERT_EQ(plain.status, 0);
    // Both standard output and standard error on the terminal script gives.
    const fs::path typescript = dir.path() / "typescript";
    const std::string inner = programCommand({"--dir", (dir.path() / "shown").string(), "--jobs", jobs});
    const RunResult r =
        runShell(dir.path(), "script -qec " + shellQuoted(inner) + " " + shellQuoted(typescript.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string drawn = readText(typescript);
    EXPECT_NE(drawn.find("done of 8"), std::string::npos) << "no display drawn";
    // Every log line arrives in one piece: the terminal shows it with its
    // line end (a carriage return added by the terminal), nothing inside it.
    for (const std::string& line : lines(plain.out))
      EXPECT_NE(drawn.find(line + "\r\n"), std::string::npos) << "--jobs " << jobs << ": " << line;
  }
}

TEST(BatchArguments, WrongBatchOptionValuesAreRefusedWithTheirReason) {
  TempDir dir;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--jobs", "0"}, "--jobs: '0' is not a number of songs from 1 to 256"},
      {{"--jobs", "two"}, "--jobs: 'two' is not a number of songs"},
      {{"--jobs"}, "--jobs needs a value"},
      {{"--shard", "4/4"}, "--shard: '4/4' is not K/N"},
      {{"--shard", "1"}, "--shard: '1' is not K/N"},
      {{"--shard", "-1/2"}, "--shard: '-1/2' is not K/N"},
      {{"--dir", ""}, "--dir needs a folder"},
      {{"--skip-finished=yes"}, ""},
  };
  for (const auto& [args, reason] : cases) {
    const RunResult r = runShell(dir.path(), programCommand(args));
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: cantorix"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace e2e
