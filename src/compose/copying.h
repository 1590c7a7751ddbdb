// Phrase copying: repeats a passage of the song elsewhere in time, note by
// note along the rhythmic tree, on paired tracks, keeping only the copied
// notes that fit what already sounds at the target.
#pragma once

#include <span>

#include "compose/composer.h"

namespace compose {

// A source track and the track its notes are copied onto.
struct TrackPair {
  int source = 0;
  int target = 0;
  bool operator==(const TrackPair&) const = default;
};

// The level of the spacing between the roots of a copy `len` steps long:
// the top level for passages longer than a measure, else one level below
// the level of `len` itself (never below 0).
int checkCopyLevel(const song::SongValues& values, int len);

// A sounding length in steps, as calcScore takes it, from a count that may
// be beyond any int. calcScore never looks past the song's last step nor
// before the note's own, so every length of `song_steps` or more judges the
// same steps, and so does every negative one: clamping changes no score.
int scoredLength(double steps, int song_steps);

// What one copy did.
struct CopyOutcome {
  int notes_added = 0;
  // True when a fitting note was refused because note_collection had no
  // room left; the copy stopped there.
  bool collection_full = false;
};

// Copies the passage of `len` steps starting on `source_start` to the one
// starting on `target_start`. pairs[0] is the head pair: its source track
// has a note on `source_start` (NotFound otherwise). When its target track
// already has a note on `target_start`, every copied note is transposed and
// scaled so that the head note would land exactly on that note. `pairs` must
// not be empty.
CopyOutcome copyNotes(Composer& composer, int source_start, int target_start, int len,
                      std::span<const TrackPair> pairs);

}  // namespace compose
