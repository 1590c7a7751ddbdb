// What a batch adds to a song's mix: progress reports, a stop thrown from
// them, and render helpers borrowed from a shared budget. None of it may
// change a sample.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "output/mix.h"

namespace output {
namespace {

// Fixed instrument values, so the plain and hooked mixes on both render paths get identical input.
song::InstrumentInfo plainInstrument() {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.3;
  inst.fm_array = {song::ModPack{1.0, 0.8, 1.4, 0.5, 0.4, 0.05, 0.3, 0.6, 0.02, 0.7}};
  inst.vibrato_freq = 5.0;
  inst.rough_freq = 20.0;
  inst.mod_ar = {0.2, 0.2, 0.9, 0.7, 0, 0, 0, 0, 0, 0, 0};
  inst.noise = song::NoiseParams{3000.0, 700.0, 2.0, 50.0, 0.05, 0.002};
  inst.asdr_params = song::AsdrParams{0.01, 1.0, 40.0};
  return inst;
}

// Thirty short notes, one per 1000-sample step, over 30000 samples with one stereo placement.
// mix() builds fresh buffers on each call, so runs share no output.
struct HookSong {
  song::Song song;
  std::vector<song::SongNote> notes;
  std::vector<song::StereoPlacement> placements = {{2, 0.8}};

  HookSong() {
    song.values.songSamples = 30 * 1000;
    song.values.silent_samples = 2000;
    song.values.prepended_silence = 0.01;
    song.values.min_note_step = 1000;
    song.values.end_allowance = 20.0;
    song.instruments = {plainInstrument()};
    for (int step = 0; step < 30; ++step) notes.push_back(song::SongNote{step, 0, 200.0 + 13.0 * step, 0.05, 0.5});
  }
  MixBuffers mix(const RenderSettings& settings, const MixHooks& hooks) const {
    MixBuffers mix = makeMixBuffers(song.values.songSamples, song.values.silent_samples, true);
    mixSong(song, notes, placements, settings, mix, hooks);
    return mix;
  }
};

TEST(MixHooks, ReportTheMixInOrderToTheLastNoteAndChangeNoSample) {
  const HookSong small;
  for (const RenderPath path : {RenderPath::fast, RenderPath::reference}) {
    for (const int threads : {1, 3}) {
      RenderSettings settings;
      settings.path = path;
      settings.threads = threads;
      // The mix without hooks gives the samples the hooked mix must match exactly, on both render
      // paths and with one or three threads.
      const MixBuffers plain = small.mix(settings, {});
      // A budget of one helper; afterwards, borrowing five must get exactly that one back, which
      // shows the mix returned what it borrowed.
      RenderThreadBudget budget(1);
      std::vector<std::size_t> reports;
      MixHooks hooks;
      hooks.budget = &budget;
      // Each report gives the notes mixed so far and their total; reports must rise strictly and
      // end at all 30 notes.
      hooks.on_mixed = [&](std::size_t mixed, std::size_t total) {
        EXPECT_EQ(total, small.notes.size());
        reports.push_back(mixed);
      };
      const MixBuffers hooked = small.mix(settings, hooks);
      EXPECT_EQ(hooked.finalOut, plain.finalOut);
      EXPECT_EQ(hooked.finalOut2, plain.finalOut2);
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.back(), small.notes.size());
      for (size_t k = 1; k < reports.size(); ++k) EXPECT_LT(reports[k - 1], reports[k]);
      EXPECT_EQ(budget.borrow(5), 1) << "the helper was not given back";
    }
  }
}

TEST(MixHooks, AnExceptionFromTheReportEndsTheMixAndReturnsTheHelpers) {
  const HookSong small;
  for (const RenderPath path : {RenderPath::fast, RenderPath::reference}) {
    RenderSettings settings;
    settings.path = path;
    settings.threads = 3;
    RenderThreadBudget budget(2);
    int reports = 0;
    MixHooks hooks;
    hooks.budget = &budget;
    // The first report throws. The exception must leave the mix, no further report may follow even
    // with three threads, and both helpers must be back in the budget.
    hooks.on_mixed = [&](std::size_t, std::size_t) {
      ++reports;
      throw std::runtime_error("stop");
    };
    EXPECT_THROW(small.mix(settings, hooks), std::runtime_error);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(budget.borrow(5), 2);
  }
}

}  // namespace
}  // namespace output
