#include "output/note_walk.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "library/audio.h"
#include "library/errors.h"
#include "output/repeated_notes.h"
#include "synth/render_fast.h"

namespace output {
namespace {

// Runs work(0) .. work(threads - 1) at once, work(0) on the calling thread,
// and returns when all are done. The first exception thrown by any of them
// is thrown again here.
template <class Work>
void onThreads(int threads, const Work& work) {
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto guarded = [&](int t) {
    try {
      work(t);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) helpers.emplace_back(guarded, t);
  guarded(0);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::vector<NoteJob> walkNotes(const song::Song& song, std::span<const song::SongNote> notes,
                               const std::vector<song::StereoPlacement>& instrument_stereo, std::int64_t channel_size) {
  const song::SongValues& values = song.values;
  const std::int64_t silence_start =
      static_cast<std::int64_t>(values.prepended_silence * library::sample_rate);  // samples
  std::vector<NoteJob> jobs;
  jobs.reserve(notes.size());
  for (const song::SongNote& note : notes) {
    const int inst = note.instrument;
    if (inst < 0 || inst >= static_cast<int>(song.instruments.size()) ||
        inst >= static_cast<int>(instrument_stereo.size()))
      throw library::InvalidArgument("instrument " + std::to_string(inst) + " of a note does not exist");
    const std::int64_t start_index = std::int64_t{note.step} * values.min_note_step + silence_start;
    if (start_index < 0 || start_index >= channel_size) continue;
    jobs.push_back(NoteJob{&song.instruments[static_cast<size_t>(inst)], &instrument_stereo[static_cast<size_t>(inst)],
                           note.frequency, note.duration, note.volume, start_index});
  }
  return jobs;
}

void playWalk(const std::vector<NoteJob>& jobs, std::int64_t channel_size, synth::NoteRenderer& renderer,
              NoteMixer& mixer, const MixHooks& hooks) {
  for (size_t k = 0; k < jobs.size(); ++k) {
    const NoteJob& job = jobs[k];
    const std::int64_t room = channel_size - job.start_index;
    const int note_length = renderer.render(*job.instrument, job.freq, job.duration, static_cast<int>(room));
    mixer.add(k, renderer.buffer().first(static_cast<size_t>(note_length)));
    mixer.addedUpTo(k + 1);
    if (hooks.on_mixed) hooks.on_mixed(k + 1, jobs.size());
  }
}

WalkStats renderWalk(const std::vector<NoteJob>& jobs, std::int64_t channel_size, const song::SongValues& values,
                     const RenderSettings& settings, NoteMixer& mixer, const MixHooks& hooks) {
  WalkStats stats;
  if (jobs.empty()) return stats;
  int threads = std::max(1, settings.threads);
  // Helpers borrowed from a shared budget go back however the walk ends.
  const BorrowedHelpers borrowed(hooks.budget, threads);
  threads = 1 + borrowed.count();
  const size_t window =
      std::min(jobs.size(), static_cast<size_t>(threads) * static_cast<size_t>(std::max(1, settings.notes_per_thread)));
  const synth::FastNoteRenderer renderer(values.songSamples, values.end_allowance, *settings.kernels);
  std::vector<synth::FastNoteRenderer> renderers(static_cast<size_t>(threads), renderer);
  // Note k waits in slot k % window between its rendering and its mixing.
  // Each slot has room for the song's longest note from the start, so that
  // no thread allocates while the notes are rendered.
  std::vector<std::int64_t> note_lengths(jobs.size());  // samples
  for (size_t k = 0; k < jobs.size(); ++k)
    note_lengths[k] =
        synth::noteTiming(*jobs[k].instrument, jobs[k].freq, jobs[k].duration, values.end_allowance, values.songSamples)
            .note_length;
  const auto longest = static_cast<size_t>(*std::max_element(note_lengths.begin(), note_lengths.end()));
  std::vector<std::vector<double>> slots(window);
  for (std::vector<double>& slot : slots) slot.reserve(longest);
  std::vector<char> rendered(window, 0);
  // A note alike to one rendered before is mixed from that note's kept
  // samples, when they are kept: at most as many notes as may wait.
  RepeatedNotes repeats(jobs, note_lengths, channel_size, window);
  std::vector<const std::vector<double>*> repeated(window, nullptr);

  std::mutex state_mutex;
  std::condition_variable changed;
  size_t next_render = 0;  // the first note no thread has taken yet
  size_t next_mix = 0;     // the first note not yet handed to the mixer
  bool mixing = false;
  std::exception_ptr failure;

  // Runs `work` with the lock released. A failure is recorded for every
  // thread to see, so that none waits for a note that will never come.
  const auto unlocked = [&](std::unique_lock<std::mutex>& lock, const auto& work) {
    lock.unlock();
    try {
      work();
    } catch (...) {
      lock.lock();
      failure = std::current_exception();
      changed.notify_all();
      return false;
    }
    lock.lock();
    return true;
  };

  onThreads(threads, [&](int t) {
    std::unique_lock<std::mutex> lock(state_mutex);
    while (!failure && next_mix < jobs.size()) {
      if (!mixing && rendered[next_mix % window] != 0) {
        mixing = true;
        const size_t from = next_mix;
        size_t to = from;
        while (to < jobs.size() && to < next_render && rendered[to % window] != 0) ++to;
        const bool mixed = unlocked(lock, [&] {
          // The mixer hears of each note as it is added: in a sparse stretch
          // the notes of one batch can be minutes apart, and the samples
          // before each must be able to leave before the next is added.
          for (size_t k = from; k < to; ++k) {
            const std::vector<double>* const kept = repeated[k % window];
            mixer.add(k, kept != nullptr ? *kept : slots[k % window]);
            mixer.addedUpTo(k + 1);
          }
          if (hooks.on_mixed) hooks.on_mixed(to, jobs.size());
        });
        if (!mixed) return;
        for (size_t k = from; k < to; ++k) {
          if (repeated[k % window] == nullptr) {
            repeats.mixed(k, slots[k % window], to);
            ++stats.rendered;
          } else {
            ++stats.repeated;
          }
          repeated[k % window] = nullptr;
          rendered[k % window] = 0;
        }
        next_mix = to;
        mixing = false;
        changed.notify_all();
      } else if (next_render < jobs.size() && next_render < next_mix + window) {
        const size_t k = next_render++;
        repeated[k % window] = repeats.kept(k);
        if (repeated[k % window] != nullptr) {
          rendered[k % window] = 1;
          changed.notify_all();
          continue;
        }
        const bool done = unlocked(lock, [&] {
          const NoteJob& job = jobs[k];
          const std::int64_t room = channel_size - job.start_index;
          renderers[static_cast<size_t>(t)].render(*job.instrument, job.freq, job.duration, static_cast<int>(room),
                                                   slots[k % window]);
        });
        if (!done) return;
        rendered[k % window] = 1;
        changed.notify_all();
      } else {
        changed.wait(lock);
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
  return stats;
}

}  // namespace output
