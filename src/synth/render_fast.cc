// The fast note renderer: the reference note's stages in the same order, with
// the fast kernels.
#include "synth/render_fast.h"

#include <algorithm>

namespace synth {

FastNoteRenderer::FastNoteRenderer(int songSamples, double end_allowance, const VectorMath& math)
    : songSamples_(songSamples), end_allowance_(end_allowance), math_(math) {}

int FastNoteRenderer::render(const InstrumentInfo& instrument, double freq, double duration, int room,
                             std::vector<double>& out) {
  const NoteContext note{instrument, freq, duration, noteTiming(instrument, freq, duration, end_allowance_, songSamples_),
                         fFrac(instrument, freq)};
  const int note_length = note.timing.note_length;
  out.assign(static_cast<size_t>(note_length), 0.0);
  const std::span<double> samples(out);
  for (const ModPack& pack : instrument.fm_array) playGroupFast(pack, note, math_, scratch_, samples);
  const int last = room <= 0 ? -1 : std::min(note_length - 1, room - 1);
  if (last >= 0) envelopeAndChorusFast(note, last, math_, scratch_, samples);
  playStartNoiseFast(note, end_allowance_, math_, scratch_, samples);
  return note_length;
}

}  // namespace synth
