// Sorting of frequency candidates by frequency, equal frequencies keeping
// the order they were found in. The candidates of one search are products of
// a few sounding tones with the interval ratios, found again on every step
// a tone sounds, so most frequencies come many times over: the sorter
// groups equal frequencies first and sorts only the distinct ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace compose {

// A frequency candidate and the weight it was found with.
struct Candidate {
  double frequency = 0.0;  // Hz
  double weight = 0.0;
};

class CandidateSorter {
 public:
  // `candidates` sorted ascending by frequency, candidates of equal
  // frequency in their order; valid until the next call. Frequencies must
  // not be NaN.
  std::span<const Candidate> sorted(std::span<const Candidate> candidates);

 private:
  // Slot of the table of distinct frequencies; `stamp` tells which call
  // filled it, so the table is never cleared.
  struct Slot {
    std::uint64_t bits = 0;
    std::uint32_t stamp = 0;
    int id = 0;
  };
  struct Distinct {
    double frequency = 0.0;  // Hz
    int id = 0;
  };

  std::vector<Slot> slots_;
  std::uint32_t stamp_ = 0;
  std::vector<Distinct> distinct_;  // in order of first appearance, then sorted
  std::vector<int> count_;          // per id: candidates of that frequency, then their start
  std::vector<int> id_of_;          // per candidate
  std::vector<Candidate> sorted_;
};

}  // namespace compose
