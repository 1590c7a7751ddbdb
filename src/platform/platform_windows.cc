// The Win32 half of the platform seam. Inside the program every path is
// UTF-8; here it becomes UTF-16 for the wide-character calls, so folder and
// file names in any script work. Failures carry the same texts as the POSIX
// half where the two systems mean the same thing.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "library/errors.h"
#include "platform/entropy_mix.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"

namespace platform {
namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// The texts the POSIX half prints for the same failures, so that a message
// reads the same on both systems; anything else is named by its number.
std::string describe(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "Permission denied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_DIRECTORY:
      return "Not a directory";
    default:
      return "Windows error " + std::to_string(code);
  }
}

[[noreturn]] void fail(const std::string& path, DWORD code) {
  throw library::SysError(path + ": " + describe(code));
}

[[noreturn]] void failIsDirectory(const std::string& path) {
  throw library::SysError(path + ": Is a directory");
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Written by the console's control handler, which runs on a thread of its
// own, and read by every thread.
std::atomic<int> received_stop_signal{0};
std::atomic<bool> interrupted_once{false};
std::atomic<bool> handler_installed{false};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int interrupt_signal = 2;   // SIGINT's number
constexpr int terminate_signal = 15;  // SIGTERM's number

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      // The first Ctrl-C asks for a clean stop; the next one ends the
      // program at once, with the status Windows gives a program Ctrl-C
      // ended (wine's own handler would exit with 0).
      if (interrupted_once.exchange(true)) ExitProcess(STATUS_CONTROL_C_EXIT);
      received_stop_signal.store(interrupt_signal, std::memory_order_relaxed);
      return TRUE;
    case CTRL_BREAK_EVENT:
      received_stop_signal.store(terminate_signal, std::memory_order_relaxed);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the program as soon as this returns; waiting here
      // leaves the program its grace period to stop cleanly and exit.
      received_stop_signal.store(terminate_signal, std::memory_order_relaxed);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// FILETIME counts 100-nanosecond ticks since 1601; this many lie before 1970.
constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The full path of a program file found in the folders of PATH, empty when
// none holds it. A name without an extension is looked for as name.exe.
std::wstring searchPath(const std::wstring& name) {
  const DWORD path_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (path_size == 0) return {};
  std::wstring dirs(path_size, L'\0');
  dirs.resize(GetEnvironmentVariableW(L"PATH", dirs.data(), path_size));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = SearchPathW(dirs.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                found.data(), nullptr);
    if (n == 0) return {};
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

}  // namespace

std::vector<std::string> commandArguments(int, char**) {
  // The narrow arguments are in the system's code page, which cannot hold
  // every name; the wide command line can.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void setUpConsole() {
  // The log is the same bytes as on any other system: "\n" line ends, UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
}

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  if (out.empty() || (out.back() != separator && out.back() != '/')) out += separator;
  out += b;
  return out;
}

std::string programDirectory(std::string_view) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) fail("the program's own file", GetLastError());
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto end = std::find_if(path.rbegin(), path.rend(), isSeparator);
  if (end == path.rend()) return ".";
  path.erase(static_cast<std::size_t>(path.rend() - end) - 1);
  // A drive's root keeps its separator ("C:\").
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  return narrow(path);
}

std::vector<std::string> listDirectory(const std::string& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(widen(join(path, "*")).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND && isDirectory(path)) return {};
    fail(path, code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
  }
  std::vector<std::string> names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (FindNextFileW(find, &entry));
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) fail(path, code);
  return names;
}

bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows folders have no permission bits; they get the folder's inherited
// access rights.
namespace {

// Makes the folder; false when something of that name is already there.
bool createDirectory(const std::string& path) {
  if (CreateDirectoryW(widen(path).c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return false;
  fail(path, error);
}

}  // namespace

void makeDirectory(const std::string& path) {
  if (!createDirectory(path)) fail(path, ERROR_ALREADY_EXISTS);
}

void ensureDirectory(const std::string& path) { createDirectory(path); }

std::string readFile(const std::string& path) {
  if (isDirectory(path)) failIsDirectory(path);
  const Handle file(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) fail(path, GetLastError());
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) fail(path, GetLastError());
    if (got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

TextWriter::TextWriter(const std::string& path) : path_(path) {
  if (isDirectory(path)) failIsDirectory(path);
  // The wide path opens the file whatever letters its name holds.
  out_.open(std::filesystem::path(widen(path)), std::ios::binary | std::ios::trunc);
  if (!out_) fail(path, GetLastError());
}

void TextWriter::write(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  if (!out_) fail(path_, GetLastError());
}

BinaryWriter::BinaryWriter(const std::string& path, std::int64_t write_behind)
    : path_(path), stretch_(write_behind), writing_behind_(false) {
  if (isDirectory(path)) failIsDirectory(path);
  // Windows writes its cache out behind the writer by itself. Others may
  // read the file while it is written.
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(path, GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(file);
  open_ = true;
}

BinaryWriter::~BinaryWriter() {
  if (open_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void BinaryWriter::write(const void* data, std::size_t size) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  const char* bytes = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    constexpr std::size_t max_chunk = 1 << 30;  // bytes: WriteFile takes a 32-bit count
    const DWORD chunk = static_cast<DWORD>(std::min(left, max_chunk));
    DWORD written = 0;
    if (!WriteFile(file, bytes, chunk, &written, nullptr)) fail(path_, GetLastError());
    bytes += written;
    left -= written;
  }
  written_ += static_cast<std::int64_t>(size);
}

void BinaryWriter::close() {
  if (!open_) return;
  open_ = false;
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle_))) fail(path_, GetLastError());
}

void writeBinaryFile(const std::string& path, const void* data, std::size_t size) {
  BinaryWriter file(path, 0);
  file.write(data, size);
  file.close();
}

std::int64_t fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool removeFile(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

// std::rename fails here when the new name exists; MoveFileExW replaces it.
// Windows refuses to replace a file while another writer is replacing or
// reading it (several processes of one batch rebuild the same batch page);
// such a refusal passes within moments, so the rename is tried again for up
// to about two seconds before it counts as a failure.
void renameFile(const std::string& from, const std::string& to) {
  if (isDirectory(to)) failIsDirectory(to);
  const std::wstring wide_from = widen(from);
  const std::wstring wide_to = widen(to);
  constexpr int attempts = 400;
  constexpr DWORD pause_ms = 5;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!busy || attempt == attempts || isDirectory(to)) fail(to, error);
    Sleep(pause_ms);
  }
}

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return narrow(value);
}

std::optional<std::int64_t> availableMemory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return static_cast<std::int64_t>(status.ullAvailPhys);
}

int coreCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

std::vector<std::int64_t> entropy() { return entropyWithProcessId(processId()); }

std::int64_t processId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

int runProgram(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring wide_program = widen(program);
  const bool has_path = std::any_of(wide_program.begin(), wide_program.end(), isSeparator);
  const std::wstring file = has_path ? wide_program : searchPath(wide_program);
  if (file.empty()) return -1;
  // No shell reads this line: the child's runtime splits it into the words
  // it was built from.
  std::wstring line = widen(windowsCommandLine(narrow(file), args));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    return -1;
  const Handle process(child.hProcess);
  const Handle thread(child.hThread);
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return -1;
  DWORD status = 0;
  if (!GetExitCodeProcess(process.get(), &status)) return -1;
  return static_cast<int>(status);
}

std::optional<std::int64_t> modificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
  return (ticks - ticks_1601_to_1970) * 100;
}

// Ctrl-C stands for SIGINT; Ctrl-Break, closing the console window, logging
// off and shutting down stand for SIGTERM.
void catchStopSignals() {
  if (handler_installed.exchange(true)) return;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

int stopSignal() { return received_stop_signal.load(std::memory_order_relaxed); }

// A console that cannot be told to read ESC[nA and ESC[J (a Windows console
// before Windows 10) is not treated as a terminal: the progress display
// would print its escapes as text there.
bool isTerminal(StandardStream stream) {
  const HANDLE handle = GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

}  // namespace platform
