// The finished composition handed on to rendering: every note of the song.
#pragma once

#include <vector>

#include "compose/song_state.h"
#include "song/song_note.h"

namespace compose {

// Every note of note_ar in the order the mix adds them: step by step, and
// within a step by ascending track.
std::vector<song::SongNote> songNotes(const SongState& state);

}  // namespace compose
