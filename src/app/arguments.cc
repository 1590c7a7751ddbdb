#include "app/arguments.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace app {
namespace {

constexpr int refused_status = 2;  // the same status as a fatal error
constexpr std::string_view known_options[] = {"--help", "--version", "--check"};

void printHelp(std::ostream& out) {
  out << usage_line << "\n"
      << "\n"
      << "Makes one song of instrumental music for every configuration file it finds\n"
      << "beside itself, and takes no arguments for that.\n"
      << "\n"
      << "In the folder that holds the program, every entry whose name contains\n"
      << "\"config in\" is a configuration folder; for \"config in<suffix>\":\n"
      << "  config in<suffix>/    configuration files, one song per file ending in \"txt\"\n"
      << "  config out<suffix>/   echo files: the configuration with its random seed fixed\n"
      << "  audio<suffix>/        the songs: <name>.raw (and <name>2.raw), <name>.<format>\n"
      << "  sox/                  optional: a sox program to use instead of the one on PATH\n"
      << "\n"
      << "A configuration line \"name; low; high\" gives a range that each song draws a\n"
      << "value from; every draw is printed as \"name = value\". Feeding an echo file\n"
      << "back in makes the same song again. docs/configuration.md describes every key.\n"
      << "\n"
      << "Options:\n"
      << "  --help     print this text and exit\n"
      << "  --version  print the program's name and version and exit\n"
      << "  --check    check every configuration file and make no song: each problem is\n"
      << "             printed as <folder>/<file>:<line>: <message>\n"
      << "\n"
      << "Exit status: 0 when every song was made, 2 after a fatal error or a wrong\n"
      << "command line; with --check, 2 when a configuration would stop its song.\n";
}

}  // namespace

std::optional<int> answerArguments(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err, RunOptions& options) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1 && args.front() == "--check") {
    options.check = true;
    return std::nullopt;
  }
  if (args.size() == 1 && args.front() == "--help") {
    printHelp(out);
    out.flush();
    return 0;
  }
  if (args.size() == 1 && args.front() == "--version") {
    out << program_title << '\n';
    out.flush();
    return 0;
  }
  const auto unknown = std::find_if(args.begin(), args.end(), [](const std::string& arg) {
    return std::find(std::begin(known_options), std::end(known_options), arg) == std::end(known_options);
  });
  if (unknown != args.end())
    err << "unknown argument '" << *unknown << "'\n";
  else
    err << "too many arguments: give one option at most\n";
  err << usage_line << '\n';
  err.flush();
  return refused_status;
}

}  // namespace app
