// The streaming mix against the whole channels mixed in memory: the same
// samples for every render path, thread count and block size, a window that
// stays small on a long song, and the second pass that applies a gain known
// only at the song's end.
#include "output/stream_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "library/errors.h"
#include "output/small_song.h"

namespace output {
namespace {

using testing_support::SmallSong;

// Keeps every block it is given, and checks that both channels come in
// blocks of the same length.
class CollectingSink : public BlockSink {
 public:
  void put(std::span<const double> first, std::span<const double> second) override {
    ASSERT_FALSE(finished);
    first_.insert(first_.end(), first.begin(), first.end());
    second_.insert(second_.end(), second.begin(), second.end());
    if (!second.empty()) {
      EXPECT_EQ(second.size(), first.size());
    }
    block_sizes.push_back(first.size());
  }
  void finish() override { finished = true; }

  std::vector<double> first_;
  std::vector<double> second_;
  std::vector<std::size_t> block_sizes;
  bool finished = false;
};

struct StreamCase {
  RenderSettings settings;
  std::int64_t block;  // samples
};

TEST(StreamSong, PassesOnExactlyTheChannelsMixedInMemory) {
  const SmallSong small;
  const StreamCase cases[] = {
      {RenderSettings{RenderPath::reference, 1, 1}, 32768},
      {RenderSettings{RenderPath::fast, 1, 8}, 32768},
      {RenderSettings{RenderPath::fast, 2, 8}, 1000},
      {RenderSettings{RenderPath::fast, 4, 1}, 1},  // a block per sample
      {RenderSettings{RenderPath::fast, 3, 5}, 4093},
      {RenderSettings{RenderPath::fast, 2, 1000}, 100000},  // one block longer than the song
  };
  for (const bool stereo : {false, true}) {
    for (const StreamCase& c : cases) {
      const MixBuffers memory = small.mix(c.settings, stereo);
      CollectingSink sink;
      streamSong(small.song, small.notes, small.placements, stereo, c.settings, sink, c.block);
      const std::string label = std::to_string(c.settings.threads) + " threads, block " + std::to_string(c.block) +
                                (stereo ? ", stereo" : ", mono");
      EXPECT_TRUE(sink.finished) << label;
      // Exact equality: these values become the bytes of the raw files.
      EXPECT_EQ(sink.first_, memory.finalOut) << label;
      EXPECT_EQ(sink.second_, memory.finalOut2) << label;
      for (size_t b = 0; b + 1 < sink.block_sizes.size(); ++b)
        ASSERT_EQ(sink.block_sizes[b], static_cast<size_t>(c.block)) << label << ", block " << b;
    }
  }
}

TEST(StreamSong, HoldsAWindowOfTheSongNotTheWholeSong) {
  // Dense: notes on most steps. Sparse: a note every 100 steps (3.4 s), so
  // that one batch of rendered notes spans most of the song; each note must
  // still let the samples before it leave.
  // Late: the first note comes after a minute of silence, which must leave
  // before that note is added.
  SmallSong dense(2000), sparse(2000), late(2000);  // 68 s of channels each
  std::erase_if(sparse.notes, [](const song::SongNote& note) { return note.step % 100 != 0; });
  ASSERT_GE(sparse.notes.size(), 10u);
  std::erase_if(late.notes, [](const song::SongNote& note) { return note.step < 1800; });
  ASSERT_GE(late.notes.size(), 10u);
  struct Case {
    const SmallSong* song;
    RenderSettings settings;
    const char* label;
  };
  const Case cases[] = {{&dense, RenderSettings{RenderPath::fast, 2, 4}, "dense"},
                        {&sparse, RenderSettings{RenderPath::fast, 2, 1000}, "sparse, every note rendered ahead"},
                        {&sparse, RenderSettings{RenderPath::reference, 1, 1}, "sparse, reference path"},
                        {&late, RenderSettings{RenderPath::fast, 2, 4}, "first note late"},
                        {&late, RenderSettings{RenderPath::reference, 1, 1}, "first note late, reference path"}};
  for (const Case& c : cases) {
    const std::int64_t channel_size = c.song->song.values.songSamples + c.song->song.values.silent_samples;
    CollectingSink sink;
    const std::size_t peak = streamSong(c.song->song, c.song->notes, c.song->placements, true, c.settings, sink, 4096);
    EXPECT_EQ(static_cast<std::int64_t>(sink.first_.size()), channel_size) << c.label;
    // The notes here last well under a second; with their release and the
    // blocks the window stays within a few seconds.
    EXPECT_LT(peak, 4 * 44100u) << c.label;
    const MixBuffers memory = c.song->mix(c.settings, true);
    EXPECT_EQ(sink.first_, memory.finalOut) << c.label;
    EXPECT_EQ(sink.second_, memory.finalOut2) << c.label;
  }
}

TEST(StreamSong, TakesNotesInAnyOrderAndRefusesAMissingInstrument) {
  SmallSong shuffled;
  std::reverse(shuffled.notes.begin(), shuffled.notes.end());
  const RenderSettings settings{RenderPath::fast, 2, 2};
  CollectingSink sink;
  streamSong(shuffled.song, shuffled.notes, shuffled.placements, true, settings, sink, 512);
  const MixBuffers memory = shuffled.mix(settings, true);
  EXPECT_EQ(sink.first_, memory.finalOut);
  EXPECT_EQ(sink.second_, memory.finalOut2);

  shuffled.notes.push_back(song::SongNote{3, 7, 300.0, 0.05, 0.5});
  CollectingSink refused;
  EXPECT_THROW(streamSong(shuffled.song, shuffled.notes, shuffled.placements, false, settings, refused),
               library::InvalidArgument);
}

TEST(MixWindow, AddsLikeWholeChannelsAndRefusesSamplesAlreadyPassedOn) {
  // Notes longer than a block, whose two channels cross blocks at different
  // samples, and notes cut by the channels' end.
  const std::vector<double> note = {1.0, -2.0, 0.5, 4.0, 3.0, -1.5, 2.5, 0.25, -3.0, 1.75, 0.5, -0.5, 2.0};
  for (const song::StereoPlacement placement : {song::StereoPlacement{3, 1.25}, song::StereoPlacement{-5, 0.8},
                                                song::StereoPlacement{0, 1.0}, song::StereoPlacement{11, 1.1}}) {
    MixBuffers memory = makeMixBuffers(40, 0, true);
    CollectingSink sink;
    MixWindow window(40, true, sink, 8);
    for (const std::int64_t start : {0, 2, 2, 9, 21, 30, 37, 39}) {
      accumulate(note, start, 0.7, placement, memory);
      window.add(note, start, 0.7, placement);
      window.release(start);
    }
    EXPECT_EQ(sink.first_.size(), 32u);  // whole blocks before the last start
    EXPECT_THROW(window.add(note, 20, 1.0, placement), library::InvalidArgument);
    window.finish();
    EXPECT_EQ(sink.first_, memory.finalOut) << placement.sample_offset;
    EXPECT_EQ(sink.second_, memory.finalOut2) << placement.sample_offset;
    EXPECT_EQ(sink.block_sizes.back(), 8u);
  }
}

// Records the largest magnitude of the samples it sees: a stand-in for a
// measurement that needs the whole song before its gain is known.
class PeakSink : public BlockSink {
 public:
  void put(std::span<const double> first, std::span<const double> second) override {
    for (const double x : first) peak = std::max(peak, std::abs(x));
    for (const double x : second) peak = std::max(peak, std::abs(x));
  }
  double peak = 0.0;
};

// A gain known only at the song's end: the song is streamed once to measure
// it, then again through a GainSink.
TEST(StreamSong, ASecondPassThroughAGainGivesWhatTheGainOnTheWholeSongInMemoryGives) {
  const SmallSong small;
  const RenderSettings settings{RenderPath::fast, 2, 3};
  for (const bool stereo : {false, true}) {
    const MixBuffers memory = small.mix(settings, stereo);
    double peak = 0.0;
    for (const double x : memory.finalOut) peak = std::max(peak, std::abs(x));
    for (const double x : memory.finalOut2) peak = std::max(peak, std::abs(x));
    ASSERT_GT(peak, 0.0);
    const double gain = 0.8 / peak;  // an awkward factor: every product rounds
    std::vector<double> scaled_first = memory.finalOut, scaled_second = memory.finalOut2;
    for (double& x : scaled_first) x *= gain;
    for (double& x : scaled_second) x *= gain;

    PeakSink measure;
    CollectingSink out;
    streamSong(small.song, small.notes, small.placements, stereo, settings, measure);
    EXPECT_EQ(measure.peak, peak);
    GainSink scaled(0.8 / measure.peak, out);
    streamSong(small.song, small.notes, small.placements, stereo, settings, scaled);
    EXPECT_EQ(out.first_, scaled_first);
    EXPECT_EQ(out.second_, scaled_second);
    EXPECT_TRUE(out.finished);
  }
}

}  // namespace
}  // namespace output
