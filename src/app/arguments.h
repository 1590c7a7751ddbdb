// The command line: "--help" and "--version" answer and end the program;
// "--check" checks the configurations instead of making songs; the batch
// options choose where and how the songs are made; anything else is refused
// with a line that names it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace app {

// Name and version as the banner and "--version" print them. The version is
// the project's, handed over by the build.
constexpr const char* program_title = "Cantorix " CANTORIX_VERSION;

// The one-line usage printed on standard error for a refused command line.
constexpr const char* usage_line =
    "usage: cantorix [--help | --version] [--check] [--dir DIR] [--jobs N] [--skip-finished] [--shard K/N]";

// One part of a batch split between several processes: the chains whose
// hash is `index` modulo `count`.
struct Shard {
  int index = 0;
  int count = 1;  // 1: the whole batch
};

// How the batch runs; every field's default is the plain run.
struct BatchOptions {
  bool check = false;          // "--check": check the configurations, make no song
  std::string dir;             // folder holding the "config in" folders and sox; empty: the program's own
  int jobs = 1;                // songs made at the same time
  bool skip_finished = false;  // leave out chains whose songs all have their audio already
  Shard shard;
};

// The arguments after the program path, read.
struct ParsedArguments {
  std::optional<int> exit_status;  // set when the arguments ended the program
  BatchOptions options;
};

// Reads the arguments that follow the program path. "--help" and
// "--version" answer on `out` (exit status 0); a wrong command line prints
// why and the usage line on `err` (exit status 2).
ParsedArguments parseArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace app
