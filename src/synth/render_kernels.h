// The fast path's kernels and the array maths they run with, as one table per
// build. The kernel sources are compiled twice, for any x86-64 CPU and for
// AVX2 with FMA; a table binds one build to its maths set, and the fast
// renderer runs whichever table it is given.
#pragma once

#include <array>
#include <vector>

#include "song/instrument.h"
#include "synth/render.h"
#include "synth/vector_math.h"

namespace synth {

constexpr int fast_block = 256;  // samples per block: the block's arrays stay in the first-level cache

// Work arrays of one renderer; one per thread, never shared.
struct FastScratch {
  using Block = std::array<double, fast_block>;
  Block phase, time_frac, a, b, c, d, e;
  Block held_step, released_step;  // an envelope's fall over 0 .. fast_block - 1 samples
  std::array<int, fast_block> delay;  // samples, one chorus voice's delay per sample of the block
  std::vector<double> chorus_diff;  // one entry per note sample and one past the end
};

// Adds one modulated partial into samples[0 .. min(note_length, length) - 1].
using PlayGroupKernel = void(const song::ModPack& pack, const NoteContext& note, const VectorMath& math,
                             FastScratch& scratch, double* samples, int length);

// Envelopes samples[0 .. last] and adds every chorus copy of an enveloped
// sample once, as the descending reference pass does. With a chorus,
// chorus_diff holds min(note_length, length) + 1 zeros.
using EnvelopeAndChorusKernel = void(const NoteContext& note, int last, const VectorMath& math, FastScratch& scratch,
                                     double* chorus_diff, double* samples, int length);

// Adds the attack noise into the first samples.
using StartNoiseKernel = void(const NoteContext& note, double end_allowance, const VectorMath& math,
                              FastScratch& scratch, double* samples, int length);

struct RenderKernels {
  const char* name;
  VectorMath math;  // what the kernels are called with
  PlayGroupKernel* play_group;
  EnvelopeAndChorusKernel* envelope_and_chorus;
  StartNoiseKernel* start_noise;
};

// The kernels built for any x86-64 CPU, with the scalar maths set.
const RenderKernels& baselineKernels();

// The kernels built for AVX2 and FMA, with the AVX2 maths set; nullptr when
// the CPU lacks AVX2 or FMA.
const RenderKernels* avx2Kernels();

// The fastest table this CPU runs.
const RenderKernels& bestKernels();

}  // namespace synth
