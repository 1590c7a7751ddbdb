// The fast render path: the same notes as the reference renderer, computed in
// blocks of samples with the program's own vectorisable maths (fast_math.h),
// phasor rotation for the oscillators whose phase is linear in time, the
// squaring power as one exp of a log, per-segment cubic coefficients for the
// modulation envelope and a difference array for the chorus. The result stays
// within a relative RMS of 1e-6 of the reference path, and is the same bytes
// with every kernel table, compiler and system: the table passed in
// (render_kernels.h) only chooses how wide the vectors are.
#pragma once

#include <span>
#include <vector>

#include "song/instrument.h"
#include "synth/render.h"
#include "synth/render_kernels.h"

namespace synth {

// fFrac with the fast path's own log.
double fFracFast(const song::InstrumentInfo& instrument, double freq);

// Adds one modulated partial into temp_ar[0 .. note_length - 1]; with
// `first`, writes it as added to cleared samples, whatever they held.
void playGroupFast(const song::ModPack& pack, const NoteContext& note, const RenderKernels& kernels,
                   FastScratch& scratch, std::span<double> temp_ar, bool first = false);

// Envelopes temp_ar[0 .. last] and adds every chorus copy of an enveloped
// sample once, as the descending reference pass does.
void envelopeAndChorusFast(const NoteContext& note, int last, const RenderKernels& kernels, FastScratch& scratch,
                           std::span<double> temp_ar);

// Adds the attack noise into the first samples of temp_ar.
void playStartNoiseFast(const NoteContext& note, double end_allowance, const RenderKernels& kernels,
                        FastScratch& scratch, std::span<double> temp_ar);

// Renders notes one at a time into a buffer the caller owns, so that several
// renderers can fill several notes' buffers at once.
class FastNoteRenderer {
 public:
  FastNoteRenderer(int songSamples, double end_allowance, const RenderKernels& kernels);

  // Renders one note into `out`, which becomes note_length samples long.
  // `room` plays the same part as in NoteRenderer::render. Returns note_length.
  int render(const song::InstrumentInfo& instrument, double freq, double duration, int room, std::vector<double>& out);

 private:
  int songSamples_;       // samples, the longest a note may be
  double end_allowance_;  // time constants of the release that are rendered
  const RenderKernels& kernels_;
  FastScratch scratch_;
};

}  // namespace synth
