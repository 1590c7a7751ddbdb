// Everything a song does after composition and its last draws: the rendering
// of every note into the channels, the raw files and their conversion.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <utility>

#include "config/config.h"
#include "library/log.h"
#include "output/mix.h"
#include "output/mix_level.h"
#include "song/draw_output.h"
#include "song/extra_outputs.h"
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

// The name a file is written under until it is complete: in the same folder
// (so that renaming it is atomic), ".partial." before the file name, whose
// extension stays last because sox picks the format from it.
std::string partialPath(const std::string& final_path);

// What the audio files of a song turned out to be.
struct AudioWritten {
  std::int64_t clipped_samples = 0;  // in all channels together
  std::string converted_path;        // empty unless a conversion succeeded
  bool conversion_failed = false;    // sox could not run or gave no usable file
  bool raw_files_kept = true;
  double write_seconds = 0.0;    // writing the raw files
  double convert_seconds = 0.0;  // running the converter
};

// The audio of a song and its level.
struct WrittenSong {
  AudioWritten audio;
  MixLevel level;  // measured only when the loudness target or the report needs it
  double render_seconds = 0.0;
  double loudness_seconds = 0.0;
};

// Renders every note into the channels `setup` lays out and places each
// instrument between them as it says, then writes them out and converts
// them. Progress goes to `log`, reports of clipping and of a failed
// conversion to `err`. The raw files are written as the mix streams and the
// whole channels are never held. When `extras` asks for a loudness target,
// the song is rendered twice: once to measure it, once through the gain
// that brings it to the target; for a report without a target it is
// measured on its way to the files. The bytes are those of the whole mix
// measured, scaled and written from memory.
WrittenSong renderAndWriteSong(const song::Song& song, std::span<const song::SongNote> notes,
                               const song::OutputSetup& setup, const RenderSettings& render_settings,
                               const config::Config& config, const AudioPaths& paths, library::Log& log,
                               std::ostream& err, const song::ExtraOutputs& extras = {},
                               const MixHooks& hooks = {});

// Writes the raw files of channels mixed in memory, then reads the conversion
// settings and, unless the format is "raw", converts them and deletes them
// when asked to and the conversion succeeded. Throws NotFound when there is
// no "audio format". Every file is written under its partial name and
// renamed when complete; a failure or an interruption removes the partial
// file, so no file under a final name is ever incomplete.
AudioWritten writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                            const AudioPaths& paths, library::Log& log, std::ostream& err);

}  // namespace output
