// The MIDI file of a hand-made song, read back by a small reader here:
// header and tracks, the bend range announced on every note channel, each
// note's start, end, key, bend and velocity, and the channels taken in turn.
#include "output/midi_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace output {
namespace {

// A note as readMidi sees it: start and end in seconds, with end -1 until its note-off arrives. It
// also holds the 14-bit bend current on its channel at note-on, where 8192 is centre, and its
// velocity.
struct ReadNote {
  double start = 0, end = -1;  // seconds
  int channel = 0, key = 0, bend = 8192, velocity = 0;
};

struct ReadTrack {
  std::string name;
  std::map<int, int> bend_range;  // channel -> semitones announced
  std::vector<ReadNote> notes;
};

// format stays -1 until the header is read, and tempo stays 0 until a tempo meta event is met.
struct ReadFile {
  int format = -1, division = 0;
  std::uint32_t tempo = 0;
  std::vector<ReadTrack> tracks;
};

// Reads what midiFile writes (running status is never used there).
ReadFile readMidi(const std::vector<unsigned char>& b) {
  ReadFile f;
  std::size_t p = 0;
  // Big-endian 16- and 32-bit readers and a variable-length reader, all advancing p; var joins
  // 7-bit groups until it meets a byte with the high bit clear.
  auto u16 = [&] { p += 2; return (b[p - 2] << 8) | b[p - 1]; };
  auto u32 = [&] { p += 4; return std::uint32_t(b[p - 4]) << 24 | b[p - 3] << 16 | b[p - 2] << 8 | b[p - 1]; };
  auto var = [&] {
    std::uint32_t v = 0;
    while (true) {
      const unsigned char c = b[p++];
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
  };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
  p = 4;
  EXPECT_EQ(u32(), 6u);
  f.format = u16();
  const int tracks = u16();
  f.division = u16();
  for (int t = 0; t < tracks; ++t) {
    EXPECT_EQ(std::string(b.begin() + p, b.begin() + p + 4), "MTrk");
    p += 4;
    const std::uint32_t length = u32();
    const std::size_t end = p + length;
    ReadTrack track;
    std::uint64_t tick = 0;
    std::map<int, std::pair<int, int>> rpn;
    std::map<int, int> bend;
    std::map<std::pair<int, int>, std::size_t> open;
    while (p < end) {
      tick += var();
      // Ticks become seconds through microseconds per quarter, 500000 until a tempo event sets it,
      // divided by ticks per quarter.
      const double seconds = double(tick) * (f.tempo ? f.tempo : 500000) / f.division / 1e6;
      const unsigned char status = b[p++];
      if (status == 0xFF) {
        const unsigned char type = b[p++];
        const std::uint32_t len = var();
        if (type == 0x03) track.name.assign(b.begin() + p, b.begin() + p + len);
        // Meta type 0x03 is the track name; type 0x51 carries the tempo as three big-endian bytes
        // of microseconds per quarter.
        if (type == 0x51) f.tempo = std::uint32_t(b[p]) << 16 | b[p + 1] << 8 | b[p + 2];
        p += len;
        continue;
      }
      const int channel = status & 0x0F;
      // Every channel message read here is taken to have two data bytes.
      const int d1 = b[p++], d2 = b[p++];
      switch (status & 0xF0) {
        case 0xB0:
          // Controllers 101 and 100 select a registered parameter. A data entry on controller 6
          // while 0,0, pitch bend range, is selected records the semitones.
          if (d1 == 101) rpn[channel].first = d2;
          if (d1 == 100) rpn[channel].second = d2;
          if (d1 == 6 && rpn[channel] == std::pair{0, 0}) track.bend_range[channel] = d2;
          break;
        // Pitch bend sends the low 7 bits first, then the high 7 bits.
        case 0xE0: bend[channel] = d1 | (d2 << 7); break;
        case 0x90:
          open[{channel, d1}] = track.notes.size();
          track.notes.push_back({seconds, -1, channel, d1, bend.count(channel) ? bend[channel] : 8192, d2});
          break;
        // A note-off closes the open note of the same channel and key; at() throws if none is
        // open.
        case 0x80: track.notes[open.at({channel, d1})].end = seconds; open.erase({channel, d1}); break;
        default: ADD_FAILURE() << "unexpected status " << int(status);
      }
    }
    // Every note-on must have been closed within its own track.
    EXPECT_TRUE(open.empty());
    f.tracks.push_back(track);
  }
  return f;
}

// At 44100 samples per second a 4410-sample step is 0.1 s, so step n starts at 0.5 + 0.1n s after
// the leading silence. Each note's end also gains the 0.01 s rise.
song::Song handSong(int instruments) {
  song::Song song;
  song.values.prepended_silence = 0.5;  // seconds
  song.values.min_note_step = 4410;     // samples: a step is 0.1 s
  song.values.measure_steps = 8;
  song.values.songSamples = 44100 * 20;
  song.values.silent_samples = 44100;
  song.values.song_steps = 200;
  song.instruments.resize(static_cast<std::size_t>(instruments));
  for (auto& inst : song.instruments) inst.asdr_params.rise = 0.01;  // seconds
  return song;
}

TEST(MidiPitch, NearestKeyAndBendTable) {
  struct Case { double freq; int key, bend; };
  // 1024 of 8192 is a quarter semitone, so the bend spans 2 semitones each way. -0.49 semitone
  // bends 0.49/2·8192 ≈ 2007 down, while +0.51 rounds to the next key and bends 0.49 down. 2 Hz
  // clamps to key 0 with the bend at its lowest, and a zero frequency gives an unbent 69.
  const Case cases[] = {
      {440.0, 69, 8192},
      {261.6255653005986, 60, 8192},
      {440.0 * std::pow(2.0, 0.25 / 12), 69, 8192 + 1024},  // a quarter semitone up
      {440.0 * std::pow(2.0, -0.49 / 12), 69, 8192 - 2007},
      {440.0 * std::pow(2.0, 0.51 / 12), 70, 8192 - 2007},
      {2.0, 0, 0},        // below the lowest key: clamped, bend at its limit
      {1e-300 * 0, 69, 8192},  // not a frequency
  };
  for (const Case& c : cases) {
    const MidiPitch p = midiPitch(c.freq);
    EXPECT_EQ(p.key, c.key) << c.freq;
    EXPECT_NEAR(p.bend, c.bend, 1) << c.freq;
  }
}

TEST(MidiPitch, EveryFrequencyInRangeReadsBackWithinACent) {
  // Steps of 1.37% cover 30 Hz to 8 kHz; the pitch rebuilt from key and bend must land within 0.05
  // cent.
  for (double f = 30.0; f < 8000.0; f *= 1.0137) {
    const MidiPitch p = midiPitch(f);
    const double key = p.key + (p.bend - 8192) / 8192.0 * midi_bend_range;
    EXPECT_NEAR(1200 * std::log2(440.0 * std::pow(2.0, (key - 69) / 12) / f), 0.0, 0.05) << f;
  }
}

TEST(MidiVelocity, LoudestIs127AndQuietestAtLeast1) {
  // Velocity follows the square root of amplitude over the loudest: √(0.2/0.8) = 0.5 gives 64 of
  // 127. Zero or tiny amplitudes, or a zero loudest, still give at least 1.
  EXPECT_EQ(midiVelocity(0.8, 0.8), 127);
  EXPECT_EQ(midiVelocity(0.2, 0.8), 64);  // half the square root
  EXPECT_EQ(midiVelocity(1e-12, 0.8), 1);
  EXPECT_EQ(midiVelocity(0.0, 0.8), 1);
  EXPECT_EQ(midiVelocity(0.5, 0.0), 1);
  EXPECT_LT(midiVelocity(0.3, 1.0), midiVelocity(0.4, 1.0));
}

TEST(MidiFile, HasATempoTrackAndOneNamedTrackPerInstrument) {
  const song::Song song = handSong(3);
  // Notes on instruments 0 and 2 only, so instrument 1's track, named "instrument 2", is written
  // with no notes.
  const std::vector<song::SongNote> notes{{0, 0, 440.0, 1.0, 1.0}, {4, 2, 330.0, 0.5, 0.5}};
  const ReadFile f = readMidi(midiFile(notes, song, "tune"));
  EXPECT_EQ(f.format, 1);
  ASSERT_EQ(f.tracks.size(), 4u);
  EXPECT_EQ(f.tracks[0].name, "tune");
  EXPECT_TRUE(f.tracks[0].notes.empty());
  EXPECT_EQ(f.tracks[1].name, "instrument 1");
  EXPECT_EQ(f.tracks[2].name, "instrument 2");
  EXPECT_TRUE(f.tracks[2].notes.empty());
  EXPECT_EQ(f.tracks[3].notes.size(), 1u);
  // A beat is a quarter of the 8-step measure: 2 steps of 0.1 s.
  EXPECT_EQ(f.tempo, 200000u);
  // Every instrument track, even one without notes, must announce the bend range on channels 1 to
  // 15, counted from 0.
  for (std::size_t t = 1; t < 4; ++t)
    for (int c = 1; c <= 15; ++c) EXPECT_EQ(f.tracks[t].bend_range.at(c), midi_bend_range) << t << " " << c;
}

TEST(MidiFile, NotesStartAndEndWhereTheAudioHasThem) {
  const song::Song song = handSong(1);
  const std::vector<song::SongNote> notes{
      {0, 0, 440.0, 1.0, 1.0}, {3, 0, 450.0, 0.25, 0.25}, {7, 0, 100.0, 0.0, 0.5}};
  const ReadFile f = readMidi(midiFile(notes, song, "tune"));
  const auto& read = f.tracks[1].notes;
  ASSERT_EQ(read.size(), 3u);
  // Starts are 0.5 s plus 0.1 s per step. Ends add the note's length and the 0.01 s rise: 0.5 +
  // 1.0 + 0.01 = 1.51, 0.8 + 0.25 + 0.01 = 1.06, and a zero-length note still lasts the rise.
  const double starts[] = {0.5, 0.8, 1.2}, ends[] = {1.51, 1.06, 1.21};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(read[i].start, starts[i], 0.0005) << i;
    EXPECT_NEAR(read[i].end, ends[i], 0.0005) << i;
  }
  EXPECT_EQ(read[0].velocity, 127);
  // Amplitude 0.25 against the loudest 1.0 gives √0.25·127 ≈ 64.
  EXPECT_EQ(read[1].velocity, 64);
  EXPECT_EQ(read[1].key, midiPitch(450.0).key);
  EXPECT_EQ(read[1].bend, midiPitch(450.0).bend);
}

TEST(MidiFile, ChannelsTwoToSixteenAreTakenInTurnAndASixteenthHeldNoteTakesTheFirstBack) {
  const song::Song song = handSong(1);
  std::vector<song::SongNote> notes;
  // Each of these 16 notes lasts 3 s, so all overlap; the first 15 take channels 1 to 15, and the
  // sixteenth must take channel 1 back.
  for (int i = 0; i < 16; ++i) notes.push_back({i, 0, 200.0 + 10 * i, 3.0, 1.0});  // all still held at step 15
  // Step 60 starts at 6.5 s, after the last held note has ended at 0.5 + 1.5 + 3.01 = 5.01 s.
  notes.push_back({60, 0, 500.0, 0.1, 1.0});  // everything has ended by then
  const ReadFile f = readMidi(midiFile(notes, song, "tune"));
  const auto& read = f.tracks[1].notes;
  ASSERT_EQ(read.size(), 17u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(read[i].channel, 1 + i) << i;
  EXPECT_EQ(read[15].channel, 1);
  EXPECT_NEAR(read[0].end, read[15].start, 1e-9) << "the first note ends where its channel is taken";
  // Step 1 starts at 0.6 s, and its end adds the rise and the 3 s length.
  EXPECT_NEAR(read[1].end, 0.6 + 0.01 + 3.0, 0.0005);
  EXPECT_EQ(read[16].channel, 2);  // the turn goes on from the channel after the last one taken
}

TEST(MidiFile, NotesPastTheAudioAreLeftOutLikeTheMixLeavesThem) {
  song::Song song = handSong(1);
  // Step 500 would start at 50.5 s, far past the 20 s of song samples, so it gets no MIDI note.
  const std::vector<song::SongNote> notes{{0, 0, 440.0, 1.0, 1.0}, {500, 0, 440.0, 1.0, 1.0}};
  EXPECT_EQ(readMidi(midiFile(notes, song, "tune")).tracks[1].notes.size(), 1u);
}

TEST(MidiFile, SlowSongsKeepTicksShortEnoughForAMillisecond) {
  song::Song song = handSong(1);
  // Each step is 1 s and a beat is 16 steps, 16 s. The written tempo is held to 8 s per quarter,
  // and ticks per quarter must keep each tick at most 500 microseconds.
  song.values.min_note_step = 44100;  // one step per second
  song.values.measure_steps = 64;     // a 16 s beat, held to 8 s
  const std::vector<song::SongNote> notes{{3, 0, 440.0, 1.0, 1.0}};
  const ReadFile f = readMidi(midiFile(notes, song, "slow"));
  EXPECT_EQ(f.tempo, 8000000u);
  EXPECT_LE(double(f.tempo) / f.division, 500.0);  // microseconds per tick
  EXPECT_NEAR(f.tracks[1].notes[0].start, 3.5, 0.0005);
}

}  // namespace
}  // namespace output
