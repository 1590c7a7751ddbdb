#include "compose/sound_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "compose/note_queue.h"
#include "library/errors.h"
#include "library/helpers.h"

namespace compose {
namespace {

// A step holding this many notes counts as full for the duplicate guard.
constexpr int crowded_step_notes = 11;
// The count reported for a step no caller may add to.
constexpr int full_count = 100;
// The longest sound window a note may have, in steps. Every step of it is
// worked out when the note is added (two doubles each), even far past the
// song's end, so a release of hours over short steps would take gigabytes
// and minutes per note.
constexpr int max_window_steps = 1 << 24;

}  // namespace

SoundWindow soundWindow(const song::SongValues& values, const song::AsdrParams& asdr_params,
                        double duration) {
  const double sound_len =
      (asdr_params.rise + duration + values.end_allowance / asdr_params.end_decay) /
      values.shortest_note;                                           // steps
  const double linger_steps = values.note_linger / values.shortest_note;  // steps
  const double len = std::ceil(sound_len + 2.0 * linger_steps);
  const double lead = std::floor(linger_steps + 0.5);
  if (!library::fitsInt(len) || !library::fitsInt(lead))
    throw library::ConfigError("note linger: a note's sound window of " + library::soff(len) +
                               " steps does not fit an int (with \"shortest note (s)\" and the "
                               "instrument's end decay)");
  if (len > max_window_steps) {
    // Named after the longer of the two parts of the window.
    const bool linger_longer = !(std::fabs(2.0 * linger_steps) <= sound_len);
    throw library::ConfigError(std::string(linger_longer ? "note linger" : "end decay") +
                               ": a note would sound for " + std::to_string(library::ioff(len)) +
                               " steps, more than " + std::to_string(max_window_steps) +
                               " (with \"shortest note (s)\", \"note linger\" and \"end decay\")");
  }
  SoundWindow w;
  w.effective_len = std::max(0, library::ioff(len));
  w.lead_in = library::round(linger_steps);
  // A negative linger would put the core outside the window; keep it inside.
  w.core_first = std::max(w.lead_in, 0);
  w.core_last = std::min(w.effective_len - w.lead_in - 1, w.effective_len - 1);
  return w;
}

bool addNote(const song::SongValues& values, SongState& state, int track, int position,
             double frequency, double duration, const song::AsdrParams& asdr_params,
             double volume) {
  const int inst = inst_of_track(track);
  const double held = std::min(std::max(duration, 0.0), max_note_duration);  // seconds
  if (position < 0 || position >= values.song_steps) return false;
  // Check for room before anything changes, so a refused note leaves no trace.
  if (collectionFull(state)) return false;
  const SoundWindow w = soundWindow(values, asdr_params, held);

  auto& notes = state.note_ar[static_cast<size_t>(position)];
  // The track asked for, or the first free voice above it.
  int note_track = track;
  while (notes.mem(note_track)) ++note_track;
  notes.add(note_track, NoteRecord{frequency, held, volume});

  // s: the note's own volume per window index; out: with the linger spread.
  const auto len = static_cast<size_t>(w.effective_len);
  state.window_scratch.assign(2 * len, 0.0);
  double* s = state.window_scratch.data();
  double* out = s + len;
  for (int i = w.core_first; i <= w.core_last; ++i) {
    // The envelope time is the window index, lead-in included.
    s[i] = song::portableAsdr(asdr_params, held, i * values.shortest_note) * volume;
  }
  std::copy(s, s + len, out);
  const double q = values.linger_step_decay;
  double acc = 0.0;
  for (size_t i = 0; i < len; ++i) {
    out[i] = out[i] + acc;
    acc = acc * q + s[i];
  }
  acc = 0.0;
  for (size_t i = len; i-- > 0;) {
    out[i] = out[i] + acc;
    acc = acc * q + s[i];
  }

  const std::int64_t start = std::int64_t{position} - w.lead_in;
  const std::int64_t first = std::max<std::int64_t>(0, start);
  const std::int64_t last = std::min<std::int64_t>(start + w.effective_len - 1, values.song_steps - 1);
  for (std::int64_t j = first; j <= last; ++j) {
    const int i = static_cast<int>(j - start);
    const double f = (i >= w.core_first && i <= w.core_last) ? frequency : 0.0;
    addSound(state, static_cast<int>(j), note_track, SoundPair{f, out[i]});
  }

  const ParentNote parent{held, volume, checkLevel(values, position), note_track, position};
  addChildren(values, state, inst, position, parent);
  state.note_collection[static_cast<size_t>(state.total_note_count)] =
      NoteRef{position, note_track};
  ++state.total_note_count;
  return true;
}

int countFreqNotes(const song::SongValues& values, const SongState& state, int position,
                   double frequency) {
  if (position <= 0 || position >= values.song_steps) return full_count;
  const auto& notes = state.note_ar[static_cast<size_t>(position)];
  if (notes.cardinal() >= crowded_step_notes) return full_count;
  int count = 0;
  for (const auto& [track, note] : notes) {
    double r = frequency / note.frequency;
    if (r < 1.0) r = 1.0 / r;
    if (r - 1.0 < 4.0 * values.freq_tolerance) ++count;
  }
  return count;
}

double clamp_freq(double frequency, double minimum, double maximum) {
  double f = frequency;
  if (!(f > 0.0) || !std::isfinite(f)) return f;
  // Halving a positive number ends at the maximum or at zero; doubling one
  // ends at the minimum or at infinity. Never loop on zero.
  while (f > maximum && f > 0.0) f /= 2.0;
  while (f < minimum && f > 0.0) f *= 2.0;
  return f;
}

}  // namespace compose
