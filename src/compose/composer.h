// Everything the composition of one song works with: its fixed values and
// instruments, its changing state, the generator, the interval table, the
// buffers of frequency choice and the threads that score insertion targets.
#pragma once

#include <array>
#include <vector>

#include "compose/candidate_sort.h"
#include "compose/score_window.h"
#include "compose/song_state.h"
#include "library/random.h"
#include "library/worker_pool.h"
#include "song/envelope.h"
#include "song/song_values.h"

namespace compose {

struct Composer;
struct ScorePair;
struct HarmonyResult;

// Stand-ins for the harmony scorer (where calcScore is called) and for the
// whole frequency search. Both are empty in the program; tests fill them
// with reference versions to compose whole songs with those and compare
// the notes.
struct ScoringHooks {
  ScorePair (*calc_score)(const Composer&, double frequency, int start_step, int sound_steps,
                          double duration, const song::AsdrParams&, double freq_threshold,
                          double envelope_bonus, int inst) = nullptr;
  HarmonyResult (*find_harmony)(Composer&, int start_step, int sound_steps, double duration,
                                const song::AsdrParams&, double low_freq, double high_freq,
                                int parent_step, int inst) = nullptr;
};

// One interval of the harmony table: the judged frequency over the sounding one.
struct Interval {
  double ratio = 0.0;
  double weight = 0.0;
};

constexpr int harmony_count = 26;
using HarmonyList = std::array<Interval, harmony_count>;

// Room for the candidates of one set before the buffer has to grow.
constexpr int freq_list_scratch_size = 20000;

// The interval table of a song, in table order, from its drawn weights.
HarmonyList makeHarmonyList(const song::SongValues& values);

// The buffers one frequency search works in, reused from one search to the
// next. Every thread that searches has its own.
struct SearchScratch {
  std::vector<Candidate> freq_list_scratch = std::vector<Candidate>(freq_list_scratch_size);
  CandidateSorter candidate_sorter;
  // The merged candidates of the three sets, back to back.
  std::vector<Candidate> merged;
  // The steps of the note being judged.
  ScoreWindow score_window;
  // Two per candidate of the full set: the scores of the half and quarter
  // sets' candidates of the same frequency, read off while it is scored;
  // and per half and quarter candidate the one it takes, or null.
  std::vector<ScoreWindow::Prefix> shared_prefixes;
  std::vector<const ScoreWindow::Prefix*> half_shared;
  std::vector<const ScoreWindow::Prefix*> quarter_shared;
};

struct Composer {
  const song::SongValues& values;
  const std::vector<song::InstrumentInfo>& instruments;
  SongState& state;
  library::Random& rng;
  const HarmonyList harmony_list;
  ScoringHooks scoring;
  // The composing thread's search buffers.
  mutable SearchScratch search;
  // Threads that score the targets of an insertion batch at once (none: the
  // composing thread scores them one after the other), and the search
  // buffers of each helper thread.
  library::WorkerPool* pool = nullptr;
  std::vector<SearchScratch> helper_search;

  Composer(const song::Song& song, SongState& song_state, library::Random& random)
      : values(song.values),
        instruments(song.instruments),
        state(song_state),
        rng(random),
        harmony_list(makeHarmonyList(song.values)) {}
};

}  // namespace compose
