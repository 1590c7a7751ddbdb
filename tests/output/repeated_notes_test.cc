// Notes alike rendered once: the walk mixes exactly the samples that
// rendering every note gives, and keeps no more notes than it may.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "output/note_walk.h"
#include "output/repeated_notes.h"
#include "output/small_song.h"
#include "synth/render_fast.h"
#include "synth/render_kernels.h"

namespace output {
namespace {

using testing_support::SmallSong;

// Keeps a copy of every note the walk hands over.
class RecordingMixer : public NoteMixer {
 public:
  explicit RecordingMixer(std::size_t notes) : added(notes) {}
  void add(std::size_t k, std::span<const double> samples) override { added[k].assign(samples.begin(), samples.end()); }
  void addedUpTo(std::size_t) override {}
  std::vector<std::vector<double>> added;
};

// A phrase of two notes played three times between notes that sound once;
// its last showing runs past the channels' end. The notes last about 25,000
// samples. Out of order, before the second showing (job 10), comes the
// phrase's first note once more, cut by the channels' end.
struct PhraseWalk {
  SmallSong small;
  std::vector<NoteJob> jobs;
  std::int64_t channel_size = 0;  // samples

  PhraseWalk() {
    const song::StereoPlacement* placement = &small.placements[0];
    const auto job = [&](int inst, double freq, double duration, double volume, std::int64_t start) {
      jobs.push_back(NoteJob{&small.song.instruments[static_cast<size_t>(inst)], placement, freq, duration, volume,
                             start});
    };
    std::int64_t start = 0;
    for (int phrase = 0; phrase < 3; ++phrase) {
      job(0, 220.0, 0.05, 0.4 + 0.1 * phrase, start);
      job(2, 330.0, 0.08, 0.7, start + 500);
      for (int other = 0; other < 8; ++other) job(1, 200.0 + 40.0 * other + phrase, 0.05, 0.5, start + 100 * other);
      if (phrase == 0) job(0, 220.0, 0.05, 0.3, 2 * 30000 + 400);
      start += 30000;
    }
    // The channels end inside the last phrase's notes.
    channel_size = start - 30000 + 700;
  }

  std::vector<double> renderedAlone(std::size_t k) const {
    synth::FastNoteRenderer renderer(small.song.values.songSamples, small.song.values.end_allowance,
                                     synth::bestKernels());
    std::vector<double> out;
    const NoteJob& j = jobs[k];
    renderer.render(*j.instrument, j.freq, j.duration, static_cast<int>(channel_size - j.start_index), out);
    return out;
  }
};

TEST(RepeatedNotes, WalkMixesTheSamplesOfEveryNoteRenderedAlone) {
  const PhraseWalk walk;
  struct Case {
    int threads;
    int notes_per_thread;
    std::size_t repeated;  // notes mixed from kept samples
  };
  // Each note of the phrase is repeated once whole (its last showing is
  // cut). One slot keeps only the phrase's first note; two or more keep both.
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{1, 8, 2}, Case{4, 2, 2}}) {
    RecordingMixer mixer(walk.jobs.size());
    RenderSettings settings{RenderPath::fast, c.threads, c.notes_per_thread};
    const WalkStats stats = renderWalk(walk.jobs, walk.channel_size, walk.small.song.values, settings, mixer);
    EXPECT_EQ(stats.repeated, c.repeated) << c.threads << " threads, " << c.notes_per_thread;
    EXPECT_EQ(stats.rendered + stats.repeated, walk.jobs.size());
    for (std::size_t k = 0; k < walk.jobs.size(); ++k)
      ASSERT_EQ(mixer.added[k], walk.renderedAlone(k)) << "note " << k << ", " << c.threads << " threads";
  }
}

TEST(RepeatedNotes, KeepsAtMostItsShareAndLetsGoAfterTheLastRepeat) {
  const PhraseWalk walk;
  const std::vector<std::int64_t> lengths(walk.jobs.size(), 1000);  // the last phrase's notes are cut
  RepeatedNotes repeats(walk.jobs, lengths, walk.channel_size, 1);
  std::vector<double> slot(1000, 0.5);
  slot.reserve(4000);
  repeats.mixed(0, slot, 1);  // the phrase's first note: kept
  EXPECT_EQ(repeats.keptCount(), 1u);
  EXPECT_TRUE(slot.empty());
  EXPECT_GE(slot.capacity(), 4000u);  // the slot still holds the longest note without allocating
  ASSERT_NE(repeats.kept(11), nullptr);
  EXPECT_EQ(*repeats.kept(11), std::vector<double>(1000, 0.5));
  EXPECT_EQ(repeats.kept(10), nullptr);  // the same note, cut by the channels' end
  EXPECT_EQ(repeats.kept(12), nullptr);  // the second note: no room was left to keep it
  std::vector<double> second(1000, 0.25);
  repeats.mixed(1, second, 2);
  EXPECT_EQ(repeats.keptCount(), 1u);
  EXPECT_EQ(second, std::vector<double>(1000, 0.25));
  // The third showing (job 21) is cut too, so job 11 is the last repeat;
  // once it is mixed the note is let go.
  EXPECT_EQ(repeats.kept(21), nullptr);
  std::vector<double> other(1000, 0.0);
  repeats.mixed(2, other, 11);
  EXPECT_NE(repeats.kept(11), nullptr);
  repeats.mixed(11, other, 12);
  EXPECT_EQ(repeats.keptCount(), 0u);
}

}  // namespace
}  // namespace output
