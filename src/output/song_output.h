// Everything a song does after composition: the mix set-up, the rendering of
// every note into the channels, the raw files and their conversion.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "compose/song_state.h"
#include "driver/config.h"
#include "driver/log.h"
#include "driver/song_values.h"
#include "output/mix.h"

namespace output {

// Where a song's audio goes.
struct AudioPaths {
  std::pair<std::string, std::string> raw_paths;  // first and second channel
  std::string audio_dir;
  std::string song_name;
  std::string converter_dir;  // the folder that may hold sox
};

// The render settings of this run, from the environment:
//   CANTORIX_RENDER   "fast" (the default) or "reference"
//   CANTORIX_THREADS  threads that render notes, 1 .. 1024 (default: every core)
// Throws InvalidArgument for any other value.
RenderSettings renderSettingsFromEnvironment();

// Sets up the mix (channels, channel settings, one placement draw per
// instrument from the configuration's generator), renders every note into
// the channels and writes them out. Progress goes to `log`, reports of
// clipping and of a failed conversion to `err`.
void renderAndWriteSong(const driver::Song& song, const compose::SongState& state, driver::Config& config,
                        const AudioPaths& paths, driver::Log& log, std::ostream& err);

// Writes the raw files of the mixed channels, then reads the output format
// and, unless it is "raw", converts them and deletes them when asked to and
// the conversion succeeded. Throws NotFound when there is no "audio format".
void writeSongAudio(const MixBuffers& mix, double base_volume, const driver::Config& config,
                    const AudioPaths& paths, driver::Log& log, std::ostream& err);

}  // namespace output
