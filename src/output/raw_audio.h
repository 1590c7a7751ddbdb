// Raw sample files: one channel per file, headerless signed 32-bit
// big-endian samples at 44100 Hz.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// The bytes of a raw file for one channel, 4 per sample, most significant
// first. Adds the number of clipped samples to `clipped`.
std::vector<unsigned char> encodeChannel(std::span<const double> channel, double base_volume, std::int64_t& clipped);

// Creates or truncates the file and writes the channel into it. Returns the
// number of clipped samples.
std::int64_t writeRawFile(const std::string& path, std::span<const double> channel, double base_volume);

}  // namespace output
