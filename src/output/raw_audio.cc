#include "output/raw_audio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "library/errors.h"
#include "library/helpers.h"

namespace output {
namespace {

// Stores a sample most significant byte first.
inline void storeBigEndian(std::int32_t value, unsigned char* out) {
  const auto u = static_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(u >> 24);
  out[1] = static_cast<unsigned char>(u >> 16);
  out[2] = static_cast<unsigned char>(u >> 8);
  out[3] = static_cast<unsigned char>(u);
}

// sampleValue for the products that fit: floor(p) + 0.5 truncated toward
// zero is floor(p) for p >= 0 and floor(p) + 1 below. The flooring is done
// with an integer conversion, which the compiler keeps in registers. Every
// product outside [-2^31 - 1, 2^31), and NaN, takes the exact general path
// and counts as clipped there.
inline std::int32_t convert(double x, double base_volume, std::int64_t& clipped) {
  const double product = x * base_volume;
  if (product >= -2147483649.0 && product < 2147483648.0) {
    const auto t = static_cast<std::int64_t>(product);  // toward zero
    const std::int64_t floored = t - (product < static_cast<double>(t) ? 1 : 0);
    return static_cast<std::int32_t>(floored + (floored < 0 ? 1 : 0));
  }
  const SampleValue sample = sampleValue(x, base_volume);
  if (sample.clipped) ++clipped;
  return sample.value;
}

}  // namespace

SampleValue sampleValue(double x, double base_volume) {
  const double product = x * base_volume;
  if (!std::isfinite(x) || std::isnan(product)) return {0, true};
  const double n = std::floor(product) + 0.5;  // truncated toward zero below
  if (library::fitsInt(n)) return {static_cast<std::int32_t>(n), false};
  return {n > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min(), true};
}

std::int64_t encodeBlock(std::span<const double> channel, double base_volume, unsigned char* out) {
  std::int64_t clipped = 0;
  for (size_t i = 0; i < channel.size(); ++i) storeBigEndian(convert(channel[i], base_volume, clipped), out + 4 * i);
  return clipped;
}

void encodeBlocks(std::span<const double> first, std::span<const double> second, double base_volume,
                  unsigned char* out_first, unsigned char* out_second, std::int64_t& clipped_first,
                  std::int64_t& clipped_second) {
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    storeBigEndian(convert(first[i], base_volume, clipped_first), out_first + 4 * i);
    storeBigEndian(convert(second[i], base_volume, clipped_second), out_second + 4 * i);
  }
}

std::vector<unsigned char> encodeChannel(std::span<const double> channel, double base_volume, std::int64_t& clipped) {
  std::vector<unsigned char> bytes(channel.size() * 4);
  clipped += encodeBlock(channel, base_volume, bytes.data());
  return bytes;
}

RawFileSink::RawFileSink(const std::string& first_path, const std::string& second_path, bool stereo,
                         double base_volume)
    : base_volume_(base_volume), stereo_(stereo), first_(first_path), bytes_first_(block_samples * 4) {
  if (stereo_) {
    second_.emplace(second_path);
    bytes_second_.resize(block_samples * 4);
  }
}

void RawFileSink::put(std::span<const double> first, std::span<const double> second) {
  if (stereo_ && second.size() != first.size())
    throw library::InvalidArgument("raw audio: a block of " + std::to_string(first.size()) + " and " +
                                   std::to_string(second.size()) + " samples");
  for (size_t at = 0; at < first.size(); at += block_samples) {
    const size_t n = std::min(block_samples, first.size() - at);
    if (stereo_) {
      encodeBlocks(first.subspan(at, n), second.subspan(at, n), base_volume_, bytes_first_.data(),
                   bytes_second_.data(), clipped_first_, clipped_second_);
      first_.write(bytes_first_.data(), n * 4);
      second_->write(bytes_second_.data(), n * 4);
    } else {
      clipped_first_ += encodeBlock(first.subspan(at, n), base_volume_, bytes_first_.data());
      first_.write(bytes_first_.data(), n * 4);
    }
  }
}

void RawFileSink::finish() {
  first_.close();
  if (second_) second_->close();
}

std::int64_t writeRawFile(const std::string& path, std::span<const double> channel, double base_volume) {
  RawFileSink sink(path, std::string(), false, base_volume);
  sink.put(channel, {});
  sink.finish();
  return sink.clippedFirst();
}

}  // namespace output
