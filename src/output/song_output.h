// Everything a song does after composition and its last draws: the rendering
// of every note into the channels, the raw files and their conversion.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <utility>

#include "config/config.h"
#include "library/log.h"
#include "output/mix.h"
#include "song/draw_output.h"
#include "song/song_note.h"
#include "song/song_values.h"

namespace output {

// Where a song's audio goes.
struct AudioPaths {
  std::pair<std::string, std::string> raw_paths;  // first and second channel
  std::string audio_dir;
  std::string song_name;
  std::string converter_dir;  // the folder that may hold sox
};

// Renders every note into the channels `setup` lays out and places each
// instrument between them as it says, writing the raw files as the mix
// streams (the whole channels are never held), then converts them. Progress
// goes to `log`, reports of clipping and of a failed conversion to `err`.
void renderAndWriteSong(const song::Song& song, std::span<const song::SongNote> notes,
                        const song::OutputSetup& setup, const RenderSettings& render_settings,
                        const config::Config& config,
                        const AudioPaths& paths, library::Log& log, std::ostream& err);

// Writes the raw files of channels mixed in memory, then reads the conversion
// settings and, unless the format is "raw", converts them and deletes them
// when asked to and the conversion succeeded. Throws NotFound when there is
// no "audio format".
void writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                    const AudioPaths& paths, library::Log& log, std::ostream& err);

}  // namespace output
