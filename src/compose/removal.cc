/*
 * Thins a song by rating notes drawn at random and deleting the lowest rated. removeNotes repeats
 * removeNote until few enough notes remain. removeNote rates its draws with rateCandidate, and
 * deleteWorst sorts them with compareScores and hands each chosen one to deleteNote. deleteNote
 * clears the note from note_ar, sound_ar and note_collection, whose live part is its first
 * total_note_count entries, kept packed by moving the last live entry into each hole; so an index
 * recorded at draw time can go stale.
 */
#include "compose/removal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "compose/copy_placement.h"
#include "compose/copying.h"
#include "compose/harmony.h"
#include "compose/note_queue.h"
#include "library/errors.h"
#include "library/helpers.h"

namespace compose {

RemovalCandidate rateCandidate(const Composer& composer, const RandomNote& drawn) {
  const song::SongValues& values = composer.values;
  const SongState& state = composer.state;
  const auto& step_notes = state.note_ar[static_cast<size_t>(drawn.position)];
  const NoteRecord& note = step_notes.find(drawn.track);
  const int inst = inst_of_track(drawn.track);
  const song::InstrumentInfo& instrument = composer.instruments[static_cast<size_t>(inst)];
  const song::AsdrParams& asdr_params = instrument.asdr_params;

  // The sounding length of an undivided note of the instrument, whatever
  // this note's own duration: the deletion clears that much.
  const double sound_len_float =
      (asdr_params.rise + instrument.base_duration + values.end_allowance / asdr_params.end_decay) /
      values.shortest_note;  // steps
  // The threshold follows this note's own duration, while the sounding length above uses the
  // instrument's base_duration.
  const double f_threshold = calcFreqThreshold(composer, asdr_params, note.duration);
  const double net =
      calcScore(composer, note.frequency, drawn.position,
                scoredLength(std::ceil(sound_len_float), values.song_steps), note.duration,
                asdr_params, f_threshold, 0.0, inst)
          .net;

  // A note whose track goes on on its child steps holds the rhythm together.
  int child_count = 0;
  for (const int c : findChildren(values, drawn.position))
    if (c > 0 && c < values.song_steps && state.note_ar[static_cast<size_t>(c)].mem(drawn.track))
      ++child_count;

  RemovalCandidate candidate;
  // Worked example: net 2, two child steps with child_value 0.5 and three notes on the start step
  // with a penalty of 1 give (2 + 1) / (3 + 1) = 0.75; a crowded start step lowers the score.
  candidate.score = (net + child_count * values.child_value) /
                    (step_notes.cardinal() + values.inv_multiple_note_penalty);
  candidate.position = drawn.position;
  candidate.track = drawn.track;
  candidate.note_number = drawn.index;
  candidate.sound_len_float = sound_len_float;
  return candidate;
}

// A strict weak ordering for sorting, with NaN scores placed first.
bool compareScores(const RemovalCandidate& a, const RemovalCandidate& b) {
  if (std::isnan(a.score)) return !std::isnan(b.score);
  if (std::isnan(b.score)) return false;
  return a.score < b.score;
}

void deleteNote(Composer& composer, int position, int track, int note_number, double sound_len) {
  const song::SongValues& values = composer.values;
  SongState& state = composer.state;
  state.note_ar[static_cast<size_t>(position)].remove(track);

  // The window addNote lays for a note sounding `sound_len` steps, linger included.
  const double linger_steps = values.note_linger / values.shortest_note;  // steps
  // With sound_len 3.2 and linger_steps 1, effective_len is ceil(5.2) = 6 and start is position -
  // 1; at position 0, steps 0..4 are cleared.
  const double effective_len = std::ceil(sound_len + 2.0 * linger_steps);  // steps
  const std::int64_t start = std::int64_t{position} - library::round(linger_steps);
  const double window_last = static_cast<double>(start) + effective_len - 1.0;  // step
  const std::int64_t first = std::max<std::int64_t>(0, start);
  // A window wholly before step 0 clears nothing; its end is clipped to the song's last step.
  if (window_last >= static_cast<double>(first)) {
    const std::int64_t last = window_last >= values.song_steps - 1
                                  ? values.song_steps - 1
                                  : static_cast<std::int64_t>(window_last);
    for (std::int64_t s = first; s <= last; ++s)
      state.sound_ar[static_cast<size_t>(s)].remove(track);
  }

  const NoteRef ref{position, track};
  auto& collection = state.note_collection;
  int k = note_number;
  // A deleteNote earlier in the same deleteWorst may have moved the last live entry into this
  // index.
  if (k < 0 || k >= state.total_note_count || collection[static_cast<size_t>(k)] != ref) {
    // An earlier deletion moved the entry: remove the one naming this note.
    const auto live_end = collection.begin() + state.total_note_count;
    const auto found = std::find(collection.begin(), live_end, ref);
    // No live entry names the note, so the collection and note_ar disagree.
    if (found == live_end)
      throw library::Failure("note_collection has no entry for the note of track " +
                             library::sofi(track) + " on step " + library::sofi(position));
    k = static_cast<int>(found - collection.begin());
  }
  // Swap-remove: the last live entry fills slot k, and when k is the last slot it is copied onto
  // itself.
  --state.total_note_count;
  collection[static_cast<size_t>(k)] = collection[static_cast<size_t>(state.total_note_count)];
}

void deleteWorst(Composer& composer, std::vector<RemovalCandidate> candidates) {
  if (candidates.empty()) return;
  // The stable sort keeps draw order among equal scores, so of tied candidates the earlier drawn
  // goes first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RemovalCandidate& a, const RemovalCandidate& b) {
                     return compareScores(a, b);
                   });
  const auto non_positive = std::count_if(candidates.begin(), candidates.end(),
                                          [](const RemovalCandidate& c) { return c.score <= 0.0; });
  // NaN sorts first but does not count as non-positive: scores [NaN, -1, 2] delete only the NaN
  // one.
  const auto deletion_count = std::max<std::ptrdiff_t>(1, non_positive);
  const auto& note_ar = composer.state.note_ar;
  for (std::ptrdiff_t i = 0; i < deletion_count; ++i) {
    const RemovalCandidate& c = candidates[static_cast<size_t>(i)];
    // The same note may have been drawn twice; it goes once.
    if (note_ar[static_cast<size_t>(c.position)].mem(c.track))
      deleteNote(composer, c.position, c.track, c.note_number, c.sound_len_float);
  }
}

void removeNote(Composer& composer, int tries) {
  std::vector<RemovalCandidate> candidates;
  // Every call deletes at least one note, so it rates at least one.
  const int count = std::max(1, tries);
  candidates.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    candidates.push_back(rateCandidate(composer, getRandomNote(composer)));
  deleteWorst(composer, std::move(candidates));
}

// Each removeNote deletes at least one note, since its first candidate is always still in note_ar,
// so the loop moves toward keep.
void removeNotes(Composer& composer, int keep, int tries) {
  while (composer.state.total_note_count > keep) removeNote(composer, tries);
}

}  // namespace compose
