// The fast path's kernels, as one table per build. The kernel sources are
// compiled three times, for any x86-64 CPU, for AVX2 and for AVX-512; every
// build computes the same bits, only faster on a newer CPU. The fast renderer
// runs whichever table it is given.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "song/instrument.h"
#include "synth/render.h"
#include "synth/vector_math.h"

namespace synth {

constexpr int fast_block = 256;  // samples per block: the block's arrays stay in the first-level cache

// A sample's offset within its block, in the smallest type that holds it.
// The long sample loops convert it to double (the block's first index plus
// the offset is the sample's index exactly): the vectorizer takes as many
// lanes per pass as its narrowest type packs into one vector, so the loop
// works on 32 (AVX2) or 64 (AVX-512) samples at once, several vectors whose
// long chains of dependent multiplications and additions overlap. With the
// int index alone it took two vectors per pass and waited on their latency.
using LaneIndex = std::uint8_t;
static_assert(fast_block <= 256, "a block's sample offsets fit a LaneIndex");

// Work arrays of one renderer; one per thread, never shared.
struct FastScratch {
  using Block = std::array<double, fast_block>;
  Block time_frac, a, b, c, d;
  Block held_step, released_step;  // an envelope's fall over 0 .. fast_block - 1 samples
  Block noise_fm_step;  // the attack noise's modulation amount's fall over 0 .. fast_block - 1 samples
  std::array<int, fast_block> delay;  // samples, one chorus voice's delay per sample of the block
  std::vector<double> chorus_diff;  // one entry per note sample and one past the end; zeros between notes
  std::vector<double> block_starts;  // per block of a note: where its oscillators start (block_start_arrays arrays)
};

// The most arrays of block_starts a kernel uses, each of one entry per
// block of the note: the cosine and sine at the first sample of the block of
// each of two oscillators, and for the attack noise its modulation's
// amount. The callers make room for them.
constexpr int block_start_arrays = 5;

// Adds one modulated partial into samples[0 .. min(note_length, length) - 1].
// The note's first group passes `first`: it writes 0 + its partial, what
// adding it to cleared samples gives, so the buffer needs no clearing.
using PlayGroupKernel = void(const song::ModPack& pack, const NoteContext& note, FastScratch& scratch,
                             double* samples, int length, bool first);

// Envelopes samples[0 .. last] and adds every chorus copy of an enveloped
// sample once, as the descending reference pass does. With a chorus,
// chorus_diff holds min(note_length, length) + 1 zeros, and holds them again
// on return: the pass clears every entry it marked as it sums them.
using EnvelopeAndChorusKernel = void(const NoteContext& note, int last, FastScratch& scratch, double* chorus_diff,
                                     double* samples, int length);

// Adds the attack noise into the first samples.
using StartNoiseKernel = void(const NoteContext& note, double end_allowance, FastScratch& scratch,
                              double* samples, int length);

struct RenderKernels {
  const char* name;
  VectorMath math;  // the build's array maths, for tests and benchmarks
  PlayGroupKernel* play_group;
  EnvelopeAndChorusKernel* envelope_and_chorus;
  StartNoiseKernel* start_noise;
};

// The CPU levels the kernels are built for, oldest first.
enum class CpuLevel { baseline, avx2, avx512 };

// The level's name as CANTORIX_CPU spells it: "baseline", "avx2", "avx512".
const char* cpuLevelName(CpuLevel level);

// The kernels built for any x86-64 CPU.
const RenderKernels& baselineKernels();

// The kernels built for AVX2 and FMA; nullptr when the CPU lacks either.
const RenderKernels* avx2Kernels();

// The kernels built for AVX-512 (F, DQ, VL and BW); nullptr when the CPU
// lacks any of them.
const RenderKernels* avx512Kernels();

// The kernels of one level; nullptr when this CPU cannot run them.
const RenderKernels* kernelsFor(CpuLevel level);

// The fastest table this CPU runs.
const RenderKernels& bestKernels();

}  // namespace synth
