#include "driver/song_run.h"

#include <cmath>

#include "driver/config.h"

namespace driver {

void runFile(const SongPaths& paths, const ProgramValues& /*program*/, library::Random& rng, Log& log) {
  Config config(readConfigFile(paths.config_path, paths.echo_path, rng), rng, log);
  log.line("applying Virared Ozirazudi");
  // The song's opening values; the rest of the song is built from here on.
  const double base_volume = std::exp(config.tryGetFloat("raw volume0", "19"));
  const double length = config.getRange("length (s)");
  const double prepended_silence = config.tryGetFloat("prepended silence (s)0", "0.5");
  const double appended_silence = config.tryGetFloat("appended silence (s)0", "3");
  (void)base_volume;
  (void)length;
  (void)prepended_silence;
  (void)appended_silence;
  log.line("----------");
}

}  // namespace driver
