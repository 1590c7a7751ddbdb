// One song from one configuration file: read, draw, compose, render, write.
#pragma once

#include <string>
#include <utility>

#include "app/batch.h"

namespace app {

// Where one song reads its configuration and writes its files.
struct SongPaths {
  std::string config_path;
  std::string echo_path;
  std::pair<std::string, std::string> raw_paths;  // first and second channel
  std::string audio_dir;
  std::string song_name;
};

void runFile(const SongPaths& paths, const BatchContext& batch);

}  // namespace app
