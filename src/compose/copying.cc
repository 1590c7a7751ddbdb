#include "compose/copying.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "compose/harmony.h"
#include "compose/note_queue.h"
#include "compose/sound_map.h"
#include "library/errors.h"
#include "library/helpers.h"

namespace compose {
namespace {

// One copyNotes call: the transformation of the copied notes and the pairs
// grouped by the instrument of their target track.
class PhraseCopy {
 public:
  PhraseCopy(Composer& composer, std::span<const TrackPair> pairs)
      : composer_(composer),
        values_(composer.values),
        pairs_by_inst_(static_cast<size_t>(composer.values.instrument_count)) {
    for (const TrackPair& pair : pairs) {
      const int inst = inst_of_track(pair.target);
      if (inst >= 0 && inst < values_.instrument_count)
        pairs_by_inst_[static_cast<size_t>(inst)].push_back(pair);
    }
  }

  // Transposes and scales the copy so that `source` would land on `target`.
  void matchHead(const NoteRecord& source, const NoteRecord& target) {
    freq_factor_ = target.frequency / source.frequency;
    vol_factor_ = target.volume / source.volume;
    duration_factor_ = target.duration / source.duration;
  }

  // Visits the step pair (src, tgt) for the pairs whose target track belongs
  // to instrument `inst` and, where something was copied, the finer steps
  // below it.
  void copyChord(std::int64_t src, std::int64_t tgt, int inst) {
    if (outcome_.collection_full) return;
    const std::vector<TrackPair>& pairs = pairs_by_inst_[static_cast<size_t>(inst)];
    // Without pairs nothing can be copied, so the visit could not descend.
    if (pairs.empty()) return;
    if (src < 0 || src >= values_.song_steps || tgt < 0 || tgt >= values_.song_steps) return;
    const int src_step = static_cast<int>(src);
    const int tgt_step = static_cast<int>(tgt);

    // The notes as they are before this visit: notes it adds are not copied
    // again, and a target track it fills still takes a second pair's note.
    const library::Tree<NoteRecord> note_tree_in = composer_.state.note_ar[static_cast<size_t>(src_step)];
    const library::Tree<NoteRecord> note_tree_out = composer_.state.note_ar[static_cast<size_t>(tgt_step)];
    bool match_found = false;
    for (const TrackPair& pair : pairs) {
      if (transferTrack(pair, note_tree_in, note_tree_out, tgt_step, inst)) match_found = true;
      if (outcome_.collection_full) return;
    }

    const int ls = checkLevel(values_, src_step);
    const int lt = checkLevel(values_, tgt_step);
    if (!match_found || ls <= 0 || lt <= 0) return;
    const std::int64_t s = library::intPower(values_.time_div, ls);  // steps
    const std::int64_t t = library::intPower(values_.time_div, lt);  // steps
    const std::int64_t src_next = src + s / values_.time_div;
    const std::int64_t tgt_next = tgt + t / values_.time_div;
    copyChord(src_next, tgt_next, inst);
    // A top-level step has no step of its level before it within the copy.
    if (ls == values_.div_levels) return;
    copyChord(src_next - s, tgt_next - t, inst);
  }

  const CopyOutcome& outcome() const { return outcome_; }

 private:
  // Copies the note of the pair's source track, if any, onto its target
  // track (of instrument `inst`) on step `tgt` when it fits there. True when
  // a note was added.
  bool transferTrack(const TrackPair& pair, const library::Tree<NoteRecord>& note_tree_in,
                     const library::Tree<NoteRecord>& note_tree_out, int tgt, int inst) {
    const NoteRecord* note = note_tree_in.findPtr(pair.source);
    if (note == nullptr) return false;
    const song::InstrumentInfo& instrument = composer_.instruments[static_cast<size_t>(inst)];
    const double duration_out = note->duration * duration_factor_;  // seconds
    const double note_vol_out = note->volume * vol_factor_;
    // The melody bonus follows the source note's own loudness.
    const double melody_bonus = values_.melody_factor * note->volume;
    const double freq_out =
        clamp_freq(note->frequency * freq_factor_, instrument.min_note_freq,
                   instrument.max_note_freq);  // Hz
    if (note_tree_out.mem(pair.target)) return false;
    // A head note of zero duration or volume gives factors without a finite
    // value; a note that cannot be carried over with finite values is not copied.
    if (!std::isfinite(freq_out) || !std::isfinite(duration_out) || !std::isfinite(note_vol_out))
      return false;

    const song::AsdrParams& asdr_params = instrument.asdr_params;
    const double sound_steps = std::ceil(
        (duration_out + asdr_params.rise + values_.end_allowance / asdr_params.end_decay) /
        values_.shortest_note);
    const double f_threshold = calcFreqThreshold(composer_, asdr_params, duration_out);
    const ScorePair score =
        calcScore(composer_, freq_out, tgt, scoredLength(sound_steps, values_.song_steps),
                  duration_out, asdr_params, f_threshold, melody_bonus, inst);
    if (!(score.net > 0.0)) return false;
    if (countFreqNotes(values_, composer_.state, tgt, freq_out) >= values_.dup_limit) return false;
    if (!addNote(values_, composer_.state, pair.target, tgt, freq_out, duration_out, asdr_params,
                 note_vol_out)) {
      // The step lies inside the song, so only a full collection refuses.
      outcome_.collection_full = collectionFull(composer_.state);
      return false;
    }
    ++outcome_.notes_added;
    return true;
  }

  Composer& composer_;
  const song::SongValues& values_;
  std::vector<std::vector<TrackPair>> pairs_by_inst_;
  double freq_factor_ = 1.0;
  double vol_factor_ = 1.0;
  double duration_factor_ = 1.0;
  CopyOutcome outcome_;
};

}  // namespace

int scoredLength(double steps, int song_steps) {
  if (!(steps > -1.0)) return -1;
  if (steps > library::fofi(song_steps)) return song_steps;
  return library::ioff(steps);
}

int checkCopyLevel(const song::SongValues& values, int len) {
  if (len > values.measure_steps) return values.div_levels;
  const int level = checkLevel(values, len);
  return level > 0 ? level - 1 : 0;
}

CopyOutcome copyNotes(Composer& composer, int source_start, int target_start, int len,
                      std::span<const TrackPair> pairs) {
  const song::SongValues& values = composer.values;
  const SongState& state = composer.state;
  const TrackPair& head = pairs.front();
  if (source_start < 0 || source_start >= values.song_steps)
    throw library::InvalidArgument("copyNotes: source step " + library::sofi(source_start) +
                                   " outside the song");
  const NoteRecord& source_first =
      state.note_ar[static_cast<size_t>(source_start)].find(head.source);

  PhraseCopy copy(composer, pairs);
  if (target_start >= 0 && target_start < values.song_steps) {
    if (const NoteRecord* target_first =
            state.note_ar[static_cast<size_t>(target_start)].findPtr(head.target))
      copy.matchHead(source_first, *target_first);
  }

  const std::int64_t step = library::intPower(values.time_div, checkCopyLevel(values, len));
  const std::int64_t repeats = len / step;
  for (std::int64_t i = 0; i < repeats; ++i) {
    // The roots spread out with the square of their number.
    const std::int64_t offset = i * i * step;  // steps
    // Past the end of the song no later root can copy anything either.
    if (source_start + offset >= values.song_steps) break;
    for (int inst = 0; inst < values.instrument_count; ++inst)
      copy.copyChord(source_start + offset, target_start + offset, inst);
    if (copy.outcome().collection_full) break;
  }
  return copy.outcome();
}

}  // namespace compose
