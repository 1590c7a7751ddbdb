// The Win32 half of the platform seam, run under wine: UTF-8 names in any
// script reach the file system intact, the program's folder comes from its
// own file, and a started program gets each argument as one word, is waited
// for and hands back its exit status.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library/errors.h"
#include "platform/platform.h"
#include "platform/windows_command_line.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder whose name holds non-ASCII letters, removed at the end.
class WideScratch {
 public:
  WideScratch() {
    std::random_device device;
    path_ = join(utf8(fs::temp_directory_path()), "cantorix é 日本 " + std::to_string(device()));
    makeDirectory(path_);
  }
  ~WideScratch() {
    std::error_code ec;
    fs::remove_all(fs::path(std::u8string(path_.begin(), path_.end())), ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::vector<std::string> odd_words = {
    "plain", "two words", "", "say \"hi\"", "C:\\my dir\\", "a\\\"b", "a$(echo hacked)`b;c&d.txt",
    "x & y | z", "%PATH%", "日本.txt", "config in é",
};

TEST(WindowsCommandLine, SplitsBackIntoTheSameWords) {
  const std::string line = windowsCommandLine("C:\\dir é\\sox.exe", odd_words);
  const int size = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), size);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(words, nullptr);
  ASSERT_EQ(count, static_cast<int>(odd_words.size()) + 1);
  EXPECT_EQ(utf8(words[0]), "C:\\dir é\\sox.exe");
  for (int i = 1; i < count; ++i) EXPECT_EQ(utf8(words[i]), odd_words[static_cast<size_t>(i - 1)]);
  LocalFree(words);
}

TEST(PlatformWindows, FilesAndFoldersWithNonAsciiNames) {
  const WideScratch dir;
  EXPECT_TRUE(isDirectory(dir.path()));
  const std::string sub = join(dir.path(), "config in é");
  makeDirectory(sub);
  EXPECT_THROW(makeDirectory(sub), library::SysError);
  const std::string file = join(sub, "日本.txt");
  writeBinaryFile(file, "ab\ncd", 5);
  EXPECT_EQ(readFile(file), "ab\ncd");
  EXPECT_EQ(fileSize(file), 5);
  {
    TextWriter echo(join(sub, "écho.txt"));
    echo.write("line 1\n");
    echo.write("ligne 2 é\n");
  }
  EXPECT_EQ(readFile(join(sub, "écho.txt")), "line 1\nligne 2 é\n");
  std::vector<std::string> names = listDirectory(sub);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"écho.txt", "日本.txt"}));
  EXPECT_TRUE(exists(file));
  EXPECT_FALSE(isDirectory(file));
  EXPECT_TRUE(removeFile(file));
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(removeFile(file));
  EXPECT_EQ(fileSize(file), -1);
}

TEST(PlatformWindows, FailuresNameThePathAndWhatWentWrong) {
  const WideScratch dir;
  const std::string missing = join(dir.path(), "none.txt");
  const struct {
    std::string path;
    std::string expected;
    bool directory;
  } cases[] = {
      {missing, missing + ": No such file or directory", false},
      {dir.path(), dir.path() + ": Is a directory", false},
      {join(dir.path(), "no folder"), join(dir.path(), "no folder") + ": No such file or directory", true},
  };
  for (const auto& c : cases) {
    try {
      if (c.directory)
        listDirectory(c.path);
      else
        readFile(c.path);
      ADD_FAILURE() << "no failure for " << c.path;
    } catch (const library::SysError& e) {
      EXPECT_EQ(e.printed(), "Sys_error(" + library::quoted(c.expected) + ")");
    }
  }
}

TEST(PlatformWindows, ProgramDirectoryIsTheFolderOfTheProgramFile) {
  const std::string dir = programDirectory("ignored");
  EXPECT_TRUE(exists(join(dir, "cantorix_tests.exe"))) << dir;
}

TEST(PlatformWindows, EnvironmentVariablesAreUtf8) {
  SetEnvironmentVariableW(L"CANTORIX_TEST_VALUE", L"é 日本");
  EXPECT_EQ(environmentVariable("CANTORIX_TEST_VALUE"), "é 日本");
  SetEnvironmentVariableW(L"CANTORIX_TEST_VALUE", nullptr);
  EXPECT_EQ(environmentVariable("CANTORIX_TEST_VALUE"), std::nullopt);
}

TEST(PlatformWindows, RenameReplacesAnExistingFileAndNamesTheNewNameOnFailure) {
  const WideScratch dir;
  const std::string from = join(dir.path(), "écho.txt.part");
  const std::string to = join(dir.path(), "écho 日本.txt");
  writeBinaryFile(to, "old", 3);
  writeBinaryFile(from, "new text", 8);
  renameFile(from, to);
  EXPECT_EQ(readFile(to), "new text");
  EXPECT_FALSE(exists(from));

  const struct {
    std::string from;
    std::string to;
    std::string expected;
  } cases[] = {
      {join(dir.path(), "none.txt"), to, to + ": No such file or directory"},
      {to, dir.path(), dir.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      renameFile(c.from, c.to);
      ADD_FAILURE() << "no failure for " << c.from << " -> " << c.to;
    } catch (const library::SysError& e) {
      EXPECT_EQ(e.printed(), "Sys_error(" + library::quoted(c.expected) + ")");
    }
  }
  EXPECT_EQ(readFile(to), "new text");
}

