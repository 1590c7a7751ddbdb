// The streaming mix: the channels are kept only over a window that moves
// along the song, from the first sample a note may still change to the end
// of the notes in flight, and every sample that no later note can reach is
// passed on, block by block, to a BlockSink. Memory follows what sounds at
// once, not the song's length, and the samples passed on are bit for bit
// those of the whole channels mixed in memory.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "output/block_sink.h"
#include "output/mix.h"
#include "song/output_settings.h"
#include "song/song_note.h"
#include "song/song_values.h"

namespace output {

// The part of the channels that notes may still change.
class MixWindow {
 public:
  static constexpr std::int64_t default_block = 32768;  // samples passed on at a time

  // Channels of `channel_size` samples, passed to `sink` in blocks of
  // `block_samples` (the last block may be shorter).
  MixWindow(std::int64_t channel_size, bool stereo, BlockSink& sink, std::int64_t block_samples = default_block);

  // Adds a rendered note as `accumulate` does into whole channels. Throws
  // InvalidArgument when the note reaches a sample already passed on.
  void add(std::span<const double> note, std::int64_t start_index, double volume,
           const song::StereoPlacement& placement);

  // No note will change a sample before `final_end`: the whole blocks
  // before it are passed on.
  void release(std::int64_t final_end);

  // Passes on every sample left, up to the channels' end, and finishes the sink.
  void finish();

  // The most samples per channel the window has held at once.
  std::size_t peakSamples() const { return peak_; }

 private:
  // One block of the window: `block_` samples of each channel.
  struct Block {
    std::vector<double> first;
    std::vector<double> second;  // empty unless stereo
  };

  void addAt(bool second, std::int64_t b, std::span<const double> note, double gain);
  void cover(std::int64_t end);  // adds zeroed blocks until the window reaches sample `end`
  void pass(std::int64_t count);

  std::int64_t channel_size_;  // samples
  std::int64_t block_;         // samples
  bool stereo_;
  BlockSink& sink_;
  // blocks_[i] holds the samples from passed_ + i * block_ on: the window
  // is the held samples rounded up to whole blocks, with no slack to grow
  // into, and a block that leaves is zeroed and kept for reuse.
  std::deque<Block> blocks_;
  std::vector<Block> spare_;
  std::int64_t passed_ = 0;  // every sample before it has gone to the sink
  std::size_t peak_ = 0;
};

// Renders and mixes every note of the song, in the order given, with the
// chosen render path, and streams the channels into `sink` (finishing it).
// `stereo` chooses two channels. The sink receives exactly the samples
// mixSong leaves in whole channels, whatever the number of threads, in blocks
// of `block_samples`. Returns the most samples per channel held at once.
// `hooks` share the render threads and hear of the notes added, as in
// mixSong.
std::size_t streamSong(const song::Song& song, std::span<const song::SongNote> notes,
                       const std::vector<song::StereoPlacement>& instrument_stereo, bool stereo,
                       const RenderSettings& settings, BlockSink& sink,
                       std::int64_t block_samples = MixWindow::default_block, const MixHooks& hooks = {});

// A high estimate of the bytes the streaming mix of the song holds at its
// peak: the window of each channel, the rendered notes waiting for the mix,
// each thread's renderer and the list of notes, with notes at most
// `longest_note` seconds long.
std::int64_t streamingBytes(const song::Song& song, bool stereo, const RenderSettings& settings,
                            double longest_note);

}  // namespace output
