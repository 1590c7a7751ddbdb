/*
 * Tests the steps that turn one note into samples: riseTime and noteTiming set its length, fFrac
 * places the pitch in the instrument's range, and groupSetup derives the constants of one partial
 * group. playGroup adds that group into a buffer, envelopeAndChorus multiplies in the envelope and
 * adds the chorus echoes, and NoteRenderer::render runs them in turn into its own buffer. Most
 * tests build a NoteContext with contextFor, run one step, and compare it with the same formula
 * written out here. song_samples caps every note's length and end_allowance sets how long decaying
 * tails last.
 */
#include "synth/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "library/audio.h"

namespace synth {
namespace {

constexpr int song_samples = 20000;    // samples, the note buffer of these tests
// Divided by a decay rate per second this gives the seconds a tail is kept: 20 / 100 = 0.2 s of
// release for the plain envelope, and 20 / 2000 s = 441 samples of noise for a noise decay of
// 2000.
constexpr double end_allowance = 20.0;

// A plain instrument: one unmodulated sine partial, no chorus, silent noise.
song::InstrumentInfo plainInstrument() {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.1;
  song::ModPack pack;
  pack.volume = 1.0;
  pack.start_low = 1.0;
  pack.start_high = 1.0;
  pack.time_decay = 1.0;
  inst.fm_array = {pack};
  inst.vibrato_freq = 5.0;
  inst.rough_freq = 10.0;
  inst.mod_ar = {0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0};
  inst.noise = song::NoiseParams{3000.0, 700.0, 2.0, 50.0, 0.0, 0.002};
  // The first value is the rise that riseTime scales, and the last is the decay rate that
  // end_allowance divides to give the 0.2 s release.
  inst.asdr_params = song::AsdrParams{0.01, 1.0, 100.0};
  return inst;
}

// The attack noise as the instrument describes it, sample by sample.
double noiseSample(const song::NoiseParams& n, int i) {
  // Seconds at 44100 samples per second.
  const double t = i / 44100.0;
  const double fm_amount = std::exp((-t * n.noise_decay) / 4) * n.noise_strength;
  const double noise = std::sin(t * n.noise_base + fm_amount * std::sin(t * n.noise_mod)) - std::sin(t);
  // The noise has its own envelope, built from its rise time and its decay rate, with a held
  // duration of 0 so the decay begins right after the rise.
  return noise * song::asdr(song::AsdrParams{n.noise_rise_time, 0.0, n.noise_decay}, 0.0, t) * n.noise_volume;
}

// Takes the timing with the same end_allowance and song_samples as the renderer tests, so expected
// values here line up with NoteRenderer's output.
NoteContext contextFor(const song::InstrumentInfo& inst, double freq, double duration) {
  return NoteContext{inst, freq, duration, noteTiming(inst, freq, duration, end_allowance, song_samples),
                     fFrac(inst, freq)};
}

TEST(RiseTime, TakesTheLongerOfTheFloorAndThePitchTerm) {
  struct Case {
    double rise, freq, expected;
  };
  // The expected value is max(rise / 1.1, rise * sqrt(freq) / 12): at 400 Hz sqrt is 20, so 0.2 /
  // 12 = 0.0167 beats 0.00909.
  const Case cases[] = {
      {0.01, 400.0, 20.0 * 0.01 / 12.0},  // the pitch term wins: 0.0167 s
      {0.01, 100.0, 0.01 / 1.1},          // the floor wins: 0.00909 s
      {0.12, 144.0, 0.12},                // sqrt(144) / 12 = 1: the pitch term is exactly rise
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(riseTime(song::AsdrParams{c.rise, 0.0, 1.0}, c.freq), c.expected, 1e-15) << c.freq;
  }
}

TEST(NoteTiming, CoversRiseDurationAndReleaseAndIsCappedByTheSong) {
  song::InstrumentInfo inst = plainInstrument();
  // Length is floor(44100 * (0.00909 + 0.05 + 0.2)) = 11425 samples. The base term is 0.1 +
  // 0.00909 s = 4809 samples, which the one-second floor raises to 44100.
  const NoteTiming t = noteTiming(inst, 100.0, 0.05, end_allowance, song_samples);
  const double rise_time = 0.01 / 1.1;
  EXPECT_DOUBLE_EQ(t.rise_time, rise_time);
  EXPECT_DOUBLE_EQ(t.end_duration, 0.2);  // 20 / 100 per second
  EXPECT_EQ(t.note_length, static_cast<int>(44100 * (rise_time + 0.05 + 0.2)));
  EXPECT_DOUBLE_EQ(t.base_samples, 44100.0);  // at least one second

  // 2.1 s of base plus rise is 92601 samples, above the floor, so the floor no longer applies.
  inst.base_duration = 2.0;
  EXPECT_DOUBLE_EQ(noteTiming(inst, 100.0, 0.05, end_allowance, song_samples).base_samples,
                   44100.0 * (2.0 + rise_time));

  // Four seconds held: far longer than the note buffer.
  EXPECT_EQ(noteTiming(inst, 100.0, 4.0, end_allowance, song_samples).note_length, song_samples);
}

TEST(FFrac, IsALogOfDistancesAboveTheMinimum) {
  const song::InstrumentInfo inst = plainInstrument();
  // The value is log(freq - min) / log(max - min); at the maximum this is log 900 / log 900 = 1,
  // and at 101 Hz it is log 1 = 0.
  EXPECT_DOUBLE_EQ(fFrac(inst, 1000.0), 1.0);
  EXPECT_DOUBLE_EQ(fFrac(inst, 101.0), 0.0);
  EXPECT_DOUBLE_EQ(fFrac(inst, 130.0), std::log(30.0) / std::log(900.0));
  // Between 100 and 101 Hz the distance is below 1, so the logarithm is negative and is not
  // clamped.
  EXPECT_LT(fFrac(inst, 100.5), 0.0);
  EXPECT_EQ(fFrac(inst, 100.0), 0.0);  // at the minimum the logarithm has no value
  EXPECT_EQ(fFrac(inst, 50.0), 0.0);
}

TEST(GroupSetup, GlidesFromTheStartStrengthByTheTimeDecayUnlessThereIsNone) {
  song::InstrumentInfo inst = plainInstrument();
  song::ModPack& pack = inst.fm_array[0];
  // The values are chosen so each use can be traced: 0.5 and 2.0 are the start strengths at the
  // low and high end of the range, 0.25 the time decay, 0.8 the volume, and 0.3 and 0.5 the
  // vibrato strength and its end factor.
  pack = song::ModPack{0.8, 0.5, 2.0, 0.25, 0.7, 0.3, 1.1, 0.5, 0.05, 0.4};
  const NoteContext note = contextFor(inst, 330.0, 0.1);
  const GroupSetup modulated = groupSetup(pack, note);
  EXPECT_FALSE(modulated.unmodulated);
  // The start strength blends linearly between the two ends by f_frac.
  EXPECT_DOUBLE_EQ(modulated.start_mod, 2.0 * note.f_frac + (1 - note.f_frac) * 0.5);
  EXPECT_DOUBLE_EQ(modulated.mod_log_ratio, std::log(0.25));
  EXPECT_DOUBLE_EQ(modulated.end_vibrato_strength, 0.5 * 0.3);
  EXPECT_DOUBLE_EQ(modulated.partial_volume, 0.8 / std::sqrt(330.0));
  // The reciprocal of the note's full length in seconds: rise, held duration and release together.
  EXPECT_DOUBLE_EQ(modulated.net_inv_dur, 1 / (note.timing.rise_time + 0.1 + note.timing.end_duration));

  // No strength at either end of the range: the glide ratio would be 0 / 0.
  pack.start_low = pack.start_high = 0.0;
  const GroupSetup unmodulated = groupSetup(pack, note);
  EXPECT_TRUE(unmodulated.unmodulated);
  // The ratio is set to 0 rather than left as a log of 0 / 0.
  EXPECT_EQ(unmodulated.mod_log_ratio, 0.0);
}

TEST(StartNoiseLast, IsTheNoisesTruncatedEndOrTheNotesLastSample) {
  struct Case {
    double noise_decay;  // per second; the noise ends 20 / noise_decay seconds in
    int note_length;     // samples
    int expected;
  };
  // The result is min(note_length - 1, trunc(882000 / noise_decay)), the index of the last noise
  // sample, with -1 meaning no noise at all; 44100 * 20 / 2000 = 441.
  const Case cases[] = {
      {2000.0, 1000, 441},       // the noise ends first, at 441 samples
      {2000.0, 300, 299},        // the note ends first
      {2000.0, 442, 441},        // both end on the same sample
      {3001.0, 1000, 293},       // 293.9 samples, truncated
      {1e9, 1000, 0},            // ends within the first sample
      {-1e9, 1000, 0},           // a negative end above -1 still truncates to the first sample
      {-441000.0, 1000, -1},     // ends before the note: no noise at all
      {2000.0, 0, -1},           // an empty note
      {0.0, 1000, 999},          // never decays: runs to the note's end
  };
  for (const Case& c : cases) {
    song::NoiseParams noise;
    noise.noise_decay = c.noise_decay;
    EXPECT_EQ(startNoiseLast(noise, end_allowance, c.note_length), c.expected)
        << c.noise_decay << " per second, " << c.note_length << " samples";
  }
}

TEST(PlayGroup, WithoutModulationSumIsASquaredPhaseModulatedSine) {
  song::InstrumentInfo inst = plainInstrument();
  inst.fm_array[0].offset = 0.3;
  inst.fm_array[0].volume = 2.0;
  inst.fm_array[0].start_low = 7.0;  // strengths do not matter without a modulation sum
  inst.mod_ar = {0.1, 0.1, 3.0, -2.0, 0, 0, 0, 0, 0, 0, 0};
  const double freq = 220.0;
  // A squareness of 0 leaves the plain sine, and -1 turns every sample into ±amplitude, a square
  // wave.
  for (const double squareness : {0.0, -0.4, -1.0}) {
    inst.wave_squareness = squareness;
    const NoteContext note = contextFor(inst, freq, 0.05);
    std::vector<double> buf(static_cast<size_t>(note.timing.note_length), 0.0);
    playGroup(inst.fm_array[0], note, buf);
    // Checking every 37th sample samples the whole note without checking each sample.
    for (int i = 0; i < note.timing.note_length; i += 37) {
      // With no vibrato or roughness strength the modulation sum is 0, so only the
      // phase-modulating inner sine remains.
      const double phase = i * library::freq_to_step + 0.3;
      const double y = std::sin(phase * freq + std::sin(phase * freq + 0.3));
      // Zero is kept apart because |0| to a negative power is infinite and 0 times infinity is
      // NaN.
      const double shaped = y == 0.0 ? 0.0 : y * std::pow(std::fabs(y), squareness);
      ASSERT_NEAR(buf[static_cast<size_t>(i)], 2.0 / std::sqrt(freq) * shaped, 1e-12)
          << "squareness " << squareness << " sample " << i;
      if (squareness == -1.0 && y != 0.0) {
        ASSERT_NEAR(std::fabs(buf[static_cast<size_t>(i)]), 2.0 / std::sqrt(freq), 1e-12);
      }
    }
  }
}

TEST(PlayGroup, FollowsVibratoRoughnessTremoloAndTheModulationGlide) {
  song::InstrumentInfo inst = plainInstrument();
  song::ModPack& pack = inst.fm_array[0];
  pack = song::ModPack{0.8, 0.5, 2.0, 0.25, 0.7, 0.3, 1.1, 0.5, 0.05, 0.4};
  inst.mod_ar = {0.2, 0.2, 0.9, 0.4, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = -0.3;
  const double freq = 330.0;
  const double duration = 0.1;
  const NoteContext note = contextFor(inst, freq, duration);
  // A buffer filled with 0.25 shows that playGroup adds onto the samples already there.
  std::vector<double> buf(static_cast<size_t>(note.timing.note_length), 0.25);  // adds onto what is there
  playGroup(pack, note, buf);

  const double f_frac = std::log(freq - 100.0) / std::log(900.0);
  const double start_mod = 2.0 * f_frac + (1 - f_frac) * 0.5;
  const double total = note.timing.rise_time + duration + note.timing.end_duration;
  for (int i : {0, 1, 500, 4410, note.timing.note_length - 1}) {
    // Time as a fraction of the whole note, 0 at the first sample and just under 1 at the last.
    const double time_frac = i / 44100.0 / total;
    const double f = time_frac;
    // A cubic in time that starts at 0.2; the modulation strength glides from start_mod by 0.25
    // raised to this value.
    const double envelope = (0.4 - 0.9) * f * f * f + (0.9 - 0.4) * f * f + (0.9 - 0.2) * f + 0.2;
    const double strength = start_mod * std::pow(0.25, envelope);
    // Vibrato strength falls linearly from 0.3 to 0.3 * 0.5 = 0.15 over the note.
    const double vibrato = 0.3 + (0.3 * 0.5 - 0.3) * time_frac;
    const double phase = i * library::freq_to_step + 0.7;
    const double mod_sum = vibrato * std::sin(phase * 5.0 + 1.1) + std::sin(phase * 10.0 + 1.1) * 0.05;
    const double modulation = std::sin(mod_sum * strength + phase * freq + 0.7);
    const double y = std::sin(phase * freq + modulation);
    // Tremolo lowers the amplitude by 0.4 times the size of the modulation sum.
    const double expected = y * std::pow(std::fabs(y), -0.3) * (0.8 / std::sqrt(freq)) * (1 - std::fabs(mod_sum) * 0.4);
    EXPECT_NEAR(buf[static_cast<size_t>(i)], 0.25 + expected, 1e-9) << "sample " << i;
  }
}

TEST(Render, AnInstrumentWithoutPartialGroupsRendersOnlyItsAttackNoise) {
  song::InstrumentInfo inst = plainInstrument();
  inst.fm_array.clear();
  inst.noise.noise_volume = 0.5;
  // Echoes of a zero signal add nothing, so the chorus cannot change the expected noise.
  inst.chorus_ar = {song::ChorusVoice{0.3, 4, 10.0, 20.0}};  // a chorus of silence stays silent
  NoteRenderer renderer(song_samples, end_allowance);
  const int length = renderer.render(inst, 440.0, 0.05, song_samples);
  // 20 / 50 per second of noise is 0.4 s, longer than this note.
  ASSERT_LT(length, static_cast<int>(44100 * 0.4));
  double energy = 0.0;
  for (int i = 0; i < length; ++i) {
    ASSERT_NEAR(renderer.buffer()[static_cast<size_t>(i)], noiseSample(inst.noise, i), 1e-12) << i;
    energy += std::fabs(renderer.buffer()[static_cast<size_t>(i)]);
  }
  // Guards against a noise that matches only because both sides are zero.
  EXPECT_GT(energy, 1.0);
}

TEST(Render, NoiseStopsAtItsOwnEndWhenThatComesFirst) {
  song::InstrumentInfo inst = plainInstrument();
  inst.fm_array.clear();
  inst.noise.noise_volume = 1.0;
  inst.noise.noise_decay = 2000.0;  // 20 / 2000 s = 441 samples of noise
  NoteRenderer renderer(song_samples, end_allowance);
  const int length = renderer.render(inst, 440.0, 0.05, song_samples);
  ASSERT_GT(length, 1000);
  const auto buf = renderer.buffer();
  // Sample 441 is the last noise sample, counted inclusively, and is still non-zero.
  EXPECT_NE(buf[441], 0.0);
  for (int i = 442; i < length; ++i) ASSERT_EQ(buf[static_cast<size_t>(i)], 0.0) << i;
}

TEST(Render, ALongNoteIsCutToTheNoteBuffer) {
  song::InstrumentInfo inst = plainInstrument();
  NoteRenderer renderer(4410, end_allowance);
  // The renderer's 4410-sample buffer caps the note even when the room given is 1 << 30.
  EXPECT_EQ(renderer.render(inst, 440.0, 4.0, 1 << 30), 4410);
  EXPECT_EQ(renderer.buffer().size(), 4410u);
}

TEST(Render, ClearsOnlyTheNoteAndEnvelopesOnlyWhatFitsInTheChannels) {
  const song::InstrumentInfo inst = plainInstrument();
  NoteRenderer reference(song_samples, end_allowance);
  const int length = reference.render(inst, 440.0, 0.05, song_samples);
  const std::vector<double> full(reference.buffer().begin(), reference.buffer().begin() + length);

  // A note rendered after a longer, louder one gives the same samples.
  NoteRenderer reused(song_samples, end_allowance);
  // A longer note at a lower pitch leaves samples past the shorter note's end, which the second
  // render must clear.
  reused.render(inst, 150.0, 0.3, song_samples);
  ASSERT_EQ(reused.render(inst, 440.0, 0.05, song_samples), length);
  for (int i = 0; i < length; ++i) ASSERT_EQ(reused.buffer()[static_cast<size_t>(i)], full[static_cast<size_t>(i)]);

  // With room for 100 samples only those are enveloped; the rest stay raw partials.
  NoteRenderer cut(song_samples, end_allowance);
  // The last argument is the room left in the channels; only the first 100 samples are enveloped
  // and chorused.
  cut.render(inst, 440.0, 0.05, 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(cut.buffer()[static_cast<size_t>(i)], full[static_cast<size_t>(i)]);
  const NoteContext note = contextFor(inst, 440.0, 0.05);
  std::vector<double> partial(static_cast<size_t>(length), 0.0);
  playGroup(inst.fm_array[0], note, partial);
  // Past the room the buffer holds the raw output of playGroup; every 101st sample is checked.
  for (int i = 100; i < length; i += 101) ASSERT_EQ(cut.buffer()[static_cast<size_t>(i)], partial[static_cast<size_t>(i)]);
}

// The chorus pass against the sum it must give: every enveloped sample e(i) p(i)
// stays where it is, and each voice adds g e(i) p(i) once to the positions
// i + c(i) .. i + c(i) + spread, where c(i) is the truncated glide of the delay
// (never below 0). A copy is never enveloped or copied again.
TEST(EnvelopeAndChorus, EachSampleIsEchoedOncePerVoice) {
  struct Case {
    const char* name;
    song::ChorusVoice voice;
  };
  const Case cases[] = {
      {"one echo at a fixed delay", song::ChorusVoice{0.6, 0, 25.0, 25.0}},
      {"smeared onto itself and the 44 samples after", song::ChorusVoice{0.01, 44, 0.0, 0.0}},
      {"a delay that glides", song::ChorusVoice{0.2, 3, 5.0, 500.0}},
      {"a delay below zero lands on the sample itself", song::ChorusVoice{0.5, 0, -7.0, -7.0}},
      {"a delay past the note adds nothing", song::ChorusVoice{0.5, 2, 1e6, 1e6}},
  };
  song::InstrumentInfo inst = plainInstrument();
  inst.asdr_params = song::AsdrParams{0.01, 3.0, 100.0};
  for (const Case& c : cases) {
    inst.chorus_ar = {c.voice};
    const NoteContext note = contextFor(inst, 440.0, 0.05);
    const int length = note.timing.note_length;
    std::vector<double> partials(static_cast<size_t>(length), 0.0);
    playGroup(inst.fm_array[0], note, partials);

    std::vector<double> expected(static_cast<size_t>(length), 0.0);
    for (int i = 0; i < length; ++i) {
      const double enveloped = partials[static_cast<size_t>(i)] * song::asdr(inst.asdr_params, 0.05, i / 44100.0);
      expected[static_cast<size_t>(i)] += enveloped;
      // The delay glides over base_samples and then holds at its end value.
      const double t_frac = std::min(1.0, i / note.timing.base_samples);
      const double glide = c.voice.chorus_delay_end * t_frac + (1 - t_frac) * c.voice.chorus_delay_start;
      // The delay is truncated toward zero, and a negative glide is raised to 0, so the echo lands
      // on the sample itself.
      const long delay = glide > 0 ? static_cast<long>(glide) : 0;
      // An echo runs over spread + 1 positions and is cut at the note's last sample, so a delay of
      // 1e6 adds nothing.
      for (long k = i + delay; k <= std::min<long>(i + delay + c.voice.chorus_spread, length - 1); ++k)
        expected[static_cast<size_t>(k)] += c.voice.chorus_decay * enveloped;
    }

    std::vector<double> buf = partials;
    // A last index of length - 1 envelopes and choruses the whole note.
    envelopeAndChorus(note, length - 1, buf);
    for (int k = 0; k < length; ++k)
      ASSERT_NEAR(buf[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 1e-12) << c.name << ", sample " << k;
  }
}

TEST(EnvelopeAndChorus, EqualDelaysGiveOneEchoAtTheDelayTheGlideFormulaGives) {
  song::InstrumentInfo inst = plainInstrument();
  const double d = 30.0;  // samples
  const double g = 0.7;
  inst.chorus_ar = {song::ChorusVoice{g, 0, d, d}};
  const NoteContext note = contextFor(inst, 440.0, 0.05);
  const int length = note.timing.note_length;
  std::vector<double> partials(static_cast<size_t>(length), 0.0);
  playGroup(inst.fm_array[0], note, partials);
  std::vector<double> buf = partials;
  envelopeAndChorus(note, length - 1, buf);

  // Where the formula gives exactly d, every sample k >= d holds its own
  // enveloped value and one echo of sample k - d.
  int checked = 0;
  for (int k = static_cast<int>(d); k < length; ++k) {
    const int i = k - static_cast<int>(d);
    const double t_frac = std::min(1.0, i / note.timing.base_samples);
    const double t_next = std::min(1.0, (i + 1) / note.timing.base_samples);
    // d * t + (1 - t) * d can round just below 30 and truncate to 29, so the samples where that
    // happens are skipped.
    const bool exact_here = static_cast<int>(d * t_frac + (1 - t_frac) * d) == static_cast<int>(d);
    // A sample is also skipped when the next source's echo, truncated to 29, would land on k as a
    // second echo.
    const bool next_lands_here = static_cast<int>(d * t_next + (1 - t_next) * d) == static_cast<int>(d) - 1;
    if (!exact_here || next_lands_here) continue;
    const double e_k = song::asdr(inst.asdr_params, 0.05, k / 44100.0);
    const double e_i = song::asdr(inst.asdr_params, 0.05, i / 44100.0);
    const double expected = e_k * partials[static_cast<size_t>(k)] + g * e_i * partials[static_cast<size_t>(i)];
    ASSERT_NEAR(buf[static_cast<size_t>(k)], expected, 1e-12) << k;
    ++checked;
  }
  // Proves that most samples were really checked, not skipped.
  EXPECT_GT(checked, length / 2);
  // Below sample 29 no echo can arrive even at a truncated delay of 29, so these samples hold only
  // their own enveloped value.
  for (int k = 0; k < static_cast<int>(d) - 1; ++k)
    ASSERT_NEAR(buf[static_cast<size_t>(k)], song::asdr(inst.asdr_params, 0.05, k / 44100.0) * partials[static_cast<size_t>(k)],
                1e-12);
}

TEST(EnvelopeAndChorus, AnEmptyChorusOnlyAppliesTheEnvelope) {
  const song::InstrumentInfo inst = plainInstrument();
  const NoteContext note = contextFor(inst, 300.0, 0.02);
  // A buffer of ones makes each enveloped sample equal the envelope itself.
  std::vector<double> buf(static_cast<size_t>(note.timing.note_length), 1.0);
  const int last = 1000;
  envelopeAndChorus(note, last, buf);
  for (int i = 0; i <= last; ++i) ASSERT_EQ(buf[static_cast<size_t>(i)], song::asdr(inst.asdr_params, 0.02, i / 44100.0));
  // Samples past last are left untouched.
  for (size_t i = last + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], 1.0);
}

}  // namespace
}  // namespace synth
