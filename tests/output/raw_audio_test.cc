/*
 * Tests the conversion of mix values to 32-bit signed samples written most significant byte first.
 * sampleValue is the reference: it multiplies by the base volume, floors, adds a half, truncates
 * toward zero, saturates out-of-range results and flags clipping. encodeChannel, encodeBlock and
 * encodeBlocks are checked byte for byte against it. writeRawFile and RawFileSink must write
 * exactly those bytes and report how many samples clipped.
 */
#include "output/raw_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library/errors.h"

namespace output {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(SampleValue, FloorsThenAddsAHalfThenTruncatesTowardZero) {
  struct Case {
    double product;
    std::int32_t expected;
  };
  // Traces: -1234.0 floors to -1234, plus a half is -1233.5, which truncates to -1233. -2.5 floors
  // to -3, plus a half is -2.5, which truncates to -2. 1.5 gives 1.5 and then 1.
  const Case cases[] = {
      {1234.7, 1234},  {-1234.2, -1234}, {-1234.0, -1233}, {-1.0, 0},   {1.5, 1},
      {0.0, 0},        {0.99, 0},        {-0.3, 0},        {2.0, 2},    {-2.5, -2},
      {2147483647.0, int_max},             // the largest value that still fits
      {-2147483648.0, -2147483647},        // a negative integer moves one step up
      {-2147483649.0, int_min},            // floor + 0.5 = -2147483648.5, truncated into range
  };
  for (const Case& c : cases) {
    const SampleValue s = sampleValue(c.product, 1.0);
    EXPECT_EQ(s.value, c.expected) << c.product;
    EXPECT_FALSE(s.clipped) << c.product;
  }
  // The scale is applied before flooring: e^19 times one sample.
  EXPECT_EQ(sampleValue(1.0, std::exp(19.0)).value, static_cast<std::int32_t>(std::floor(std::exp(19.0))));
  // -1.0 floors to -1, plus a half is -0.5, which truncates to 0.
  EXPECT_EQ(sampleValue(-0.5, 2.0).value, 0);  // -1.0 after scaling
}

TEST(SampleValue, SaturatesBeyondTheRangeAndWritesNotANumberAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, base_volume;
    std::int32_t expected;
  };
  // 2147483648.0 plus a half truncates to 2147483648, one past int_max, so it saturates. 1e300
  // times 1e300 overflows to infinity and saturates by its sign. An infinite or NaN input, or 0
  // times infinity, writes 0 but is still counted as clipped.
  const Case cases[] = {
      {2147483648.0, 1.0, int_max}, {3e9, 1.0, int_max},    {1e300, 1e300, int_max},
      {-2147483650.0, 1.0, int_min}, {-3e9, 1.0, int_min},  {1.0, inf, int_max},
      {-1.0, inf, int_min},          {nan, 1.0, 0},          {inf, 1.0, 0},
      {-inf, 1.0, 0},                {0.0, inf, 0},          {1.0, nan, 0},
  };
  for (const Case& c : cases) {
    const SampleValue s = sampleValue(c.x, c.base_volume);
    EXPECT_EQ(s.value, c.expected) << c.x << " * " << c.base_volume;
    EXPECT_TRUE(s.clipped) << c.x << " * " << c.base_volume;
  }
}

TEST(EncodeChannel, WritesFourBytesPerSampleMostSignificantFirst) {
  // 16909060 is 0x01020304, which exposes the byte order. -1.5 floors to -2, then becomes -1.5,
  // then -1, written in two's complement as all ones.
  const std::vector<double> channel = {0.0, 16909060.0, -1.5, -1.0, 3e9, -3e9, std::nan("")};
  std::int64_t clipped = 5;
  const std::vector<unsigned char> bytes = encodeChannel(channel, 1.0, clipped);
  const std::vector<unsigned char> expected = {
      0x00, 0x00, 0x00, 0x00,  // 0.0
      0x01, 0x02, 0x03, 0x04,  // 16909060
      0xFF, 0xFF, 0xFF, 0xFF,  // -1.5 -> -1
      0x00, 0x00, 0x00, 0x00,  // -1.0 -> 0
      0x7F, 0xFF, 0xFF, 0xFF,  // saturated high
      0x80, 0x00, 0x00, 0x00,  // saturated low
      0x00, 0x00, 0x00, 0x00,  // not a number
  };
  EXPECT_EQ(bytes, expected);
  // 3e9, -3e9 and NaN clip. The starting count of 5 shows the function adds to the counter rather
  // than resetting it.
  EXPECT_EQ(clipped, 5 + 3);  // added to what was counted before
}

TEST(WriteRawFile, WritesTheWholeChannelAndReportsClipping) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "raw_audio_test.raw";
  std::vector<double> channel(1000);
  // The peaks reach 3000 times 1e5, which is 3e8 and within range. Only the two 1e10 samples clip,
  // giving the expected 2.
  for (size_t i = 0; i < channel.size(); ++i) channel[i] = std::sin(0.01 * static_cast<double>(i)) * 3000.0;
  channel[10] = 1e10;
  channel[20] = -1e10;
  {
    // The stale file is longer than the 4000 bytes the real write produces. A size of exactly 4000
    // therefore proves the old file was truncated.
    std::ofstream stale(path, std::ios::binary);
    stale << std::string(9000, 'x');  // an older, longer file is truncated
  }
  EXPECT_EQ(writeRawFile(path.string(), channel, 1e5), 2);
  std::vector<unsigned char> bytes;
  {
    // Closed before the file is removed: Windows refuses to delete an open file.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::int64_t ignored = 0;
  EXPECT_EQ(bytes.size(), 4000u);
  EXPECT_EQ(bytes, encodeChannel(channel, 1e5, ignored));
  std::filesystem::remove(path);

  EXPECT_THROW(writeRawFile((std::filesystem::path(testing::TempDir()) / "no such folder" / "a.raw").string(),
                            channel, 1.0),
               library::SysError);
}

// Values around every boundary of the conversion, then many drawn over the
// whole range a mix value can take.
std::vector<double> conversionInputs() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 0.999999, -0.999999, 1e-300, -1e-300,
                            2147483647.0, 2147483647.5, 2147483647.999, 2147483648.0, 2147483648.5,
                            -2147483647.0, -2147483648.0, -2147483648.5, -2147483649.0, -2147483649.0000005,
                            -2147483649.5, -2147483650.0, 1e19, -1e19, 9.3e18, -9.3e18, 1e300, -1e300,
                            inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min()};
  // The loop walks a copy because push_back on xs would invalidate the iterators of a loop over xs
  // itself. Each value gains its neighbours one step up and one step down.
  for (const double x : std::vector<double>(xs)) {
    xs.push_back(std::nextafter(x, inf));
    xs.push_back(std::nextafter(x, -inf));
  }
  // A fixed seed gives the same inputs on every run, so a failure can be reproduced.
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> small(-3.0, 3.0), wide(-3e9, 3e9), exponent(-40.0, 40.0);
  for (int i = 0; i < 20000; ++i) {
    xs.push_back(small(gen));
    xs.push_back(wide(gen));
    xs.push_back(std::copysign(std::exp(exponent(gen)), small(gen)));
    xs.push_back(std::floor(wide(gen)));  // whole numbers: the negative ones move up
  }
  return xs;
}

