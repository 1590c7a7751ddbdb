// Benchmarks of what long songs cost outside the rendering proper: writing
// the raw files (the block writer against the writer it replaced, which
// converted a whole channel into one byte array and then wrote it), and the
// composition state of the reference song stretched to longer lengths, part
// by part, per step and per track.
//
//   cantorix_output_bench --benchmark_filter=WriteRaw
//   cantorix_output_bench --benchmark_filter=ComposeStretched   (minutes/threads/seeds stretched)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_state.h"
#include "compose/state_memory.h"
#include "config/config.h"
#include "library/log.h"
#include "library/random.h"
#include "library/worker_pool.h"
#include "output/raw_audio.h"
#include "platform/platform.h"
#include "song/draw_song.h"

namespace {

// The reference song's channels: 183.5 s, two channels, values like a mix's.
struct ReferenceChannels {
  std::vector<double> first, second;
  ReferenceChannels() {
    const size_t n = static_cast<size_t>(183.5 * 44100);
    first.resize(n);
    second.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      first[i] = 0.3 * std::sin(2 * M_PI * 220.0 * t) + 0.1 * std::sin(2 * M_PI * 331.0 * t);
      second[i] = 0.3 * std::sin(2 * M_PI * 221.0 * t) + 0.1 * std::sin(2 * M_PI * 330.0 * t);
    }
  }
};

const ReferenceChannels& referenceChannels() {
  static const ReferenceChannels channels;
  return channels;
}

constexpr double bench_base_volume = 1.4e9;  // a base volume of the reference song's size

std::string scratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// The writer before the block writer, kept here to be measured against:
// every sample through sampleValue into a byte array of the whole channel,
// then one file write per channel.
std::int64_t writeWholeChannel(const std::string& path, const std::vector<double>& channel, double base_volume) {
  std::int64_t clipped = 0;
  std::vector<unsigned char> bytes(channel.size() * 4);
  unsigned char* out = bytes.data();
  for (const double x : channel) {
    const output::SampleValue sample = output::sampleValue(x, base_volume);
    if (sample.clipped) ++clipped;
    const auto u = static_cast<std::uint32_t>(sample.value);
    out[0] = static_cast<unsigned char>(u >> 24);
    out[1] = static_cast<unsigned char>(u >> 16);
    out[2] = static_cast<unsigned char>(u >> 8);
    out[3] = static_cast<unsigned char>(u);
    out += 4;
  }
  platform::writeBinaryFile(path, bytes.data(), bytes.size());
  return clipped;
}

