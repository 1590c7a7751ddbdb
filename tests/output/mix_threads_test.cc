// The fast mix against the reference mix, and the same channels whatever the
// number of threads that render the notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "library/errors.h"
#include "output/mix.h"
#include "output/signal_compare.h"
#include "output/song_output.h"

namespace output {
namespace {

synth::InstrumentInfo instrument(double vibrato_freq, double squareness, int chorus_voices) {
  synth::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.3;
  inst.fm_array = {synth::ModPack{1.0, 0.8, 1.4, 0.5, 0.4, 0.05, 0.3, 0.6, 0.02, 0.7},
                   synth::ModPack{0.6, 0.3, 0.9, 0.7, 1.9, 0.02, 1.2, 0.9, 0.01, 0.2}};
  inst.vibrato_freq = vibrato_freq;
  inst.rough_freq = 4 * vibrato_freq;
  inst.mod_ar = {0.2, 0.2, 0.9, 0.7, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = squareness;
  for (int v = 0; v < chorus_voices; ++v)
    inst.chorus_ar.push_back(synth::ChorusVoice{0.005, 40, 200.0 + 50 * v, 300.0 - 20 * v});
  inst.noise = synth::NoiseParams{3000.0, 700.0, 2.0, 50.0, 0.05, 0.002};
  inst.asdr_params = synth::AsdrParams{0.01, 1.0, 40.0};
  return inst;
}

// A small song whose notes overlap: many notes per step and track, some
// running past the channels' end.
struct SmallSong {
  driver::Song song;
  compose::SongState state{40, 200};
  std::vector<StereoPlacement> placements = {{2, 0.8}, {-1, 1.3}, {0, 1.0}};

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
        state.note_ar[static_cast<size_t>(step)].add(compose::to_track(inst, step % 2),
                                                     compose::NoteRecord{freq, 0.05 + 0.01 * (step % 7), 0.3 + 0.1 * inst});
      }
    }
  }

  MixBuffers mix(const RenderSettings& settings, bool stereo) const {
    MixBuffers mix = makeMixBuffers(song.values.songSamples, song.values.silent_samples, stereo);
    mixSong(song, state, placements, settings, mix);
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

TEST(FastMix, RefusesATrackWithoutAnInstrument) {
  SmallSong small;
  small.state.note_ar[3].add(compose::to_track(7, 0), compose::NoteRecord{300.0, 0.05, 0.5});
  MixBuffers mix = makeMixBuffers(small.song.values.songSamples, small.song.values.silent_samples, false);
  EXPECT_THROW(mixSong(small.song, small.state, small.placements, RenderSettings{RenderPath::fast, 2, 4}, mix),
               library::InvalidArgument);
}

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(RenderSettings, ComeFromTheEnvironment) {
  {
    const ScopedEnv path("CANTORIX_RENDER", nullptr);
    const ScopedEnv threads("CANTORIX_THREADS", nullptr);
    const RenderSettings settings = renderSettingsFromEnvironment();
    EXPECT_EQ(settings.path, RenderPath::fast);
    EXPECT_GE(settings.threads, 1);
  }
  {
    const ScopedEnv path("CANTORIX_RENDER", "reference");
    const ScopedEnv threads("CANTORIX_THREADS", "3");
    const RenderSettings settings = renderSettingsFromEnvironment();
    EXPECT_EQ(settings.path, RenderPath::reference);
    EXPECT_EQ(settings.threads, 3);
  }
  for (const char* bad : {"0", "-2", "two", "4x", "", "100000"}) {
    const ScopedEnv threads("CANTORIX_THREADS", bad);
    EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument) << '"' << bad << '"';
  }
  const ScopedEnv path("CANTORIX_RENDER", "quick");
  EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument);
}

}  // namespace
}  // namespace output
