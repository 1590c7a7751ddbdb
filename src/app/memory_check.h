// Refusing, before any note is composed, a song whose memory would not fit
// the machine: better a clear error at the start than a run the system kills
// half-way.
#pragma once

#include <cstdint>
#include <optional>

#include "output/mix.h"
#include "song/song_values.h"

namespace app {

// A high estimate of the bytes a song needs at its peak: its composition
// state, its streaming mix and a loudness measure of it (two channels, since
// the channel count is read only after the composition).
std::int64_t songMemoryBytes(const song::Song& song, const output::RenderSettings& settings);

// Throws ConfigError naming "length (s)" and the song's length when
// songMemoryBytes exceeds `available` bytes. An unknown amount refuses nothing.
void checkSongMemory(const song::Song& song, const output::RenderSettings& settings,
                     std::optional<std::int64_t> available);

}  // namespace app
