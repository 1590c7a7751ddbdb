#include "output/song_output.h"

#include <algorithm>
#include <string>

#include "library/errors.h"
#include "output/converter.h"
#include "output/raw_audio.h"
#include "platform/platform.h"
#include "song/draw_output.h"

namespace output {
namespace {

std::int64_t writeChannel(const std::string& path, const std::vector<double>& channel, double base_volume,
                          std::ostream& err) {
  const std::int64_t clipped = writeRawFile(path, channel, base_volume);
  if (clipped > 0) {
    err << "writing raw audio: " << clipped << " samples clipped in " << path << '\n';
    err.flush();
  }
  return clipped;
}

void deleteRawFile(const std::string& path) {
  if (!platform::removeFile(path)) throw library::SysError(path + ": the raw file could not be deleted");
}

}  // namespace

SongAudioResult renderAndWriteSong(const song::Song& song, std::span<const song::SongNote> notes,
                        const song::OutputSetup& setup, const RenderSettings& render_settings,
                        const config::Config& config, const AudioPaths& paths, library::Log& log,
                        std::ostream& err) {
  const song::SongValues& values = song.values;
  MixBuffers mix = makeMixBuffers(values.songSamples, values.silent_samples, setup.settings.stereo);
  mixSong(song, notes, setup.instrument_stereo, render_settings, mix);
  return writeSongAudio(mix, values.base_volume, config, paths, log, err);
}

SongAudioResult writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                               const AudioPaths& paths, library::Log& log, std::ostream& err) {
  SongAudioResult written;
  log.line("writing raw audio");
  written.clipped_samples = writeChannel(paths.raw_paths.first, mix.finalOut, base_volume, err);
  if (mix.stereo) written.clipped_samples += writeChannel(paths.raw_paths.second, mix.finalOut2, base_volume, err);

  song::OutputSettings settings;
  song::readConversionSettings(config, settings);

  ConversionJob job;
  job.converter_dir = paths.converter_dir;
  job.first_raw = paths.raw_paths.first;
  job.second_raw = paths.raw_paths.second;
  job.stereo = mix.stereo;
  job.input_options = settings.sox_input_options;
  job.output_options = settings.sox_output_options;
  job.converted_path = platform::join(paths.audio_dir, paths.song_name + "." + settings.audio_format);
  if (settings.audio_format == "raw") return written;

  log.line("applying sox");
  const ConversionResult result = runConverter(job, err);
  written.conversion_failed = result != ConversionResult::converted;
  // Deleting the raw files after a failed conversion would lose the song.
  if (!settings.delete_raw_file || written.conversion_failed) return written;
  deleteRawFile(paths.raw_paths.first);
  if (mix.stereo) deleteRawFile(paths.raw_paths.second);
  return written;
}

}  // namespace output
