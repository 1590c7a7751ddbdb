// Rendering speed of the reference path: samples per second of one
// reference note for each kind of instrument, of the mix into two channels
// and of the raw sample encoding. A measurement only; nothing here asserts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "output/mix.h"
#include "output/raw_audio.h"
#include "synth/render.h"

namespace {

constexpr int song_samples = 10 * 44100;  // samples, room for the longest reference note
constexpr double end_allowance = 20.0;
constexpr double note_freq = 440.0;       // Hz
constexpr double note_duration = 0.5;     // seconds held; about 2.5 s rendered with the release

enum class Kind { noise_only, partial_groups, groups_and_chorus };

synth::ModPack group(double volume, double offset) {
  return synth::ModPack{volume, 0.7, 1.5, 0.6, offset, 0.002, 0.4, 0.7, 0.001, 0.5};
}

// Instruments like the ones the example configurations draw: two partial
// groups, and for the chorus kind two voices 1 ms wide (45 positions per sample).
synth::InstrumentInfo referenceInstrument(Kind kind) {
  synth::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1600.0;
  inst.base_duration = 0.7;
  if (kind != Kind::noise_only) inst.fm_array = {group(1.2, 0.3), group(0.8, 2.1)};
  inst.vibrato_freq = 5.0;
  inst.rough_freq = 20.0;
  inst.mod_ar = {0.8, 0.8, 0.45, 0.2, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = -0.15;
  if (kind == Kind::groups_and_chorus)
    inst.chorus_ar = {synth::ChorusVoice{0.3 / 44.1, 44, 330.0, 400.0}, synth::ChorusVoice{0.3 / 44.1, 44, 260.0, 350.0}};
  inst.noise = synth::NoiseParams{4000.0, 800.0, 1.5, 30.0, 0.08, 0.002};
  inst.asdr_params = synth::AsdrParams{0.02, 0.8, 10.0};
  return inst;
}

void BM_RenderNote(benchmark::State& state) {
  const synth::InstrumentInfo inst = referenceInstrument(static_cast<Kind>(state.range(0)));
  synth::NoteRenderer renderer(song_samples, end_allowance);
  std::int64_t samples = 0;
  for (auto _ : state) {
    samples += renderer.render(inst, note_freq, note_duration, song_samples);
    benchmark::DoNotOptimize(renderer.buffer().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(samples);
  state.SetLabel("samples/s of one note");
}
BENCHMARK(BM_RenderNote)
    ->ArgName("kind")
    ->Arg(static_cast<int>(Kind::noise_only))
    ->Arg(static_cast<int>(Kind::partial_groups))
    ->Arg(static_cast<int>(Kind::groups_and_chorus))
    ->Unit(benchmark::kMillisecond);

// One rendered note added into two channels with a stereo offset.
void BM_AccumulateStereo(benchmark::State& state) {
  std::vector<double> note(static_cast<size_t>(song_samples / 4));
  for (size_t i = 0; i < note.size(); ++i) note[i] = std::sin(0.01 * static_cast<double>(i));
  output::MixBuffers mix = output::makeMixBuffers(song_samples, 44100, true);
  for (auto _ : state) {
    output::accumulate(note, 1000, 0.5, output::StereoPlacement{2, 0.8}, mix);
    benchmark::DoNotOptimize(mix.finalOut.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(note.size()));
}
BENCHMARK(BM_AccumulateStereo);

// The conversion of one channel into big-endian 32-bit samples.
void BM_EncodeChannel(benchmark::State& state) {
  std::vector<double> channel(static_cast<size_t>(song_samples));
  for (size_t i = 0; i < channel.size(); ++i) channel[i] = 0.3 * std::sin(0.002 * static_cast<double>(i));
  const double base_volume = std::exp(19.0);
  for (auto _ : state) {
    std::int64_t clipped = 0;
    auto bytes = output::encodeChannel(channel, base_volume, clipped);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(channel.size()));
}
BENCHMARK(BM_EncodeChannel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
