#include "output/raw_audio.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "library/errors.h"
#include "library/helpers.h"

namespace output {
namespace {

// The four bytes of a sample, most significant first, as one word in the
// machine's order, so that a block is stored with plain word stores.
inline std::uint32_t bigEndianWord(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::big) return u;
  return (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
}

// The lower and upper end of the products the fast conversion takes.
constexpr double fast_low = -2147483648.0;
constexpr double fast_high = 2147483648.0;  // excluded

// sampleValue for a product p in [-2^31, 2^31): floor(p) + 0.5 truncated
// toward zero is floor(p) for p >= 0 and floor(p) + 1 below, and floor(p)
// is the truncation minus one for negative fractions.
inline std::int32_t convertInRange(double p) {
  const auto t = static_cast<std::int32_t>(p);  // toward zero
  const std::int32_t floored = t - (p < static_cast<double>(t) ? 1 : 0);
  return floored + (floored < 0 ? 1 : 0);
}

// The fast pass over samples x[from .. n - 1]: every product in the fast
// range is converted and stored; the others (beyond it, or NaN) leave their
// four bytes unwritten and make the result true.
bool convertFastTail(const double* x, size_t from, size_t n, double base_volume, unsigned char* out) {
  bool misfit = false;
  for (size_t i = from; i < n; ++i) {
    const double product = x[i] * base_volume;
    if (!(product >= fast_low && product < fast_high)) {
      misfit = true;
      continue;
    }
    const std::uint32_t word = bigEndianWord(convertInRange(product));
    std::memcpy(out + 4 * i, &word, 4);
  }
  return misfit;
}

#if defined(__SSE2__)
// The same rule four samples at a time with the SSE2 instructions every
// x86-64 processor has: the conversion truncates toward zero, a comparison
// mask of -1 subtracts the one of negative fractions, the sign bit adds the
// one of negative values, and the bytes are turned with shifts.
bool convertFast(const double* x, size_t n, double base_volume, unsigned char* out) {
  const __m128d volume = _mm_set1_pd(base_volume);
  const __m128d low = _mm_set1_pd(fast_low);
  const __m128d high = _mm_set1_pd(fast_high);
  const __m128i byte1 = _mm_set1_epi32(0x0000FF00);
  const __m128i byte2 = _mm_set1_epi32(0x00FF0000);
  int misfit = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128d p0 = _mm_mul_pd(_mm_loadu_pd(x + i), volume);
    const __m128d p1 = _mm_mul_pd(_mm_loadu_pd(x + i + 2), volume);
    const int fits = _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(p0, low), _mm_cmplt_pd(p0, high))) |
                     (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(p1, low), _mm_cmplt_pd(p1, high))) << 2);
    misfit |= fits ^ 0xF;
    const __m128i t0 = _mm_cvttpd_epi32(p0);  // two int32 in the low half
    const __m128i t1 = _mm_cvttpd_epi32(p1);
    const __m128i below0 = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(p0, _mm_cvtepi32_pd(t0))), 0x08);
    const __m128i below1 = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(p1, _mm_cvtepi32_pd(t1))), 0x08);
    const __m128i floored = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpacklo_epi64(below0, below1));
    const __m128i v = _mm_add_epi32(floored, _mm_srli_epi32(floored, 31));
    // x86 is little-endian: turn every word's bytes.
    const __m128i word = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 24), _mm_srli_epi32(v, 24)),
                                      _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 8), byte2),
                                                   _mm_and_si128(_mm_srli_epi32(v, 8), byte1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), word);
  }
  return convertFastTail(x, i, n, base_volume, out) || misfit != 0;
}
#else
bool convertFast(const double* x, size_t n, double base_volume, unsigned char* out) {
  return convertFastTail(x, 0, n, base_volume, out);
}
#endif

// Converts a channel into `out`: the fast pass over every sample, then,
// only when some product did not fit, the general rule for those.
std::int64_t encodeInto(std::span<const double> channel, double base_volume, unsigned char* out) {
  const size_t n = channel.size();
  const double* const x = channel.data();
  if (!convertFast(x, n, base_volume, out)) return 0;
  std::int64_t clipped = 0;
  for (size_t i = 0; i < n; ++i) {
    const double product = x[i] * base_volume;
    if (product >= fast_low && product < fast_high) continue;
    const SampleValue sample = sampleValue(x[i], base_volume);
    if (sample.clipped) ++clipped;
    const std::uint32_t word = bigEndianWord(sample.value);
    std::memcpy(out + 4 * i, &word, 4);
  }
  return clipped;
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
  return encodeInto(channel, base_volume, out);
}

void encodeBlocks(std::span<const double> first, std::span<const double> second, double base_volume,
                  unsigned char* out_first, unsigned char* out_second, std::int64_t& clipped_first,
                  std::int64_t& clipped_second) {
  // Both channels a cache-sized piece at a time, so that the two buffers
  // fill together and each piece is read once.
  constexpr size_t piece = 1024;  // samples
  const size_t n = std::min(first.size(), second.size());
  for (size_t at = 0; at < n; at += piece) {
    const size_t count = std::min(piece, n - at);
    clipped_first += encodeInto(first.subspan(at, count), base_volume, out_first + 4 * at);
    clipped_second += encodeInto(second.subspan(at, count), base_volume, out_second + 4 * at);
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
