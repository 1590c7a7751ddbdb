// Helpers of the batch tests: the program run with options through a shell,
// batches of test songs, the files a batch leaves, and a run in the
// background that a test can signal.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_run.h"

namespace e2e::batch {

namespace fs = std::filesystem;

inline std::string programCommand(const std::vector<std::string>& args) {
  std::string command = shellQuoted(CANTORIX_BINARY);
  for (const auto& arg : args) {
    command += ' ';
    command += shellQuoted(arg);
  }
  return command;
}

// The program from the build folder, working on `batch` through --dir.
inline RunResult runBatch(const fs::path& batch, std::vector<std::string> args) {
  args.insert(args.begin(), {"--dir", batch.string()});
  return runShell(batch.parent_path(), programCommand(args));
}

// The shared test song with another seed, or without its seed line (the
// song then continues the generator of the song before it), and a length.
inline std::string songConfig(int seed, const std::string& length = "3; 4") {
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
inline void writeEightSongs(const fs::path& batch) {
  fs::create_directories(batch / "config in a");
  fs::create_directories(batch / "config in b");
  for (int k = 1; k <= 8; ++k) {
    const fs::path folder = batch / (k <= 4 ? "config in a" : "config in b");
    writeText(folder / ("song " + std::to_string(k) + ".txt"), songConfig(k == 3 || k == 7 ? -1 : 100 + k));
  }
}

// Every file below a folder, by its path relative to it, with its bytes.
inline std::map<std::string, std::string> filesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = readText(entry.path());
  return files;
}

// The names of the files below a folder that a song writes before renaming.
inline std::vector<std::string> partialFiles(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind(".partial.", 0) == 0) names.push_back(entry.path().string());
  return names;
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
inline std::vector<std::string> songsBegun(const std::string& log) {
  std::vector<std::string> songs;
  for (const std::string& line : lines(log))
    if (line.rfind("reading config file: ", 0) == 0) songs.push_back(line.substr(21));
  return songs;
}

}  // namespace e2e::batch
