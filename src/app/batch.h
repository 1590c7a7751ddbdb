// The batch driver: the banner, the walk over configuration directories and
// their files, and the one place where a failure ends the program.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "app/arguments.h"
#include "app/run_summary.h"
#include "library/log.h"
#include "library/random.h"
#include "output/render_budget.h"

namespace app {

// What a song tells about its progress as it goes. Each call is also a safe
// point: a call may throw to end the song there (the batch is stopping), and
// the song then leaves no partial file behind.
struct SongWatch {
  std::function<void()> checkpoint;
  std::function<void(int cycle, int cycles, int notes)> cycle_done;  // cycle counts from 1
  std::function<void(std::size_t mixed, std::size_t total)> notes_mixed;
};

// What every song of a batch shares.
struct BatchContext {
  std::string converter_dir;  // the folder that may hold sox
  library::Random& rng;       // its state carries over from one song to the next
  library::Log& log;          // the progress log on standard output
  std::ostream& err;          // reports that do not end the program
  RunSummary* summary = nullptr;  // what needs attention, printed at the end of the run
  int song_index = 0;             // the song's place in the listing, for the summary's order
  output::RenderThreadBudget* render_budget = nullptr;  // helper threads shared by the songs
  const SongWatch* watch = nullptr;
};

// The whole program: banner, every configuration directory, the summary of
// what needs attention, and the fatal path. Returns the exit status (0; 2
// after a fatal error; 130 or 143 when SIGINT or SIGTERM stopped it).
int runBatch(const std::string& argv0, const BatchOptions& options, std::ostream& out, std::ostream& err);

// The suffix of a configuration directory name: the first piece left when
// the name is split at "config in", empty when none is left.
std::string directorySuffix(const std::string& dir_name);

// The song name of a configuration file: everything before its last ".",
// or the whole name when it has none.
std::string songName(const std::string& file_name);

// True when a file name ends in "txt", in any letter case.
bool isConfigFileName(const std::string& file_name);

}  // namespace app
