#include "compose/candidate_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace compose {
namespace {

// The table keeps at least this many slots per candidate, so probes stay short.
constexpr size_t slots_per_candidate = 2;

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

}  // namespace

std::span<const Candidate> CandidateSorter::sorted(std::span<const Candidate> candidates) {
  const size_t n = candidates.size();
  if (n < 2) return candidates;
  const size_t capacity = std::bit_ceil(n * slots_per_candidate);
  if (slots_.size() < capacity) {
    slots_.assign(capacity, Slot{});
    stamp_ = 0;
  }
  const size_t table_size = slots_.size();
  const int shift = 64 - std::countr_zero(table_size);
  if (++stamp_ == 0) {
    // After 2^32 calls every slot is marked as unused once again.
    std::fill(slots_.begin(), slots_.end(), Slot{});
    stamp_ = 1;
  }

  // Group equal frequencies; 0.0 and -0.0 are equal, so they share a key.
  distinct_.clear();
  count_.clear();
  id_of_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double f = candidates[i].frequency + 0.0;
    const std::uint64_t bits = bitsOf(f);
    size_t h = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ULL) >> shift);
    for (;;) {
      Slot& slot = slots_[h];
      if (slot.stamp != stamp_) {
        slot = Slot{bits, stamp_, static_cast<int>(distinct_.size())};
        distinct_.push_back(Distinct{f, slot.id});
        count_.push_back(0);
        break;
      }
      if (slot.bits == bits) break;
      h = (h + 1) & (table_size - 1);
    }
    const int id = slots_[h].id;
    id_of_[i] = id;
    ++count_[static_cast<size_t>(id)];
  }

  // The distinct frequencies are all different numbers: no ties to order.
  std::sort(distinct_.begin(), distinct_.end(),
            [](const Distinct& a, const Distinct& b) { return a.frequency < b.frequency; });
  int start = 0;
  for (const Distinct& d : distinct_) {
    const int c = count_[static_cast<size_t>(d.id)];
    count_[static_cast<size_t>(d.id)] = start;
    start += c;
  }
  // Every candidate goes after the earlier ones of its frequency.
  sorted_.resize(n);
  for (size_t i = 0; i < n; ++i)
    sorted_[static_cast<size_t>(count_[static_cast<size_t>(id_of_[i])]++)] = candidates[i];
  return std::span<const Candidate>(sorted_.data(), n);
}

}  // namespace compose
