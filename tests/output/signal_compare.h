// How far one rendering of a signal is from another: the measure the fast
// renderer is held to against the reference, shared by tests and benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace output::testing_support {

// The RMS of the difference over the RMS of the reference.
inline double relativeRms(std::span<const double> fast, std::span<const double> reference) {
  double diff = 0.0, energy = 0.0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    diff += (fast[i] - reference[i]) * (fast[i] - reference[i]);
    energy += reference[i] * reference[i];
  }
  return std::sqrt(diff / energy);
}

}  // namespace output::testing_support
