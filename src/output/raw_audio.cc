#include "output/raw_audio.h"

#include <cmath>
#include <limits>

#include "library/helpers.h"
#include "platform/platform.h"

namespace output {

SampleValue sampleValue(double x, double base_volume) {
  const double product = x * base_volume;
  if (!std::isfinite(x) || std::isnan(product)) return {0, true};
  const double n = std::floor(product) + 0.5;  // truncated toward zero below
  if (library::fitsInt(n)) return {static_cast<std::int32_t>(n), false};
  return {n > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min(), true};
}

std::vector<unsigned char> encodeChannel(std::span<const double> channel, double base_volume, std::int64_t& clipped) {
  std::vector<unsigned char> bytes(channel.size() * 4);
  unsigned char* out = bytes.data();
  for (const double x : channel) {
    const SampleValue sample = sampleValue(x, base_volume);
    if (sample.clipped) ++clipped;
    const auto u = static_cast<std::uint32_t>(sample.value);
    out[0] = static_cast<unsigned char>(u >> 24);
    out[1] = static_cast<unsigned char>(u >> 16);
    out[2] = static_cast<unsigned char>(u >> 8);
    out[3] = static_cast<unsigned char>(u);
    out += 4;
  }
  return bytes;
}

std::int64_t writeRawFile(const std::string& path, std::span<const double> channel, double base_volume) {
  std::int64_t clipped = 0;
  const std::vector<unsigned char> bytes = encodeChannel(channel, base_volume, clipped);
  platform::writeBinaryFile(path, bytes.data(), bytes.size());
  return clipped;
}

}  // namespace output
