#include "output/stream_mix.h"

#include <algorithm>
#include <string>

#include "library/errors.h"
#include "output/note_walk.h"
#include "synth/render.h"

namespace output {
namespace {

// Adds each rendered note of the walk into the window and, once every note
// before the next one's start has been added, lets the window pass on the
// samples no later note reaches.
class WindowMixer : public NoteMixer {
 public:
  WindowMixer(const std::vector<NoteJob>& jobs, std::int64_t channel_size, MixWindow& window)
      : jobs_(jobs), final_before_(jobs.size() + 1, channel_size), window_(window) {
    // Notes come in step order, but the walk does not rely on it: a sample
    // is final before the earliest start among the notes still to come.
    for (size_t k = jobs.size(); k-- > 0;)
      final_before_[k] = std::min(final_before_[k + 1], jobs[k].start_index);
  }
  void add(std::size_t k, std::span<const double> samples) override {
    // Before the first note too: a song whose first note comes after hours
    // of silence must not hold those hours in the window.
    window_.release(final_before_[k]);
    const NoteJob& job = jobs_[k];
    window_.add(samples, job.start_index, job.volume, *job.placement);
  }
  void addedUpTo(std::size_t next) override { window_.release(final_before_[next]); }

 private:
  const std::vector<NoteJob>& jobs_;
  std::vector<std::int64_t> final_before_;  // per note of the walk: its start, or a later note's if earlier
  MixWindow& window_;
};

}  // namespace

MixWindow::MixWindow(std::int64_t channel_size, bool stereo, BlockSink& sink, std::int64_t block_samples)
    : channel_size_(channel_size), block_(std::max<std::int64_t>(1, block_samples)), stereo_(stereo), sink_(sink) {}

void MixWindow::addAt(bool second, std::int64_t b, std::span<const double> note, double gain) {
  const std::int64_t to = std::min(b + static_cast<std::int64_t>(note.size()), channel_size_);
  if (b >= to) return;
  if (b < passed_)
    throw library::InvalidArgument("mix: a note at sample " + std::to_string(b) + " reaches samples already written");
  cover(to);
  // The same products added in the same order as into whole channels, one
  // run per block the note crosses.
  for (std::int64_t k = b; k < to;) {
    const std::int64_t offset = k - passed_;
    Block& block = blocks_[static_cast<size_t>(offset / block_)];
    const std::int64_t at = offset % block_;
    const std::int64_t n = std::min(block_ - at, to - k);
    double* const out = (second ? block.second.data() : block.first.data()) + at;
    const double* const in = note.data() + (k - b);
    for (std::int64_t j = 0; j < n; ++j) out[j] += in[j] * gain;
    k += n;
  }
}

void MixWindow::add(std::span<const double> note, std::int64_t start_index, double volume,
                    const song::StereoPlacement& placement) {
  if (!stereo_) {
    addAt(false, start_index, note, volume);
    return;
  }
  // The same gains and offsets as accumulate: only the later channel is delayed.
  const double left_vol = volume * placement.left_volume;
  const double right_vol = volume / placement.left_volume;
  const std::int64_t s = placement.sample_offset;
  const std::int64_t left_b = start_index + (s > 0 ? s : 0);
  const std::int64_t right_b = start_index + (s > 0 ? 0 : -s);
  const auto size = static_cast<std::int64_t>(note.size());
  // The note samples both channels take: one pass reads them once for both.
  const std::int64_t both = std::min({size, channel_size_ - left_b, channel_size_ - right_b});
  if (both <= 0 || left_b < passed_ || right_b < passed_) {
    addAt(false, left_b, note, left_vol);
    addAt(true, right_b, note, right_vol);
    return;
  }
  cover(std::max(left_b, right_b) + both);
  const double* const in = note.data();
  for (std::int64_t j = 0; j < both;) {
    const std::int64_t left_offset = left_b + j - passed_;
    const std::int64_t right_offset = right_b + j - passed_;
    const std::int64_t left_at = left_offset % block_;
    const std::int64_t right_at = right_offset % block_;
    const std::int64_t n = std::min({block_ - left_at, block_ - right_at, both - j});
    double* __restrict const left = blocks_[static_cast<size_t>(left_offset / block_)].first.data() + left_at;
    double* __restrict const right = blocks_[static_cast<size_t>(right_offset / block_)].second.data() + right_at;
    for (std::int64_t k = 0; k < n; ++k) {
      left[k] += in[j + k] * left_vol;
      right[k] += in[j + k] * right_vol;
    }
    j += n;
  }
  // What only one channel takes: the earlier channel reaches further before
  // the channels' end.
  addAt(false, left_b + both, note.subspan(static_cast<size_t>(both)), left_vol);
  addAt(true, right_b + both, note.subspan(static_cast<size_t>(both)), right_vol);
}

void MixWindow::cover(std::int64_t end) {
  while (passed_ + static_cast<std::int64_t>(blocks_.size()) * block_ < end) {
    if (spare_.empty()) {
      Block block;
      block.first.assign(static_cast<size_t>(block_), 0.0);
      if (stereo_) block.second.assign(static_cast<size_t>(block_), 0.0);
      blocks_.push_back(std::move(block));
    } else {
      blocks_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
  }
  peak_ = std::max(peak_, blocks_.size() * static_cast<size_t>(block_));
}

void MixWindow::pass(std::int64_t count) {
  cover(passed_ + count);
  Block& front = blocks_.front();
  const auto n = static_cast<size_t>(count);
  sink_.put(std::span<const double>(front.first).first(n),
            stereo_ ? std::span<const double>(front.second).first(n) : std::span<const double>());
  passed_ += count;
  std::fill(front.first.begin(), front.first.end(), 0.0);
  std::fill(front.second.begin(), front.second.end(), 0.0);
  // Every block is kept for reuse: the window never holds more than its
  // peak, and allocating and freeing blocks on both threads while notes are
  // rendered would scatter the allocator's memory.
  spare_.push_back(std::move(front));
  blocks_.pop_front();
}

void MixWindow::release(std::int64_t final_end) {
  final_end = std::min(final_end, channel_size_);
  while (passed_ + block_ <= final_end) pass(block_);
}

void MixWindow::finish() {
  while (passed_ < channel_size_) pass(std::min(block_, channel_size_ - passed_));
  sink_.finish();
}

std::size_t streamSong(const song::Song& song, std::span<const song::SongNote> notes,
                       const std::vector<song::StereoPlacement>& instrument_stereo, bool stereo,
                       const RenderSettings& settings, BlockSink& sink, std::int64_t block_samples,
                       const MixHooks& hooks) {
  const std::int64_t channel_size = channelSamples(song.values.songSamples, song.values.silent_samples);
  const std::vector<NoteJob> jobs = walkNotes(song, notes, instrument_stereo, channel_size);
  MixWindow window(channel_size, stereo, sink, block_samples);
  WindowMixer mixer(jobs, channel_size, window);
  if (settings.path == RenderPath::reference) {
    synth::NoteRenderer renderer(song.values.songSamples, song.values.end_allowance);
    playWalk(jobs, channel_size, renderer, mixer, hooks);
  } else {
    renderWalk(jobs, channel_size, song.values, settings, mixer, hooks);
  }
  window.finish();
  return window.peakSamples();
}

std::int64_t streamingBytes(const song::Song& song, bool stereo, const RenderSettings& settings,
                            double longest_note) {
  std::int64_t note_samples = 1;  // the longest note, samples
  for (const song::InstrumentInfo& instrument : song.instruments)
    note_samples = std::max<std::int64_t>(
        note_samples, synth::noteTiming(instrument, instrument.max_note_freq, longest_note, song.values.end_allowance,
                                        song.values.songSamples)
                          .note_length);
  constexpr std::int64_t sample_bytes = sizeof(double);
  // Dropped samples stay until they outweigh the live ones, and an array
  // may reserve up to twice what it holds: three times the live span.
  const std::int64_t window = (stereo ? 2 : 1) * 3 * (note_samples + MixWindow::default_block) * sample_bytes;
  const std::int64_t threads = settings.path == RenderPath::reference ? 1 : std::max(1, settings.threads);
  // Rendered notes waiting for the mix, and as many kept for their repeats.
  const std::int64_t waiting =
      settings.path == RenderPath::reference ? 0 : 2 * threads * std::max(1, settings.notes_per_thread) * note_samples;
  constexpr std::int64_t renderer_arrays = 8;  // a renderer's working arrays of a note's length, generously
  const std::int64_t renderers = threads * renderer_arrays * note_samples * sample_bytes;
  const std::int64_t notes = (std::int64_t{song.values.note_cap} + 1) *
                             static_cast<std::int64_t>(sizeof(song::SongNote) + sizeof(NoteJob));
  return window + waiting * sample_bytes + renderers + notes;
}

}  // namespace output
