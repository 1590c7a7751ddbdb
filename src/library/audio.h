// The audio format every song is made in: one sample rate for composition
// steps, rendering, mixing, the raw files and the converter.
#pragma once

#include "library/helpers.h"

namespace library {

constexpr int sample_rate_hz = 44100;                  // samples per second
constexpr double sample_rate = sample_rate_hz;          // samples per second
constexpr double inv_sample_rate = 1.0 / sample_rate;  // seconds per sample
constexpr double freq_to_step = pi2 / sample_rate;      // radians per sample at 1 Hz
constexpr double samples_per_ms = sample_rate / 1000.0;

}  // namespace library
