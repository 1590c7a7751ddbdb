#include "app/song_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/memory_check.h"
#include "app/render_settings.h"
#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_notes.h"
#include "config/config_problems.h"
#include "library/audio.h"
#include "library/worker_pool.h"
#include "output/render_budget.h"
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

// The song proper, from its first draw to its converted file.
output::AudioWritten makeSong(config::Config& config, const SongPaths& paths, const BatchContext& batch,
                              const SongWatch& watch, const KeptLog& kept, Clock::time_point read_start) {
  library::Log& log = batch.log;
  log.line("applying Virared Ozirazudi");

  // Every song value and instrument, drawn in their fixed order.
  const Clock::time_point draw_start = Clock::now();
  const song::Song song = song::drawSong(config);
  // The output settings, the loudness target and the files beside the audio
  // draw nothing; reading them now stops a song whose output is wrongly set
  // before it is composed and rendered.
  song::readOutputSettings(config);
  const song::ExtraOutputs extras = song::readExtraOutputs(config);
  // Reading the render settings draws nothing; they are needed here to tell
  // whether the song will fit in memory before any note is composed.
  const output::RenderSettings render_settings = renderSettingsFromEnvironment();
  checkSongMemory(song, render_settings, platform::availableMemory());
  // The empty note map, sound map, note collection and queue. Creating them
  // draws nothing, so making them once all values are known keeps the order
  // of the draws.
  compose::SongState state(song.values.song_steps, song.values.note_cap);

  const Clock::time_point compose_start = Clock::now();
  compose::Composer composer(song, state, batch.rng);
  {
    // The insertion batches are scored on the threads the song would render
    // on, borrowed like the render's and given back before it starts.
    const output::BorrowedHelpers helpers(batch.render_budget, render_settings.threads);
    library::WorkerPool pool(helpers.count());
    composer.pool = &pool;
    compose::doComposeCycles(composer, log, [&](int cycle) {
      if (watch.cycle_done) watch.cycle_done(cycle + 1, song.values.compose_cycles, state.total_note_count);
      if (watch.checkpoint) watch.checkpoint();
    });
    composer.pool = nullptr;
  }
  const Clock::time_point compose_end = Clock::now();
  log.line(std::to_string(state.total_note_count) + " notes chosen");
  log.line("reticulating splines");
  const std::vector<song::SongNote> notes = compose::songNotes(state);

  // The last draws of the song: its channel settings and the stereo
  // placement of every instrument. Then rendering, the raw files and the
  // converter, which draw nothing.
  output::MixHooks mix_hooks;
  mix_hooks.budget = batch.render_budget;
  if (watch.notes_mixed || watch.checkpoint)
    mix_hooks.on_mixed = [&](std::size_t mixed, std::size_t total) {
      if (watch.notes_mixed) watch.notes_mixed(mixed, total);
      if (watch.checkpoint) watch.checkpoint();
    };
  const song::OutputSetup output_setup = song::drawOutputSetup(config, static_cast<int>(song.instruments.size()));

  const output::AudioPaths audio_paths{paths.raw_paths, paths.audio_dir, paths.song_name, batch.converter_dir};
  const output::WrittenSong written = output::renderAndWriteSong(song, notes, output_setup, render_settings, config,
                                                                  audio_paths, log, batch.err, extras, mix_hooks);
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
  return written.audio;
}

}  // namespace

int reportUnreadLines(const std::string& shown_path, const config::ConfigTable& table, std::ostream& err) {
  const std::vector<config::Problem> unread = config::unreadLines(table);
  for (const config::Problem& problem : unread)
    err << shown_path << ": line " << problem.line << ": " << problem.message << '\n';
  err.flush();
  return static_cast<int>(unread.size());
}

void reportFailurePlace(const std::string& shown_path, const library::ProgramError& error,
                        const config::ConfigTable& table, std::ostream& err) {
  const config::Problem problem = config::describeFailure(error, table);
  err << shown_path;
  if (problem.line > 0) err << ":" << problem.line;
  err << ": " << problem.message << '\n';
  err.flush();
}

void runFile(const SongPaths& paths, const BatchContext& batch) {
  library::Log& log = batch.log;
  const KeptLog kept(log);
  const Clock::time_point read_start = Clock::now();
  std::optional<config::Config> read;
  try {
    read.emplace(config::readConfigFile(paths.config_path, paths.echo_path, batch.rng), batch.rng, log);
  } catch (const library::ProgramError& e) {
    // The file could not be read, or its seed line is malformed: no line has
    // been stored to point at.
    reportFailurePlace(paths.shown_path, e, config::ConfigTable(), batch.err);
    throw;
  }
  config::Config& config = *read;
  const SongWatch no_watch;
  const SongWatch& watch = batch.watch ? *batch.watch : no_watch;
  if (watch.checkpoint) watch.checkpoint();

  SongReport report;
  report.config_file = paths.shown_path;
  report.song_index = batch.song_index;
  try {
    const output::AudioWritten written = makeSong(config, paths, batch, watch, kept, read_start);
    report.clipped_samples = written.clipped_samples;
    report.conversion_failed = written.conversion_failed;
  } catch (const library::ProgramError& e) {
    reportFailurePlace(paths.shown_path, e, config.table(), batch.err);
    throw;
  } catch (const Interrupted&) {
    throw;  // a stop, not a fault of this configuration
  } catch (const std::exception&) {
    batch.err << paths.shown_path << ": the song stopped on the error below\n";
    batch.err.flush();
    throw;
  }
  log.line("----------");
  // Only now has the configuration served its whole song: a key read late
  // (an output setting) counts as read.
  report.unknown_keys = reportUnreadLines(paths.shown_path, config.table(), batch.err);
  report.loudness_target_read = config.table().wasLookedUp(std::string(loudness_target_name) + "0");
  if (batch.summary) batch.summary->add(std::move(report));
}

}  // namespace app
