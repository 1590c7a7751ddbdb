#include "output/song_output.h"

#include <algorithm>
#include <string>

#include "driver/platform.h"
#include "library/errors.h"
#include "output/converter.h"
#include "output/raw_audio.h"
#include "synth/render.h"

namespace output {
namespace {

void writeChannel(const std::string& path, const std::vector<double>& channel, double base_volume,
                  std::ostream& err) {
  const std::int64_t clipped = writeRawFile(path, channel, base_volume);
  if (clipped > 0) {
    err << "writing raw audio: " << clipped << " samples clipped in " << path << '\n';
    err.flush();
  }
}

constexpr int max_threads = 1024;  // far beyond any core count; refuses typing slips like 10000

int threadsFromText(const std::string& text) {
  int threads = 0;
  size_t used = 0;
  try {
    threads = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || threads < 1 || threads > max_threads)
    throw library::InvalidArgument("CANTORIX_THREADS: \"" + text + "\" is not a thread count from 1 to " +
                                   std::to_string(max_threads));
  return threads;
}

void deleteRawFile(const std::string& path) {
  if (!platform::removeFile(path)) throw library::SysError(path + ": the raw file could not be deleted");
}

}  // namespace

RenderSettings renderSettingsFromEnvironment() {
  RenderSettings settings;
  settings.threads = platform::coreCount();
  if (const auto path = platform::environmentVariable("CANTORIX_RENDER")) {
    const std::string& text = *path;
    if (text == "reference")
      settings.path = RenderPath::reference;
    else if (text != "fast")
      throw library::InvalidArgument("CANTORIX_RENDER: \"" + text + "\" is neither \"fast\" nor \"reference\"");
  }
  if (const auto threads = platform::environmentVariable("CANTORIX_THREADS")) settings.threads = threadsFromText(*threads);
  return settings;
}

void renderAndWriteSong(const driver::Song& song, const compose::SongState& state, driver::Config& config,
                        const AudioPaths& paths, driver::Log& log, std::ostream& err) {
  const driver::SongValues& values = song.values;
  MixBuffers mix = makeMixBuffers(values.songSamples, values.silent_samples, false);
  const RenderSettings render_settings = renderSettingsFromEnvironment();
  driver::OutputSettings settings;
  readChannelSettings(config, settings);
  if (settings.stereo) {
    mix.stereo = true;
    mix.finalOut2.assign(mix.finalOut.size(), 0.0);
  }
  const std::vector<StereoPlacement> instrument_stereo =
      makeInstrumentStereo(static_cast<int>(song.instruments.size()), settings.channel_offset_ms,
                           settings.channel_vol_factor, config.rng());
  mixSong(song, state, instrument_stereo, render_settings, mix);
  writeSongAudio(mix, values.base_volume, config, paths, log, err);
}

void writeSongAudio(const MixBuffers& mix, double base_volume, const driver::Config& config,
                    const AudioPaths& paths, driver::Log& log, std::ostream& err) {
  log.line("writing raw audio");
  writeChannel(paths.raw_paths.first, mix.finalOut, base_volume, err);
  if (mix.stereo) writeChannel(paths.raw_paths.second, mix.finalOut2, base_volume, err);

  driver::OutputSettings settings;
  settings.audio_format = config.get("audio format0");
  settings.sox_input_options = config.tryGet("sox input options0", "");
  settings.sox_output_options = config.tryGet("sox output options0", "");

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
  const ConversionResult result = runConverter(job, err);
  settings.delete_raw_file = config.tryGet("delete raw file0", "") == "yes";
  // Deleting the raw files after a failed conversion would lose the song.
  if (!settings.delete_raw_file || result != ConversionResult::converted) return;
  deleteRawFile(paths.raw_paths.first);
  if (mix.stereo) deleteRawFile(paths.raw_paths.second);
}

}  // namespace output
