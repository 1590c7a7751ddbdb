// The output settings read after composition and the stereo placement drawn
// for every instrument.
#include "song/draw_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "library/errors.h"

namespace song {
namespace {

// Each pair goes into the table exactly as written, so the keys carry the trailing 0 the tests put
// on them. The Config is built straight from that table, without parsing any text.
config::Config configOf(const std::vector<std::pair<std::string, std::string>>& entries, library::Random& rng,
                        library::Log& log) {
  config::ConfigTable table;
  for (const auto& [key, value] : entries) table.store(key, value);
  return config::Config(std::move(table), rng, log);
}

TEST(ChannelSettings, ReadFirstValuesWithTheirDefaults) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    int channels;
    bool stereo;
    double offset_ms, vol_factor;
  };
  // Cases 1 and 2 show that an empty table and "1" give the same defaults: one channel, 0.1 ms and
  // factor 2.0. Cases 3 and 4 show stereo is true only when the count is exactly 2; a count of 3
  // stays non-stereo.
  const Case cases[] = {
      {{}, 1, false, 0.1, 2.0},
      {{{"audio channels0", "1"}}, 1, false, 0.1, 2.0},
      {{{"audio channels0", "2"}, {"channel offset (ms)0", "0.5"}, {"channel volume factor0", "1.5"}}, 2, true, 0.5, 1.5},
      {{{"audio channels0", "3"}}, 3, false, 0.1, 2.0},
  };
  std::ostringstream out;
  library::Log log(out);
  library::Random rng;
  // One log serves every case, so the single check after the loop covers all four reads.
  for (const Case& c : cases) {
    song::OutputSettings settings;
    readChannelSettings(configOf(c.entries, rng, log), settings);
    EXPECT_EQ(settings.channel_count, c.channels);
    EXPECT_EQ(settings.stereo, c.stereo);
    EXPECT_EQ(settings.channel_offset_ms, c.offset_ms);
    EXPECT_EQ(settings.channel_vol_factor, c.vol_factor);
  }
  EXPECT_EQ(out.str(), "");  // first values are never logged
}

TEST(ChannelSettings, RejectABadVolumeFactorOrChannelCount) {
  std::ostringstream out;
  library::Log log(out);
  library::Random rng;
  song::OutputSettings settings;
  // Both zero and a negative factor must fail with a ConfigError that names the key. The
  // non-numeric channel count after the loop is only required to throw library::Failure.
  for (const char* factor : {"0", "-2"}) {
    try {
      readChannelSettings(configOf({{"channel volume factor0", factor}}, rng, log), settings);
      FAIL() << factor;
    } catch (const library::ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find("channel volume factor"), std::string::npos);
    }
  }
  EXPECT_THROW(readChannelSettings(configOf({{"audio channels0", "two"}}, rng, log), settings), library::Failure);
}

// A second default-built Random replays the same stream, so each placement can be checked against
// the exact draw that made it.
TEST(InstrumentStereo, OneDrawPerInstrumentSetsDelayAndBalance) {
  library::Random rng;
  library::Random reference;
  const double offset_ms = 0.1;
  const double factor = 2.0;
  const auto placements = makeInstrumentStereo(5, offset_ms, factor, rng);
  ASSERT_EQ(placements.size(), 5u);
  for (const StereoPlacement& p : placements) {
    // One uniformFloat per instrument maps to [-0.05, 0.05) ms. For example, a draw of 0.75 gives
    // 0.025 ms, then 1.1025 samples at 44.1 per ms, which truncates to 1. The left volume is then
    // 2^(-0.5), about 0.707.
    const double channel_offset = reference.uniformFloat() * offset_ms - offset_ms / 2.0;
    EXPECT_EQ(p.sample_offset, static_cast<int>(channel_offset * 44.1));
    EXPECT_GE(p.sample_offset, -2);
    EXPECT_LE(p.sample_offset, 2);
    EXPECT_DOUBLE_EQ(p.left_volume, std::pow(factor, -2.0 * channel_offset / offset_ms));
    // At -0.05 ms the volume reaches 2^1 = factor. The factor/2 end would need a draw of exactly
    // 1, so this strict bound depends on draws staying below 1.
    EXPECT_GT(p.left_volume, 1.0 / factor);
    EXPECT_LE(p.left_volume, factor);
  }
  EXPECT_EQ(rng.next64(), reference.next64());  // nothing else was drawn
}

TEST(InstrumentStereo, NoOffsetRangeKeepsBothChannelsEqual) {
  library::Random rng;
  library::Random reference;
  for (const StereoPlacement& p : makeInstrumentStereo(3, 0.0, 2.0, rng)) {
    EXPECT_EQ(p.sample_offset, 0);
    EXPECT_EQ(p.left_volume, 1.0);
  }
  // A zero offset range still takes one draw per instrument, so the stream stays aligned with the
  // draw count.
  for (int k = 0; k < 3; ++k) reference.uniformFloat();
  EXPECT_EQ(rng.next64(), reference.next64());
  // A range of 1e12 ms is refused. Half of it times 44.1 would be about 2.2e13 samples, far
  // outside int.
  EXPECT_THROW(makeInstrumentStereo(1, 1e12, 2.0, rng), library::ConfigError);
}

}  // namespace
}  // namespace song
