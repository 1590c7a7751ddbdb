#include "output/mix.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "library/audio.h"
#include "library/errors.h"
#include "synth/render_fast.h"

namespace output {
namespace {

// channel[b + j] += note[j] * gain for every j with b + j inside the channel
// and inside [first, end).
void addInto(std::vector<double>& channel, std::int64_t b, std::span<const double> note, double gain,
             std::int64_t first, std::int64_t end) {
  const std::int64_t size = static_cast<std::int64_t>(channel.size());
  if (b < 0 || b >= size) return;
  const std::int64_t from = std::max<std::int64_t>(b, first);
  const std::int64_t to = std::min({b + static_cast<std::int64_t>(note.size()), size, end});
  double* const out = channel.data();
  for (std::int64_t k = from; k < to; ++k) out[k] += note[static_cast<size_t>(k - b)] * gain;
}

constexpr std::int64_t whole_channel = std::numeric_limits<std::int64_t>::max();

// One note of the walk, with what it needs to be rendered and mixed.
struct NoteJob {
  const song::InstrumentInfo* instrument;
  const song::StereoPlacement* placement;
  double freq;      // Hz
  double duration;  // seconds
  double volume;
  std::int64_t start_index;  // samples
};

// Every note of the song in the order given, with its instrument, placement
// and first sample. Notes that start at or past the channels' end are left
// out: they add nothing.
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

// Renders the notes on the given number of threads and adds each into the
// channels in walk order as soon as it and every note before it have been
// rendered, so that the channels get the same additions in the same order
// whatever the thread count. A thread takes the next job there is: adding
// the ready notes (one thread at a time), else rendering the next note. At
// most threads * notes_per_thread rendered notes wait at once, which bounds
// the memory held; a thread that far ahead of the mix waits for it.
void mixSongFast(const std::vector<NoteJob>& jobs, const song::SongValues& values, const RenderSettings& settings,
                 const MixHooks& hooks, MixBuffers& mix) {
  if (jobs.empty()) return;
  int threads = std::max(1, settings.threads);
  // Helpers borrowed from a shared budget go back however the mix ends.
  struct Borrowed {
    RenderThreadBudget* budget;
    int count;
    ~Borrowed() {
      if (budget) budget->giveBack(count);
    }
  } borrowed{hooks.budget, hooks.budget ? hooks.budget->borrow(threads - 1) : 0};
  if (hooks.budget) threads = 1 + borrowed.count;
  const size_t window =
      std::min(jobs.size(), static_cast<size_t>(threads) * static_cast<size_t>(std::max(1, settings.notes_per_thread)));
  const std::int64_t channel_size = static_cast<std::int64_t>(mix.finalOut.size());
  const synth::FastNoteRenderer renderer(values.songSamples, values.end_allowance, *settings.kernels);
  std::vector<synth::FastNoteRenderer> renderers(static_cast<size_t>(threads), renderer);
  // Note k waits in slot k % window between its rendering and its mixing.
  std::vector<std::vector<double>> slots(window);
  std::vector<char> rendered(window, 0);

  std::mutex state_mutex;
  std::condition_variable changed;
  size_t next_render = 0;  // the first note no thread has taken yet
  size_t next_mix = 0;     // the first note not yet in the channels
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
          for (size_t k = from; k < to; ++k) {
            const NoteJob& job = jobs[k];
            accumulate(slots[k % window], job.start_index, job.volume, *job.placement, mix);
          }
          if (hooks.on_mixed) hooks.on_mixed(to, jobs.size());
        });
        if (!mixed) return;
        for (size_t k = from; k < to; ++k) rendered[k % window] = 0;
        next_mix = to;
        mixing = false;
        changed.notify_all();
      } else if (next_render < jobs.size() && next_render < next_mix + window) {
        const size_t k = next_render++;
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
}

}  // namespace

