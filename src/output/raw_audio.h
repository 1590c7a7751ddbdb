// Raw sample files: one channel per file, headerless signed 32-bit
// big-endian samples at 44100 Hz.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/block_sink.h"
#include "platform/platform.h"

namespace output {

struct SampleValue {
  std::int32_t value = 0;
  bool clipped = false;  // saturated, or not a number and written as 0
};

// The integer sample of a mix value x: floor(x * base_volume) + 0.5,
// truncated toward zero. The half is added after flooring, so it never
// rounds up: positive products come out floored, and the truncation then
// moves every negative one a step toward zero (-1234.2 -> -1234, but
// -1234.0 -> -1233 and -1.0 -> 0). Values beyond the 32-bit range saturate
// at its limits; a non-finite x or a NaN product gives 0. Both count as clipped.
SampleValue sampleValue(double x, double base_volume);

// Writes the samples of `channel` into `out`, 4 bytes per sample, most
// significant first, in one pass. Returns the number of clipped samples.
std::int64_t encodeBlock(std::span<const double> channel, double base_volume, unsigned char* out);

// The same for two channels at once, into two buffers; the clipped samples
// of each are added to its count.
void encodeBlocks(std::span<const double> first, std::span<const double> second, double base_volume,
                  unsigned char* out_first, unsigned char* out_second, std::int64_t& clipped_first,
                  std::int64_t& clipped_second);

// The bytes of a raw file for one channel, 4 per sample, most significant
// first. Adds the number of clipped samples to `clipped`.
std::vector<unsigned char> encodeChannel(std::span<const double> channel, double base_volume, std::int64_t& clipped);

// The raw files of a song, written as its samples arrive: each block is
// converted into a buffer in one pass over both channels and written with one
// call per file. The files are created (truncated) on construction and closed
// by finish(); this is the one place that opens and closes them.
class RawFileSink : public BlockSink {
 public:
  static constexpr std::size_t block_samples = 32768;  // samples per write and channel

  // `second_path` is used only for a two-channel song.
  RawFileSink(const std::string& first_path, const std::string& second_path, bool stereo, double base_volume);

  void put(std::span<const double> first, std::span<const double> second) override;
  void finish() override;

  std::int64_t clippedFirst() const { return clipped_first_; }
  std::int64_t clippedSecond() const { return clipped_second_; }

 private:
  double base_volume_;
  bool stereo_;
  platform::BinaryWriter first_;
  std::optional<platform::BinaryWriter> second_;
  std::vector<unsigned char> bytes_first_;
  std::vector<unsigned char> bytes_second_;
  std::int64_t clipped_first_ = 0;
  std::int64_t clipped_second_ = 0;
};

// Creates or truncates the file and writes the channel into it. Returns the
// number of clipped samples.
std::int64_t writeRawFile(const std::string& path, std::span<const double> channel, double base_volume);

}  // namespace output
