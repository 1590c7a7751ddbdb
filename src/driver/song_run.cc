#include "driver/song_run.h"

#include <iostream>
#include <string>

#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_state.h"
#include "driver/config.h"
#include "driver/song_values.h"
#include "output/song_output.h"

namespace driver {

void runFile(const SongPaths& paths, const ProgramValues& program, library::Random& rng, Log& log) {
  Config config(readConfigFile(paths.config_path, paths.echo_path, rng), rng, log);
  log.line("applying Virared Ozirazudi");

  // Every song value and instrument, drawn in their fixed order.
  const Song song = drawSong(config);
  // The empty note map, sound map, note collection and queue. Creating them
  // draws nothing, so making them once all values are known keeps the order
  // of the draws.
  compose::SongState state(song.values.song_steps, song.values.note_cap);

  compose::Composer composer(song, state, rng);
  compose::doComposeCycles(composer, log);
  log.line(std::to_string(state.total_note_count) + " notes chosen");
  log.line("reticulating splines");

  // Rendering and output of the finished song: the mix set-up (channel
  // settings and stereo placement draws), the rendering of every note, the
  // raw files and the converter all happen in this one place.
  const output::AudioPaths audio_paths{paths.raw_paths, paths.audio_dir, paths.song_name, program.converter_dir};
  output::renderAndWriteSong(song, state, config, audio_paths, log, std::cerr);

  log.line("----------");
}

}  // namespace driver
