// Rendering speed: the kernels of one note (partial group, envelope and
// chorus pass, attack noise) and whole notes on the reference and the fast
// path, the mix into two channels, the raw sample encoding, and the whole
// reference song (bench/reference_song.txt) rendered both ways in one run.
// A measurement only; nothing here asserts.
//
// The whole-song comparison takes about as long as the reference rendering
// (a minute or more); run it alone with --benchmark_filter=ReferenceSong.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/render_settings.h"
#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_notes.h"
#include "config/config.h"
#include "library/log.h"
#include "output/mix.h"
#include "output/raw_audio.h"
#include "output/signal_compare.h"
#include "song/draw_output.h"
#include "song/draw_song.h"
#include "song/song_values.h"
#include "synth/render.h"
#include "synth/render_fast.h"

namespace {

constexpr int song_samples = 10 * 44100;  // samples, room for the longest reference note
constexpr double end_allowance = 20.0;
constexpr double note_freq = 440.0;       // Hz
constexpr double note_duration = 0.5;     // seconds held; about 2.5 s rendered with the release

enum class Kind { noise_only, partial_groups, groups_and_chorus };

// The fast kernels of the level CANTORIX_CPU names, as the program reads it
// (default: the newest this CPU runs).
const synth::RenderKernels& benchKernels() {
  static const synth::RenderKernels* kernels = app::renderSettingsFromEnvironment().kernels;
  return *kernels;
}

song::ModPack group(double volume, double offset) {
  return song::ModPack{volume, 0.7, 1.5, 0.6, offset, 0.002, 0.4, 0.7, 0.001, 0.5};
}

// Instruments like the ones the example configurations draw: two partial
// groups, and for the chorus kind two voices 1 ms wide (45 positions per sample).
song::InstrumentInfo referenceInstrument(Kind kind) {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1600.0;
  inst.base_duration = 0.7;
  if (kind != Kind::noise_only) inst.fm_array = {group(1.2, 0.3), group(0.8, 2.1)};
  inst.vibrato_freq = 5.0;
  inst.rough_freq = 20.0;
  inst.mod_ar = {0.8, 0.8, 0.45, 0.2, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = -0.15;
  if (kind == Kind::groups_and_chorus)
    inst.chorus_ar = {song::ChorusVoice{0.3 / 44.1, 44, 330.0, 400.0}, song::ChorusVoice{0.3 / 44.1, 44, 260.0, 350.0}};
  inst.noise = song::NoiseParams{4000.0, 800.0, 1.5, 30.0, 0.08, 0.002};
  inst.asdr_params = song::AsdrParams{0.02, 0.8, 10.0};
  return inst;
}

enum Path { reference_path, fast_path };

void BM_RenderNote(benchmark::State& state) {
  const song::InstrumentInfo inst = referenceInstrument(static_cast<Kind>(state.range(0)));
  synth::NoteRenderer renderer(song_samples, end_allowance);
  synth::FastNoteRenderer fast(song_samples, end_allowance, benchKernels());
  std::vector<double> out;
  std::int64_t samples = 0;
  for (auto _ : state) {
    if (state.range(1) == fast_path)
      samples += fast.render(inst, note_freq, note_duration, song_samples, out);
    else
      samples += renderer.render(inst, note_freq, note_duration, song_samples);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(renderer.buffer().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(samples);
  state.SetLabel(state.range(1) == fast_path ? std::string("fast, ") + benchKernels().name : "reference");
}
BENCHMARK(BM_RenderNote)
    ->ArgNames({"kind", "fast"})
    ->ArgsProduct({{static_cast<int>(Kind::noise_only), static_cast<int>(Kind::partial_groups),
                   static_cast<int>(Kind::groups_and_chorus)},
                  {reference_path, fast_path}})
    ->Unit(benchmark::kMillisecond);

// One note's context for the kernels below.
struct KernelNote {
  song::InstrumentInfo inst = referenceInstrument(Kind::groups_and_chorus);
  synth::NoteContext note{inst, note_freq, note_duration,
                          synth::noteTiming(inst, note_freq, note_duration, end_allowance, song_samples),
                          synth::fFrac(inst, note_freq)};
  std::vector<double> buffer = std::vector<double>(static_cast<size_t>(note.timing.note_length), 0.1);
  synth::FastScratch scratch;
};

void BM_PlayGroup(benchmark::State& state) {
  KernelNote k;
  for (auto _ : state) {
    if (state.range(0) == fast_path)
      synth::playGroupFast(k.inst.fm_array[0], k.note, benchKernels(), k.scratch, k.buffer);
    else
      synth::playGroup(k.inst.fm_array[0], k.note, k.buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.note.timing.note_length);
}
BENCHMARK(BM_PlayGroup)->ArgName("fast")->Arg(reference_path)->Arg(fast_path)->Unit(benchmark::kMillisecond);

void BM_EnvelopeAndChorus(benchmark::State& state) {
  KernelNote k;
  const int last = k.note.timing.note_length - 1;
  for (auto _ : state) {
    std::fill(k.buffer.begin(), k.buffer.end(), 0.1);
    if (state.range(0) == fast_path)
      synth::envelopeAndChorusFast(k.note, last, benchKernels(), k.scratch, k.buffer);
    else
      synth::envelopeAndChorus(k.note, last, k.buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.note.timing.note_length);
}
BENCHMARK(BM_EnvelopeAndChorus)->ArgName("fast")->Arg(reference_path)->Arg(fast_path)->Unit(benchmark::kMillisecond);

void BM_StartNoise(benchmark::State& state) {
  KernelNote k;
  for (auto _ : state) {
    if (state.range(0) == fast_path)
      synth::playStartNoiseFast(k.note, end_allowance, benchKernels(), k.scratch, k.buffer);
    else
      synth::playStartNoise(k.note, end_allowance, k.buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k.note.timing.note_length);
}
BENCHMARK(BM_StartNoise)->ArgName("fast")->Arg(reference_path)->Arg(fast_path)->Unit(benchmark::kMillisecond);

// One rendered note added into two channels with a stereo offset.
void BM_AccumulateStereo(benchmark::State& state) {
  std::vector<double> note(static_cast<size_t>(song_samples / 4));
  for (size_t i = 0; i < note.size(); ++i) note[i] = std::sin(0.01 * static_cast<double>(i));
  output::MixBuffers mix = output::makeMixBuffers(song_samples, 44100, true);
  for (auto _ : state) {
    output::accumulate(note, 1000, 0.5, song::StereoPlacement{2, 0.8}, mix);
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

// The reference song composed once, as the program composes it.
struct ComposedSong {
  library::Random rng;
  song::Song song;
  std::vector<song::SongNote> notes;
  std::vector<song::StereoPlacement> placements;

  ComposedSong() {
    const std::string path = std::string(CANTORIX_SOURCE_DIR) + "/bench/reference_song.txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    std::ostringstream progress;
    library::Log log(progress);
    config::Config config(config::readConfig(text.str(), [](std::string_view) {}, rng,
                                             [] { return std::vector<std::int64_t>{0}; }),
                          rng, log);
    song = song::drawSong(config);
    compose::SongState state(song.values.song_steps, song.values.note_cap);
    compose::Composer composer(song, state, rng);
    compose::doComposeCycles(composer, log);
    notes = compose::songNotes(state);
    placements = song::makeInstrumentStereo(static_cast<int>(song.instruments.size()), 0.3, 2.0, rng);
  }

  output::MixBuffers mix(const output::RenderSettings& settings, double& seconds) const {
    output::MixBuffers mix = output::makeMixBuffers(song.values.songSamples, song.values.silent_samples, true);
    const auto start = std::chrono::steady_clock::now();
    output::mixSong(song, notes, placements, settings, mix);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return mix;
  }
};

using output::testing_support::relativeRms;

// The whole reference song rendered on the reference path once and on the
// fast path (all cores) best of `fast_runs`, in the same process: the wall
// times, their ratio, the relative RMS difference of the channels, and
// whether 1, 2 and 4 threads give identical channels (with the time of one
// run on each).
void BM_ReferenceSong(benchmark::State& state) {
  constexpr int fast_runs = 5;
  const ComposedSong composed;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (auto _ : state) {
    double reference_s = 0.0, fast_s = 1e300, seconds = 0.0;
    const output::MixBuffers reference = composed.mix({output::RenderPath::reference, 1, 8}, reference_s);
    output::MixBuffers fast;
    for (int r = 0; r < fast_runs; ++r) {
      fast = composed.mix({output::RenderPath::fast, cores, 8, &benchKernels()}, seconds);
      fast_s = std::min(fast_s, seconds);
    }
    bool same = true;
    for (const int threads : {1, 2, 4}) {
      const output::MixBuffers other = composed.mix({output::RenderPath::fast, threads, 8, &benchKernels()}, seconds);
      same = same && other.finalOut == fast.finalOut && other.finalOut2 == fast.finalOut2;
      // One run each: the one-thread time is the steadier figure when
      // other work shares the cores.
      state.counters["fast_" + std::to_string(threads) + "_threads_s"] = seconds;
    }
    state.counters["reference_s"] = reference_s;
    state.counters["fast_s"] = fast_s;
    state.counters["speedup"] = reference_s / fast_s;
    state.counters["threads"] = cores;
    state.SetLabel(benchKernels().name);
    state.counters["rel_rms"] = std::max(relativeRms(fast.finalOut, reference.finalOut),
                                         relativeRms(fast.finalOut2, reference.finalOut2));
    state.counters["same_bytes_1_2_4"] = same ? 1 : 0;
  }
}
BENCHMARK(BM_ReferenceSong)->Iterations(1)->Unit(benchmark::kSecond);

// The reference song's fast mix alone, on `threads` threads (0: all cores),
// for comparing two builds of the fast path without the minute the
// reference rendering takes.
void BM_ReferenceSongFast(benchmark::State& state) {
  static const ComposedSong composed;
  const int threads =
      state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  double seconds = 0.0;
  for (auto _ : state) {
    const output::MixBuffers mix = composed.mix({output::RenderPath::fast, threads, 8, &benchKernels()}, seconds);
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(mix.finalOut.data());
  }
  state.SetLabel(benchKernels().name);
}
BENCHMARK(BM_ReferenceSongFast)->ArgName("threads")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
