// The batch driver: the banner, the walk over configuration directories and
// their files, and the one place where a failure ends the program.
#pragma once

#include <ostream>
#include <string>

#include "app/run_summary.h"
#include "library/log.h"
#include "library/random.h"

namespace app {

// What every song of a batch shares.
struct BatchContext {
  std::string converter_dir;  // the folder that may hold sox
  library::Random& rng;       // its state carries over from one song to the next
  library::Log& log;          // the progress log on standard output
  std::ostream& err;          // reports that do not end the program
  RunSummary& summary;        // what needs attention, printed at the end of the run
};

// Processes one configuration directory of the base directory.
void runDir(const std::string& base_dir, const std::string& dir_name, const BatchContext& batch);

// The whole program: banner, every configuration directory, the summary of
// what needs attention, and the fatal path. Returns the exit status (0, or 2
// after a fatal error).
int runBatch(const std::string& argv0, std::ostream& out, std::ostream& err);

// The line printed when a folder holds no configuration folder: it names the
// folder and says how to point the program elsewhere.
std::string noConfigFolderLine(const std::string& base_dir);

// The suffix of a configuration directory name: the first piece left when
// the name is split at "config in", empty when none is left.
std::string directorySuffix(const std::string& dir_name);

// The song name of a configuration file: everything before its last ".",
// or the whole name when it has none.
std::string songName(const std::string& file_name);

// True when a file name ends in "txt", in any letter case.
bool isConfigFileName(const std::string& file_name);

}  // namespace app
