// Every call the program makes to the operating system: directory listing,
// existence tests, directories, files, the program's own path, entropy and
// running another program. Failures throw library::SysError naming the path.
// Paths and names are UTF-8 on every system (platform_posix.cc,
// platform_windows.cc).
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

#ifdef _WIN32
constexpr char separator = '\\';
// What a program file's name ends in.
constexpr std::string_view executable_suffix = ".exe";
#else
constexpr char separator = '/';
constexpr std::string_view executable_suffix = "";
#endif

// The program's arguments, the program's own name first, as UTF-8 text.
std::vector<std::string> commandArguments(int argc, char** argv);

// Makes standard output and error carry the program's bytes unchanged (no
// line-end translation) and shows UTF-8 text as such where the system
// needs telling.
void setUpConsole();

// a joined with b, a separator inserted unless a already ends in one.
std::string join(std::string_view a, std::string_view b);

// The folder the program lives in. POSIX: the directory part of the path the
// program was started by, "." when the path has none. Windows: the folder of
// the program's own file, whatever it was started by.
std::string programDirectory(std::string_view argv0);

// Entry names of a directory in the order the system returns them, without
// "." and "..".
std::vector<std::string> listDirectory(const std::string& path);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Creates a directory, with permission bits rwxr----- where the system has them.
void makeDirectory(const std::string& path);
// Makes the directory unless something of that name is already there,
// whoever made it: processes of one batch (shards, a job array) make the
// same output folders at the same moment. A file in its place is left as it
// is; writing into it fails later, naming the file that could not be made.
void ensureDirectory(const std::string& path);

// The whole contents of a file.
std::string readFile(const std::string& path);

// A text file created or truncated on opening, written line by line; every
// write goes straight to the file so that what was written stays when the
// program ends on an error.
class TextWriter {
 public:
  explicit TextWriter(const std::string& path);
  void write(std::string_view text);

 private:
  std::string path_;
  std::ofstream out_;
};

// Creates or truncates a file and writes bytes into it.
void writeBinaryFile(const std::string& path, const void* data, std::size_t size);

// A binary file created or truncated on opening and written piece by piece,
// each piece passed on in one call. close() reports a failed last write; the
// destructor closes without reporting.
//
// A long file is written out behind the writer (on Linux): each time
// `write_behind` bytes have been written, the system is asked to start
// writing them to the disk, and the stretch before them, which has had that
// long to get there, is waited for and dropped from the system's file cache.
// An hours-long song's raw files then hold a few of those stretches in the
// cache, used again and again, instead of gigabytes of dirty pages that
// crowd out other programs' data and for which the system must find fresh
// memory. Files of up to two stretches, such as a few minutes of song, stay
// in the cache whole, ready for the converter to read. Elsewhere the system
// caches as it does.
class BinaryWriter {
 public:
  static constexpr std::int64_t default_write_behind = std::int64_t{64} << 20;  // bytes

  explicit BinaryWriter(const std::string& path, std::int64_t write_behind = default_write_behind);
  ~BinaryWriter();
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;

  void write(const void* data, std::size_t size);
  void close();
  const std::string& path() const { return path_; }
  // Bytes written out and dropped from the file cache so far; 0 where the
  // system offers no such thing or the file is not a regular file.
  std::int64_t droppedBytes() const { return dropped_; }

 private:
  void writeBehind();

  std::string path_;
  std::intptr_t handle_;  // the system's handle of the open file
  bool open_ = false;
  std::int64_t stretch_;  // bytes written out and dropped at a time
  bool writing_behind_;   // false when not asked, off Linux, or for a file that cannot be
  std::int64_t written_ = 0;  // bytes
  std::int64_t started_ = 0;  // bytes whose writing out has been started
  std::int64_t dropped_ = 0;  // bytes written out and dropped from the cache
};

// Size in bytes of a file, -1 when it does not exist.
std::int64_t fileSize(const std::string& path);
// Deletes a file; false when it could not be deleted.
bool removeFile(const std::string& path);
// Gives a file a new name in the same file system, replacing a file of that
// name at once, so a reader sees the old file or the new one, never a part.
// Throws SysError naming the new name.
void renameFile(const std::string& from, const std::string& to);

// The value of an environment variable, nullopt when it is not set.
std::optional<std::string> environmentVariable(const char* name);
// The number of cores the program may run on, at least 1.
int coreCount();
// Bytes of memory the program could still take without the system running
// short: what the system reports as available, lowered to the memory limit
// of the process's control group when there is one. nullopt when unknown.
std::optional<std::int64_t> availableMemory();

// Numbers that differ from run to run: random device, time, process id.
std::vector<std::int64_t> entropy();

// This process's id, which no other running process shares.
std::int64_t processId();

// Runs a program with arguments, without a shell, and waits for it. `program`
// is a path, or a bare name looked up in PATH. Each argument reaches the
// program as one word, whatever it holds. Returns its exit status, or -1 when
// it could not be started or did not exit normally.
int runProgram(const std::string& program, const std::vector<std::string>& args);

// Last modification time of a file in nanoseconds since 1970, nullopt when
// it does not exist.
std::optional<std::int64_t> modificationTime(const std::string& path);

// Makes SIGINT and SIGTERM (Ctrl-C, a cluster's time limit) set a flag
// instead of ending the program. A second Ctrl-C ends it at once; SIGTERM
// never does, since schedulers and GNU parallel repeat it while they wait
// (they follow it with SIGKILL). Safe to call more than once.
void catchStopSignals();
// The stop signal received so far (SIGINT 2, SIGTERM 15), 0 when none.
int stopSignal();
// The exit status of a program ended by that signal: 128 + its number.
inline int stopExitStatus(int signal) { return 128 + signal; }

enum class StandardStream { output, error };
// True when the stream is a terminal (not a file or a pipe).
bool isTerminal(StandardStream stream);
// Columns of the terminal of standard error, 80 when it cannot be told.
int terminalColumns();

}  // namespace platform
