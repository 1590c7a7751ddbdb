// The batch laid out before any song is made: the log lines of the folder
// walk, every song in listing order, the chains that tie songs together
// through the random generator, and the choice of chains for a shard or a
// resumed batch.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "app/song_run.h"

namespace app {

// One song of the batch.
struct PlannedSong {
  SongPaths paths;
  std::string file_name;    // as listed in its configuration folder
  std::string listed_path;  // "<configuration folder>/<file name>", with "/" on every system
  int chain = 0;            // index of its chain in the batch
};

// One step of the batch in listing order: a line of the folder walk, a
// song, or the failure that ends the batch at that place.
struct BatchStep {
  enum class Kind { log_line, error_line, song, failure };
  Kind kind = Kind::log_line;
  std::string text;            // log_line, error_line
  int song = -1;               // song: index into BatchPlan::songs
  std::exception_ptr failure;  // failure
};

struct BatchPlan {
  std::vector<BatchStep> steps;
  std::vector<PlannedSong> songs;
  // The songs of each chain, in listing order. A chain is a song whose
  // configuration has a "random seed" line (or the batch's first song)
  // with the songs after it that have none: they continue the generator
  // from the song before, so a chain is made in order by one thread.
  std::vector<std::vector<int>> chains;
};

// The line printed when a folder holds no configuration folder: it names the
// folder and says how to point the program elsewhere.
std::string noConfigFolderLine(const std::string& base_dir);

// Walks the configuration folders of `base_dir` and creates their output
// folders. A folder that cannot be listed or whose output folders cannot be
// made becomes a failure step, and the walk ends there; a base folder that
// cannot be listed throws.
BatchPlan planBatch(const std::string& base_dir);

// True when configuration text has a "random seed" line: it sets the
// generator's whole state, so the song does not depend on the one before.
bool hasRandomSeedLine(std::string_view config_text);

// The shard hash of a chain: 64-bit FNV-1a of the bytes of its first
// song's listed path ("config in/song 1.txt"). It depends on nothing but
// that text, so every machine and every run agrees on it.
std::uint64_t shardHash(std::string_view listed_path);

// True when every file the song leaves when it is done is there and newer
// than its configuration file: the converted file, or the raw file(s) when
// the format is "raw".
bool songIsFinished(const PlannedSong& song);

// The chains to make: those of the shard (hash modulo the count), less the
// finished ones when asked. Indices into plan.chains, in order.
std::vector<int> chosenChains(const BatchPlan& plan, const BatchOptions& options);

}  // namespace app
