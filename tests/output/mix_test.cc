#include "output/mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "library/errors.h"

namespace output {
namespace {

song::InstrumentInfo testInstrument(double pitch_volume = 1.0) {
  song::InstrumentInfo inst;
  inst.min_note_freq = 100.0;
  inst.max_note_freq = 1000.0;
  inst.base_duration = 0.1;
  song::ModPack pack;
  pack.volume = pitch_volume;
  pack.start_low = 1.0;
  pack.start_high = 1.0;
  pack.time_decay = 0.5;
  pack.vibrato_strength = 0.1;
  pack.rough_vol = 0.02;
  inst.fm_array = {pack};
  inst.vibrato_freq = 5.0;
  inst.rough_freq = 10.0;
  inst.mod_ar = {0.5, 0.5, 0.8, 0.2, 0, 0, 0, 0, 0, 0, 0};
  inst.noise = song::NoiseParams{3000.0, 700.0, 2.0, 50.0, 0.1, 0.002};
  inst.asdr_params = song::AsdrParams{0.01, 1.0, 100.0};
  return inst;
}

TEST(MixBuffers, HoldTheSongAndItsSilences) {
  const MixBuffers mono = makeMixBuffers(441000, 154350, false);
  EXPECT_EQ(mono.finalOut.size(), 595350u);
  EXPECT_TRUE(mono.finalOut2.empty());
  const MixBuffers stereo = makeMixBuffers(100, 20, true);
  EXPECT_EQ(stereo.finalOut.size(), 120u);
  EXPECT_EQ(stereo.finalOut2.size(), 120u);
  EXPECT_THROW(makeMixBuffers(2000000000, 200000000, false), library::ConfigError);
}

TEST(Accumulate, OneChannelAddsTheNoteTimesItsVolume) {
  MixBuffers mix = makeMixBuffers(10, 0, false);
  mix.finalOut[3] = 1.0;
  const std::vector<double> note = {1.0, 2.0, 3.0, 4.0, 5.0};
  accumulate(note, 3, 0.5, song::StereoPlacement{2, 0.8}, mix);  // the placement plays no part
  const std::vector<double> expected = {0, 0, 0, 1.5, 1.0, 1.5, 2.0, 2.5, 0, 0};
  EXPECT_EQ(mix.finalOut, expected);
  // Cut at the end of the channel; nothing from a start at or past it.
  accumulate(note, 8, 1.0, {}, mix);
  EXPECT_EQ(mix.finalOut[8], 1.0);
  EXPECT_EQ(mix.finalOut[9], 2.0);
  const std::vector<double> before = mix.finalOut;
  accumulate(note, 10, 1.0, {}, mix);
  accumulate(note, 1000, 1.0, {}, mix);
  EXPECT_EQ(mix.finalOut, before);
}

TEST(Accumulate, TwoChannelsDelayOnlyTheLaterChannelAndBalanceTheVolume) {
  struct Case {
    song::StereoPlacement placement;
    int first_start, second_start;
    double first_gain, second_gain;
  };
  const Case cases[] = {
      {{2, 0.8}, 102, 100, 0.5 * 0.8, 0.5 / 0.8},    // later and quieter on the first channel
      {{-3, 1.25}, 100, 103, 0.5 * 1.25, 0.5 / 1.25},
      {{0, 1.0}, 100, 100, 0.5, 0.5},
  };
  const std::vector<double> note = {1.0, -2.0, 3.0};
  for (const Case& c : cases) {
    MixBuffers mix = makeMixBuffers(200, 0, true);
    accumulate(note, 100, 0.5, c.placement, mix);
    for (int j = 0; j < 200; ++j) {
      const int a = j - c.first_start;
      const int b = j - c.second_start;
      EXPECT_EQ(mix.finalOut[static_cast<size_t>(j)], a >= 0 && a < 3 ? note[static_cast<size_t>(a)] * c.first_gain : 0.0) << j;
      EXPECT_EQ(mix.finalOut2[static_cast<size_t>(j)], b >= 0 && b < 3 ? note[static_cast<size_t>(b)] * c.second_gain : 0.0) << j;
    }
  }
}

// Both channels of a note cut by the channels' end or by a window of the
// mix, where the two channels take different stretches of the note: each
// channel sample gets exactly the product of the one note sample that lands
// on it, as adding the note channel by channel gives.
TEST(Accumulate, TwoChannelsCutByTheEndOrAWindowTakeTheirOwnStretches) {
  constexpr std::int64_t size = 120;
  std::vector<double> note(50);
  for (size_t j = 0; j < note.size(); ++j) note[j] = std::sin(0.7 * static_cast<double>(j)) + 0.01;
  struct Case {
    std::int64_t start;
    int offset;  // samples, the later channel's delay (as the placement gives it)
    std::int64_t first, end;
  };
  const Case cases[] = {
      {90, 3, 0, size},   {90, -3, 0, size},  {117, 3, 0, size},  {118, -4, 0, size}, {119, 0, 0, size},
      {-2, 3, 0, size},   {-2, -3, 0, size},  {10, 3, 30, 45},    {10, -3, 12, 13},   {10, 3, 60, 70},
      {40, 2, 41, 42},    {0, 60, 0, size},   {100, -30, 0, size},
  };
  // channel[b + j] += note[j] * gain inside the channel and [first, end);
  // nothing when b lies outside the channel.
  const auto byHand = [&](std::vector<double>& channel, std::int64_t b, double gain, const Case& c) {
    if (b < 0 || b >= size) return;
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(note.size()); ++j) {
      const std::int64_t at = b + j;
      if (at >= c.first && at < c.end && at < size) channel[static_cast<size_t>(at)] += note[static_cast<size_t>(j)] * gain;
    }
  };
  for (const Case& c : cases) {
    MixBuffers mix = makeMixBuffers(static_cast<int>(size), 0, true);
    for (size_t k = 0; k < mix.finalOut.size(); ++k) mix.finalOut[k] = mix.finalOut2[k] = 0.001 * static_cast<double>(k);
    MixBuffers expected = mix;
    const song::StereoPlacement placement{c.offset, 0.8};
    accumulate(note, c.start, 0.5, placement, mix, c.first, c.end);
    byHand(expected.finalOut, c.start + std::max(c.offset, 0), 0.5 * 0.8, c);
    byHand(expected.finalOut2, c.start + std::max(-c.offset, 0), 0.5 / 0.8, c);
    EXPECT_EQ(mix.finalOut, expected.finalOut) << c.start << ", " << c.offset << ", [" << c.first << ", " << c.end << ")";
    EXPECT_EQ(mix.finalOut2, expected.finalOut2) << c.start << ", " << c.offset << ", [" << c.first << ", " << c.end << ")";
  }
}

TEST(PlayNote, RendersAndMixesANoteAndSilencesOneThatStartsPastTheEnd) {
  const song::InstrumentInfo inst = testInstrument();
  synth::NoteRenderer renderer(20000, 20.0);
  synth::NoteRenderer reference(20000, 20.0);
  const int length = reference.render(inst, 440.0, 0.05, 1 << 30);

  MixBuffers mix = makeMixBuffers(20000, 5000, false);
  playNote(renderer, inst, 440.0, 0.05, 300, 0.5, {}, mix);
  for (int j = 0; j < 25000; ++j) {
    const double expected = j >= 300 && j < 300 + length ? reference.buffer()[static_cast<size_t>(j - 300)] * 0.5 : 0.0;
    ASSERT_EQ(mix.finalOut[static_cast<size_t>(j)], expected) << j;
  }

  // Near the end only the first samples fit; at or past the end nothing is added.
  MixBuffers late = makeMixBuffers(20000, 5000, true);
  playNote(renderer, inst, 440.0, 0.05, 24990, 1.0, {0, 1.0}, late);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(late.finalOut[static_cast<size_t>(24990 + j)], reference.buffer()[static_cast<size_t>(j)]);
  const std::vector<double> before = late.finalOut;
  for (const int start : {25000, 25001, 1 << 30}) {
    playNote(renderer, inst, 440.0, 0.05, start, 1.0, {1, 0.9}, late);
    EXPECT_EQ(late.finalOut, before);
  }
}

TEST(MixSong, PlaysEveryNoteAtItsStepAfterThePrependedSilence) {
  song::Song song;
  song.values.songSamples = 30000;
  song.values.silent_samples = 6000;
  song.values.prepended_silence = 0.05;  // 2205 samples
  song.values.min_note_step = 1000;
  song.instruments = {testInstrument(1.0), testInstrument(3.0)};
  std::vector<song::SongNote> notes = {{2, 0, 500.0, 0.1, 0.25}, {2, 1, 300.0, 0.05, 0.5}, {29, 0, 200.0, 0.2, 1.0}};

  synth::NoteRenderer renderer(30000, 20.0);
  const std::vector<song::StereoPlacement> placements = {{1, 0.9}, {-2, 1.2}};
  MixBuffers mix = makeMixBuffers(30000, 6000, true);
  mixSong(song, notes, placements, renderer, mix);

  // The same notes played one by one, in the order given.
  MixBuffers expected = makeMixBuffers(30000, 6000, true);
  playNote(renderer, song.instruments[0], 500.0, 0.1, 2 * 1000 + 2205, 0.25, placements[0], expected);
  playNote(renderer, song.instruments[1], 300.0, 0.05, 2 * 1000 + 2205, 0.5, placements[1], expected);
  playNote(renderer, song.instruments[0], 200.0, 0.2, 29 * 1000 + 2205, 1.0, placements[0], expected);
  EXPECT_EQ(mix.finalOut, expected.finalOut);
  EXPECT_EQ(mix.finalOut2, expected.finalOut2);
  EXPECT_EQ(mix.finalOut[2205 + 2000 - 1], 0.0);
  EXPECT_NE(mix.finalOut2[2205 + 2000 + 2 + 100], 0.0);

  notes.push_back(song::SongNote{5, 2, 300.0, 0.05, 0.5});  // a third instrument the song lacks
  EXPECT_THROW(mixSong(song, notes, placements, renderer, mix), library::InvalidArgument);
}

}  // namespace
}  // namespace output
