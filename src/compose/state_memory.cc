/*
 * Measures the composition state's memory in two ways. stateMemory walks a live SongState and sums
 * the reserved room of every per-step tree, the note collection and the queue. stateBytesBound
 * works out a ceiling before composing, from the song's values and instruments alone, assuming
 * note_cap + 1 notes that each cover the longest sound window of any instrument.
 */
#include "compose/state_memory.h"

#include <algorithm>
#include <cmath>

#include "compose/note_queue.h"
#include "compose/sound_map.h"

namespace compose {
namespace {

// One tree's bytes: its own header plus the capacity, not the count, of its bindings array, so
// room reserved by growth is counted.
template <class V>
std::int64_t treeBytes(const library::Tree<V>& tree) {
  return static_cast<std::int64_t>(sizeof(tree) + tree.bindings().capacity() * sizeof(typename library::Tree<V>::Binding));
}

}  // namespace

StateMemory stateMemory(const SongState& state) {
  StateMemory m;
  for (const auto& step : state.note_ar) {
    m.note_ar_bytes += treeBytes(step);
    m.notes += step.cardinal();
  }
  for (const auto& step : state.sound_ar) {
    m.sound_ar_bytes += treeBytes(step);
    m.sound_entries += step.cardinal();
  }
  m.collection_bytes = static_cast<std::int64_t>(state.note_collection.capacity() * sizeof(NoteRef));
  // Only the held targets times their size; the deque's own block overhead is left out.
  m.queued = static_cast<std::int64_t>(state.note_q.size());
  m.queue_bytes = m.queued * static_cast<std::int64_t>(sizeof(InsertionTarget));
  return m;
}

std::int64_t stateBytesBound(const song::SongValues& values, const std::vector<song::InstrumentInfo>& instruments) {
  // The longest sound window of any note, in steps, as soundWindow counts
  // it but without refusing a window too long: addNote refuses that one,
  // with the duration of the note that has it.
  const double song_steps = std::max(1, values.song_steps);
  // Starts at one step, so an empty instrument list still gives a window of 1.
  double window_steps = 1.0;
  for (const song::InstrumentInfo& instrument : instruments) {
    const song::AsdrParams& a = instrument.asdr_params;
    const double steps = std::ceil((a.rise + max_note_duration + values.end_allowance / a.end_decay +
                                    2.0 * values.note_linger) /
                                   values.shortest_note);
    // A NaN step count falls back to the whole song, and any window is capped at song_steps, since
    // addNote stores no sound past the song's last step; for example 250 steps in a 1000-step song
    // stays 250.
    window_steps = std::max(window_steps, std::isnan(steps) ? song_steps : std::min(steps, song_steps));
  }
  const std::int64_t steps = std::max(0, values.song_steps);
  // note_collection holds note_cap + 1 entries, as SongState sizes it.
  const std::int64_t notes = std::int64_t{values.note_cap} + 1;
  constexpr std::int64_t growth = 2;  // an array holds up to twice its entries
  const std::int64_t headers = steps * static_cast<std::int64_t>(sizeof(library::Tree<NoteRecord>) +
                                                                  sizeof(library::Tree<SoundPair>));
  const std::int64_t note_entries =
      growth * notes * static_cast<std::int64_t>(sizeof(library::Tree<NoteRecord>::Binding));
  const std::int64_t sound_entries =
      growth * notes * static_cast<std::int64_t>(window_steps) *
      static_cast<std::int64_t>(sizeof(library::Tree<SoundPair>::Binding));
  const std::int64_t collection = notes * static_cast<std::int64_t>(sizeof(NoteRef));
  // Each note is counted as queuing Children::max_children targets, doubled for growth like the
  // arrays.
  const std::int64_t queue =
      growth * notes * Children::max_children * static_cast<std::int64_t>(sizeof(InsertionTarget));
  return headers + note_entries + sound_entries + collection + queue;
}

}  // namespace compose
