// Notes of a walk that sound exactly alike. A rendered note depends only on
// its instrument, frequency and held duration (its volume and place are
// applied by the mix), so two notes alike in those, each with room for the
// whole note before the channels end, render to the same samples. Phrase
// copying makes such repeats; the walk renders the note once, keeps its
// samples and mixes them again at each repeat.
//
// At most `most_kept` notes are kept at once. A repeat whose note is not kept
// (none was free, or its first showing was still being rendered) is simply
// rendered again, to the same samples, so what is kept never changes the mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "output/note_walk.h"

namespace output {

class RepeatedNotes {
 public:
  // `note_lengths[k]` is the rendered length of job k (samples).
  RepeatedNotes(const std::vector<NoteJob>& jobs, std::span<const std::int64_t> note_lengths,
                std::int64_t channel_size, std::size_t most_kept);

  // The kept samples of a note alike to job k, or nullptr when there are
  // none. They stay kept at least until job k has been mixed.
  const std::vector<double>* kept(std::size_t k) const;

  // Job k was rendered into `samples` and has been mixed, as have all jobs
  // before `next_mix`. Keeps the samples when a later job repeats the note
  // and there is room, leaving in `samples` a spare buffer of at least the
  // same capacity; lets go of notes whose repeats have all been mixed.
  void mixed(std::size_t k, std::vector<double>& samples, std::size_t next_mix);

  std::size_t keptCount() const { return kept_.size(); }

 private:
  // Instrument, and the bits of the frequency and of the held duration.
  using Key = std::tuple<const song::InstrumentInfo*, std::uint64_t, std::uint64_t>;
  struct Kept {
    std::vector<double> samples;
    std::size_t last_repeat;  // the last job that repeats the note
  };

  static Key keyOf(const NoteJob& job);

  const std::vector<NoteJob>& jobs_;
  std::vector<char> whole_;                  // per job: it has room for the whole note
  std::map<Key, std::size_t> last_repeat_;  // per note: the last whole job that sounds it
  std::size_t most_kept_;
  std::map<Key, Kept> kept_;
  std::vector<std::vector<double>> spare_;  // buffers of notes let go, for the slots that gave up theirs
};

}  // namespace output
