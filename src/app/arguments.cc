/*
 * Reads the command line into batch options or an exit status. A lone "--help" or "--version"
 * answers on the output stream with status 0. Otherwise each argument is looked up in a static
 * table of option rules, and each rule's apply function checks the value and sets one field of
 * BatchOptions. The first problem found goes through refuse, which prints the reason and the usage
 * line on the error stream and returns status 2 with default options, so nothing partly parsed
 * reaches the caller.
 */
#include "app/arguments.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>

namespace app {
namespace {

constexpr int refused_status = 2;  // the same status as a fatal error
constexpr int max_jobs = 256;      // far beyond any core count; refuses typing slips

void printHelp(std::ostream& out) {
  out << usage_line << "\n"
      << "\n"
      << "Makes one song of instrumental music for every configuration file it finds\n"
      << "in its folder (the folder that holds the program, or the one --dir names).\n"
      << "\n"
      << "In that folder, every entry whose name contains \"config in\" is a\n"
      << "configuration folder; for \"config in<suffix>\":\n"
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
      << "  --help           print this text and exit\n"
      << "  --version        print the program's name and version and exit\n"
      << "  --check          check every configuration file and make no song: each\n"
      << "                   problem is printed as <folder>/<file>:<line>: <message>\n"
      << "  --dir DIR        work in DIR instead of the program's own folder\n"
      << "  --jobs N         make N songs at the same time (default 1); the log and\n"
      << "                   every file are the same as with one\n"
      << "  --skip-finished  leave out the songs whose audio is already there, newer\n"
      << "                   than their configuration: run the same command again to\n"
      << "                   finish a batch that was stopped\n"
      << "  --shard K/N      make only part K of N (K from 0 to N-1) of the batch, for\n"
      << "                   running one batch on several machines (docs/cluster.md)\n"
      << "\n"
      << "A song without a \"random seed\" line continues the random generator from the\n"
      << "song before it, so such songs stay with that song: in the same job, the same\n"
      << "part, and skipped only together.\n"
      << "\n"
      << "Ctrl-C or SIGTERM stops at the next safe point: finished songs stay, the song\n"
      << "in progress leaves no file behind, and the exit status is 130 or 143.\n"
      << "\n"
      << "Exit status: 0 when every song was made, 2 after a fatal error or a wrong\n"
      << "command line; with --check, 2 when a configuration would stop its song.\n";
}

// A whole decimal number from `low` to `high`, nothing else.
std::optional<int> numberIn(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading minus but no plus sign or spaces, and it fails past int's limits.
  // The end check refuses trailing text: "12x" parses 12 but stops before the "x". Example:
  // numberIn("300", 1, 256) parses but fails the range test.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// N is read first so that K's range can depend on it. Example: "3/8" gives count 8, then index 3
// within 0..7, so Shard{3, 8}. "8/8" fails because 8 is past 7, "0/0" fails because N must be at
// least 1, and "3" fails at once for lack of a slash.
std::optional<Shard> shardOf(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto count = numberIn(text.substr(slash + 1), 1, 1000000);
  if (!count) return std::nullopt;
  const auto index = numberIn(text.substr(0, slash), 0, *count - 1);
  if (!index) return std::nullopt;
  return Shard{*index, *count};
}

// One batch option: its name, whether a value follows it, and what it sets.
// `apply` returns the reason a value is refused, empty when it is taken.
struct OptionRule {
  std::string_view name;
  bool takes_value;
  std::function<std::string(const std::string& value, BatchOptions& options)> apply;
};

const std::vector<OptionRule>& optionRules() {
  // Built once on the first call as a function-local static, so the returned reference stays
  // valid. Each name appears once, and both the lookup and the twice-given check rely on that.
  static const std::vector<OptionRule> rules = {
      {"--dir", true,
       [](const std::string& value, BatchOptions& options) -> std::string {
         if (value.empty()) return "--dir needs a folder";
         options.dir = value;
         return {};
       }},
      {"--jobs", true,
       [](const std::string& value, BatchOptions& options) -> std::string {
         const auto jobs = numberIn(value, 1, max_jobs);
         if (!jobs) return "--jobs: '" + value + "' is not a number of songs from 1 to " + std::to_string(max_jobs);
         options.jobs = *jobs;
         return {};
       }},
      {"--check", false,
       [](const std::string&, BatchOptions& options) -> std::string {
         options.check = true;
         return {};
       }},
      {"--skip-finished", false,
       [](const std::string&, BatchOptions& options) -> std::string {
         options.skip_finished = true;
         return {};
       }},
      {"--shard", true,
       [](const std::string& value, BatchOptions& options) -> std::string {
         const auto shard = shardOf(value);
         if (!shard) return "--shard: '" + value + "' is not K/N with N at least 1 and K from 0 to N-1";
         options.shard = *shard;
         return {};
       }},
  };
  return rules;
}

// An empty reason prints only the usage line.
ParsedArguments refuse(std::ostream& err, const std::string& reason) {
  if (!reason.empty()) err << reason << '\n';
  err << usage_line << '\n';
  err.flush();
  return {refused_status, {}};
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Only a sole argument is answered here. "--help" beside anything else falls through to the loop
  // and is refused.
  if (args.size() == 1 && args.front() == "--help") {
    printHelp(out);
    out.flush();
    return {0, {}};
  }
  if (args.size() == 1 && args.front() == "--version") {
    out << program_title << '\n';
    out.flush();
    return {0, {}};
  }
  ParsedArguments parsed;
  // Names of the options already applied. "--jobs 2 --jobs=3" is refused on the second one.
  std::vector<std::string> seen;
  std::string standalone;  // "--help" or "--version" among other arguments
  for (size_t k = 0; k < args.size(); ++k) {
    // "--name=value" is the same as "--name value".
    const std::string& arg = args[k];
    // Splits at the first '=', so "--dir=a=b" names "--dir" with the value "a=b". An argument with
    // no '=' keeps its whole text as the name.
    const auto equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRule* rule = nullptr;
    for (const OptionRule& candidate : optionRules())
      if (candidate.name == name) rule = &candidate;
    // Checked before the unknown-name test because neither name is in the rule table. "--help=x"
    // also lands here, since only the part before '=' is compared.
    if (name == "--help" || name == "--version") {
      // Refused once the rest is read, so that an unknown argument is named first.
      if (standalone.empty()) standalone = name;
      continue;
    }
    if (rule == nullptr) return refuse(err, "unknown argument '" + arg + "'");
    if (!rule->takes_value && equals != std::string::npos) return refuse(err, name + " takes no value");
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return refuse(err, name + " is given twice");
    seen.push_back(name);
    std::string value;
    if (rule->takes_value) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (k + 1 < args.size()) {
        // The next argument is taken as the value whatever it looks like, so "--dir --check" sets
        // the folder to "--check" and never reads it as an option.
        value = args[++k];
      } else {
        return refuse(err, std::string(rule->name) + " needs a value");
      }
    }
    // Options that take no value get an empty string, which their apply functions ignore.
    const std::string reason = rule->apply(value, parsed.options);
    if (!reason.empty()) return refuse(err, reason);
  }
  // Only the first stray one is named: "--check --version --help" reports --version.
  if (!standalone.empty()) return refuse(err, "too many arguments: " + standalone + " stands alone");
  // exit_status stays empty here, which tells the caller to run the batch with these options.
  return parsed;
}

}  // namespace app
