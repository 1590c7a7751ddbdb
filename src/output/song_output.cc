#include "output/song_output.h"

#include <algorithm>
#include <string>

#include "library/errors.h"
#include "output/converter.h"
#include "output/raw_audio.h"
#include "output/stream_mix.h"
#include "platform/platform.h"
#include "song/draw_output.h"

namespace output {
namespace {

void reportClipping(const std::string& path, std::int64_t clipped, std::ostream& err) {
  if (clipped > 0) {
    err << "writing raw audio: " << clipped << " samples clipped in " << path << '\n';
    err.flush();
  }
}

void reportClipping(const RawFileSink& raw, bool stereo, const AudioPaths& paths, std::ostream& err) {
  reportClipping(paths.raw_paths.first, raw.clippedFirst(), err);
  if (stereo) reportClipping(paths.raw_paths.second, raw.clippedSecond(), err);
}

void deleteRawFile(const std::string& path) {
  if (!platform::removeFile(path)) throw library::SysError(path + ": the raw file could not be deleted");
}

// Reads the conversion settings and, unless the format is "raw", converts
// the raw files and deletes them when asked to and the conversion succeeded.
void convertSongAudio(bool stereo, const config::Config& config, const AudioPaths& paths, library::Log& log,
                      std::ostream& err) {
  song::OutputSettings settings;
  song::readConversionSettings(config, settings);

  ConversionJob job;
  job.converter_dir = paths.converter_dir;
  job.first_raw = paths.raw_paths.first;
  job.second_raw = paths.raw_paths.second;
  job.stereo = stereo;
  job.input_options = settings.sox_input_options;
  job.output_options = settings.sox_output_options;
  job.converted_path = platform::join(paths.audio_dir, paths.song_name + "." + settings.audio_format);
  if (settings.audio_format == "raw") return;

  log.line("applying sox");
  const ConversionResult result = runConverter(job, err);
  // Deleting the raw files after a failed conversion would lose the song.
  if (!settings.delete_raw_file || result != ConversionResult::converted) return;
  deleteRawFile(paths.raw_paths.first);
  if (stereo) deleteRawFile(paths.raw_paths.second);
}

}  // namespace

void renderAndWriteSong(const song::Song& song, std::span<const song::SongNote> notes,
                        const song::OutputSetup& setup, const RenderSettings& render_settings,
                        const config::Config& config, const AudioPaths& paths, library::Log& log,
                        std::ostream& err) {
  const song::SongValues& values = song.values;
  const bool stereo = setup.settings.stereo;
  channelSamples(values.songSamples, values.silent_samples);  // refuses a song too long before any file is made
  // The raw files are written while the notes are rendered: the line comes
  // as they are opened, and the clipping reports once they are complete.
  log.line("writing raw audio");
  RawFileSink raw(paths.raw_paths.first, paths.raw_paths.second, stereo, values.base_volume);
  streamSong(song, notes, setup.instrument_stereo, stereo, render_settings, raw);
  reportClipping(raw, stereo, paths, err);
  convertSongAudio(stereo, config, paths, log, err);
}

void writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                    const AudioPaths& paths, library::Log& log, std::ostream& err) {
  log.line("writing raw audio");
  RawFileSink raw(paths.raw_paths.first, paths.raw_paths.second, mix.stereo, base_volume);
  raw.put(mix.finalOut, mix.finalOut2);
  raw.finish();
  reportClipping(raw, mix.stereo, paths, err);
  convertSongAudio(mix.stereo, config, paths, log, err);
}

}  // namespace output