void BM_WriteRawWholeChannels(benchmark::State& bench) {
  const ReferenceChannels& c = referenceChannels();
  const std::string a = scratchPath("cantorix_bench_1.raw"), b = scratchPath("cantorix_bench_2.raw");
  for (auto _ : bench) {
    benchmark::DoNotOptimize(writeWholeChannel(a, c.first, bench_base_volume));
    benchmark::DoNotOptimize(writeWholeChannel(b, c.second, bench_base_volume));
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(2 * c.first.size()));
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

// The block writer, given the song in blocks of the streaming mix's size.
void BM_WriteRawBlocks(benchmark::State& bench) {
  const ReferenceChannels& c = referenceChannels();
  const std::string a = scratchPath("cantorix_bench_1.raw"), b = scratchPath("cantorix_bench_2.raw");
  const size_t block = 32768;
  for (auto _ : bench) {
    output::RawFileSink sink(a, b, true, bench_base_volume);
    for (size_t at = 0; at < c.first.size(); at += block) {
      const size_t n = std::min(block, c.first.size() - at);
      sink.put(std::span<const double>(c.first).subspan(at, n), std::span<const double>(c.second).subspan(at, n));
    }
    sink.finish();
    benchmark::DoNotOptimize(sink.clippedFirst());
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(2 * c.first.size()));
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

// The block writer as the streaming mix uses it: each block has just been
// mixed, so it is read from the cache; the song's length of samples is
// written, the first block of the channels over and over.
void BM_WriteRawHotBlocks(benchmark::State& bench) {
  const ReferenceChannels& c = referenceChannels();
  const std::string a = scratchPath("cantorix_bench_1.raw"), b = scratchPath("cantorix_bench_2.raw");
  const size_t block = 32768;
  for (auto _ : bench) {
    output::RawFileSink sink(a, b, true, bench_base_volume);
    for (size_t at = 0; at < c.first.size(); at += block) {
      const size_t n = std::min(block, c.first.size() - at);
      sink.put(std::span<const double>(c.first).first(n), std::span<const double>(c.second).first(n));
    }
    sink.finish();
    benchmark::DoNotOptimize(sink.clippedFirst());
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(2 * c.first.size()));
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

// The conversions alone, without the files: the per-sample rule of the old
// writer into a whole-channel array, against the block conversion.
void BM_EncodeWholeChannels(benchmark::State& bench) {
  const ReferenceChannels& c = referenceChannels();
  for (auto _ : bench) {
    for (const std::vector<double>* channel : {&c.first, &c.second}) {
      std::vector<unsigned char> bytes(channel->size() * 4);
      unsigned char* out = bytes.data();
      std::int64_t clipped = 0;
      for (const double x : *channel) {
        const output::SampleValue sample = output::sampleValue(x, bench_base_volume);
        if (sample.clipped) ++clipped;
        const auto u = static_cast<std::uint32_t>(sample.value);
        out[0] = static_cast<unsigned char>(u >> 24);
        out[1] = static_cast<unsigned char>(u >> 16);
        out[2] = static_cast<unsigned char>(u >> 8);
        out[3] = static_cast<unsigned char>(u);
        out += 4;
      }
      benchmark::DoNotOptimize(bytes.data());
      benchmark::DoNotOptimize(clipped);
    }
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(2 * c.first.size()));
}

void BM_EncodeBlocks(benchmark::State& bench) {
  const ReferenceChannels& c = referenceChannels();
  const size_t block = 32768;
  std::vector<unsigned char> a(block * 4), b(block * 4);
  for (auto _ : bench) {
    std::int64_t clipped_a = 0, clipped_b = 0;
    for (size_t at = 0; at < c.first.size(); at += block) {
      const size_t n = std::min(block, c.first.size() - at);
      output::encodeBlocks(std::span<const double>(c.first).subspan(at, n),
                           std::span<const double>(c.second).subspan(at, n), bench_base_volume, a.data(), b.data(),
                           clipped_a, clipped_b);
      benchmark::DoNotOptimize(a.data());
      benchmark::DoNotOptimize(b.data());
    }
    benchmark::DoNotOptimize(clipped_a);
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(2 * c.first.size()));
}

// The reference configuration stretched to `minutes`, its note cap scaled in
// proportion; with scale_seeds its seed count too, so that the song grows
// from as many seeds per minute as the three-minute one.
std::string stretchedReferenceConfig(double minutes, bool scale_seeds) {
  const std::string path = std::string(CANTORIX_SOURCE_DIR) + "/bench/reference_song.txt";
  std::ifstream in(path);
  std::ostringstream out;
  const double scale = minutes / 3.0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("length (s);", 0) == 0)
      out << "length (s); " << 60 * minutes << "; " << 60 * minutes << '\n';
    else if (line.rfind("note cap;", 0) == 0)
      out << "note cap; " << std::llround(1800 * scale) << "; " << std::llround(2200 * scale) << '\n';
    else if (scale_seeds && line.rfind("seed count;", 0) == 0)
      out << "seed count; " << std::llround(20 * scale) << "; " << std::llround(30 * scale) << '\n';
    else
      out << line << '\n';
  }
  return out.str();
}

// Composes the reference song stretched to range(0) minutes (note cap scaled
// alike, and the seed count too when range(2) is 1), scoring insertion
// batches on range(1) threads, and reports what the composition state holds.
// The time is wall-clock time.
void BM_ComposeStretched(benchmark::State& bench) {
  const double minutes = static_cast<double>(bench.range(0));
  library::WorkerPool pool(static_cast<int>(bench.range(1)) - 1);
  compose::StateMemory memory;
  int steps = 0, tracks = 0;
  for (auto _ : bench) {
    library::Random rng;
    std::ostringstream draws;
    library::Log log(draws);
    const std::string text = stretchedReferenceConfig(minutes, bench.range(2) != 0);
    config::Config config(config::readConfig(text, [](std::string_view) {}, rng,
                                             [] { return std::vector<std::int64_t>{0}; }),
                          rng, log);
    const song::Song song = song::drawSong(config);
    compose::SongState state(song.values.song_steps, song.values.note_cap);
    compose::Composer composer(song, state, rng);
    composer.pool = &pool;
    compose::doComposeCycles(composer, log);
    memory = compose::stateMemory(state);
    steps = song.values.song_steps;
    std::set<int> distinct;
    for (const auto& step : state.sound_ar)
      for (const auto& binding : step) distinct.insert(binding.first);
    tracks = static_cast<int>(distinct.size());
  }
  bench.counters["steps"] = steps;
  bench.counters["tracks"] = tracks;
  bench.counters["notes"] = static_cast<double>(memory.notes);
  bench.counters["state_MiB"] = static_cast<double>(memory.total()) / (1 << 20);
  bench.counters["note_ar_B_per_step"] = static_cast<double>(memory.note_ar_bytes) / steps;
  bench.counters["sound_ar_B_per_step"] = static_cast<double>(memory.sound_ar_bytes) / steps;
  bench.counters["sound_per_step_track"] = static_cast<double>(memory.sound_entries) / steps / std::max(1, tracks);
  bench.counters["collection_MiB"] = static_cast<double>(memory.collection_bytes) / (1 << 20);
  bench.counters["queued"] = static_cast<double>(memory.queued);
  bench.counters["queue_MiB"] = static_cast<double>(memory.queue_bytes) / (1 << 20);
  bench.counters["s_per_minute"] = benchmark::Counter(minutes, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_WriteRawWholeChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRawBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRawHotBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWholeChannels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeStretched)
    ->ArgsProduct({{3, 30, 180, 600}, {1, 2}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// The same music per minute at every length: the seed count stretched too.
BENCHMARK(BM_ComposeStretched)
    ->ArgsProduct({{3, 180, 600}, {1, 2}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
