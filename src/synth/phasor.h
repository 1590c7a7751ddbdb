// sin(start + j * step) for the samples of a block, by rotating (cos, sin)
// pairs: the kernels' oscillators whose phase is linear in time. Included only
// by the kernel sources, whose flattened entry points inline it.
#pragma once

#include <cstring>

#include "synth/fast_math.h"
#include "synth/render_kernels.h"

namespace synth {

// Consecutive samples turned together: sixteen independent rotations keep
// the multiplier busy while each one waits for its previous step.
constexpr int phasor_lanes = 16;
static_assert(fast_block % phasor_lanes == 0, "a block holds whole phasor steps");

// The phasor's lanes as one vector of the compiler's, which it splits into
// as many registers as the build's width needs: the same operations on every
// lane, so the same bits at every width. (Written as loops over arrays, the
// rotation vectorised only in part, through scalar multiplications.)
using PhasorLanes = double __attribute__((vector_size(phasor_lanes * sizeof(double))));

// The lanes hold consecutive samples and each turns by as many steps as
// there are lanes. Every block starts again from an exactly computed pair, so
// rounding cannot build up over a long note.
class Phasor {
 public:
  explicit Phasor(double step) {  // radians per sample
    for (int k = 0; k < phasor_lanes; ++k) {
      lane_cos_[k] = fast_math::fastCos(k * step);
      lane_sin_[k] = fast_math::fastSin(k * step);
    }
    turn_cos_ = fast_math::fastCos(phasor_lanes * step);
    turn_sin_ = fast_math::fastSin(phasor_lanes * step);
  }

  // Fills out[0 .. n - 1] (and up to the next whole step of lanes, which
  // the block arrays have room for) from the cosine c0 and sine s0 of the
  // first sample's argument, which the kernels compute for every block of a
  // note at once.
  void fill(double c0, double s0, double* __restrict out, int n) const {
    const double turn_cos = turn_cos_;
    const double turn_sin = turn_sin_;
    PhasorLanes c = c0 * lane_cos_ - s0 * lane_sin_;
    PhasorLanes s = s0 * lane_cos_ + c0 * lane_sin_;
    for (int j = 0; j < n; j += phasor_lanes) {
      std::memcpy(out + j, &s, sizeof s);
      const PhasorLanes next_c = c * turn_cos - s * turn_sin;
      s = s * turn_cos + c * turn_sin;
      c = next_c;
    }
  }

 private:
  PhasorLanes lane_cos_;
  PhasorLanes lane_sin_;
  double turn_cos_;
  double turn_sin_;
};

}  // namespace synth
