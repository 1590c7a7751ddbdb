// How a finished song is written: its channels, the placement of each
// instrument between them, and the converted file's format and options.
#pragma once

#include <string>

namespace song {

struct OutputSettings {
  int channel_count = 1;
  bool stereo = false;
  double channel_offset_ms = 0.1;   // milliseconds, the widest delay between the channels
  double channel_vol_factor = 2.0;  // the largest volume ratio between the channels
  std::string audio_format;         // "raw" keeps the raw files only
  std::string sox_input_options;
  std::string sox_output_options;
  bool delete_raw_file = false;
};

// One instrument's place between the two channels.
struct StereoPlacement {
  int sample_offset = 0;     // samples; positive delays the first channel, negative the second
  double left_volume = 1.0;  // gain of the first channel; the second gets its inverse
};

}  // namespace song
