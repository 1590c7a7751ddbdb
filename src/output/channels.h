// The channel settings of a song and the placement of each instrument
// between the two channels: a small delay of one channel and a balance of
// their volumes, drawn once per instrument.
#pragma once

#include <vector>

#include "driver/config.h"
#include "driver/song_values.h"
#include "library/random.h"

namespace output {

struct StereoPlacement {
  int sample_offset = 0;     // samples; positive delays the first channel, negative the second
  double left_volume = 1.0;  // gain of the first channel; the second gets its inverse
};

// Reads "audio channels", "channel offset (ms)" and "channel volume factor"
// (first values, with their defaults) into the channel fields of `settings`.
// Throws ConfigError for a channel volume factor that is not positive.
void readChannelSettings(const driver::Config& config, driver::OutputSettings& settings);

// One placement per instrument, in instrument order, one uniform draw each.
// The draws are made whatever the channel count, so a song draws the same
// numbers in one channel as in two.
std::vector<StereoPlacement> makeInstrumentStereo(int instrument_count, double channel_offset_ms,
                                                  double channel_vol_factor, library::Random& rng);

}  // namespace output
