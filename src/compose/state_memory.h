// What the composition state holds, in bytes and entries, part by part: the
// figures behind the memory a long song needs.
#pragma once

#include <cstdint>

#include <vector>

#include "compose/song_state.h"
#include "song/instrument.h"
#include "song/song_values.h"

namespace compose {

struct StateMemory {
  std::int64_t note_ar_bytes = 0;     // per-step headers and their notes
  std::int64_t sound_ar_bytes = 0;    // per-step headers and their sound entries
  std::int64_t collection_bytes = 0;  // note_collection
  std::int64_t queue_bytes = 0;       // note_q
  std::int64_t notes = 0;             // entries of note_ar
  std::int64_t sound_entries = 0;     // entries of sound_ar
  std::int64_t queued = 0;            // targets in note_q

  std::int64_t total() const { return note_ar_bytes + sound_ar_bytes + collection_bytes + queue_bytes; }
};

// The bytes each part holds, counting the reserved room of every array (the
// allocator's own bookkeeping is left out).
StateMemory stateMemory(const SongState& state);

// An upper bound of the bytes the composition state of a song can reach,
// known before composing: a header per step, at most note_cap + 1 notes
// alive, each laying sound entries over its longest window, twice the room
// of each for the arrays' growth, and the queue's children of every note.
std::int64_t stateBytesBound(const song::SongValues& values, const std::vector<song::InstrumentInfo>& instruments);

}  // namespace compose
