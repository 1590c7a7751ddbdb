#include "output/mix.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "library/errors.h"
#include "synth/render_fast.h"

namespace output {
namespace {

constexpr double sample_rate = 44100.0;  // samples per second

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
  const synth::InstrumentInfo* instrument;
  const StereoPlacement* placement;
  double freq;      // Hz
  double duration;  // seconds
  double volume;
  std::int64_t start_index;  // samples
};

// Every note of the song in walk order: step by step, and within a step by
// ascending track. Notes that start at or past the channels' end are left
// out: they add nothing.
std::vector<NoteJob> walkNotes(const driver::Song& song, const compose::SongState& state,
                               const std::vector<StereoPlacement>& instrument_stereo, std::int64_t channel_size) {
  const driver::SongValues& values = song.values;
  const std::int64_t silence_start = static_cast<std::int64_t>(values.prepended_silence * sample_rate);  // samples
  const std::int64_t step_count = static_cast<std::int64_t>(state.note_ar.size());
  std::vector<NoteJob> jobs;
  for (std::int64_t step = 0; step < step_count; ++step) {
    const std::int64_t start_index = step * values.min_note_step + silence_start;
    for (const auto& [track, note] : state.note_ar[static_cast<size_t>(step)]) {
      const int inst = compose::inst_of_track(track);
      if (inst < 0 || inst >= static_cast<int>(song.instruments.size()) ||
          inst >= static_cast<int>(instrument_stereo.size()))
        throw library::InvalidArgument("track " + std::to_string(track) + " has no instrument");
      if (start_index < 0 || start_index >= channel_size) continue;
      jobs.push_back(NoteJob{&song.instruments[static_cast<size_t>(inst)], &instrument_stereo[static_cast<size_t>(inst)],
                             note.frequency, note.duration, note.volume, start_index});
    }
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

void mixSongFast(const std::vector<NoteJob>& jobs, const driver::SongValues& values, const RenderSettings& settings,
                 MixBuffers& mix) {
  const int threads = std::max(1, settings.threads);
  const size_t batch_size = static_cast<size_t>(threads) * static_cast<size_t>(std::max(1, settings.notes_per_thread));
  const std::int64_t channel_size = static_cast<std::int64_t>(mix.finalOut.size());
  std::vector<synth::FastNoteRenderer> renderers(static_cast<size_t>(threads),
                                                 synth::FastNoteRenderer(values.songSamples, values.end_allowance));
  std::vector<std::vector<double>> notes(std::min(batch_size, jobs.size()));

  for (size_t batch_start = 0; batch_start < jobs.size(); batch_start += batch_size) {
    const size_t count = std::min(batch_size, jobs.size() - batch_start);
    // Render: each thread takes the next note not yet taken.
    std::atomic<size_t> next{0};
    onThreads(threads, [&](int t) {
      for (size_t k = next++; k < count; k = next++) {
        const NoteJob& job = jobs[batch_start + k];
        const std::int64_t room = channel_size - job.start_index;
        renderers[static_cast<size_t>(t)].render(*job.instrument, job.freq, job.duration, static_cast<int>(room),
                                                 notes[k]);
      }
    });
    // Mix: each thread owns one stretch of the channels and adds the batch's
    // notes into it in walk order.
    std::int64_t first = channel_size;
    std::int64_t end = 0;
    for (size_t k = 0; k < count; ++k) {
      const NoteJob& job = jobs[batch_start + k];
      const std::int64_t delay = std::abs(std::int64_t{job.placement->sample_offset});
      first = std::min(first, job.start_index);
      end = std::max(end, job.start_index + delay + static_cast<std::int64_t>(notes[k].size()));
    }
    end = std::min(end, channel_size);
    const std::int64_t stretch = (end - first + threads - 1) / threads;
    onThreads(threads, [&](int t) {
      const std::int64_t from = first + stretch * t;
      const std::int64_t to = std::min(end, from + stretch);
      if (from >= to) return;
      for (size_t k = 0; k < count; ++k) {
        const NoteJob& job = jobs[batch_start + k];
        accumulate(notes[k], job.start_index, job.volume, *job.placement, mix, from, to);
      }
    });
  }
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
                const StereoPlacement& placement, MixBuffers& mix) {
  accumulate(note, start_index, volume, placement, mix, 0, whole_channel);
}

void accumulate(std::span<const double> note, std::int64_t start_index, double volume,
                const StereoPlacement& placement, MixBuffers& mix, std::int64_t first, std::int64_t end) {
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

void playNote(synth::NoteRenderer& renderer, const synth::InstrumentInfo& instrument, double freq, double duration,
              std::int64_t start_index, double volume, const StereoPlacement& placement, MixBuffers& mix) {
  const std::int64_t room = static_cast<std::int64_t>(mix.finalOut.size()) - start_index;
  if (start_index < 0 || room <= 0) return;
  const int note_length = renderer.render(instrument, freq, duration, static_cast<int>(room));
  accumulate(renderer.buffer().first(static_cast<size_t>(note_length)), start_index, volume, placement, mix);
}

void mixSong(const driver::Song& song, const compose::SongState& state,
             const std::vector<StereoPlacement>& instrument_stereo, synth::NoteRenderer& renderer, MixBuffers& mix) {
  const driver::SongValues& values = song.values;
  const std::int64_t silence_start = static_cast<std::int64_t>(values.prepended_silence * sample_rate);  // samples
  const std::int64_t step_count = static_cast<std::int64_t>(state.note_ar.size());
  for (std::int64_t step = 0; step < step_count; ++step) {
    const std::int64_t start_index = step * values.min_note_step + silence_start;
    for (const auto& [track, note] : state.note_ar[static_cast<size_t>(step)]) {
      const int inst = compose::inst_of_track(track);
      if (inst < 0 || inst >= static_cast<int>(song.instruments.size()) ||
          inst >= static_cast<int>(instrument_stereo.size()))
        throw library::InvalidArgument("track " + std::to_string(track) + " has no instrument");
      playNote(renderer, song.instruments[static_cast<size_t>(inst)], note.frequency, note.duration, start_index,
               note.volume, instrument_stereo[static_cast<size_t>(inst)], mix);
    }
  }
}

void mixSong(const driver::Song& song, const compose::SongState& state,
             const std::vector<StereoPlacement>& instrument_stereo, const RenderSettings& settings, MixBuffers& mix) {
  if (settings.path == RenderPath::reference) {
    synth::NoteRenderer renderer(song.values.songSamples, song.values.end_allowance);
    mixSong(song, state, instrument_stereo, renderer, mix);
    return;
  }
  const std::vector<NoteJob> jobs =
      walkNotes(song, state, instrument_stereo, static_cast<std::int64_t>(mix.finalOut.size()));
  mixSongFast(jobs, song.values, settings, mix);
}

}  // namespace output
