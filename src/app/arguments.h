// The command line: the program normally takes no arguments; "--help" and
// "--version" answer and end the program, "--check" checks the
// configurations instead of making songs, anything else is refused.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace app {

// Name and version as the banner and "--version" print them. The version is
// the project's, handed over by the build.
constexpr const char* program_title = "Cantorix " CANTORIX_VERSION;

// The one-line usage printed on standard error for a refused command line,
// after a line that says what was wrong.
constexpr const char* usage_line = "usage: cantorix [--help | --version | --check]";

// What a command line that does not end the program at once asks for.
struct RunOptions {
  bool check = false;  // "--check": check the configurations, make no song
};

// Answers the arguments that follow the program path. Returns the exit
// status when they ended the program (0 after "--help" or "--version",
// 2 after anything else), or nothing when the program should go on as
// `options` says.
std::optional<int> answerArguments(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err, RunOptions& options);

}  // namespace app