TEST(EncodeBlock, GivesTheBytesAndClippingOfSampleValueForEveryValue) {
  const std::vector<double> xs = conversionInputs();
  // Zero and negative volumes are included. Whatever sampleValue yields for them, the block
  // encoder must match it.
  for (const double base_volume : {1.0, 7.25, 1e8, std::exp(19.0), 0.0, -3.0}) {
    std::vector<unsigned char> expected(xs.size() * 4);
    std::int64_t expected_clipped = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const SampleValue s = sampleValue(xs[i], base_volume);
      if (s.clipped) ++expected_clipped;
      // Casting to uint32 keeps the two's-complement bits, which are then stored high byte first.
      const auto u = static_cast<std::uint32_t>(s.value);
      expected[4 * i] = static_cast<unsigned char>(u >> 24);
      expected[4 * i + 1] = static_cast<unsigned char>(u >> 16);
      expected[4 * i + 2] = static_cast<unsigned char>(u >> 8);
      expected[4 * i + 3] = static_cast<unsigned char>(u);
    }
    std::vector<unsigned char> bytes(xs.size() * 4);
    EXPECT_EQ(encodeBlock(xs, base_volume, bytes.data()), expected_clipped) << base_volume;
    for (size_t i = 0; i < xs.size(); ++i)
      ASSERT_TRUE(std::equal(bytes.begin() + 4 * i, bytes.begin() + 4 * i + 4, expected.begin() + 4 * i))
          << xs[i] << " * " << base_volume;

    // Both channels at once: the second is the first reversed.
    const std::vector<double> reversed(xs.rbegin(), xs.rend());
    std::vector<unsigned char> first(xs.size() * 4), second(xs.size() * 4);
    // Nonzero starting counts check that encodeBlocks adds to each channel's counter.
    std::int64_t clipped_first = 1, clipped_second = 2;
    encodeBlocks(xs, reversed, base_volume, first.data(), second.data(), clipped_first, clipped_second);
    std::int64_t reversed_clipped = 0;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, encodeChannel(reversed, base_volume, reversed_clipped));
    EXPECT_EQ(clipped_first, 1 + expected_clipped);
    EXPECT_EQ(clipped_second, 2 + reversed_clipped);
  }
}

TEST(RawFileSink, WritesBothFilesWhateverTheBlocksAndCountsEachChannelsClipping) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir());
  const std::string first_path = (dir / "raw_sink_1.raw").string(), second_path = (dir / "raw_sink_2.raw").string();
  // Three full blocks plus 123 samples, so the last write is a partial block.
  const size_t n = 3 * RawFileSink::block_samples + 123;
  std::vector<double> first(n), second(n);
  for (size_t i = 0; i < n; ++i) {
    first[i] = std::sin(0.001 * static_cast<double>(i)) * 3.0;
    second[i] = std::cos(0.002 * static_cast<double>(i)) * 2.0;
  }
  first[5] = 1e30;
  second[7] = std::nan("");
  second[n - 1] = -1e30;
  // 3.0 times 1e9 exceeds int_max, so besides 1e30 the peaks of the first channel clip, which the
  // ASSERT_GT relies on.
  const double base_volume = 1e9;  // the 3.0 peaks of the first channel clip too
  std::int64_t clipped_first = 0, clipped_second = 0;
  const std::vector<unsigned char> expected_first = encodeChannel(first, base_volume, clipped_first);
  const std::vector<unsigned char> expected_second = encodeChannel(second, base_volume, clipped_second);
  ASSERT_GT(clipped_first, 1);

  // Blocks of every kind: one sample, less than a write, more than several.
  const size_t cuts[] = {0, 1, 1000, 1000 + RawFileSink::block_samples, n - 10, n};
  {
    RawFileSink sink(first_path, second_path, true, base_volume);
    for (size_t c = 0; c + 1 < std::size(cuts); ++c) {
      const size_t count = cuts[c + 1] - cuts[c];
      sink.put(std::span<const double>(first).subspan(cuts[c], count),
               std::span<const double>(second).subspan(cuts[c], count));
    }
    // finish comes before the counts are read, so every sample has been encoded by then.
    sink.finish();
    EXPECT_EQ(sink.clippedFirst(), clipped_first);
    EXPECT_EQ(sink.clippedSecond(), clipped_second);
    // Channel spans of unequal length (4 and 3) are refused.
    EXPECT_THROW(sink.put(std::span<const double>(first).first(4), std::span<const double>(second).first(3)),
                 library::InvalidArgument);
  }
  // The files are read only after the sink's scope has ended, so its writes are complete.
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(first_path), expected_first);
  EXPECT_EQ(read(second_path), expected_second);

  // One channel: the second path is never created.
  std::filesystem::remove(second_path);
  {
    RawFileSink mono(first_path, second_path, false, base_volume);
    // In mono, the second channel's data goes to the first path with an empty second span. Its
    // clipping count must match what encodeChannel gave for that data.
    mono.put(second, {});
    mono.finish();
    EXPECT_EQ(mono.clippedFirst(), clipped_second);
  }
  EXPECT_EQ(read(first_path), expected_second);
  EXPECT_FALSE(std::filesystem::exists(second_path));
  std::filesystem::remove(first_path);
}

}  // namespace
}  // namespace output
