#include "output/mix.h"

#include <algorithm>
#include <limits>
#include <string>

#include "library/errors.h"
#include "output/note_walk.h"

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

// Adds each rendered note of the walk into the whole channels.
class BuffersMixer : public NoteMixer {
 public:
  BuffersMixer(const std::vector<NoteJob>& jobs, MixBuffers& mix) : jobs_(jobs), mix_(mix) {}
  void add(std::size_t k, std::span<const double> samples) override {
    const NoteJob& job = jobs_[k];
    accumulate(samples, job.start_index, job.volume, *job.placement, mix_);
  }
  void addedUpTo(std::size_t) override {}

 private:
  const std::vector<NoteJob>& jobs_;
  MixBuffers& mix_;
};

}  // namespace

std::int64_t channelSamples(int songSamples, int silent_samples) {
  const std::int64_t total = std::int64_t{songSamples} + silent_samples;
  if (songSamples < 0 || silent_samples < 0 || total > std::numeric_limits<int>::max())
    throw library::ConfigError("length (s): the song and its silences need " + std::to_string(total) +
                               " samples, beyond what a channel can hold");
  return total;
}

MixBuffers makeMixBuffers(int songSamples, int silent_samples, bool stereo) {
  const std::int64_t total = channelSamples(songSamples, silent_samples);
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
  const std::vector<NoteJob> jobs = walkNotes(song, notes, instrument_stereo, channel_size);
  BuffersMixer mixer(jobs, mix);
  playWalk(jobs, channel_size, renderer, mixer);
}

void mixSong(const song::Song& song, std::span<const song::SongNote> notes,
             const std::vector<song::StereoPlacement>& instrument_stereo, const RenderSettings& settings,
             MixBuffers& mix, const MixHooks& hooks) {
  if (settings.path == RenderPath::reference) {
    synth::NoteRenderer renderer(song.values.songSamples, song.values.end_allowance);
    const std::int64_t channel_size = static_cast<std::int64_t>(mix.finalOut.size());
    const std::vector<NoteJob> jobs = walkNotes(song, notes, instrument_stereo, channel_size);
    BuffersMixer mixer(jobs, mix);
    playWalk(jobs, channel_size, renderer, mixer, hooks);
    return;
  }
  const std::int64_t channel_size = static_cast<std::int64_t>(mix.finalOut.size());
  const std::vector<NoteJob> jobs = walkNotes(song, notes, instrument_stereo, channel_size);
  BuffersMixer mixer(jobs, mix);
  renderWalk(jobs, channel_size, song.values, settings, mixer, hooks);
}

}  // namespace output