// A file's time set through Win32 comes back in nanoseconds since 1970.
TEST(PlatformWindows, ModificationTimeCountsNanosecondsFrom1970) {
  const WideScratch dir;
  const std::string file = join(dir.path(), "日本.txt");
  EXPECT_EQ(modificationTime(file), std::nullopt);
  writeBinaryFile(file, "x", 1);
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto written = modificationTime(file);
  ASSERT_TRUE(written.has_value());
  EXPECT_LT(std::abs(*written - now), std::int64_t{60} * 1000000000) << *written << " vs " << now;

  // 2001-09-09 01:46:40.1234567 UTC: 10^9 s and 1234567 ticks after 1970.
  const std::uint64_t ticks = 116444736000000000ULL + 10000000000000000ULL + 1234567ULL;
  FILETIME time{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
  const std::wstring wide = fs::path(std::u8string(file.begin(), file.end())).wstring();
  HANDLE handle = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
  CloseHandle(handle);
  EXPECT_EQ(modificationTime(file), std::int64_t{1000000000123456700});
}

// Standard streams sent to a file are no terminal, and the columns fall back to 80.
TEST(PlatformWindows, StreamsInFilesAreNoTerminal) {
  const WideScratch dir;
  const std::wstring wide = fs::path(std::u8string(dir.path().begin(), dir.path().end())).wstring() + L"\\out.txt";
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE old_out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE old_err = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  SetStdHandle(STD_ERROR_HANDLE, file);
  const bool out_terminal = isTerminal(StandardStream::output);
  const bool err_terminal = isTerminal(StandardStream::error);
  const int columns = terminalColumns();
  SetStdHandle(STD_OUTPUT_HANDLE, old_out);
  SetStdHandle(STD_ERROR_HANDLE, old_err);
  CloseHandle(file);
  EXPECT_FALSE(out_terminal);
  EXPECT_FALSE(err_terminal);
  EXPECT_EQ(columns, 80);
}

// Run by the next test in a child process of its own, since the stop flag,
// once set, stays set for the rest of the process. With a console of its
// own, the child sends itself the console's events: Ctrl-Break sets
// SIGTERM's number and the program goes on, however often it comes; the
// first Ctrl-C sets SIGINT's number and the program goes on; the second
// ends it at once.
TEST(StopSignalsChild, DISABLED_RunByTheNextTest) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  EXPECT_EQ(stopSignal(), 0);
  catchStopSignals();
  catchStopSignals();
  const auto waitForSignal = [](int expected) {
    for (int i = 0; i < 300 && stopSignal() != expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stopSignal();
  };
  // wine 8 sends Ctrl-C to a console's processes but not Ctrl-Break.
  if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    ASSERT_EQ(waitForSignal(15), 15);
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(stopSignal(), 15);
  } else {
    std::printf("Ctrl-Break cannot be sent here (error %lu); only Ctrl-C is checked\n", GetLastError());
  }
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ASSERT_EQ(waitForSignal(2), 2);
  std::printf("the first Ctrl-C was caught\n");
  std::fflush(stdout);
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ADD_FAILURE() << "the second Ctrl-C did not end the program";
}

TEST(PlatformWindows, ConsoleEventsStopAsSignalsDoAndASecondCtrlCEndsTheProgram) {
  const std::string self = join(programDirectory(""), "cantorix_tests.exe");
  const int status = runProgram(self, {"--gtest_filter=StopSignalsChild.*", "--gtest_also_run_disabled_tests"});
  // Ended by the system's Ctrl-C handler, not by a failed check (exit 1).
  EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
}

// The converter stand-in, copied into a folder with a non-ASCII name, exits
// with the status it is told after recording its arguments.
TEST(RunProgram, PassesEveryWordIntactWaitsAndReturnsTheExitStatus) {
  const WideScratch dir;
  const std::string standin = join(programDirectory(""), "sox_standin.exe");
  ASSERT_TRUE(exists(standin)) << standin;
  const std::string program = join(dir.path(), "sox.exe");
  writeBinaryFile(program, readFile(standin).data(), readFile(standin).size());
  for (const int status : {0, 1, 3}) {
    const std::string control = std::to_string(status) + " no-write\n";
    writeBinaryFile(join(dir.path(), "standin-control.txt"), control.data(), control.size());
    EXPECT_EQ(runProgram(program, odd_words), status);
    std::string expected;
    for (const auto& word : odd_words) expected += word + '\0';
    // Read after runProgram returned: the child has finished writing.
    EXPECT_EQ(readFile(join(dir.path(), "standin-arguments.txt")), expected);
  }
  EXPECT_EQ(runProgram(join(dir.path(), "missing.exe"), {}), -1);
  EXPECT_EQ(runProgram("cantorix-no-such-program", {}), -1);
}

}  // namespace
}  // namespace platform
