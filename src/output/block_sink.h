// The stages the finished mix flows through, block by block in sample order:
// the raw file writer at the end, and before it whatever needs the final
// samples (a gain applied to the whole song, a measurement of it).
#pragma once

#include <span>
#include <vector>

namespace output {

// Takes the final samples of a song in order, a block at a time.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // The next samples of the song: `first` channel and, for a two-channel
  // song, `second`, of the same length (empty for one channel).
  virtual void put(std::span<const double> first, std::span<const double> second) = 0;
  // Every sample has been put.
  virtual void finish() {}
};

// Multiplies every sample by one gain and passes the block on: the same
// product, sample for sample, as multiplying the whole channels in memory.
class GainSink : public BlockSink {
 public:
  GainSink(double gain, BlockSink& next) : gain_(gain), next_(next) {}

  void put(std::span<const double> first, std::span<const double> second) override {
    scaled_first_.assign(first.begin(), first.end());
    scaled_second_.assign(second.begin(), second.end());
    for (double& x : scaled_first_) x *= gain_;
    for (double& x : scaled_second_) x *= gain_;
    next_.put(scaled_first_, scaled_second_);
  }
  void finish() override { next_.finish(); }

 private:
  double gain_;
  BlockSink& next_;
  std::vector<double> scaled_first_;
  std::vector<double> scaled_second_;
};

}  // namespace output
