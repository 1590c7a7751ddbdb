#include "app/song_run.h"

#include <string>
#include <vector>

#include "app/memory_check.h"
#include "app/render_settings.h"
#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_notes.h"
#include "config/config.h"
#include "output/song_output.h"
#include "platform/platform.h"
#include "song/draw_output.h"
#include "song/draw_song.h"

namespace app {

void runFile(const SongPaths& paths, const BatchContext& batch) {
  library::Log& log = batch.log;
  config::Config config(config::readConfigFile(paths.config_path, paths.echo_path, batch.rng), batch.rng, log);
  log.line("applying Virared Ozirazudi");

  // Every song value and instrument, drawn in their fixed order.
  const song::Song song = song::drawSong(config);
  // Reading the render settings draws nothing; they are needed here to tell
  // whether the song will fit in memory before any note is composed.
  const output::RenderSettings render_settings = renderSettingsFromEnvironment();
  checkSongMemory(song, render_settings, platform::availableMemory());
  // The empty note map, sound map, note collection and queue. Creating them
  // draws nothing, so making them once all values are known keeps the order
  // of the draws.
  compose::SongState state(song.values.song_steps, song.values.note_cap);

  compose::Composer composer(song, state, batch.rng);
  compose::doComposeCycles(composer, log);
  log.line(std::to_string(state.total_note_count) + " notes chosen");
  log.line("reticulating splines");
  const std::vector<song::SongNote> notes = compose::songNotes(state);

  // The last draws of the song: its channel settings and the stereo
  // placement of every instrument. Then rendering, the raw files and the
  // converter, which draw nothing.
  const song::OutputSetup output_setup = song::drawOutputSetup(config, static_cast<int>(song.instruments.size()));

  const output::AudioPaths audio_paths{paths.raw_paths, paths.audio_dir, paths.song_name, batch.converter_dir};
  output::renderAndWriteSong(song, notes, output_setup, render_settings, config, audio_paths, log, batch.err);
  log.line("----------");
}

}  // namespace app
