// The fast mix against the reference mix, and the same channels whatever the
// number of threads that render the notes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "library/errors.h"
#include "output/mix.h"
#include "output/signal_compare.h"
#include "output/small_song.h"
#include "synth/render_kernels.h"

namespace output {
namespace {

using testing_support::SmallSong;
using output::testing_support::relativeRms;

TEST(FastMix, GivesTheSameChannelsWithOneTwoOrFourThreadsAndAnyBatch) {
  const SmallSong small;
  for (const bool stereo : {false, true}) {
    const MixBuffers one = small.mix(RenderSettings{RenderPath::fast, 1, 8}, stereo);
    for (const RenderSettings settings : {RenderSettings{RenderPath::fast, 2, 8}, RenderSettings{RenderPath::fast, 4, 8},
                                          RenderSettings{RenderPath::fast, 4, 1}, RenderSettings{RenderPath::fast, 3, 5},
                                          // every note of the song may wait for the mix at once
                                          RenderSettings{RenderPath::fast, 2, 1000}}) {
      const MixBuffers other = small.mix(settings, stereo);
      // Exact equality: the bytes written from these values must not depend
      // on how the notes were shared out.
      EXPECT_EQ(other.finalOut, one.finalOut) << settings.threads << " threads, " << settings.notes_per_thread;
      EXPECT_EQ(other.finalOut2, one.finalOut2) << settings.threads << " threads, " << settings.notes_per_thread;
    }
  }
}

TEST(FastMix, StaysWithinOnePartInAMillionOfTheReferenceMix) {
  const SmallSong small;
  const MixBuffers reference = small.mix(RenderSettings{RenderPath::reference, 1, 1}, true);
  const MixBuffers fast = small.mix(RenderSettings{RenderPath::fast, 2, 3}, true);
  EXPECT_LT(relativeRms(fast.finalOut, reference.finalOut), 1e-6);
  EXPECT_LT(relativeRms(fast.finalOut2, reference.finalOut2), 1e-6);
  // The last notes run past the channels' end and are cut there.
  EXPECT_NE(reference.finalOut.back(), 0.0);
}

TEST(FastMix, RunsTheFastestKernelsThisCpuHasUnlessToldOtherwise) {
  EXPECT_EQ(RenderSettings{}.kernels, &synth::bestKernels());
}

TEST(FastMix, RefusesANoteWithoutAnInstrument) {
  SmallSong small;
  small.notes.push_back(song::SongNote{3, 7, 300.0, 0.05, 0.5});
  MixBuffers mix = makeMixBuffers(small.song.values.songSamples, small.song.values.silent_samples, false);
  EXPECT_THROW(mixSong(small.song, small.notes, small.placements, RenderSettings{RenderPath::fast, 2, 4}, mix),
               library::InvalidArgument);
}

}  // namespace
}  // namespace output
