/*
 * Flattens the per-step note trees into one list of song notes, each carrying its start step and
 * the instrument its track belongs to.
 */
#include "compose/song_notes.h"

namespace compose {

std::vector<song::SongNote> songNotes(const SongState& state) {
  std::vector<song::SongNote> notes;
  notes.reserve(static_cast<size_t>(state.total_note_count));
  for (size_t step = 0; step < state.note_ar.size(); ++step)
    for (const auto& [track, note] : state.note_ar[step])
      notes.push_back(song::SongNote{static_cast<int>(step), inst_of_track(track), note.frequency, note.duration,
                                     note.volume});
  return notes;
}

}  // namespace compose
