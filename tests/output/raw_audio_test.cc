#include "output/raw_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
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
  EXPECT_EQ(sampleValue(-0.5, 2.0).value, 0);  // -1.0 after scaling
}

TEST(SampleValue, SaturatesBeyondTheRangeAndWritesNotANumberAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, base_volume;
    std::int32_t expected;
  };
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
  EXPECT_EQ(clipped, 5 + 3);  // added to what was counted before
}

TEST(WriteRawFile, WritesTheWholeChannelAndReportsClipping) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "raw_audio_test.raw";
  std::vector<double> channel(1000);
  for (size_t i = 0; i < channel.size(); ++i) channel[i] = std::sin(0.01 * static_cast<double>(i)) * 3000.0;
  channel[10] = 1e10;
  channel[20] = -1e10;
  {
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

}  // namespace
}  // namespace output
