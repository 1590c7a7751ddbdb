#include "output/song_output.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "library/errors.h"
#include "output/converter.h"
#include "output/mix_level.h"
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

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void deleteRawFile(const std::string& path) {
  if (!platform::removeFile(path)) throw library::SysError(path + ": the raw file could not be deleted");
}

}  // namespace

WrittenSong renderAndWriteSong(const song::Song& song, std::span<const song::SongNote> notes,
                               const song::OutputSetup& setup, const RenderSettings& render_settings,
                               const config::Config& config, const AudioPaths& paths, library::Log& log,
                               std::ostream& err, const song::ExtraOutputs& extras) {
  const song::SongValues& values = song.values;
  WrittenSong written;
  const Clock::time_point render_start = Clock::now();
  MixBuffers mix = makeMixBuffers(values.songSamples, values.silent_samples, setup.settings.stereo);
  mixSong(song, notes, setup.instrument_stereo, render_settings, mix);
  written.render_seconds = secondsSince(render_start);
  if (extras.loudness_target || extras.song_report) {
    const Clock::time_point level_start = Clock::now();
    written.level = levelMix(mix, values.base_volume, extras, paths.song_name, err);
    written.loudness_seconds = secondsSince(level_start);
  }
  writeSongAudio(mix, values.base_volume, config, paths, log, err, &written.audio);
  return written;
}

void writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                    const AudioPaths& paths, library::Log& log, std::ostream& err, AudioWritten* written) {
  AudioWritten local;
  AudioWritten& out = written ? *written : local;
  const Clock::time_point write_start = Clock::now();
  log.line("writing raw audio");
  out.clipped_samples += writeChannel(paths.raw_paths.first, mix.finalOut, base_volume, err);
  if (mix.stereo) out.clipped_samples += writeChannel(paths.raw_paths.second, mix.finalOut2, base_volume, err);
  out.write_seconds = secondsSince(write_start);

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
  if (settings.audio_format == "raw") return;

  log.line("applying sox");
  const Clock::time_point convert_start = Clock::now();
  const ConversionResult result = runConverter(job, err);
  out.convert_seconds = secondsSince(convert_start);
  if (result == ConversionResult::converted) out.converted_path = job.converted_path;
  // Deleting the raw files after a failed conversion would lose the song.
  if (!settings.delete_raw_file || result != ConversionResult::converted) return;
  deleteRawFile(paths.raw_paths.first);
  if (mix.stereo) deleteRawFile(paths.raw_paths.second);
  out.raw_files_kept = false;
}

}  // namespace output
