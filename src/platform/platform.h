// Every call the program makes to the operating system: directory listing,
// existence tests, directories, files, the program's own path, entropy and
// running another program. Failures throw library::SysError naming the path.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr char separator = '/';

// a joined with b, a separator inserted unless a already ends in one.
std::string join(std::string_view a, std::string_view b);

// The directory part of the path the program was started by, "." when the
// path has none.
std::string programDirectory(std::string_view argv0);

// Entry names of a directory in the order the system returns them, without
// "." and "..".
std::vector<std::string> listDirectory(const std::string& path);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Creates a directory with permission bits rwxr-----.
void makeDirectory(const std::string& path);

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
class BinaryWriter {
 public:
  explicit BinaryWriter(const std::string& path);
  void write(const void* data, std::size_t size);
  void close();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::ofstream out_;
};

// Size in bytes of a file, -1 when it does not exist.
std::int64_t fileSize(const std::string& path);
// Deletes a file; false when it could not be deleted.
bool removeFile(const std::string& path);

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

// Runs a program with arguments, without a shell, and waits for it. `program`
// is a path, or a bare name looked up in PATH. Returns its exit status, or
// -1 when it could not be started or did not exit normally.
int runProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
