// The program-wide random generator: xoshiro256** with 30-bit raw draws and
// the derived integer and float draws every random decision goes through.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace library {

class Random {
 public:
  static constexpr int raw_bits = 30;
  static constexpr std::int64_t raw_limit = std::int64_t{1} << raw_bits;  // 2^30
  static constexpr int max_bound = static_cast<int>(raw_limit - 1);       // 1073741823

  // The fixed default state: initialised from the empty array.
  Random() { init({}); }

  // Full initialisation from an integer array of any length; the same array
  // always gives the same state.
  void init(std::span<const std::int64_t> seed);

  // Next 64-bit output of the core generator.
  std::uint64_t next64();
  // A raw draw in 0 .. 2^30 - 1.
  int raw() { return static_cast<int>(next64() >> 34); }

  // Uniform in [0, n) for 1 <= n <= 1073741823, rejecting draws that fall in
  // the incomplete last block; throws InvalidArgument for other bounds.
  int uniformInt(int n);
  // Uniform in [0, 1) from exactly two raw draws, the second the more
  // significant: a multiple of 2^-60.
  double uniformFloat();

  double randomFloatRange(double lo, double hi) { return uniformFloat() * (hi - lo) + lo; }
  bool prob(double p) { return uniformFloat() < p; }

  static std::uint64_t mix64(std::uint64_t z);

 private:
  std::array<std::uint64_t, 4> state_{};
};

}  // namespace library
