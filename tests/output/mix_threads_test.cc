// The fast mix against the reference mix, and the same channels whatever the
// number of threads that render the notes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "library/errors.h"
#include "output/mix.h"
#include "output/signal_compare.h"
#include "synth/render_kernels.h"

namespace output {
namespace {

song::InstrumentInfo instrument(double vibrato_freq, double squareness, int chorus_voices) {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.3;
  inst.fm_array = {song::ModPack{1.0, 0.8, 1.4, 0.5, 0.4, 0.05, 0.3, 0.6, 0.02, 0.7},
                   song::ModPack{0.6, 0.3, 0.9, 0.7, 1.9, 0.02, 1.2, 0.9, 0.01, 0.2}};
  inst.vibrato_freq = vibrato_freq;
  inst.rough_freq = 4 * vibrato_freq;
  inst.mod_ar = {0.2, 0.2, 0.9, 0.7, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = squareness;
  for (int v = 0; v < chorus_voices; ++v)
    inst.chorus_ar.push_back(song::ChorusVoice{0.005, 40, 200.0 + 50 * v, 300.0 - 20 * v});
  inst.noise = song::NoiseParams{3000.0, 700.0, 2.0, 50.0, 0.05, 0.002};
  inst.asdr_params = song::AsdrParams{0.01, 1.0, 40.0};
  return inst;
}

// A small song whose notes overlap: many notes per step and instrument, some
// running past the channels' end.
struct SmallSong {
  song::Song song;
  std::vector<song::SongNote> notes;
  std::vector<song::StereoPlacement> placements = {{2, 0.8}, {-1, 1.3}, {0, 1.0}};

  SmallSong() {
    song.values.songSamples = 40 * 1500;
    song.values.silent_samples = 3000;
    song.values.prepended_silence = 0.01;
    song.values.min_note_step = 1500;
    song.values.end_allowance = 20.0;
    song.instruments = {instrument(5.0, -0.2, 2), instrument(3.0, 0.0, 0), instrument(7.0, -0.6, 1)};
    for (int step = 0; step < 40; step += 1 + step % 3) {
      for (int inst = 0; inst < 3; ++inst) {
        if ((step + inst) % 2 == 0) continue;
        const double freq = 150.0 + 37.0 * step + 110.0 * inst;  // Hz
        notes.push_back(song::SongNote{step, inst, freq, 0.05 + 0.01 * (step % 7), 0.3 + 0.1 * inst});
      }
    }
  }

  MixBuffers mix(const RenderSettings& settings, bool stereo) const {
    MixBuffers mix = makeMixBuffers(song.values.songSamples, song.values.silent_samples, stereo);
    mixSong(song, notes, placements, settings, mix);
    return mix;
  }
};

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
