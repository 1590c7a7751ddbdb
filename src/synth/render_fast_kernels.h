// The fast path's kernels, compiled twice from the same source: once for any
// x86-64 CPU and once for CPUs with AVX2 and FMA. render_fast.cc chooses
// between them with the maths set: the AVX2 maths set runs the AVX2 kernels.
#pragma once

#include <span>

#include "synth/render_fast.h"

namespace synth {

#define CANTORIX_DECLARE_FAST_KERNELS(ns)                                                                        \
  namespace ns {                                                                                               \
  void playGroup(const song::ModPack& pack, const NoteContext& note, const VectorMath& math, FastScratch& scratch,   \
                 double* samples, int length);                                                                 \
  void envelopeAndChorus(const NoteContext& note, int last, const VectorMath& math, FastScratch& scratch,      \
                         double* chorus_diff, double* samples, int length);                                    \
  void startNoise(const NoteContext& note, double end_allowance, const VectorMath& math, FastScratch& scratch, \
                  double* samples, int length);                                                                \
  }

CANTORIX_DECLARE_FAST_KERNELS(fast_baseline)
CANTORIX_DECLARE_FAST_KERNELS(fast_avx2)

#undef CANTORIX_DECLARE_FAST_KERNELS

// strength[j] = mod_log_ratio * the modulation envelope at 1 + time_frac[j],
// for blocks past the envelope's first segment (the rare last samples of a
// note). Built for any CPU: it may throw, and the AVX2 kernels must not hold
// the library code that builds the exception.
void generalStrength(std::span<const double> mod_ar, const double* time_frac, int n, double mod_log_ratio,
                     double* strength);

}  // namespace synth
