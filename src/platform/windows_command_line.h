// The command line of a Windows program, built from its path and its
// arguments so that the child's C runtime (and CommandLineToArgvW) splits it
// back into exactly those words. Windows hands a program one string, not a
// list; every word of it is quoted here, so no text of a file name can join,
// split or end a word. Pure text work, built on every system so that the
// rules are tested everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument as the runtime's rules read it back: wrapped in double quotes
// when empty or holding white space or a quote; a quote inside is escaped
// with a backslash, and backslashes are doubled only where they come before
// a quote (an escaped one or the closing one).
std::string quoteWindowsArgument(std::string_view arg);

// The program path in double quotes (the first word is read up to the next
// quote, with no escapes, and a Windows path cannot hold a quote), then each
// argument quoted, separated by single spaces.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform
