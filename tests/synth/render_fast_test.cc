/*
 * Compares the fast note renderer with the reference one, one pass at a time and as whole notes,
 * on every kernel table that kernelsFor gives for this CPU. The instruments are built from one
 * song-like instrument, each with a single change that sends the kernels down another branch.
 * contextFor turns a variant into the NoteContext that both paths take, so any difference comes
 * from the render code alone. The group, envelope-and-chorus and attack-noise passes must stay
 * within 1e-9, as relative RMS and relative peak. Further tests check that reused renderers and
 * scratch leave no trace, that writing the first group matches adding it to zeros, and that every
 * kernel build gives identical samples.
 */
#include "synth/render_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "synth/render_kernels.h"

namespace synth {
namespace {

// The same value is the note buffer size of both renderers, the limit passed to noteTiming and the
// larger of the two rooms in the whole-note test.
constexpr int song_samples = 60000;  // samples, the note buffer of these tests
// Passed alike to noteTiming, to both renderers and to both attack-noise passes, so that both
// paths see the same value.
constexpr double end_allowance = 20.0;

// Every kernel table this CPU can run: the baseline always, AVX2 and
// AVX-512 when present.
std::vector<const RenderKernels*> kernelTables() {
  std::vector<const RenderKernels*> tables;
  // kernelsFor gives null for a level this CPU cannot run, and that level is left out.
  for (const CpuLevel level : {CpuLevel::baseline, CpuLevel::avx2, CpuLevel::avx512})
    if (const RenderKernels* kernels = kernelsFor(level)) tables.push_back(kernels);
  return tables;
}

// Only the volume, offset and tremulo arguments vary between the two groups; every other field of
// the ModPack is fixed.
song::ModPack group(double volume, double offset, double tremulo) {
  return song::ModPack{volume, 0.7, 1.5, 0.6, offset, 0.004, 0.4, 0.7, 0.002, tremulo};
}

// An instrument like the ones songs draw: two partial groups, a chorus of two
// voices and an attack noise.
song::InstrumentInfo songLikeInstrument() {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1600.0;
  inst.base_duration = 0.7;
  inst.fm_array = {group(1.2, 0.3, 0.5), group(0.8, 2.1, 0.9)};
  inst.vibrato_freq = 5.0;
  inst.rough_freq = 25.0;
  inst.mod_ar = {0.1, 0.1, 0.9, 0.85, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = -0.15;
  inst.chorus_ar = {song::ChorusVoice{0.3 / 44.1, 44, 330.0, 400.0}, song::ChorusVoice{0.2 / 60, 60, 260.0, 90.0}};
  inst.noise = song::NoiseParams{4000.0, 800.0, 1.5, 30.0, 0.08, 0.002};
  inst.asdr_params = song::AsdrParams{0.02, 0.8, 10.0};
  return inst;
}

struct Variant {
  std::string name;
  song::InstrumentInfo instrument;
  double freq;      // Hz
  double duration;  // seconds
};

// Instruments that take every branch of the kernels.
std::vector<Variant> variants() {
  // Each variant after the first starts from a fresh songLikeInstrument(), so it differs from the
  // first only in what its own lines set. The first entry is the plain song-like note, and the
  // reuse test takes that one.
  std::vector<Variant> v;
  v.push_back({"song-like", songLikeInstrument(), 440.0, 0.3});
  song::InstrumentInfo inst = songLikeInstrument();
  inst.wave_squareness = 0.0;
  v.push_back({"pure phase-modulated sines", inst, 220.0, 0.2});
  inst = songLikeInstrument();
  inst.wave_squareness = -1.0;
  v.push_back({"square waves", inst, 300.0, 0.1});
  inst = songLikeInstrument();
  // Setting both start fields to zero gives a group with no modulation strength.
  for (song::ModPack& pack : inst.fm_array) pack.start_low = pack.start_high = 0.0;
  v.push_back({"no modulation strength", inst, 500.0, 0.2});
  inst = songLikeInstrument();
  inst.chorus_ar.clear();
  v.push_back({"no chorus", inst, 150.0, 0.4});
  inst = songLikeInstrument();
  // With no groups the note is only attack noise, and the first-group test skips this variant.
  inst.fm_array.clear();
  v.push_back({"attack noise only", inst, 440.0, 0.1});
  inst = songLikeInstrument();
  inst.asdr_params.rise = 0.0;
  inst.chorus_ar = {song::ChorusVoice{0.5, 0, -7.0, -7.0}, song::ChorusVoice{0.01, 3, 1e6, 1e6}};
  v.push_back({"no rise, a chorus on itself and one past the note", inst, 700.0, 0.1});
  inst = songLikeInstrument();
  for (song::ModPack& pack : inst.fm_array) {
    pack.vibrato_strength = 0.8;  // deep enough that every oscillator shows in the partial
    pack.rough_vol = 0.5;
  }
  inst.vibrato_freq = 6.5;
  inst.rough_freq = 39.0;
  v.push_back({"deep vibrato and roughness", inst, 400.0, 1.0});
  inst = songLikeInstrument();
  v.push_back({"cut to the note buffer", inst, 440.0, 4.0});
  // A short note whose modulation strength grows or falls a millionfold:
  // its glide is too steep for one exp per block.
  inst = songLikeInstrument();
  // One group's modulation strength grows and the other's falls, so both directions of the steep
  // glide are rendered.
  inst.fm_array[0].time_decay = 1e6;
  inst.fm_array[1].time_decay = 1e-6;
  inst.asdr_params.end_decay = 200.0;
  v.push_back({"steep modulation glide", inst, 440.0, 0.05});
  return v;
}

// noteTiming and fFrac are computed once here, and the same context is handed to the reference
// pass and the fast pass.
NoteContext contextFor(const Variant& v) {
  return NoteContext{v.instrument, v.freq, v.duration,
                     noteTiming(v.instrument, v.freq, v.duration, end_allowance, song_samples),
                     fFrac(v.instrument, v.freq)};
}

// sqrt(sum (a - b)^2 / sum b^2), and the largest |a - b| against the largest |b|.
struct Difference {
  double relative_rms;
  double relative_peak;
};

// The error is measured against the reference only. For example, with reference {1, -2} and fast
// {1.1, -2}: diff = 0.01 and energy = 5, so relative_rms = sqrt(0.002) ≈ 0.045; worst = 0.1 and
// peak = 2, so relative_peak = 0.05. An all-zero reference gives 0/0, which is NaN, and NaN fails
// the checks in expectClose.
Difference difference(const std::vector<double>& fast, const std::vector<double>& reference) {
  double diff = 0.0, energy = 0.0, worst = 0.0, peak = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double d = fast[i] - reference[i];
    diff += d * d;
    energy += reference[i] * reference[i];
    worst = std::max(worst, std::fabs(d));
    peak = std::max(peak, std::fabs(reference[i]));
  }
  return {std::sqrt(diff / energy), worst / peak};
}

void expectClose(const std::vector<double>& fast, const std::vector<double>& reference, const std::string& what) {
  // The size check has to come first, because difference reads fast at every index of reference.
  ASSERT_EQ(fast.size(), reference.size()) << what;
  // Checking each sample reports the index of the first non-finite one, which the sums would only
  // show as a NaN.
  for (size_t i = 0; i < fast.size(); ++i) ASSERT_TRUE(std::isfinite(fast[i])) << what << ", sample " << i;
  const Difference d = difference(fast, reference);
  EXPECT_LT(d.relative_rms, 1e-9) << what;
  EXPECT_LT(d.relative_peak, 1e-9) << what;
}

TEST(FastRender, EachPartialGroupMatchesTheReference) {
  for (const RenderKernels* kernels : kernelTables()) {
    // A single scratch serves every variant on a table, so anything one note leaves in it would
    // show up in the next note.
    FastScratch scratch;
    for (const Variant& v : variants()) {
      const NoteContext note = contextFor(v);
      for (size_t g = 0; g < v.instrument.fm_array.size(); ++g) {
        // Both buffers start at 0.125, not zero, so the comparison covers adding into samples that
        // already hold something.
        std::vector<double> reference(static_cast<size_t>(note.timing.note_length), 0.125);
        std::vector<double> fast = reference;
        playGroup(v.instrument.fm_array[g], note, reference);
        playGroupFast(v.instrument.fm_array[g], note, *kernels, scratch, fast);
        expectClose(fast, reference, std::string(kernels->name) + ", " + v.name + ", group " + std::to_string(g));
      }
    }
  }
}

// It also clears the chorus marks as it sums them, so that the next note
// finds the zeros it needs without a pass of its own.
TEST(FastRender, TheEnvelopeAndChorusPassMatchesTheReference) {
  for (const RenderKernels* kernels : kernelTables()) {
    FastScratch scratch;
    for (const Variant& v : variants()) {
      const NoteContext note = contextFor(v);
      const int length = note.timing.note_length;
      std::vector<double> partials(static_cast<size_t>(length));
      for (int i = 0; i < length; ++i) partials[static_cast<size_t>(i)] = std::sin(0.05 * i) + 0.3 * std::sin(0.31 * i);
      // The whole note, and a note whose end does not fit in the channels.
      for (const int last : {length - 1, length / 3}) {
        std::vector<double> reference = partials;
        std::vector<double> fast = partials;
        envelopeAndChorus(note, last, reference);
        envelopeAndChorusFast(note, last, *kernels, scratch, fast);
        const std::string what = std::string(kernels->name) + ", " + v.name + ", last " + std::to_string(last);
        expectClose(fast, reference, what);
        // The check runs after every call, including the one where last cuts the note short.
        EXPECT_TRUE(std::all_of(scratch.chorus_diff.begin(), scratch.chorus_diff.end(),
                                [](double d) { return d == 0.0; }))
            << what << ": chorus marks left";
      }
    }
  }
}

TEST(FastRender, TheAttackNoiseMatchesTheReference) {
  for (const RenderKernels* kernels : kernelTables()) {
    FastScratch scratch;
    for (const Variant& v : variants()) {
      const NoteContext note = contextFor(v);
      // The reference buffer starts at zeros, so only the added noise is compared.
      std::vector<double> reference(static_cast<size_t>(note.timing.note_length), 0.0);
      std::vector<double> fast = reference;
      playStartNoise(note, end_allowance, reference);
      playStartNoiseFast(note, end_allowance, *kernels, scratch, fast);
      expectClose(fast, reference, std::string(kernels->name) + ", " + v.name);
    }
  }
}

TEST(FastRender, WholeNotesMatchTheReferenceWithinOnePartInAMillion) {
  for (const RenderKernels* kernels : kernelTables()) {
    FastNoteRenderer fast_renderer(song_samples, end_allowance, *kernels);
    NoteRenderer reference_renderer(song_samples, end_allowance);
    std::vector<double> fast;
    for (const Variant& v : variants()) {
      // The room of 5000 samples cuts the longer notes, and the fast renderer must report the same
      // shortened length.
      for (const int room : {song_samples, 5000}) {
        const int length = reference_renderer.render(v.instrument, v.freq, v.duration, room);
        ASSERT_EQ(fast_renderer.render(v.instrument, v.freq, v.duration, room, fast), length);
        const std::vector<double> reference(reference_renderer.buffer().begin(),
                                            reference_renderer.buffer().begin() + length);
        const std::string what = std::string(kernels->name) + ", " + v.name + ", room " + std::to_string(room);
        expectClose(fast, reference, what);
        EXPECT_LT(difference(fast, reference).relative_rms, 1e-6) << what;
      }
    }
  }
}

TEST(FastRender, ANoteIsTheSameWhateverWasRenderedBefore) {
  const Variant v = variants()[0];
  // Both renderers use the same kernels, so an exact comparison with EXPECT_EQ is fair.
  FastNoteRenderer fresh(song_samples, end_allowance, bestKernels());
  std::vector<double> expected;
  fresh.render(v.instrument, v.freq, v.duration, song_samples, expected);

  FastNoteRenderer reused(song_samples, end_allowance, bestKernels());
  std::vector<double> out;
  // Rendering a longer and lower note first writes more of the reused renderer's buffer and state
  // than the checked note does.
  reused.render(v.instrument, 150.0, 1.0, song_samples, out);  // longer and lower
  reused.render(v.instrument, v.freq, v.duration, song_samples, out);
  EXPECT_EQ(out, expected);
}

// The note's first group is written rather than added, so the buffer is
// not cleared before it: what it held must not show, and the samples must
// be those of adding to zeros, bit for bit (signs of zero included).
TEST(FastRender, TheFirstGroupWritesWhatAddingToClearedSamplesGives) {
  // Here a single scratch is shared across all kernel tables as well as all variants.
  FastScratch scratch;
  for (const RenderKernels* kernels : kernelTables()) {
    for (const Variant& v : variants()) {
      if (v.instrument.fm_array.empty()) continue;
      const NoteContext note = contextFor(v);
      const size_t length = static_cast<size_t>(note.timing.note_length);
      std::vector<double> added(length, 0.0);
      playGroupFast(v.instrument.fm_array[0], note, *kernels, scratch, added);
      // The NaN start would come through if the write path read the old samples.
      std::vector<double> written(length, std::nan(""));
      playGroupFast(v.instrument.fm_array[0], note, *kernels, scratch, written, true);
      // memcmp compares bits, so it tells 0.0 from -0.0, which == would treat as equal.
      ASSERT_EQ(0, std::memcmp(added.data(), written.data(), length * sizeof(double)))
          << kernels->name << ", " << v.name;
    }
  }
}

// The kernels are built for several CPU levels; every build must give the
// same samples bit for bit, or the program's bytes would depend on the CPU.
TEST(FastRender, EveryKernelBuildGivesTheSameSamples) {
  const std::vector<const RenderKernels*> tables = kernelTables();
  // With only one table there is nothing to compare the baseline against.
  if (tables.size() < 2) GTEST_SKIP() << "this CPU runs only the baseline kernels";
  const RenderKernels& baseline = baselineKernels();
  FastScratch baseline_scratch;
  // Separate scratches keep one table's leftovers from reaching the other table's pass.
  FastScratch other_scratch;
  for (const RenderKernels* other : tables) {
    if (other == &baseline) continue;
    for (const Variant& v : variants()) {
      const NoteContext note = contextFor(v);
      const int length = note.timing.note_length;
      std::vector<double> start(static_cast<size_t>(length));
      // The same start buffer feeds all three passes, so each pass works on identical input on
      // both tables.
      for (int i = 0; i < length; ++i) start[static_cast<size_t>(i)] = std::sin(0.05 * i) + 0.3 * std::sin(0.31 * i);
      const std::string what = std::string(other->name) + ", " + v.name;
      for (size_t g = 0; g < v.instrument.fm_array.size(); ++g) {
        std::vector<double> baseline_out = start;
        std::vector<double> other_out = start;
        playGroupFast(v.instrument.fm_array[g], note, baseline, baseline_scratch, baseline_out);
        playGroupFast(v.instrument.fm_array[g], note, *other, other_scratch, other_out);
        // Vector equality compares each sample with ==, so the values must match exactly.
        EXPECT_EQ(other_out, baseline_out) << what << ", group " << g;
      }
      for (const int last : {length - 1, length / 3}) {
        std::vector<double> baseline_out = start;
        std::vector<double> other_out = start;
        envelopeAndChorusFast(note, last, baseline, baseline_scratch, baseline_out);
        envelopeAndChorusFast(note, last, *other, other_scratch, other_out);
        EXPECT_EQ(other_out, baseline_out) << what << ", envelope and chorus, last " << last;
      }
      std::vector<double> baseline_out = start;
      std::vector<double> other_out = start;
      playStartNoiseFast(note, end_allowance, baseline, baseline_scratch, baseline_out);
      playStartNoiseFast(note, end_allowance, *other, other_scratch, other_out);
      EXPECT_EQ(other_out, baseline_out) << what << ", attack noise";
    }
  }
}

}  // namespace
}  // namespace synth
