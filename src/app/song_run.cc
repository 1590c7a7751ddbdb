#include "app/song_run.h"

#include <optional>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/render_settings.h"
#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_notes.h"
#include "config/config_problems.h"
#include "output/song_output.h"
#include "song/draw_output.h"
#include "song/draw_song.h"

namespace app {
namespace {

// The song proper, from its first draw to its converted file.
output::SongAudioResult makeSong(config::Config& config, const SongPaths& paths, const BatchContext& batch,
                                 const SongWatch& watch) {
  library::Log& log = batch.log;
  log.line("applying Virared Ozirazudi");

  // Every song value and instrument, drawn in their fixed order.
  const song::Song song = song::drawSong(config);
  // The output settings draw nothing; reading them now stops a song whose
  // output is wrongly set before it is composed and rendered.
  song::readOutputSettings(config);
  // The empty note map, sound map, note collection and queue. Creating them
  // draws nothing, so making them once all values are known keeps the order
  // of the draws.
  compose::SongState state(song.values.song_steps, song.values.note_cap);

  compose::Composer composer(song, state, batch.rng);
  compose::doComposeCycles(composer, log, [&](int cycle) {
    if (watch.cycle_done) watch.cycle_done(cycle + 1, song.values.compose_cycles, state.total_note_count);
    if (watch.checkpoint) watch.checkpoint();
  });
  log.line(std::to_string(state.total_note_count) + " notes chosen");
  log.line("reticulating splines");
  const std::vector<song::SongNote> notes = compose::songNotes(state);

  // The last draws of the song: its channel settings and the stereo
  // placement of every instrument. Then rendering, the raw files and the
  // converter, which draw nothing.
  const output::RenderSettings render_settings = renderSettingsFromEnvironment();
  output::MixHooks mix_hooks;
  mix_hooks.budget = batch.render_budget;
  if (watch.notes_mixed || watch.checkpoint)
    mix_hooks.on_mixed = [&](std::size_t mixed, std::size_t total) {
      if (watch.notes_mixed) watch.notes_mixed(mixed, total);
      if (watch.checkpoint) watch.checkpoint();
    };
  const song::OutputSetup output_setup = song::drawOutputSetup(config, static_cast<int>(song.instruments.size()));

  const output::AudioPaths audio_paths{paths.raw_paths, paths.audio_dir, paths.song_name, batch.converter_dir};
  return output::renderAndWriteSong(song, notes, output_setup, render_settings, config, audio_paths, log,
                                    batch.err, mix_hooks);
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
    const output::SongAudioResult written = makeSong(config, paths, batch, watch);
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
