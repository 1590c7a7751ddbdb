/*
 * Builds a song's zeroed channel buffers and adds rendered notes into them, cut to the channels
 * and, when asked, to a sample range. mixSong first walks the notes into a list of jobs. A
 * BuffersMixer then receives each rendered note by its job index and hands it to accumulate with
 * that job's start, volume and placement. The reference path renders through playWalk with one
 * NoteRenderer, and the fast path hands the jobs and settings to renderWalk.
 */
#include "output/mix.h"

#include <algorithm>
#include <limits>
#include <string>

#include "library/errors.h"
#include "output/note_walk.h"

namespace output {
namespace {

// The note samples [from, to) that channel[b + j] += note[j] * gain adds
// inside the channel and inside [first, end); nothing when b lies outside
// the channel.
struct NoteSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// Example: channel_size 100, b 90, note_size 20 and the whole channel give note span {0, 10}; with
// first 95 it becomes {5, 10}. A b below 0 adds nothing, even where part of the note would land
// inside.
NoteSpan spanInto(std::int64_t channel_size, std::int64_t b, std::int64_t note_size, std::int64_t first,
                  std::int64_t end) {
  if (b < 0 || b >= channel_size) return {};
  const std::int64_t from = std::max<std::int64_t>(b, first);
  const std::int64_t to = std::min({b + note_size, channel_size, end});
  return from < to ? NoteSpan{from - b, to - b} : NoteSpan{};
}

// channel[b + j] += note[j] * gain for the j of `span`.
void addSpan(double* channel, std::int64_t b, const double* note, double gain, NoteSpan span) {
  if (span.from >= span.to) return;
  double* const out = channel + b;
  for (std::int64_t j = span.from; j < span.to; ++j) out[j] += note[j] * gain;
}

// Used as the range end when a note may fill the whole channel; the std::min with channel_size in
// spanInto keeps it from mattering.
constexpr std::int64_t whole_channel = std::numeric_limits<std::int64_t>::max();

// Adds each rendered note of the walk into the whole channels.
class BuffersMixer : public NoteMixer {
 public:
  // Holds references only, so the jobs and buffers must outlive the mixer; add uses k as an index
  // into jobs_.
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

// The sum is done in 64 bits so it cannot overflow before the check, and keeping it within int
// also keeps playNote's int cast of room in range.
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
  const auto size = static_cast<std::int64_t>(mix.finalOut.size());
  const auto note_size = static_cast<std::int64_t>(note.size());
  if (!mix.stereo) {
    addSpan(mix.finalOut.data(), start_index, note.data(), volume,
            spanInto(size, start_index, note_size, first, end));
    return;
  }
  // The left gain is multiplied by left_volume and the right divided by it: volume 0.5 with
  // left_volume 2 gives 1.0 left and 0.25 right.
  const double left_vol = volume * placement.left_volume;
  const double right_vol = volume / placement.left_volume;
  // Only the later channel is delayed.
  const std::int64_t s = placement.sample_offset;
  // Example: sample_offset 3 puts the left copy 3 samples after start_index and the right at it;
  // -3 delays the right instead.
  const std::int64_t left_b = start_index + (s > 0 ? s : 0);
  const std::int64_t right_b = start_index + (s > 0 ? 0 : -s);
  const NoteSpan left = spanInto(size, left_b, note_size, first, end);
  const NoteSpan right = spanInto(size, right_b, note_size, first, end);
  // Where both channels take the note, one pass reads it once for both;
  // each channel sample still gets the one product it got before.
  const NoteSpan both{std::max(left.from, right.from), std::min(left.to, right.to)};
  if (both.from >= both.to) {
    addSpan(mix.finalOut.data(), left_b, note.data(), left_vol, left);
    addSpan(mix.finalOut2.data(), right_b, note.data(), right_vol, right);
    return;
  }
  // __restrict lets the compiler assume the three pointers never alias, so the shared loop can be
  // vectorised.
  double* __restrict const left_out = mix.finalOut.data() + left_b;
  double* __restrict const right_out = mix.finalOut2.data() + right_b;
  const double* __restrict const in = note.data();
  for (std::int64_t j = both.from; j < both.to; ++j) {
    left_out[j] += in[j] * left_vol;
    right_out[j] += in[j] * right_vol;
  }
  // The parts of each span before and after the shared range; addSpan skips any that are empty.
  addSpan(mix.finalOut.data(), left_b, in, left_vol, {left.from, both.from});
  addSpan(mix.finalOut.data(), left_b, in, left_vol, {both.to, left.to});
  addSpan(mix.finalOut2.data(), right_b, in, right_vol, {right.from, both.from});
  addSpan(mix.finalOut2.data(), right_b, in, right_vol, {both.to, right.to});
}

void playNote(synth::NoteRenderer& renderer, const song::InstrumentInfo& instrument, double freq, double duration,
              std::int64_t start_index, double volume, const song::StereoPlacement& placement, MixBuffers& mix) {
  // A start before 0, or at or past the end, returns before rendering; otherwise render gets room,
  // and the length it returns sets how much of its buffer is added.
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
  // The reference path builds its own NoteRenderer from the song's length and end allowance,
  // unlike the overload that takes one from the caller.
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
