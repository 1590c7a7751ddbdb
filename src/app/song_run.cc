#include "app/song_run.h"

#include <string>
#include <vector>

#include "app/render_settings.h"
#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_notes.h"
#include "config/config.h"
#include "output/song_output.h"
#include "song/draw_output.h"
#include "song/draw_song.h"

namespace app {

void runFile(const SongPaths& paths, const BatchContext& batch) {
  library::Log& log = batch.log;
  const SongWatch no_watch;
  const SongWatch& watch = batch.watch ? *batch.watch : no_watch;
  config::Config config(config::readConfigFile(paths.config_path, paths.echo_path, batch.rng), batch.rng, log);
  if (watch.checkpoint) watch.checkpoint();
  log.line("applying Virared Ozirazudi");

  // Every song value and instrument, drawn in their fixed order.
  const song::Song song = song::drawSong(config);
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
  output::renderAndWriteSong(song, notes, output_setup, render_settings, config, audio_paths, log, batch.err,
                             mix_hooks);
  log.line("----------");
}

}  // namespace app