MixBuffers makeMixBuffers(int songSamples, int silent_samples, bool stereo) {
  const std::int64_t total = std::int64_t{songSamples} + silent_samples;
  if (songSamples < 0 || silent_samples < 0 || total > std::numeric_limits<int>::max())
    throw library::ConfigError("length (s): the song and its silences need " + std::to_string(total) +
                               " samples, beyond what a channel can hold");
  MixBuffers mix;
  mix.stereo = stereo;
  mix.finalOut.assign(static_cast<size_t>(total), 0.0);
  if (stereo) mix.finalOut2.assign(static_cast<size_t>(total), 0.0);
  return mix;
}

void accumulate(std::span<const double> note, std::int64_t start_index, double volume,
                const song::StereoPlacement& placement, MixBuffers& mix) {
  accumulate(note, start_index, volume, placement, mix, 0, whole_channel);
}

void accumulate(std::span<const double> note, std::int64_t start_index, double volume,
                const song::StereoPlacement& placement, MixBuffers& mix, std::int64_t first, std::int64_t end) {
  if (!mix.stereo) {
    addInto(mix.finalOut, start_index, note, volume, first, end);
    return;
  }
  const double left_vol = volume * placement.left_volume;
  const double right_vol = volume / placement.left_volume;
  // Only the later channel is delayed.
  const std::int64_t s = placement.sample_offset;
  const std::int64_t left_offset = s > 0 ? s : 0;
  const std::int64_t right_offset = s > 0 ? 0 : -s;
  addInto(mix.finalOut, start_index + left_offset, note, left_vol, first, end);
  addInto(mix.finalOut2, start_index + right_offset, note, right_vol, first, end);
}

void playNote(synth::NoteRenderer& renderer, const song::InstrumentInfo& instrument, double freq, double duration,
              std::int64_t start_index, double volume, const song::StereoPlacement& placement, MixBuffers& mix) {
  const std::int64_t room = static_cast<std::int64_t>(mix.finalOut.size()) - start_index;
  if (start_index < 0 || room <= 0) return;
  const int note_length = renderer.render(instrument, freq, duration, static_cast<int>(room));
  accumulate(renderer.buffer().first(static_cast<size_t>(note_length)), start_index, volume, placement, mix);
}

void mixSong(const song::Song& song, std::span<const song::SongNote> notes,
             const std::vector<song::StereoPlacement>& instrument_stereo, synth::NoteRenderer& renderer,
             MixBuffers& mix) {
  const std::int64_t channel_size = static_cast<std::int64_t>(mix.finalOut.size());
  for (const NoteJob& job : walkNotes(song, notes, instrument_stereo, channel_size))
    playNote(renderer, *job.instrument, job.freq, job.duration, job.start_index, job.volume, *job.placement, mix);
}

void mixSong(const song::Song& song, std::span<const song::SongNote> notes,
             const std::vector<song::StereoPlacement>& instrument_stereo, const RenderSettings& settings,
             MixBuffers& mix, const MixHooks& hooks) {
  if (settings.path == RenderPath::reference) {
    synth::NoteRenderer renderer(song.values.songSamples, song.values.end_allowance);
    if (!hooks.on_mixed) {
      mixSong(song, notes, instrument_stereo, renderer, mix);
      return;
    }
    const std::vector<NoteJob> jobs =
        walkNotes(song, notes, instrument_stereo, static_cast<std::int64_t>(mix.finalOut.size()));
    for (size_t k = 0; k < jobs.size(); ++k) {
      const NoteJob& job = jobs[k];
      playNote(renderer, *job.instrument, job.freq, job.duration, job.start_index, job.volume, *job.placement, mix);
      hooks.on_mixed(k + 1, jobs.size());
    }
    return;
  }
  const std::vector<NoteJob> jobs =
      walkNotes(song, notes, instrument_stereo, static_cast<std::int64_t>(mix.finalOut.size()));
  mixSongFast(jobs, song.values, settings, hooks, mix);
}

}  // namespace output
