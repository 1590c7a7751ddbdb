// The Windows command line: each argument must come back as the same single
// word when the child's runtime splits the line.
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(QuoteWindowsArgument, FollowsTheRuntimeSplittingRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"C:\\dir\\file", "C:\\dir\\file"},  // no quoting needed: backslashes stay single
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // a trailing backslash must not escape the closing quote
      {"a\\\"b c", "\"a\\\\\\\"b c\""},  // a backslash before a quote doubles, and the quote is escaped
      {"a\\\\b c", "\"a\\\\b c\""},  // backslashes not before a quote stay as they are
      {"a$(echo_hacked)`b;c&d.txt", "a$(echo_hacked)`b;c&d.txt"},  // no shell reads the line
      {"a$(echo hacked)`b;c&d.txt", "\"a$(echo hacked)`b;c&d.txt\""},
      {"x & y", "\"x & y\""},
      {"日本.txt", "日本.txt"},
  };
  for (auto [arg, quoted] : cases) EXPECT_EQ(quoteWindowsArgument(arg), quoted) << arg;
}

TEST(WindowsCommandLine, QuotesTheProgramAndSeparatesTheArgumentsBySpaces) {
  EXPECT_EQ(windowsCommandLine("C:\\Program Files\\sox\\sox.exe", {"-r", "44100", "a b.raw", ""}),
            "\"C:\\Program Files\\sox\\sox.exe\" -r 44100 \"a b.raw\" \"\"");
  EXPECT_EQ(windowsCommandLine("sox.exe", {}), "\"sox.exe\"");
}

}  // namespace
}  // namespace platform
