/*
 * Adds a high bound of a song's composition state, its streaming mix and a two-channel loudness
 * measure, and refuses the song with a ConfigError when the sum passes the memory the machine has
 * available.
 */
#include "app/memory_check.h"

#include <cmath>
#include <string>

#include "compose/sound_map.h"
#include "compose/state_memory.h"
#include "library/audio.h"
#include "library/errors.h"
#include "output/loudness.h"
#include "output/stream_mix.h"

namespace app {
namespace {

// Sizes in the message are whole mebibytes, cut down, so 1.9 MiB prints as 1.
constexpr std::int64_t mebibyte = 1 << 20;  // bytes

}  // namespace

std::int64_t songMemoryBytes(const song::Song& song, const output::RenderSettings& settings) {
  // A loudness target or a report measures the song as it streams.
  const std::int64_t measure = output::LoudnessMeter::bytesFor(
      2, output::channelSamples(song.values.songSamples, song.values.silent_samples));
  return compose::stateBytesBound(song.values, song.instruments) +
         output::streamingBytes(song, true, settings, compose::max_note_duration) + measure;
}

void checkSongMemory(const song::Song& song, const output::RenderSettings& settings,
                     std::optional<std::int64_t> available) {
  // With no known amount, nothing is computed or refused.
  if (!available) return;
  const std::int64_t needed = songMemoryBytes(song, settings);
  if (needed <= *available) return;
  // The song's length in seconds: its samples over the sample rate, rounded to the nearest.
  const long long seconds = std::llround(song.values.songSamples / library::sample_rate);
  throw library::ConfigError("length (s): a song of " + std::to_string(seconds) + " s would need about " +
                             std::to_string(needed / mebibyte) + " MiB, more than the " +
                             std::to_string(*available / mebibyte) + " MiB this machine has available");
}

}  // namespace app
