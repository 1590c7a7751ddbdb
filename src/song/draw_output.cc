/*
 * Reads a song's output settings and draws where each instrument sits between the two channels.
 * drawOutputSetup reads the channel settings first, then feeds their offset range and volume
 * factor into makeInstrumentStereo, which draws from the configuration's generator.
 * readOutputSettings combines the channel and conversion reads without any draw.
 */
#include "song/draw_output.h"

#include <algorithm>
#include <cmath>

#include "library/audio.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "library/portable_math.h"

namespace song {

void readChannelSettings(const config::Config& config, OutputSettings& settings) {
  // Stereo is set only for exactly two channels; any other count leaves it false.
  settings.channel_count = config.tryGetInt("audio channels0", "1");
  settings.stereo = settings.channel_count == 2;
  settings.channel_offset_ms = config.tryGetFloat("channel offset (ms)0", "0.1");
  settings.channel_vol_factor = config.tryGetFloat("channel volume factor0", "2.0");
  // The negated test also refuses a NaN factor.
  if (!(settings.channel_vol_factor > 0.0))
    throw library::ConfigError("channel volume factor: must be above 0 (given " +
                               library::soff(settings.channel_vol_factor) + ")");
}

std::vector<StereoPlacement> makeInstrumentStereo(int instrument_count, double channel_offset_ms,
                                                  double channel_vol_factor, library::Random& rng) {
  std::vector<StereoPlacement> placements;
  // A negative count reserves nothing, and the loop below then runs zero times.
  placements.reserve(static_cast<size_t>(std::max(instrument_count, 0)));
  for (int inst = 0; inst < instrument_count; ++inst) {
    // Example: a range of 0.1 ms and a draw of 0.75 give 0.075 - 0.05 = 0.025 ms.
    const double channel_offset = rng.uniformFloat() * channel_offset_ms - channel_offset_ms / 2.0;  // ms
    const double offset_samples = channel_offset * library::samples_per_ms;
    if (!library::fitsInt(offset_samples))
      throw library::ConfigError("channel offset (ms): " + library::soff(channel_offset_ms) +
                                 " gives a channel delay beyond the integer range");
    StereoPlacement placement;
    // The range was checked just above, so this cast cannot overflow; it truncates toward zero.
    placement.sample_offset = static_cast<int>(offset_samples);
    // With no offset range at all both channels stay equal (the exponent would be 0 / 0).
    placement.left_volume =
        channel_offset_ms == 0.0 ? 1.0 : library::portablePow(channel_vol_factor, -2.0 * channel_offset / channel_offset_ms);
    placements.push_back(placement);
  }
  return placements;
}

OutputSetup drawOutputSetup(config::Config& config, int instrument_count) {
  OutputSetup setup;
  readChannelSettings(config, setup.settings);
  setup.instrument_stereo = makeInstrumentStereo(instrument_count, setup.settings.channel_offset_ms,
                                                 setup.settings.channel_vol_factor, config.rng());
  return setup;
}

void readConversionSettings(const config::Config& config, OutputSettings& settings) {
  // Unlike the tryGet reads, get has no default, so a missing key stops here.
  settings.audio_format = config.get("audio format0");
  settings.sox_input_options = config.tryGet("sox input options0", "");
  settings.sox_output_options = config.tryGet("sox output options0", "");
  // Only the exact text "yes" turns deletion on; any other value, or no value, leaves it off.
  settings.delete_raw_file = config.tryGet("delete raw file0", "") == "yes";
}

OutputSettings readOutputSettings(const config::Config& config) {
  OutputSettings settings;
  readChannelSettings(config, settings);
  readConversionSettings(config, settings);
  return settings;
}

}  // namespace song
