// The output settings of a song, read after its composition, and the
// placement of each instrument between the two channels: a small delay of
// one channel and a balance of their volumes, drawn once per instrument.
#pragma once

#include <vector>

#include "config/config.h"
#include "library/random.h"
#include "song/output_settings.h"

namespace song {

// Reads "audio channels", "channel offset (ms)" and "channel volume factor"
// (first values, with their defaults) into the channel fields of `settings`.
// Throws ConfigError for a channel volume factor that is not positive.
void readChannelSettings(const config::Config& config, OutputSettings& settings);

// One placement per instrument, in instrument order, one uniform draw each.
// The draws are made whatever the channel count, so a song draws the same
// numbers in one channel as in two.
std::vector<StereoPlacement> makeInstrumentStereo(int instrument_count, double channel_offset_ms,
                                                  double channel_vol_factor, library::Random& rng);

// The channel settings and the placements together.
struct OutputSetup {
  OutputSettings settings;
  std::vector<StereoPlacement> instrument_stereo;  // one per instrument, in instrument order
};

// Reads the channel settings, then draws every instrument's placement from
// the configuration's generator: the last draws of a song.
OutputSetup drawOutputSetup(config::Config& config, int instrument_count);

// Reads "audio format" (required: NotFound when absent), the sox options and
// "delete raw file" into the conversion fields of `settings`.
void readConversionSettings(const config::Config& config, OutputSettings& settings);

// Every output setting a song reads, channels and conversion, without a
// draw. The song run calls it before composing, so that a missing "audio
// format" or a refused channel setting stops the song before any work, and
// the configuration check calls it to hold the settings to the same rules.
// An output key read after the composition belongs here too: the check then
// knows it, and a wrong value stops the song before any work.
OutputSettings readOutputSettings(const config::Config& config);

}  // namespace song
