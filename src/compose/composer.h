// Everything the composition of one song works with: its fixed values and
// instruments, its changing state, the generator, the interval table and the
// candidate buffer of frequency choice.
#pragma once

#include <array>
#include <vector>

#include "compose/candidate_sort.h"
#include "compose/score_window.h"
#include "compose/song_state.h"
#include "library/random.h"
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

struct Composer {
  const song::SongValues& values;
  const std::vector<song::InstrumentInfo>& instruments;
  SongState& state;
  library::Random& rng;
  const HarmonyList harmony_list;
  std::vector<Candidate> freq_list_scratch;
  ScoringHooks scoring;
  // The steps of the note being judged, reused from one judgement to the next.
  mutable ScoreWindow score_window;
  CandidateSorter candidate_sorter;

  Composer(const song::Song& song, SongState& song_state, library::Random& random)
      : values(song.values),
        instruments(song.instruments),
        state(song_state),
        rng(random),
        harmony_list(makeHarmonyList(song.values)),
        freq_list_scratch(freq_list_scratch_size) {}
};

}  // namespace compose
