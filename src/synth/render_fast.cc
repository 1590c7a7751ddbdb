// The fast note renderer: the reference note's stages in the same order, with
// the kernels of the table it is given.
#include "synth/render_fast.h"

#include <algorithm>

#include <cmath>

#include "library/a_lib.h"
#include "synth/fast_math.h"
#include "synth/render_kernel_builds.h"

namespace synth {

double fFracFast(const song::InstrumentInfo& instrument, double freq) {
  if (!(freq > instrument.min_note_freq)) return 0.0;
  const double f_frac = fast_math::fastLog(freq - instrument.min_note_freq) /
                        fast_math::fastLog(instrument.max_note_freq - instrument.min_note_freq);
  return std::isfinite(f_frac) ? f_frac : 0.0;
}

void generalStrength(std::span<const double> mod_ar, const double* time_frac, int n, double mod_log_ratio,
                     double* strength) {
  for (int j = 0; j < n; ++j) strength[j] = mod_log_ratio * library::A_lib::cubicInterp(mod_ar, 1.0 + time_frac[j]);
}

// Makes room in scratch.block_starts for the blocks of the note rendered
// into temp_ar; outside the kernels, whose builds must not hold the
// library's allocation code.
void makeRoomForBlockStarts(const NoteContext& note, std::span<const double> temp_ar, FastScratch& scratch) {
  const std::size_t samples =
      std::min(temp_ar.size(), static_cast<std::size_t>(std::max(0, note.timing.note_length)));
  const std::size_t entries = block_start_arrays * ((samples + fast_block - 1) / fast_block);
  if (scratch.block_starts.size() < entries) scratch.block_starts.resize(entries);
}

void playGroupFast(const song::ModPack& pack, const NoteContext& note, const RenderKernels& kernels,
                   FastScratch& scratch, std::span<double> temp_ar, bool first) {
  makeRoomForBlockStarts(note, temp_ar, scratch);
  kernels.play_group(pack, note, scratch, temp_ar.data(), static_cast<int>(temp_ar.size()), first);
}

void envelopeAndChorusFast(const NoteContext& note, int last, const RenderKernels& kernels, FastScratch& scratch,
                           std::span<double> temp_ar) {
  const int length = static_cast<int>(temp_ar.size());
  double* diff = nullptr;
  if (!note.instrument.chorus_ar.empty()) {
    // Zeros past what earlier notes used, and the kernel clears what it uses.
    const size_t entries = static_cast<size_t>(std::min(note.timing.note_length, length)) + 1;
    if (scratch.chorus_diff.size() < entries) scratch.chorus_diff.resize(entries, 0.0);
    diff = scratch.chorus_diff.data();
  }
  kernels.envelope_and_chorus(note, last, scratch, diff, temp_ar.data(), length);
}

void playStartNoiseFast(const NoteContext& note, double end_allowance, const RenderKernels& kernels,
                        FastScratch& scratch, std::span<double> temp_ar) {
  makeRoomForBlockStarts(note, temp_ar, scratch);
  kernels.start_noise(note, end_allowance, scratch, temp_ar.data(), static_cast<int>(temp_ar.size()));
}

FastNoteRenderer::FastNoteRenderer(int songSamples, double end_allowance, const RenderKernels& kernels)
    : songSamples_(songSamples), end_allowance_(end_allowance), kernels_(kernels) {}

int FastNoteRenderer::render(const song::InstrumentInfo& instrument, double freq, double duration, int room,
                             std::vector<double>& out) {
  const NoteContext note{instrument, freq, duration, noteTiming(instrument, freq, duration, end_allowance_, songSamples_),
                         fFracFast(instrument, freq)};
  const int note_length = note.timing.note_length;
  // The first partial group writes every sample, so what the buffer held
  // from an earlier note is not cleared first.
  out.resize(static_cast<size_t>(note_length));
  if (instrument.fm_array.empty()) std::fill(out.begin(), out.end(), 0.0);
  const std::span<double> samples(out);
  bool first = true;
  for (const song::ModPack& pack : instrument.fm_array) {
    playGroupFast(pack, note, kernels_, scratch_, samples, first);
    first = false;
  }
  const int last = room <= 0 ? -1 : std::min(note_length - 1, room - 1);
  if (last >= 0) envelopeAndChorusFast(note, last, kernels_, scratch_, samples);
  playStartNoiseFast(note, end_allowance_, kernels_, scratch_, samples);
  return note_length;
}

}  // namespace synth
