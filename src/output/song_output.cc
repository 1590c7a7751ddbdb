#include "output/song_output.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "library/errors.h"
#include "output/converter.h"
#include "output/mix_level.h"
#include "output/raw_audio.h"
#include "platform/platform.h"
#include "song/draw_output.h"

namespace output {
namespace {

// A file being written under its partial name. Leaving the scope without
// commit() (a failure, an interruption) removes it.
class PartialFile {
 public:
  explicit PartialFile(std::string final_path) : final_(std::move(final_path)), partial_(partialPath(final_)) {}
  ~PartialFile() {
    if (!committed_) platform::removeFile(partial_);
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::string& partial() const { return partial_; }
  // Gives the complete file its final name.
  void commit() {
    platform::renameFile(partial_, final_);
    committed_ = true;
  }
  // A failure to write the partial file, told under the final name the user
  // knows (the partial file is gone by the time it is read).
  [[noreturn]] void failWith(const library::SysError& e) const {
    const std::string& text = e.message();
    if (text.rfind(partial_ + ": ", 0) == 0) throw library::SysError(final_ + text.substr(partial_.size()));
    throw e;
  }

 private:
  std::string final_;
  std::string partial_;
  bool committed_ = false;
};

std::int64_t writeChannel(const std::string& path, const std::vector<double>& channel, double base_volume,
                          std::ostream& err) {
  PartialFile file(path);
  std::int64_t clipped = 0;
  try {
    clipped = writeRawFile(file.partial(), channel, base_volume);
  } catch (const library::SysError& e) {
    file.failWith(e);
  }
  file.commit();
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

std::string partialPath(const std::string& final_path) {
  // Windows reads '/' as a separator too.
  const std::string_view separators = platform::separator == '/' ? "/" : "/\\";
  const auto slash = final_path.find_last_of(separators);
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return final_path.substr(0, name_start) + ".partial." + final_path.substr(name_start);
}

WrittenSong renderAndWriteSong(const song::Song& song, std::span<const song::SongNote> notes,
                               const song::OutputSetup& setup, const RenderSettings& render_settings,
                               const config::Config& config, const AudioPaths& paths, library::Log& log,
                               std::ostream& err, const song::ExtraOutputs& extras, const MixHooks& hooks) {
  const song::SongValues& values = song.values;
  WrittenSong written;
  const Clock::time_point render_start = Clock::now();
  MixBuffers mix = makeMixBuffers(values.songSamples, values.silent_samples, setup.settings.stereo);
  mixSong(song, notes, setup.instrument_stereo, render_settings, mix, hooks);
  written.render_seconds = secondsSince(render_start);
  if (extras.loudness_target || extras.song_report) {
    const Clock::time_point level_start = Clock::now();
    written.level = levelMix(mix, values.base_volume, extras, paths.song_name, err);
    written.loudness_seconds = secondsSince(level_start);
  }
  written.audio = writeSongAudio(mix, values.base_volume, config, paths, log, err);
  return written;
}

AudioWritten writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                            const AudioPaths& paths, library::Log& log, std::ostream& err) {
  AudioWritten written;
  const Clock::time_point write_start = Clock::now();
  log.line("writing raw audio");
  written.clipped_samples += writeChannel(paths.raw_paths.first, mix.finalOut, base_volume, err);
  if (mix.stereo) written.clipped_samples += writeChannel(paths.raw_paths.second, mix.finalOut2, base_volume, err);
  written.write_seconds = secondsSince(write_start);

  song::OutputSettings settings;
  song::readConversionSettings(config, settings);

  ConversionJob job;
  job.converter_dir = paths.converter_dir;
  job.first_raw = paths.raw_paths.first;
  job.second_raw = paths.raw_paths.second;
  job.stereo = mix.stereo;
  job.input_options = settings.sox_input_options;
  job.output_options = settings.sox_output_options;
  job.final_path = platform::join(paths.audio_dir, paths.song_name + "." + settings.audio_format);
  if (settings.audio_format == "raw") return written;

  log.line("applying sox");
  PartialFile converted(job.final_path);
  job.converted_path = converted.partial();
  const Clock::time_point convert_start = Clock::now();
  const ConversionResult result = runConverter(job, err);
  written.convert_seconds = secondsSince(convert_start);
  written.conversion_failed = result != ConversionResult::converted;
  if (!written.conversion_failed) {
    converted.commit();
    written.converted_path = job.final_path;
  }
  // Deleting the raw files after a failed conversion would lose the song.
  if (!settings.delete_raw_file || written.conversion_failed) return written;
  deleteRawFile(paths.raw_paths.first);
  if (mix.stereo) deleteRawFile(paths.raw_paths.second);
  written.raw_files_kept = false;
  return written;
}

}  // namespace output
