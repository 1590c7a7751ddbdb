// The POSIX half of the platform seam.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "library/errors.h"
#include "platform/entropy_mix.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& path, int err) {
  throw library::SysError(path + ": " + std::strerror(err));
}

// Written by the signal handler, read by every thread: a lock-free atomic
// is the one kind of shared object a handler may touch.
std::atomic<int> received_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int signal) { received_stop_signal.store(signal, std::memory_order_relaxed); }

}  // namespace

std::vector<std::string> commandArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

// POSIX streams carry bytes unchanged already.
void setUpConsole() {}

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  if (out.empty() || out.back() != separator) out += separator;
  out += b;
  return out;
}

std::string programDirectory(std::string_view argv0) {
  const auto pos = argv0.rfind(separator);
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return std::string(1, separator);
  return std::string(argv0.substr(0, pos));
}

std::vector<std::string> listDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) fail(path, errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  closedir(dir);
  if (err != 0) fail(path, err);
  return names;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Makes the directory; false when something of that name is already there.
bool createDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0740) != 0) {
    if (errno == EEXIST) return false;
    fail(path, errno);
  }
  // The process umask may have removed bits; the directory gets exactly rwxr-----.
  if (chmod(path.c_str(), 0740) != 0) fail(path, errno);
  return true;
}

}  // namespace

void makeDirectory(const std::string& path) {
  if (!createDirectory(path)) fail(path, EEXIST);
}

void ensureDirectory(const std::string& path) { createDirectory(path); }

std::string readFile(const std::string& path) {
  if (isDirectory(path)) fail(path, EISDIR);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) fail(path, errno);
  return text.str();
}

TextWriter::TextWriter(const std::string& path) : path_(path) {
  if (isDirectory(path)) fail(path, EISDIR);
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) fail(path, errno);
}

void TextWriter::write(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  if (!out_) fail(path_, errno);
}

BinaryWriter::BinaryWriter(const std::string& path, std::int64_t write_behind)
    : path_(path), stretch_(write_behind), writing_behind_(write_behind > 0) {
  if (isDirectory(path)) fail(path, EISDIR);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(path, errno);
  handle_ = fd;
  open_ = true;
}

BinaryWriter::~BinaryWriter() {
  if (open_) ::close(static_cast<int>(handle_));
}

void BinaryWriter::write(const void* data, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  const char* bytes = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path_, errno);
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += static_cast<std::int64_t>(size);
  if (writing_behind_ && written_ - started_ >= stretch_) writeBehind();
}

void BinaryWriter::writeBehind() {
#if defined(__linux__)
  const int fd = static_cast<int>(handle_);
  // A failed writing out is a failed write (the disk is full or broken);
  // a file that cannot be written behind (not a regular file) is just
  // written.
  const auto check = [&](int result) {
    if (result == 0) return true;
    if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
      writing_behind_ = false;
      return false;
    }
    fail(path_, errno);
  };
  if (!check(sync_file_range(fd, started_, written_ - started_, SYNC_FILE_RANGE_WRITE))) return;
  if (started_ > dropped_) {
    const unsigned wait_all = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (!check(sync_file_range(fd, dropped_, started_ - dropped_, wait_all))) return;
    // Only advice: a system that keeps the pages anyway loses nothing.
    posix_fadvise(fd, dropped_, started_ - dropped_, POSIX_FADV_DONTNEED);
    dropped_ = started_;
  }
  started_ = written_;
#else
  writing_behind_ = false;
#endif
}

void BinaryWriter::close() {
  if (!open_) return;
  open_ = false;
  if (::close(static_cast<int>(handle_)) != 0) fail(path_, errno);
}

void writeBinaryFile(const std::string& path, const void* data, std::size_t size) {
  BinaryWriter file(path, 0);
  file.write(data, size);
  file.close();
}

std::int64_t fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

void renameFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) fail(to, errno);
}

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int coreCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

namespace {

// The number after `key` on its line of a "key: value kB" listing such as
// /proc/meminfo, in bytes; nullopt when the key is missing.
std::optional<std::int64_t> kilobytesOf(const std::string& listing, const std::string& key) {
  const auto at = listing.find(key);
  if (at == std::string::npos) return std::nullopt;
  const char* text = listing.c_str() + at + key.size();
  char* end = nullptr;
  const long long kb = std::strtoll(text, &end, 10);
  if (end == text || kb < 0) return std::nullopt;
  return static_cast<std::int64_t>(kb) * 1024;
}

// A number read from a one-line file, nullopt when the file is missing or
// says "max".
std::optional<std::int64_t> numberInFile(const char* path) {
  std::ifstream in(path);
  long long value = 0;
  if (!(in >> value) || value < 0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<std::int64_t> availableMemory() {
  std::optional<std::int64_t> available;
  {
    std::ifstream in("/proc/meminfo");
    std::ostringstream text;
    text << in.rdbuf();
    available = kilobytesOf(text.str(), "MemAvailable:");
  }
  if (!available) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) available = std::int64_t{pages} * page_size;
  }
  // A container's limit is lower than what the machine has free.
  const std::optional<std::int64_t> limit = numberInFile("/sys/fs/cgroup/memory.max");
  const std::optional<std::int64_t> used = numberInFile("/sys/fs/cgroup/memory.current");
  if (limit && used) {
    const std::int64_t room = std::max<std::int64_t>(0, *limit - *used);
    if (!available || room < *available) available = room;
  }
  return available;
}

std::vector<std::int64_t> entropy() { return entropyWithProcessId(processId()); }

std::int64_t processId() { return static_cast<std::int64_t>(getpid()); }

int runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool has_path = program.find(separator) != std::string::npos;
  const int rc = has_path ? posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                          : posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  // posix_spawn reports a program that could not be executed as exit 127.
  return WEXITSTATUS(status);
}

std::optional<std::int64_t> modificationTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

void catchStopSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  // SA_RESETHAND: the first Ctrl-C asks for a clean stop, the next one ends
  // the program the usual way.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

int stopSignal() { return received_stop_signal.load(std::memory_order_relaxed); }

bool isTerminal(StandardStream stream) { return isatty(stream == StandardStream::output ? 1 : 2) == 1; }

int terminalColumns() {
  struct winsize size;
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace platform
