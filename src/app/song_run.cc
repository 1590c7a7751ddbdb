#include "app/song_run.h"

#include <chrono>
#include <string>
#include <vector>

#include "app/render_settings.h"
#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_notes.h"
#include "library/audio.h"
#include "config/config.h"
#include "output/song_files.h"
#include "output/song_output.h"
#include "platform/platform.h"
#include "song/draw_output.h"
#include "song/draw_song.h"
#include "song/extra_outputs.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the song's log lines for its report while the song runs.
class KeptLog {
 public:
  explicit KeptLog(library::Log& log) : log_(log) { log_.keepLinesIn(&lines_); }
  ~KeptLog() { log_.keepLinesIn(nullptr); }
  KeptLog(const KeptLog&) = delete;
  KeptLog& operator=(const KeptLog&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  library::Log& log_;
  std::vector<std::string> lines_;
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The report's record of a song whose audio has been written.
output::SongRecord songRecord(const SongPaths& paths, const song::Song& song, const song::ExtraOutputs& extras,
                              const output::WrittenSong& written, bool stereo, const std::vector<std::string>& log_lines) {
  output::SongRecord record;
  record.song_name = paths.song_name;
  record.config_path = paths.config_path;
  record.echo_path = paths.echo_path;
  record.echo_link = output::siblingLink(paths.echo_path);
  record.seed = output::seedOfEcho(platform::readFile(paths.echo_path));
  record.draws = output::drawsOfLog(log_lines);
  record.channels = stereo ? 2 : 1;
  record.song_seconds = song.values.songSamples / library::sample_rate;
  record.audio_seconds = (static_cast<double>(song.values.songSamples) + song.values.silent_samples) / library::sample_rate;
  record.loudness_measured = written.level.measured;
  record.loudness = written.level.loudness;
  record.loudness_target = extras.loudness_target;
  record.true_peak_ceiling = extras.true_peak_ceiling;
  record.gain = written.level.gain;
  record.clipped_samples = written.audio.clipped_samples;
  record.files.push_back(paths.echo_path);
  if (written.audio.raw_files_kept) {
    record.files.push_back(paths.raw_paths.first);
    if (stereo) record.files.push_back(paths.raw_paths.second);
  }
  if (!written.audio.converted_path.empty()) {
    record.files.push_back(written.audio.converted_path);
    const std::size_t cut = written.audio.converted_path.find_last_of(platform::separator);
    record.audio_file = cut == std::string::npos ? written.audio.converted_path
                                                 : written.audio.converted_path.substr(cut + 1);
  }
  return record;
}

}  // namespace

void runFile(const SongPaths& paths, const BatchContext& batch) {
  library::Log& log = batch.log;
  KeptLog kept(log);
  const Clock::time_point read_start = Clock::now();
  config::Config config(config::readConfigFile(paths.config_path, paths.echo_path, batch.rng), batch.rng, log);
  log.line("applying Virared Ozirazudi");

  // Every song value and instrument, drawn in their fixed order.
  const Clock::time_point draw_start = Clock::now();
  const song::Song song = song::drawSong(config);
  // The empty note map, sound map, note collection and queue. Creating them
  // draws nothing, so making them once all values are known keeps the order
  // of the draws.
  compose::SongState state(song.values.song_steps, song.values.note_cap);

  const Clock::time_point compose_start = Clock::now();
  compose::Composer composer(song, state, batch.rng);
  compose::doComposeCycles(composer, log);
  const Clock::time_point compose_end = Clock::now();
  log.line(std::to_string(state.total_note_count) + " notes chosen");
  log.line("reticulating splines");
  const std::vector<song::SongNote> notes = compose::songNotes(state);

  // The last draws of the song: its channel settings and the stereo
  // placement of every instrument. Then rendering, the raw files and the
  // converter, which draw nothing.
  const output::RenderSettings render_settings = renderSettingsFromEnvironment();
  const song::OutputSetup output_setup = song::drawOutputSetup(config, static_cast<int>(song.instruments.size()));

  // The loudness target, MIDI file, piano roll and report: read after the
  // last draw, they change nothing that comes before.
  const song::ExtraOutputs extras = song::readExtraOutputs(config);

  const output::AudioPaths audio_paths{paths.raw_paths, paths.audio_dir, paths.song_name, batch.converter_dir};
  const output::WrittenSong written = output::renderAndWriteSong(song, notes, output_setup, render_settings, config,
                                                                 audio_paths, log, batch.err, extras);
  if (extras.midi_file || extras.piano_roll || extras.song_report) {
    output::SongRecord record =
        songRecord(paths, song, extras, written, output_setup.settings.stereo, kept.lines());
    record.phases = {{"reading", secondsBetween(read_start, draw_start)},
                     {"drawing", secondsBetween(draw_start, compose_start)},
                     {"composing", secondsBetween(compose_start, compose_end)},
                     {"rendering", written.render_seconds},
                     {"loudness", written.loudness_seconds},
                     {"writing raw audio", written.audio.write_seconds},
                     {"converting", written.audio.convert_seconds}};
    const std::size_t cut = paths.audio_dir.find_last_of(platform::separator);
    const std::string folder = cut == std::string::npos ? paths.audio_dir : paths.audio_dir.substr(cut + 1);
    output::writeSongFiles(extras, song, notes, audio_paths, "Cantorix songs: " + folder, record);
  }
  log.line("----------");
}

}  // namespace app
