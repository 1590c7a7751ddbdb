// A small song of three instruments whose notes overlap, for the mix tests:
// many notes per step and instrument, some running past the channels' end.
#pragma once

#include <vector>

#include "output/mix.h"
#include "song/instrument.h"
#include "song/output_settings.h"
#include "song/song_note.h"
#include "song/song_values.h"

namespace output::testing_support {

inline song::InstrumentInfo smallSongInstrument(double vibrato_freq, double squareness, int chorus_voices) {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.3;
  inst.fm_array = {song::ModPack{1.0, 0.8, 1.4, 0.5, 0.4, 0.05, 0.3, 0.6, 0.02, 0.7},
                   song::ModPack{0.6, 0.3, 0.9, 0.7, 1.9, 0.02, 1.2, 0.9, 0.01, 0.2}};
  inst.vibrato_freq = vibrato_freq;
  inst.rough_freq = 4 * vibrato_freq;
  inst.mod_ar = {0.2, 0.2, 0.9, 0.7, 0, 0, 0, 0, 0, 0, 0};
  inst.wave_squareness = squareness;
  for (int v = 0; v < chorus_voices; ++v)
    inst.chorus_ar.push_back(song::ChorusVoice{0.005, 40, 200.0 + 50 * v, 300.0 - 20 * v});
  inst.noise = song::NoiseParams{3000.0, 700.0, 2.0, 50.0, 0.05, 0.002};
  inst.asdr_params = song::AsdrParams{0.01, 1.0, 40.0};
  return inst;
}

// A small song whose notes overlap: many notes per step and instrument, some
// running past the channels' end.
struct SmallSong {
  song::Song song;
  std::vector<song::SongNote> notes;
  std::vector<song::StereoPlacement> placements = {{2, 0.8}, {-1, 1.3}, {0, 1.0}};

  explicit SmallSong(int steps = 40) {
    song.values.songSamples = steps * 1500;
    song.values.silent_samples = 3000;
    song.values.prepended_silence = 0.01;
    song.values.min_note_step = 1500;
    song.values.end_allowance = 20.0;
    song.instruments = {smallSongInstrument(5.0, -0.2, 2), smallSongInstrument(3.0, 0.0, 0),
                        smallSongInstrument(7.0, -0.6, 1)};
    for (int step = 0; step < steps; step += 1 + step % 3) {
      for (int inst = 0; inst < 3; ++inst) {
        if ((step + inst) % 2 == 0) continue;
        const double freq = 150.0 + 37.0 * step + 110.0 * inst;  // Hz
        notes.push_back(song::SongNote{step, inst, freq, 0.05 + 0.01 * (step % 7), 0.3 + 0.1 * inst});
      }
    }
  }

  MixBuffers mix(const RenderSettings& settings, bool stereo) const {
    MixBuffers mix = makeMixBuffers(song.values.songSamples, song.values.silent_samples, stereo);
    mixSong(song, notes, placements, settings, mix);
    return mix;
  }
};

}  // namespace output::testing_support
