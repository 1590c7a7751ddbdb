#include "app/memory_check.h"

#include <cmath>
#include <string>

#include "compose/sound_map.h"
#include "compose/state_memory.h"
#include "library/audio.h"
#include "library/errors.h"
#include "output/stream_mix.h"

namespace app {
namespace {

constexpr std::int64_t mebibyte = 1 << 20;  // bytes

}  // namespace

std::int64_t songMemoryBytes(const song::Song& song, const output::RenderSettings& settings, bool whole_mix) {
  const std::int64_t whole_channels =
      whole_mix ? 2 * output::channelSamples(song.values.songSamples, song.values.silent_samples) *
                      static_cast<std::int64_t>(sizeof(double))
                : 0;
  return compose::stateBytesBound(song.values, song.instruments) +
         output::streamingBytes(song, true, settings, compose::max_note_duration) + whole_channels;
}

void checkSongMemory(const song::Song& song, const output::RenderSettings& settings,
                     std::optional<std::int64_t> available, bool whole_mix) {
  if (!available) return;
  const std::int64_t needed = songMemoryBytes(song, settings, whole_mix);
  if (needed <= *available) return;
  const long long seconds = std::llround(song.values.songSamples / library::sample_rate);
  throw library::ConfigError("length (s): a song of " + std::to_string(seconds) + " s would need about " +
                             std::to_string(needed / mebibyte) + " MiB, more than the " +
                             std::to_string(*available / mebibyte) + " MiB this machine has available");
}

}  // namespace app
