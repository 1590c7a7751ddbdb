#include "output/song_output.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "library/errors.h"
#include "output/converter.h"
#include "output/mix_level.h"
#include "output/raw_audio.h"
#include "output/stream_mix.h"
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
  const std::string& finalPath() const { return final_; }
  // Gives the complete file its final name.
  void commit() {
    platform::renameFile(partial_, final_);
    committed_ = true;
  }

 private:
  std::string final_;
  std::string partial_;
  bool committed_ = false;
};

// A failure to write a partial file, told under the final name the user
// knows (the partial file is gone by the time it is read).
[[noreturn]] void failUnderFinalName(const library::SysError& e, const std::vector<const PartialFile*>& files) {
  const std::string& text = e.message();
  for (const PartialFile* file : files)
    if (text.rfind(file->partial() + ": ", 0) == 0)
      throw library::SysError(file->finalPath() + text.substr(file->partial().size()));
  throw e;
}

void reportClipping(const std::string& path, std::int64_t clipped, std::ostream& err) {
  if (clipped > 0) {
    err << "writing raw audio: " << clipped << " samples clipped in " << path << '\n';
    err.flush();
  }
}

// Writes the raw file(s) under their partial names through a block writer
// that `fill` feeds and finishes, then gives them their final names and
// reports clipping. Returns the clipped samples of all channels.
std::int64_t writeRawFiles(const AudioPaths& paths, bool stereo, double base_volume, std::ostream& err,
                           const std::function<void(RawFileSink&)>& fill) {
  PartialFile first(paths.raw_paths.first);
  std::optional<PartialFile> second;
  if (stereo) second.emplace(paths.raw_paths.second);
  std::int64_t clipped_first = 0, clipped_second = 0;
  try {
    // The writer is gone (its files closed) before the files are renamed
    // or, on a failure, removed.
    RawFileSink raw(first.partial(), second ? second->partial() : std::string(), stereo, base_volume);
    fill(raw);
    clipped_first = raw.clippedFirst();
    clipped_second = raw.clippedSecond();
  } catch (const library::SysError& e) {
    failUnderFinalName(e, {&first, second ? &*second : &first});
  }
  first.commit();
  if (second) second->commit();
  reportClipping(paths.raw_paths.first, clipped_first, err);
  if (stereo) reportClipping(paths.raw_paths.second, clipped_second, err);
  return clipped_first + clipped_second;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void deleteRawFile(const std::string& path) {
  if (!platform::removeFile(path)) throw library::SysError(path + ": the raw file could not be deleted");
}

// Reads the conversion settings and, unless the format is "raw", converts
// the raw files and deletes them when asked to and the conversion succeeded.
void convertSongAudio(bool stereo, const config::Config& config, const AudioPaths& paths, library::Log& log,
                      std::ostream& err, AudioWritten& written) {
  song::OutputSettings settings;
  song::readConversionSettings(config, settings);

  ConversionJob job;
  job.converter_dir = paths.converter_dir;
  job.first_raw = paths.raw_paths.first;
  job.second_raw = paths.raw_paths.second;
  job.stereo = stereo;
  job.input_options = settings.sox_input_options;
  job.output_options = settings.sox_output_options;
  job.final_path = platform::join(paths.audio_dir, paths.song_name + "." + settings.audio_format);
  if (settings.audio_format == "raw") return;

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
  if (!settings.delete_raw_file || written.conversion_failed) return;
  deleteRawFile(paths.raw_paths.first);
  if (stereo) deleteRawFile(paths.raw_paths.second);
  written.raw_files_kept = false;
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
  const bool stereo = setup.settings.stereo;
  channelSamples(values.songSamples, values.silent_samples);  // refuses a song too long before any file is made
  WrittenSong written;
  const Clock::time_point render_start = Clock::now();
  // With a loudness target the gain is known only once the whole song has
  // been measured: a first pass measures the mix as it streams, and the
  // second renders the same samples again through the gain into the files.
  double gain = 1.0;
  if (extras.loudness_target) {
    LoudnessSink first_pass(stereo, values.base_volume);
    streamSong(song, notes, setup.instrument_stereo, stereo, render_settings, first_pass, MixWindow::default_block,
               hooks);
    written.level = levelOf(first_pass.measure(), extras, paths.song_name, err);
    written.loudness_seconds = first_pass.seconds();
    gain = gainFactor(written.level.gain.gain_db);
  }
  // The raw files are written while the notes are rendered: the line comes
  // as they are opened, and the clipping reports once they are complete.
  log.line("writing raw audio");
  written.audio.clipped_samples = writeRawFiles(paths, stereo, values.base_volume, err, [&](RawFileSink& raw) {
    // Without a target, the report's loudness is measured on the way to the files.
    const bool measure_now = extras.song_report && !extras.loudness_target;
    LoudnessSink measured(stereo, values.base_volume, &raw);
    GainSink scaled(gain, raw);
    BlockSink& sink = extras.loudness_target ? static_cast<BlockSink&>(scaled)
                      : measure_now          ? static_cast<BlockSink&>(measured)
                                             : raw;
    streamSong(song, notes, setup.instrument_stereo, stereo, render_settings, sink, MixWindow::default_block, hooks);
    if (measure_now) {
      written.level = levelOf(measured.measure(), extras, paths.song_name, err);
      written.loudness_seconds = measured.seconds();
    }
  });
  written.render_seconds = secondsSince(render_start);
  convertSongAudio(stereo, config, paths, log, err, written.audio);
  return written;
}

AudioWritten writeSongAudio(const MixBuffers& mix, double base_volume, const config::Config& config,
                            const AudioPaths& paths, library::Log& log, std::ostream& err) {
  AudioWritten written;
  const Clock::time_point write_start = Clock::now();
  log.line("writing raw audio");
  written.clipped_samples = writeRawFiles(paths, mix.stereo, base_volume, err, [&](RawFileSink& raw) {
    raw.put(mix.finalOut, mix.finalOut2);
    raw.finish();
  });
  written.write_seconds = secondsSince(write_start);
  convertSongAudio(mix.stereo, config, paths, log, err, written);
  return written;
}

}  // namespace output
