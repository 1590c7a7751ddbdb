/*
 * Shares one rendered copy among walk jobs that produce identical samples. The constructor marks
 * the jobs whose note fits before the channels' end and maps each note key to the last such job.
 * kept() looks up a held copy for a job. mixed(), called after each job is mixed, frees copies
 * whose repeats are all past and holds the new one, handing the caller a recycled buffer.
 */
#include "output/repeated_notes.h"

#include <bit>
#include <utility>

namespace output {

RepeatedNotes::Key RepeatedNotes::keyOf(const NoteJob& job) {
  return Key{job.instrument, std::bit_cast<std::uint64_t>(job.freq), std::bit_cast<std::uint64_t>(job.duration)};
}

RepeatedNotes::RepeatedNotes(const std::vector<NoteJob>& jobs, std::span<const std::int64_t> note_lengths,
                             std::int64_t channel_size, std::size_t most_kept)
    : jobs_(jobs), whole_(jobs.size(), 0), most_kept_(most_kept) {
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    // A note cut by the channels' end is not enveloped past the cut, so
    // only whole notes are alike.
    if (note_lengths[k] > channel_size - jobs[k].start_index) continue;
    whole_[k] = 1;
    // Later jobs overwrite, so each key ends at its highest whole index.
    last_repeat_[keyOf(jobs[k])] = k;
  }
}

const std::vector<double>* RepeatedNotes::kept(std::size_t k) const {
  if (whole_[k] == 0) return nullptr;
  const auto found = kept_.find(keyOf(jobs_[k]));
  return found == kept_.end() ? nullptr : &found->second.samples;
}

void RepeatedNotes::mixed(std::size_t k, std::vector<double>& samples, std::size_t next_mix) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    // Once next_mix passes last_repeat, no job will ask for this copy, so its buffer goes to
    // spare_.
    if (it->second.last_repeat < next_mix) {
      spare_.push_back(std::move(it->second.samples));
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
  if (whole_[k] == 0 || kept_.size() >= most_kept_) return;
  const Key key = keyOf(jobs_[k]);
  const std::size_t last = last_repeat_.at(key);
  if (last < next_mix || kept_.contains(key)) return;
  // Read before the move, which leaves samples empty.
  const std::size_t capacity = samples.capacity();
  kept_.emplace(key, Kept{std::move(samples), last});
  if (spare_.empty()) {
    samples = std::vector<double>();
  } else {
    samples = std::move(spare_.back());
    spare_.pop_back();
  }
  samples.clear();
  samples.reserve(capacity);
}

}  // namespace output
