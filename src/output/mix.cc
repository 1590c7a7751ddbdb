#include "output/mix.h"

#include <algorithm>
#include <limits>
#include <string>

#include "library/errors.h"

namespace output {
namespace {

constexpr double sample_rate = 44100.0;  // samples per second

// channel[b + j] += note[j] * gain for every j that stays inside the channel.
void addInto(std::vector<double>& channel, std::int64_t b, std::span<const double> note, double gain) {
  const std::int64_t size = static_cast<std::int64_t>(channel.size());
  if (b < 0 || b >= size) return;
  const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(note.size()), size - b);
  double* out = channel.data() + b;
  for (std::int64_t j = 0; j < count; ++j) out[j] += note[static_cast<size_t>(j)] * gain;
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
  if (!mix.stereo) {
    addInto(mix.finalOut, start_index, note, volume);
    return;
  }
  const double left_vol = volume * placement.left_volume;
  const double right_vol = volume / placement.left_volume;
  // Only the later channel is delayed.
  const std::int64_t s = placement.sample_offset;
  const std::int64_t left_offset = s > 0 ? s : 0;
  const std::int64_t right_offset = s > 0 ? 0 : -s;
  addInto(mix.finalOut, start_index + left_offset, note, left_vol);
  addInto(mix.finalOut2, start_index + right_offset, note, right_vol);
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

}  // namespace output
