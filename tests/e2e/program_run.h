// Runs the real program in a temporary folder of its own and collects what
// it printed, for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `command` (a program, looked up in PATH when it has no folder, and its
// arguments) with `dir` as its working folder, its outputs caught. `env`
// entries of the form "NAME=value" are added to the environment.
RunResult spawnIn(const std::filesystem::path& dir, const std::vector<std::string>& command,
                  const std::vector<std::string>& env = {});

// Places the program in `dir` (as a link to the built binary) and runs it
// from there, with `dir` as its working folder. `env` entries of the form
// "NAME=value" are added to the environment.
RunResult runProgramIn(const std::filesystem::path& dir, const std::vector<std::string>& env = {});

// Single quotes for the shell, with embedded single quotes closed and reopened.
std::string shellQuoted(const std::string& text);

// Runs a shell command with its standard output and error into files of
// `dir`, and returns them with the exit status.
RunResult runShell(const std::filesystem::path& dir, const std::string& command);

// Runs a shell command and returns what it printed on both outputs.
std::string capture(const std::string& command);

// Places the program in `dir` and runs it from there with these arguments.
RunResult runWithArguments(const std::filesystem::path& dir, const std::vector<std::string>& args);

void writeText(const std::filesystem::path& path, const std::string& text);
std::string readText(const std::filesystem::path& path);

// The shared test configuration: a short seeded two-channel song that gives
// every key the program reads, with "audio format; raw".
std::string fullTestConfig();

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace e2e
