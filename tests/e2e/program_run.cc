/*
 * Helpers for end-to-end tests that make a private temporary folder, read and write files in it,
 * and run either the built program or shell commands there, collecting exit status, standard
 * output and standard error into a RunResult. runProgramIn and runWithArguments first place a
 * symbolic link to the binary in the folder. runProgramIn then starts it directly through spawnIn,
 * while runWithArguments goes through the shell via runShell. Both routes send the child's outputs
 * to hidden files in the folder, read them back and delete them, so one folder should not host two
 * runs at once.
 */
#include "e2e/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// The current environment is copied into the child's, so spawnIn adds to the test's environment
// instead of replacing it.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device device;
  // Tries random names up to 100 times. create_directory returns false when the name already
  // exists, so an existing folder is never taken over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("cantorix-e2e-" + std::to_string(device()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Output folders are made rwxr-----; make sure they can be emptied.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void writeText(const fs::path& path, const std::string& text) {
  // Binary mode writes line ends exactly as given, so tests can feed "\r\n" to the program.
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fullTestConfig() { return readText(fs::path(CANTORIX_SOURCE_DIR) / "tests/e2e/data/full_config.txt"); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops each "\n" but keeps any "\r". A final line without a newline still counts, and
  // an empty text gives no lines.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // If the pipe cannot be opened, the result is an empty string, which callers treat the same as
  // no output.
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

RunResult runShell(const fs::path& dir, const std::string& command) {
  // The parentheses make both redirections apply to the whole command, including a leading "cd ...
  // &&".
  const std::string full = "(" + command + ") >" + shellQuoted((dir / ".out").string()) + " 2>" +
                           shellQuoted((dir / ".err").string());
  const int raw = std::system(full.c_str());
  RunResult result;
  // A run ended by a signal, or one the shell could not start normally, reports -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = readText(dir / ".out");
  result.err = readText(dir / ".err");
  fs::remove(dir / ".out");
  fs::remove(dir / ".err");
  return result;
}

RunResult runWithArguments(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path program = dir / "cantorix";
  // The link is made on the first run only; later runs in the same folder reuse it.
  if (!fs::exists(program)) fs::create_symlink(CANTORIX_BINARY, program);
  std::string command = "cd " + shellQuoted(dir.string()) + " && ./cantorix";
  for (const auto& arg : args) {
    command += ' ';
    command += shellQuoted(arg);
  }
  return runShell(dir, command);
}

RunResult spawnIn(const fs::path& dir, const std::vector<std::string>& command, const std::vector<std::string>& env) {
  const fs::path out_path = dir / ".stdout";
  const fs::path err_path = dir / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& extra : env) env_strings.push_back(extra);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  // The parent changes its own working folder around the spawn so the child starts in dir, then
  // restores it. This is process-wide, so spawns must not run on parallel threads.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  fs::current_path(old_cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + command.front());
  int status = 0;
  // Waits for the child to exit before reading its output files, so they are complete.
  waitpid(pid, &status, 0);
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readText(out_path);
  result.err = readText(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

RunResult runProgramIn(const fs::path& dir, const std::vector<std::string>& env) {
  const fs::path program = dir / "cantorix";
  if (!fs::exists(program)) fs::create_symlink(CANTORIX_BINARY, program);
  // The program finds its folders beside itself, whatever the working folder.
  return spawnIn(dir, {program.string()}, env);
}

}  // namespace e2e
