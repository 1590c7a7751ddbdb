// One song from one configuration file: read, draw, compose, render, write.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "app/batch.h"
#include "config/config.h"
#include "library/errors.h"

namespace app {

// Where one song reads its configuration and writes its files.
struct SongPaths {
  std::string config_path;
  std::string echo_path;
  std::pair<std::string, std::string> raw_paths;  // first and second channel
  std::string audio_dir;
  std::string song_name;
  std::string shown_path;  // the configuration as the user knows it: "config in a/song.txt"
};

// Makes the song. Afterwards every line nothing read is named on the batch's
// error stream and the song is added to the run's summary. A failure is
// first placed, on the error stream, at its file and line, then passed on
// to the batch's fatal path unchanged.
void runFile(const SongPaths& paths, const BatchContext& batch);

// Names the lines of a finished song's configuration that nothing read,
// one line each: "<file>: line 12: 'apended silence (s)' is not a key; did
// you mean 'appended silence (s)'?". Returns how many there were.
int reportUnreadLines(const std::string& shown_path, const config::ConfigTable& table, std::ostream& err);

// The line before the fatal line: "<file>:<line>: <what to change>", or
// "<file>: <what to change>" when no line is at fault.
void reportFailurePlace(const std::string& shown_path, const library::ProgramError& error,
                        const config::ConfigTable& table, std::ostream& err);

}  // namespace app
