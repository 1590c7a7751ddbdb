// The level of a finished mix: its loudness measured and, with a loudness
// target, one gain applied to every channel before the raw files are written.
// The mix is measured either whole, in memory, or block by block as it
// streams; both give the same level.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "output/block_sink.h"
#include "output/loudness.h"
#include "output/loudness_target.h"
#include "output/mix.h"
#include "song/extra_outputs.h"

namespace output {

struct MixLevel {
  bool measured = false;
  LoudnessMeasure loudness;  // of the mix as it will be written, the gain included
  LoudnessGain gain;
};

// Measures the channels, whose values times base_volume are samples of a
// 32-bit file. With a loudness target, scales them to it: one gain for the
// whole song, lowered when the true peak would pass the ceiling, which a
// line on `err` then reports with the shortfall.
MixLevel levelMix(MixBuffers& mix, double base_volume, const song::ExtraOutputs& extras, const std::string& song_name,
                  std::ostream& err);

// The level of a mix whose loudness is `measured`: with a loudness target,
// the gain that brings it there, and the line on `err` when the ceiling
// holds it back or the mix is too quiet to measure.
MixLevel levelOf(const LoudnessMeasure& measured, const song::ExtraOutputs& extras, const std::string& song_name,
                 std::ostream& err);

// Measures the loudness of the blocks that flow through it, whose values
// times base_volume are samples of a 32-bit file, and passes them on to
// `next` when there is one.
class LoudnessSink : public BlockSink {
 public:
  LoudnessSink(bool stereo, double base_volume, BlockSink* next = nullptr);

  void put(std::span<const double> first, std::span<const double> second) override;
  void finish() override;

  // The loudness of every block put; call it once, after the last.
  LoudnessMeasure measure() { return meter_.finish(); }
  // Seconds spent measuring.
  double seconds() const { return seconds_; }

 private:
  LoudnessMeter meter_;
  BlockSink* next_;
  double seconds_ = 0.0;
};

}  // namespace output
