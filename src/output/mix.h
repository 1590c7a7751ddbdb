// The channel buffers of a song and the mix of every rendered note into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "output/render_budget.h"
#include "song/output_settings.h"
#include "song/song_note.h"
#include "song/song_values.h"
#include "synth/render.h"
#include "synth/render_kernels.h"

namespace output {

// The song's channels: the song proper with its silences before and after.
struct MixBuffers {
  std::vector<double> finalOut;   // first channel, the only one of a one-channel song
  std::vector<double> finalOut2;  // second channel; empty unless stereo
  bool stereo = false;
};

// The samples of each channel: the song and its silences. Throws
// ConfigError naming "length (s)" when that does not fit an int.
std::int64_t channelSamples(int songSamples, int silent_samples);

// Zeroed channels of songSamples + silent_samples samples each. Throws
// ConfigError naming "length (s)" when that does not fit an int.
MixBuffers makeMixBuffers(int songSamples, int silent_samples, bool stereo);

// Adds a rendered note into the channels from `start_index` on, scaled by
// its volume and, with two channels, by its instrument's placement. The part
// of a note past the channels' end is cut off.
void accumulate(std::span<const double> note, std::int64_t start_index, double volume,
                const song::StereoPlacement& placement, MixBuffers& mix);

// The same, but only into the channel samples from `first` up to (not
// including) `end`: threads that own disjoint ranges can add the same notes
// at once, each sample still receiving them in the same order.
void accumulate(std::span<const double> note, std::int64_t start_index, double volume,
                const song::StereoPlacement& placement, MixBuffers& mix, std::int64_t first, std::int64_t end);

// How a song's notes are rendered.
enum class RenderPath {
  reference,  // the plain scalar renderer, one note after another
  fast,       // the vectorised renderer, notes rendered on several threads
};

struct RenderSettings {
  RenderPath path = RenderPath::fast;
  int threads = 1;            // threads that render notes (fast path only)
  int notes_per_thread = 8;   // rendered notes that may wait for the mix, per thread: bounds the memory held
  const synth::RenderKernels* kernels = &synth::bestKernels();  // the fast path's kernels; never null
};

// What a batch adds to a song's render; the default adds nothing.
struct MixHooks {
  // When set, the threads beyond the calling one are borrowed from this
  // budget (as many as are free, up to threads - 1) for the song's render.
  RenderThreadBudget* budget = nullptr;
  // When set, called with the notes in the channels so far and the song's
  // total, one call at a time, as the mix advances. An exception it throws
  // ends the mix and reaches mixSong's caller (a batch being stopped).
  std::function<void(std::size_t mixed, std::size_t total)> on_mixed;
};

// Renders one note and adds it into the channels. A note that starts at or
// past the channels' end adds nothing and is not rendered at all.
void playNote(synth::NoteRenderer& renderer, const song::InstrumentInfo& instrument, double freq, double duration,
              std::int64_t start_index, double volume, const song::StereoPlacement& placement, MixBuffers& mix);

// Plays every note of the song, in the order given, at its step's sample
// position after the prepended silence.
void mixSong(const song::Song& song, std::span<const song::SongNote> notes,
             const std::vector<song::StereoPlacement>& instrument_stereo, synth::NoteRenderer& renderer,
             MixBuffers& mix);

// The same walk with the chosen render path. The fast path renders a batch of
// notes at a time, each note into its own buffer on one of the threads, then
// adds the batch into the channels in walk order, so the channels hold the
// same values whatever the number of threads.
void mixSong(const song::Song& song, std::span<const song::SongNote> notes,
             const std::vector<song::StereoPlacement>& instrument_stereo, const RenderSettings& settings,
             MixBuffers& mix, const MixHooks& hooks = {});

}  // namespace output
