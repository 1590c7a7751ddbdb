// Benchmarks of the composition: the harmony scorer, the frequency search,
// note placement and the whole composition of the reference song, each with
// the program's own scorer and, where it applies, with the straightforward
// reference scorer of the tests, so one run shows both and their ratio.
//
// The kernels judge the notes of the reference song as composed: every
// benchmark first composes bench/reference_song.txt once (a few seconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/frequency_choice.h"
#include "compose/harmony.h"
#include "compose/note_queue.h"
#include "compose/oracle_harmony.h"
#include "compose/song_state.h"
#include "compose/sound_map.h"
#include "config/config.h"
#include "library/log.h"
#include "library/random.h"
#include "song/draw_song.h"
#include "song/song_values.h"

namespace {

using compose::Composer;
using compose::SongState;

std::string readReferenceConfig() {
  const std::string path = std::string(CANTORIX_SOURCE_DIR) + "/bench/reference_song.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reference song's values and instruments, drawn as the program draws
// them, with the generator in the state composition starts from.
struct ReferenceSong {
  library::Random rng;
  song::Song song;

  ReferenceSong() {
    std::ostringstream draws;
    library::Log log(draws);
    config::Config config(config::readConfig(readReferenceConfig(), [](std::string_view) {}, rng,
                                             [] { return std::vector<std::int64_t>{0}; }),
                          rng, log);
    song = song::drawSong(config);
  }
};

// The reference song composed once, kept for the kernels to judge against.
struct ComposedReference {
  ReferenceSong reference;
  SongState state;
  library::Random rng;
  Composer composer;

  ComposedReference()
      : state(reference.song.values.song_steps, reference.song.values.note_cap),
        rng(reference.rng),
        composer(reference.song, state, rng) {
    std::ostringstream progress;
    library::Log log(progress);
    compose::doComposeCycles(composer, log);
  }
};

const ComposedReference& composedReference() {
  static const auto composed = std::make_unique<ComposedReference>();
  return *composed;
}

// One note of the composed song, judged the way removal judges it.
struct JudgedNote {
  double frequency = 0.0;  // Hz
  int start_step = 0;
  int sound_steps = 0;
  double duration = 0.0;        // seconds
  double freq_threshold = 0.0;  // Hz
  int inst = 0;
};

std::vector<JudgedNote> judgedNotes(const ComposedReference& c) {
  const song::SongValues& v = c.reference.song.values;
  std::vector<JudgedNote> notes;
  for (int step = 0; step < v.song_steps; ++step) {
    for (const auto& [track, note] : c.state.note_ar[static_cast<size_t>(step)]) {
      const int inst = compose::inst_of_track(track);
      const auto& a = c.reference.song.instruments[static_cast<size_t>(inst)].asdr_params;
      const int sound_steps = static_cast<int>(
          std::ceil((a.rise + note.duration + v.end_allowance / a.end_decay) / v.shortest_note));
      notes.push_back(JudgedNote{note.frequency, step, sound_steps, note.duration,
                                 compose::calcFreqThreshold(c.composer, a, note.duration), inst});
    }
  }
  return notes;
}

// calcScore over every note of the composed song, one note per iteration.
void calcScoreBench(benchmark::State& bench, bool reference_scorer) {
  const ComposedReference& c = composedReference();
  const std::vector<JudgedNote> notes = judgedNotes(c);
  const auto& instruments = c.reference.song.instruments;
  auto score = reference_scorer ? &compose::oracle::calcScore : &compose::calcScore;
  size_t k = 0;
  for (auto _ : bench) {
    const JudgedNote& j = notes[k];
    benchmark::DoNotOptimize(score(c.composer, j.frequency, j.start_step, j.sound_steps, j.duration,
                                   instruments[static_cast<size_t>(j.inst)].asdr_params,
                                   j.freq_threshold, 0.0, j.inst));
    k = k + 1 == notes.size() ? 0 : k + 1;
  }
  bench.SetItemsProcessed(bench.iterations());
}
void BM_CalcScore(benchmark::State& bench) { calcScoreBench(bench, false); }
void BM_CalcScoreReference(benchmark::State& bench) { calcScoreBench(bench, true); }

// findHarmony for a new note on the step after every note of the composed
// song, grown from that note, one search per iteration.
void findHarmonyBench(benchmark::State& bench, bool reference_scorer) {
  const ComposedReference& c = composedReference();
  const std::vector<JudgedNote> notes = judgedNotes(c);
  const auto& instruments = c.reference.song.instruments;
  // The search changes nothing but its scratch buffer and the generator.
  SongState state = c.state;
  library::Random rng = c.rng;
  Composer composer(c.reference.song, state, rng);
  if (reference_scorer) compose::oracle::useOracle(composer);
  size_t k = 0;
  for (auto _ : bench) {
    const JudgedNote& j = notes[k];
    const song::InstrumentInfo& inst = instruments[static_cast<size_t>(j.inst)];
    benchmark::DoNotOptimize(compose::findHarmony(composer, j.start_step + 1, j.sound_steps,
                                                  j.duration, inst.asdr_params, inst.min_note_freq,
                                                  inst.max_note_freq, j.start_step, j.inst));
    k = k + 1 == notes.size() ? 0 : k + 1;
  }
  bench.SetItemsProcessed(bench.iterations());
}
void BM_FindHarmony(benchmark::State& bench) { findHarmonyBench(bench, false); }
void BM_FindHarmonyReference(benchmark::State& bench) { findHarmonyBench(bench, true); }

// addNote of every note of the composed song, in step order, into an empty
// song; the empty state is made outside the timing.
void BM_AddNote(benchmark::State& bench) {
  const ComposedReference& c = composedReference();
  const song::SongValues& v = c.reference.song.values;
  const auto& instruments = c.reference.song.instruments;
  int64_t notes_added = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto state = std::make_unique<SongState>(v.song_steps, v.note_cap);
    bench.ResumeTiming();
    for (int p = 0; p < v.song_steps; ++p) {
      for (const auto& [track, note] : c.state.note_ar[static_cast<size_t>(p)]) {
        const auto& a = instruments[static_cast<size_t>(compose::inst_of_track(track))].asdr_params;
        compose::addNote(v, *state, track, p, note.frequency, note.duration, a, note.volume);
        ++notes_added;
      }
    }
    bench.PauseTiming();
    state.reset();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(notes_added);
}

// The whole composition of the reference song, from its drawn values to its
// last cycle, as the program runs it between "applying Virared Ozirazudi"
// and "N notes chosen" (without the draws).
void composeBench(benchmark::State& bench, bool reference_scorer) {
  const ReferenceSong reference;
  const song::SongValues& v = reference.song.values;
  int notes = 0;
  for (auto _ : bench) {
    SongState state(v.song_steps, v.note_cap);
    library::Random rng = reference.rng;
    Composer composer(reference.song, state, rng);
    if (reference_scorer) compose::oracle::useOracle(composer);
    std::ostringstream progress;
    library::Log log(progress);
    compose::doComposeCycles(composer, log);
    notes = state.total_note_count;
  }
  bench.counters["notes"] = notes;
}
void BM_ComposeReferenceSong(benchmark::State& bench) { composeBench(bench, false); }
void BM_ComposeReferenceSongReference(benchmark::State& bench) { composeBench(bench, true); }

}  // namespace

BENCHMARK(BM_CalcScore);
BENCHMARK(BM_CalcScoreReference);
BENCHMARK(BM_FindHarmony)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindHarmonyReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeReferenceSong)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ComposeReferenceSongReference)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
