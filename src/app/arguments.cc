#include "app/arguments.h"

namespace app {
namespace {

constexpr int refused_status = 2;  // the same status as a fatal error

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
      << "\n"
      << "Exit status: 0 when every song was made, 2 after a fatal error or a wrong\n"
      << "command line.\n";
}

}  // namespace

std::optional<int> answerArguments(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
  if (args.empty()) return std::nullopt;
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
  err << usage_line << '\n';
  err.flush();
  return refused_status;
}

}  // namespace app
