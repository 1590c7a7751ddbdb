// Note removal: thins the song by rating a few notes drawn at random and
// deleting the worst of them, undoing what addNote laid down for each.
#pragma once

#include <vector>

#include "compose/composer.h"
#include "compose/copy_placement.h"

namespace compose {

// One rated note: how well it belongs, where it is, its note_collection
// index when it was drawn and the sounding length its deletion clears.
struct RemovalCandidate {
  double score = 0.0;
  int position = 0;  // start step
  int track = 0;
  int note_number = 0;           // index in note_collection when drawn
  double sound_len_float = 0.0;  // steps
};

// Rates the drawn note: its harmony with what sounds, plus child_value per
// child step holding a note of its track, divided by the crowding of its
// start step. The note must be in note_ar.
RemovalCandidate rateCandidate(const Composer& composer, const RandomNote& drawn);

// Ascending by score, NaN below every number and equal to itself.
bool compareScores(const RemovalCandidate& a, const RemovalCandidate& b);

// Removes the note of `track` starting on `position`: its note_ar entry, the
// track's entries of sound_ar over a window `sound_len` steps long with the
// note's linger around it, and its note_collection entry. `note_number` is
// where the entry was when the note was drawn; when an earlier deletion has
// moved it, the entry that names the note is the one removed.
void deleteNote(Composer& composer, int position, int track, int note_number, double sound_len);

// Deletes the candidates rated zero or below, and at least the lowest rated,
// lowest first; a note drawn twice goes once.
void deleteWorst(Composer& composer, std::vector<RemovalCandidate> candidates);

// Rates `tries` notes and deletes every one rated zero or below, and at
// least the lowest rated. Throws NoNoteToDraw when the song holds no note.
void removeNote(Composer& composer, int tries);

// Removes notes until no more than `keep` are left.
void removeNotes(Composer& composer, int keep, int tries);

}  // namespace compose
