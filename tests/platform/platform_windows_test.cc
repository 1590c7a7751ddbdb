// The Win32 half of the platform seam, run under wine: UTF-8 names in any
// script reach the file system intact, the program's folder comes from its
// own file, and a started program gets each argument as one word, is waited
// for and hands back its exit status.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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
