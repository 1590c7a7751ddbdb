#include "song/draw_instrument.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "library/audio.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "library/portable_math.h"

namespace song {
namespace {

constexpr double ms_per_second = 1000.0;              // chorus times are written in milliseconds
constexpr double two_pi_squared = 39.47841760435743;  // tremolo factors are written per (2 pi)^2
constexpr int max_note_pairs = 100000;                // a ratio this rare is a configuration mistake

[[noreturn]] void reject(const std::string& key, const std::string& why) {
  throw library::ConfigError(key + ": " + why);
}

// A draw that must be positive because a length, gain or rate divides by it.
double positiveDraw(config::Config& config, const std::string& key) {
  const double value = config.getRange(key);
  if (!(value > 0.0)) reject(key, "must be above 0 (drawn " + library::soff(value) + ")");
  return value;
}

// Milliseconds to samples, the way every chorus time is converted.
double samplesOfMs(double ms) { return ms * library::sample_rate / ms_per_second; }

// The (smaller, larger) bound of a range line, read upper first and failing
// the way a draw of the line would.
std::pair<double, double> rangeBounds(const config::Config& config, const std::string& name) {
  try {
    const double upper = config::floatOfValue(config.get(name + "1"), name + "1");
    const double lower = config::floatOfValue(config.get(name + "0"), name + "0");
    return {std::min(lower, upper), std::max(lower, upper)};
  } catch (const library::NotFound&) {
    throw library::ConfigError(name);
  }
}

// Refuses a note range whose ratio the "min note" and "max note" lines can
// never give, so the redraw loop below always has a way out.
void checkNoteRangeReachable(const config::Config& config, double min_note_range) {
  if (!(min_note_range > 0.0))
    reject("min note range", "must be above 0 (drawn " + library::soff(min_note_range) + ")");
  const double min_low = rangeBounds(config, "min note").first;
  const double max_high = rangeBounds(config, "max note").second;
  if (!(min_low > 0.0)) reject("min note", "frequencies must be above 0 Hz (lower bound " + library::soff(min_low) + ")");
  const double best_ratio = max_high / min_low;
  if (!(best_ratio >= min_note_range))
    reject("min note range", "drawn " + library::soff(min_note_range) + " but \"max note\" over \"min note\" reaches at most " +
                                 library::soff(best_ratio));
}

NoiseParams drawNoise(config::Config& config) {
  NoiseParams noise;
  noise.noise_base = config.getRange("noise base");
  noise.noise_mod = config.getRange("noise mod");
  noise.noise_strength = config.getRange("noise strength");
  noise.noise_decay = positiveDraw(config, "noise decay");
  noise.noise_volume = library::portableExp(config.getRange("noise vol factor"));
  noise.noise_rise_time = config.getRange("noise rise time");
  return noise;
}

// The roughness frequency snapped to the nearest whole multiple of the
// vibrato frequency (halves up). Without a usable vibrato there is no
// roughness at all.
double snapRoughness(double r, double vibrato_freq) {
  if (!(vibrato_freq > 0.0)) return 0.0;
  const double rough_freq = std::floor(r / vibrato_freq + 0.5) * vibrato_freq;
  if (!std::isfinite(rough_freq))
    reject("roughness freq", "gives no finite multiple of the vibrato frequency (drawn " + library::soff(r) + ")");
  return rough_freq;
}

}  // namespace

int countModGroups(const config::Config& config) {
  int n = 1;
  while (config.tryGet("mod volume " + std::to_string(n) + "0", "none") != "none") ++n;
  return n - 1;
}

ModPack makeModPack(config::Config& config, int i, double vibrato_freq, double rough_freq,
                    double tremulo_mult_base) {
  const std::string n = std::to_string(i + 1);
  ModPack pack;
  pack.volume = library::portableExp(config.getRange("mod volume " + n) - 1.0);
  pack.start_low = config.getLogRange("mod start low " + n);
  const double h = config.getLogRange("mod start high " + n);
  const double f = config.getRange("mod f shift " + n);
  pack.start_high = library::linterp(pack.start_low, h, f);
  pack.time_decay = 1.0 / positiveDraw(config, "mod decay " + n);
  pack.offset = config.getRange("mod offset " + n) * library::pi2;
  pack.vibrato_strength = config.getRange("vibrato strength " + n);
  pack.vibrato_offset = config.getRange("vibrato offset " + n) * library::pi2;
  pack.vibrato_decay = config.getRange("vibrato decay " + n);
  const double g = config.getLogRange("roughness range " + n);
  // Looked up under exactly this key, with no value index after it.
  const double rough_adjust = config.tryGetFloat("roughness adjust " + n, "0");
  if (rough_freq > 0.0 && vibrato_freq > 0.0)
    pack.rough_vol = (g - rough_adjust) / std::sqrt(rough_freq / vibrato_freq) * pack.vibrato_strength;
  pack.tremulo_multiplier = config.getRange("tremulo factor " + n) / two_pi_squared + tremulo_mult_base;
  return pack;
}

ChorusVoice makeChorus(config::Config& config, double base_chorus_decay) {
  ChorusVoice voice;
  const double spread = samplesOfMs(positiveDraw(config, "chorus spread (ms)"));
  if (!library::fitsInt(spread)) reject("chorus spread (ms)", "is too long to count in samples");
  voice.chorus_decay = config.getRange("chorus decay") * base_chorus_decay / spread;
  if (!std::isfinite(voice.chorus_decay))
    reject("chorus spread (ms)", "is too short for a finite chorus gain");
  voice.chorus_spread = library::ioff(spread);
  voice.chorus_delay_start = samplesOfMs(config.getRange("chorus delay (ms)"));
  if (!library::fitsInt(voice.chorus_delay_start))
    reject("chorus delay (ms)", "is too long to count in samples");
  voice.chorus_delay_end = voice.chorus_delay_start + samplesOfMs(config.getRange("chorus shift (ms)"));
  if (!library::fitsInt(voice.chorus_delay_end))
    reject("chorus shift (ms)", "gives a delay too long to count in samples");
  return voice;
}

InstrumentInfo makeInstrument(config::Config& config, int /*index*/) {
  InstrumentInfo inst;
  inst.min_note_freq = 1.0;
  inst.max_note_freq = 0.0;
  const double min_note_range = config.getRange("min note range");
  checkNoteRangeReachable(config, min_note_range);
  // A pair that misses the ratio is discarded whole and both are drawn again.
  int pairs = 0;
  while (min_note_range > inst.max_note_freq / inst.min_note_freq) {
    if (pairs == max_note_pairs)
      reject("min note range", "no \"min note\" and \"max note\" pair reached the ratio " +
                                   library::soff(min_note_range) + " in " + std::to_string(max_note_pairs) + " draws");
    inst.min_note_freq = config.getRange("min note");
    inst.max_note_freq = config.getRange("max note");
    ++pairs;
  }

  inst.noise = drawNoise(config);
  inst.base_duration = config.getRange("base duration");
  inst.subnote_info.div_prob = config.getRange("instrument div prob");
  if (inst.subnote_info.div_prob >= 1.0)
    reject("instrument div prob",
           "must be below 1, or note halving never ends (drawn " + library::soff(inst.subnote_info.div_prob) + ")");
  const double upper_vol = config.tryGetFloat("subnote vol1", "1");
  const double lower_vol = config.tryGetFloat("subnote vol0", "0.5");
  inst.subnote_info.subnote_vol_decay = {lower_vol, upper_vol};

  inst.asdr_params.rise = config.getRange("rise time");
  inst.asdr_params.slow_decay = config.getRange("slow decay");
  inst.asdr_params.end_decay = positiveDraw(config, "end decay");

  const int group_count = countModGroups(config);
  inst.vibrato_freq = config.getRange("vibrato");
  inst.rough_freq = snapRoughness(config.getLogRange("roughness freq"), inst.vibrato_freq);
  const double tremulo_mult_base = config.getRange("tremulo factor base") / two_pi_squared;
  inst.fm_array.reserve(static_cast<size_t>(group_count));
  for (int i = 0; i < group_count; ++i)
    inst.fm_array.push_back(makeModPack(config, i, inst.vibrato_freq, inst.rough_freq, tremulo_mult_base));

  const double mod_start = config.getRange("mod start");
  const double mod_center = config.getRange("mod center");
  const double mod_end = config.getRange("mod end");
  inst.mod_ar.fill(0.0);
  inst.mod_ar[0] = mod_start;
  inst.mod_ar[1] = mod_start;
  inst.mod_ar[2] = mod_center;
  inst.mod_ar[3] = mod_end;

  const double squareness_linear = -config.getRange("squareness linear");
  inst.wave_squareness = squareness_linear - config.getLogRange("squareness log");

  const int chorus_count = config.getIntRange("chorus count");
  if (chorus_count < 0) reject("chorus count", "must be 0 or more (drawn " + std::to_string(chorus_count) + ")");
  // The shared gain is drawn even for no voices; then it is never used.
  const double chorus_gain = config.getRange("base chorus decay");
  const double base_chorus_decay = chorus_count > 0 ? chorus_gain / chorus_count : 0.0;
  inst.chorus_ar.reserve(static_cast<size_t>(chorus_count));
  for (int k = 0; k < chorus_count; ++k) inst.chorus_ar.push_back(makeChorus(config, base_chorus_decay));
  // Without a voice the voice keys are still this song's keys: asking for
  // them (which draws nothing) keeps them from being named as unread lines.
  if (chorus_count == 0)
    for (const char* key : {"chorus spread (ms)", "chorus decay", "chorus delay (ms)", "chorus shift (ms)"})
      config.table().lookup(std::string(key) + "0");
  return inst;
}

}  // namespace song
