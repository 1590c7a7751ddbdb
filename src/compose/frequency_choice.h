// Frequency choice: the frequency and length of a note about to be inserted,
// drawn among the intervals of what already sounds around it.
#pragma once

#include <span>
#include <vector>

#include "compose/composer.h"
#include "song/envelope.h"

namespace compose {

// The chosen note: frequency, duration and length, and how it scored.
// A negative net score means nothing was acceptable.
struct HarmonyResult {
  double frequency = 1.0;  // Hz
  double duration = 0.0;   // seconds
  int length = 0;          // steps
  double net = -10.0;
  double ratio = 0.0;
  bool operator==(const HarmonyResult&) const = default;
};

// The note a frequency is searched for.
struct SearchNote {
  int start_step = 0;
  int sound_steps = 0;    // sounding length: it covers start_step .. start_step + sound_steps
  double duration = 0.0;  // seconds
  song::AsdrParams asdr_params;
  double low_freq = 0.0;   // Hz, exclusive
  double high_freq = 0.0;  // Hz, exclusive
  int parent_step = 0;     // the parent note's start step
  int inst = 0;            // instrument index
};

// A merged candidate with the length it stands for and its scores.
struct ScoredCandidate {
  double frequency = 0.0;  // Hz
  int length = 0;          // steps
  double net = 0.0;        // never negative
  double ratio = 0.0;
};

// How many candidates each set of a search holds, and how many were
// collected: the full set's and the parent step's, which only the quarter
// set takes.
struct CandidateCounts {
  int quarter = 0;
  int half = 0;
  int full = 0;
  int collected = 0;
};

// The merged candidates of the three sets.
struct MergedSets {
  std::span<const Candidate> full, half, quarter;
};

// Appends the candidates of song step `step`, marked with `sets`, to the
// scratch buffer of `scratch` from index `possible_freq_count` on, growing
// the buffer when it is full; returns the new count.
int addSoundElement(const Composer& composer, SearchScratch& scratch, const SearchNote& note, int step,
                    SetMask sets, int possible_freq_count);

// Collects the candidates of a note's three sets into the scratch buffer of
// `scratch`: the parent step's first, then every step of the full set in
// order, each candidate marked with the sets that take its step.
CandidateCounts collectCandidates(const Composer& composer, SearchScratch& scratch,
                                  const SearchNote& note);

// Sorts the candidates by frequency with `sorter`, equal frequencies in the
// order they were found, and merges runs of close ones in place; returns how
// many remain at the front of the span. No frequency may be NaN: collected
// candidates lie strictly inside the note's range.
int combine(CandidateSorter& sorter, std::span<Candidate> candidates, double freq_tolerance);

// What combine gives for each set of the collected candidates, the set
// being the candidates marked with it in their order: sorted once, merged
// in one walk, written to `out`.
MergedSets mergeSets(CandidateSorter& sorter, std::span<const Candidate> collected,
                     const CandidateCounts& counts, double freq_tolerance, std::vector<Candidate>& out);

// Throws InvalidArgument unless a searched note sounds at least one step.
void checkSearchLength(int sound_steps);

// The frequency search of `note` (at least one step long) with its uniform
// draw `rand` already made: collects, merges and scores the candidates in
// the buffers of `scratch`, then walks them with the draw. Reads the song
// and changes nothing in it, so searches with their own buffers may run at
// once on several threads.
HarmonyResult searchHarmony(const Composer& composer, SearchScratch& scratch, const SearchNote& note,
                            double rand);

// Draws the frequency and length of a note of instrument `inst` starting on
// `start_step`, sounding `sound_steps` >= 1 steps, held `duration` seconds,
// strictly within low_freq .. high_freq (Hz), whose parent starts on
// `parent_step`. Makes exactly one uniform draw.
HarmonyResult findHarmony(Composer& composer, int start_step, int sound_steps, double duration,
                          const song::AsdrParams& asdr_params, double low_freq, double high_freq,
                          int parent_step, int inst);

}  // namespace compose
