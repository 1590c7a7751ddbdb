/*
 * A seeded xoshiro256** generator. init hashes any integer array into the four state words, next64
 * advances them, and raw, uniformInt and uniformFloat take every draw from the top 30 bits of
 * next64.
 */
#include "library/random.h"

#include <string>

#include "library/errors.h"

namespace library {
namespace {

constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t init_base = 0x243F6A8885A308D3ULL;

constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

std::uint64_t Random::mix64(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

void Random::init(std::span<const std::int64_t> seed) {
  std::uint64_t h = init_base;
  for (std::int64_t x : seed) h = mix64(h ^ static_cast<std::uint64_t>(x)) + golden_gamma;
  h = mix64(h ^ static_cast<std::uint64_t>(seed.size()));
  // Each attempt restarts from h plus the attempt number, so a retry gives four new words and the
  // same seed always lands on the same state.
  for (int attempt = 0;; ++attempt) {
    std::uint64_t g = h + static_cast<std::uint64_t>(attempt);
    for (auto& word : state_) {
      g += golden_gamma;
      word = mix64(g);
    }
    // xoshiro cannot leave the all-zero state; never start in it.
    if ((state_[0] | state_[1] | state_[2] | state_[3]) != 0) return;
  }
}

std::uint64_t Random::next64() {
  auto& s = state_;
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

int Random::uniformInt(int n) {
  if (n < 1 || n > max_bound) throw InvalidArgument("Random.int: bound " + std::to_string(n));
  for (;;) {
    const int r = raw();
    const int v = r % n;
    // r - v is the start of r's block of n values, and a draw is kept only when that whole block
    // lies within 0 .. max_bound. For n = 3, 2^30 leaves 1 over, so only draw 1073741823 is
    // rejected.
    if (r - v <= max_bound + 1 - n) return v;
  }
}

double Random::uniformFloat() {
  constexpr double scale = static_cast<double>(raw_limit);
  const double b1 = raw();
  const double b2 = raw();
  return (b1 / scale + b2) / scale;
}

}  // namespace library
