// Prints one digest of the fast path's own sin, cos, exp and log and of the
// sample loops' quick sin, exp and power over a million arguments. tests/synth/fast_math_platforms.sh builds it for every
// CPU level with g++ and clang, and for Windows with mingw-w64, and checks that
// every build prints the same digest.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "synth/fast_math.h"

int main() {
  using namespace synth::fast_math;
  constexpr int n = 1 << 20;
  std::vector<double> x(n), sin_x(n), cos_x(n), exp_x(n), log_x(n), qsin_x(n), qexp_x(n), qpow_x(n);
  for (int i = 0; i < n; ++i) x[i] = (i - n / 2) * 0.00123456789 + 1e-9 * (i % 7);
  // Loops like the kernels', which the compiler vectorises at the build's width.
  for (int i = 0; i < n; ++i) sin_x[i] = fastSin(x[i] * 37.0);
  for (int i = 0; i < n; ++i) cos_x[i] = fastCos(x[i]);
  for (int i = 0; i < n; ++i) exp_x[i] = fastExp(x[i] * 1.1e-3);
  for (int i = 0; i < n; ++i) log_x[i] = fastLog(x[i] * x[i] + 1e-300);
  for (int i = 0; i < n; ++i) qsin_x[i] = quickSin(x[i] * 37.0);
  for (int i = 0; i < n; ++i) qexp_x[i] = quickExp(x[i] * 1.1e-2);
  for (int i = 0; i < n; ++i) qpow_x[i] = quickPow(std::fabs(sin_x[i]), -0.37);
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over whole values
  for (const std::vector<double>* values : {&sin_x, &cos_x, &exp_x, &log_x, &qsin_x, &qexp_x, &qpow_x}) {
    for (const double y : *values) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &y, sizeof bits);
      h = (h ^ bits) * 0x100000001b3ULL;
    }
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(h));
  return 0;
}
