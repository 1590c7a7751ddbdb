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

// The candidate sets of a searched note: the note sounding its whole
// length, half of it and a quarter of it. A set mask holds one bit per set.
using SetMask = std::uint8_t;
constexpr SetMask in_full = 1;
constexpr SetMask in_half = 2;
constexpr SetMask in_quarter = 4;

// A frequency candidate, the weight it was found with, and the sets of the
// searched note it belongs to.
struct Candidate {
  double frequency = 0.0;  // Hz
  double weight = 0.0;
  SetMask sets = 0;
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
