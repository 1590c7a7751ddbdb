/*
 * Tests how a note is laid onto the song's step grid. soundWindow turns a duration, an envelope
 * and the linger into a window of steps. addNote writes a note record, spreads enveloped volumes
 * over the sound pairs of that window, registers the note in the collection and queues its
 * children. Each test builds a fresh SongWorld from the small song fixture and may edit its values
 * before adding notes, so results depend on those edits and on the order of the addNote calls.
 * countFreqNotes and clamp_freq are checked against hand-computed tables.
 */
#include "compose/sound_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compose/compose_fixture.h"
#include "compose/note_queue.h"

namespace compose {
namespace {

using testing::SongWorld;

// Envelope shared by every test; with a 0.5 s hold it gives the 8.4 sounding steps of the worked
// window below.
const song::AsdrParams plain_asdr{0.05, 1.0, 40.0};

// The worked window: 0.125 s steps, linger 0.25 s, rise 0.05 s, 0.5 s held,
// release 40 per second: 8.4 sounding steps, 2 steps of lead-in, 13 in all.
TEST(SoundWindowTest, WindowOfTheWorkedNote) {
  // effective_len = ceil(8.4 + 2 + 2) = ceil(12.4) = 13, as the two linger steps count before and
  // after the sound; core_last = 2 + ceil(8.4) - 1 = 10.
  const song::SongValues v = testing::smallSongValues();
  const SoundWindow w = soundWindow(v, plain_asdr, 0.5);
  EXPECT_EQ(w.effective_len, 13);
  EXPECT_EQ(w.lead_in, 2);
  EXPECT_EQ(w.core_first, 2);
  EXPECT_EQ(w.core_last, 10);
}

TEST(SoundWindowTest, WindowThatCannotBeCountedIsAConfigurationError) {
  song::SongValues v = testing::smallSongValues();
  // A linger this large gives a step count no int can hold, so the window cannot be counted.
  v.note_linger = 1e300;
  EXPECT_THROW(soundWindow(v, plain_asdr, 0.5), library::ConfigError);
  v = testing::smallSongValues();
  // A zero release rate is refused the same way, as a ConfigError rather than a huge window.
  EXPECT_THROW(soundWindow(v, song::AsdrParams{0.05, 1.0, 0.0}, 0.5), library::ConfigError);
}

// Volumes of the window by the closed form: each entry, plus every earlier
// one decayed q^(i-1-j), plus every later one decayed q^(j-1-i).
std::vector<double> closedFormSpread(const std::vector<double>& s, double q) {
  // Worked example: s = {1, 0, 0} with q = 0.5 gives {1, 1, 0.5}, because the neighbour at
  // distance one gets q^0 = 1 and distance two gets q^1; with q = 0, pow(0, 0) is 1, so only
  // adjacent entries spread.
  const int n = static_cast<int>(s.size());
  std::vector<double> w(s.size());
  for (int i = 0; i < n; ++i) {
    double sum = s[static_cast<size_t>(i)];
    for (int j = 0; j < n; ++j) {
      if (j < i) sum += s[static_cast<size_t>(j)] * std::pow(q, i - 1 - j);
      if (j > i) sum += s[static_cast<size_t>(j)] * std::pow(q, j - 1 - i);
    }
    w[static_cast<size_t>(i)] = sum;
  }
  return w;
}

TEST(AddNoteTest, LaysTheThirteenStepWindow) {
  SongWorld w;
  const int p = 20;
  const double f = 440.0, volume = 0.8;
  // The note at step 20 on track 1000 has its window on steps 18 to 30 and its core on steps 20 to
  // 28.
  ASSERT_TRUE(addNote(w.values(), w.state, 1000, p, f, 0.5, plain_asdr, volume));

  std::vector<double> s(13, 0.0);
  // Lead-in and tail entries stay zero before spreading, so their final volume comes only from
  // decayed core neighbours.
  for (int i = 2; i <= 10; ++i)  // the envelope runs on the window index, lead-in included
    s[static_cast<size_t>(i)] = song::asdr(plain_asdr, 0.5, i * 0.125) * volume;
  const std::vector<double> expected = closedFormSpread(s, w.values().linger_step_decay);

  // Steps 17 and 31 lie just outside the window and get no sound pair on this track.
  EXPECT_FALSE(w.state.sound_ar[p - 3].mem(1000));
  EXPECT_FALSE(w.state.sound_ar[p + 11].mem(1000));
  for (int i = 0; i < 13; ++i) {
    const SoundPair* pair = w.state.sound_ar[static_cast<size_t>(p - 2 + i)].findPtr(1000);
    ASSERT_NE(pair, nullptr) << "window index " << i;
    const bool core = i >= 2 && i <= 10;
    EXPECT_EQ(pair->frequency, core ? f : 0.0) << "window index " << i;
    EXPECT_NEAR(pair->volume, expected[static_cast<size_t>(i)], 1e-12) << "window index " << i;
    // Even the far tail gets a positive volume, since the spread reaches every window index.
    EXPECT_GT(pair->volume, 0.0) << "window index " << i;
  }
  // The record sits at the note's own step and keeps frequency, duration and volume as given.
  EXPECT_EQ(w.state.note_ar[p].find(1000), (NoteRecord{f, 0.5, volume}));
}

TEST(AddNoteTest, WithoutLingerEveryStepCarriesTheFrequencyAndItsNeighboursVolume) {
  SongWorld w;
  w.song.values.note_linger = 0.0;
  // With linger and decay both zero the window is only the 9 core steps, and each volume is the
  // step's own plus its immediate neighbours.
  w.song.values.linger_step_decay = 0.0;  // only the adjacent steps spread
  const int p = 10;
  ASSERT_TRUE(addNote(w.values(), w.state, 0, p, 300.0, 0.5, plain_asdr, 1.0));
  // ceil(8.4) = 9 steps, all of them core.
  std::vector<double> s(9);
  for (int i = 0; i < 9; ++i) s[static_cast<size_t>(i)] = song::asdr(plain_asdr, 0.5, i * 0.125);
  for (int i = 0; i < 9; ++i) {
    const SoundPair& pair = w.state.sound_ar[static_cast<size_t>(p + i)].find(0);
    EXPECT_EQ(pair.frequency, 300.0);
    double expected = s[static_cast<size_t>(i)];
    if (i > 0) expected += s[static_cast<size_t>(i - 1)];
    if (i < 8) expected += s[static_cast<size_t>(i + 1)];
    EXPECT_DOUBLE_EQ(pair.volume, expected) << "step " << p + i;
  }
  // Steps 19 and 9 stay empty: there is no lead-in or tail.
  EXPECT_FALSE(w.state.sound_ar[p + 9].mem(0));
  EXPECT_FALSE(w.state.sound_ar[p - 1].mem(0));
}

TEST(AddNoteTest, DurationIsClampedToFourSeconds) {
  struct Case {
    double given, stored;
  };
  // Durations above 4 s store 4 and negative ones store 0; 4.0 and 0.3 pass unchanged.
  for (const Case c : {Case{7.0, 4.0}, Case{-1.0, 0.0}, Case{4.0, 4.0}, Case{0.3, 0.3}}) {
    SongWorld w;
    ASSERT_TRUE(addNote(w.values(), w.state, 0, 8, 440.0, c.given, plain_asdr, 1.0));
    EXPECT_EQ(w.state.note_ar[8].find(0).duration, c.stored) << "given " << c.given;
    // The window is that of the clamped duration.
    const SoundWindow sw = soundWindow(w.values(), plain_asdr, c.stored);
    // last is the final window step; for a 4 s note it may pass the song's end, so the checks run
    // only when it lies inside the song.
    const int last = 8 - sw.lead_in + sw.effective_len - 1;
    if (last < w.values().song_steps) {
      EXPECT_TRUE(w.state.sound_ar[static_cast<size_t>(last)].mem(0)) << "given " << c.given;
      if (last + 1 < w.values().song_steps) {
        EXPECT_FALSE(w.state.sound_ar[static_cast<size_t>(last + 1)].mem(0)) << "given " << c.given;
      }
    }
    // Queued children carry the clamped duration in their parent record, not the given one.
    EXPECT_EQ(w.state.note_q.back().parent.duration, c.stored);
  }
}

TEST(AddNoteTest, BusyTrackMovesTheNoteToTheNextFreeVoice) {
  SongWorld w;
  // Each addNote to a taken track at step 16 moves on to the next track number, so the three notes
  // land on 2000, 2001 and 2002.
  for (double f : {200.0, 300.0, 400.0})
    ASSERT_TRUE(addNote(w.values(), w.state, 2000, 16, f, 0.5, plain_asdr, 1.0));
  const auto& notes = w.state.note_ar[16];
  ASSERT_EQ(notes.cardinal(), 3);
  EXPECT_EQ(notes.find(2000).frequency, 200.0);
  EXPECT_EQ(notes.find(2001).frequency, 300.0);
  EXPECT_EQ(notes.find(2002).frequency, 400.0);
  EXPECT_EQ(w.state.sound_ar[16].find(2002).frequency, 400.0);
  EXPECT_EQ(w.state.total_note_count, 3);
  // The collection lists notes in insertion order, by step and by the track actually used.
  EXPECT_EQ(w.state.note_collection[0], (NoteRef{16, 2000}));
  EXPECT_EQ(w.state.note_collection[1], (NoteRef{16, 2001}));
  EXPECT_EQ(w.state.note_collection[2], (NoteRef{16, 2002}));
  // Step 16 has six children; those of the third note name the voice it
  // actually went to, and instrument 2.
  int third_note_targets = 0;
  for (const InsertionTarget& t : w.state.note_q) {
    EXPECT_EQ(t.inst, 2);
    if (t.parent.track == 2002) ++third_note_targets;
  }
  EXPECT_EQ(third_note_targets, 6);
}

TEST(AddNoteTest, NoteAddedLaterOwnsTheOverlappingSteps) {
  SongWorld w;
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 8, 200.0, 0.5, plain_asdr, 1.0));
  // Step 6 is the first lead-in step of the note at 8 (window 6 to 18) and must come through the
  // second note untouched.
  const SoundPair lead_in = w.state.sound_ar[6].find(0);
  EXPECT_EQ(w.state.sound_ar[9].find(0).frequency, 200.0);
  // The note at 11 has window 9 to 21, overlapping steps 9 to 18 of the first.
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 11, 300.0, 0.5, plain_asdr, 1.0));
  // The later note's lead-in (steps 9 and 10) replaces the earlier core.
  EXPECT_EQ(w.state.sound_ar[8].find(0).frequency, 200.0);
  // Step 9 was core of the first note but is lead-in of the second, which was written later, so it
  // now reads frequency 0.
  EXPECT_EQ(w.state.sound_ar[9].find(0).frequency, 0.0);
  EXPECT_EQ(w.state.sound_ar[11].find(0).frequency, 300.0);
  EXPECT_EQ(w.state.sound_ar[6].find(0), lead_in);
}

TEST(AddNoteTest, WindowIsCutAtBothEndsOfTheSong) {
  SongWorld w;
  w.song.values.note_linger = 0.375;  // three steps of lead-in
  // The window starts at 1 - 3 = -2, so its first two indices are dropped.
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 1, 440.0, 0.5, plain_asdr, 1.0));
  // Window indices 0 and 1 fall before step 0; index 2, the last lead-in
  // step, is step 0 and the note's own step 1 starts the core.
  EXPECT_EQ(w.state.sound_ar[0].find(0).frequency, 0.0);
  EXPECT_GT(w.state.sound_ar[0].find(0).volume, 0.0);
  EXPECT_EQ(w.state.sound_ar[1].find(0).frequency, 440.0);
  EXPECT_EQ(w.state.sound_ar[2].find(0).frequency, 440.0);

  const int last = w.values().song_steps - 1;
  // A 4 s note on the last step has a window far past the song's end; only the steps inside are
  // written.
  ASSERT_TRUE(addNote(w.values(), w.state, 0, last, 440.0, 4.0, plain_asdr, 1.0));
  EXPECT_EQ(w.state.sound_ar[static_cast<size_t>(last)].find(0).frequency, 440.0);
}

// A negative linger shortens the window and moves it past the note's start;
// the core stays inside the window instead of running off its front.
TEST(AddNoteTest, NegativeLingerKeepsTheCoreInsideTheWindow) {
  SongWorld w;
  w.song.values.note_linger = -0.25;  // minus two steps
  // The unclamped core would start at lead_in = -2; it is kept at index 0, and the window is
  // placed at 20 + 2 = 22 through 26.
  const SoundWindow sw = soundWindow(w.values(), plain_asdr, 0.5);
  EXPECT_EQ(sw.effective_len, 5);  // ceil(8.4 - 4)
  EXPECT_EQ(sw.lead_in, -2);
  EXPECT_EQ(sw.core_first, 0);
  EXPECT_EQ(sw.core_last, 4);
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 20, 440.0, 0.5, plain_asdr, 1.0));
  // Every step outside 22 to 26 stays empty on track 0, the note's own step 20 included.
  for (int step = 0; step < w.values().song_steps; ++step) {
    const bool inside = step >= 22 && step <= 26;
    EXPECT_EQ(w.state.sound_ar[static_cast<size_t>(step)].mem(0), inside) << "step " << step;
    if (inside) {
      EXPECT_EQ(w.state.sound_ar[static_cast<size_t>(step)].find(0).frequency, 440.0);
    }
  }
}

TEST(AddNoteTest, NoteProposesItsChildren) {
  SongWorld w;
  ASSERT_TRUE(addNote(w.values(), w.state, 1000, 12, 440.0, 0.5, plain_asdr, 0.7));
  ASSERT_EQ(w.state.note_q.size(), 4u);
  std::vector<int> positions;
  for (const InsertionTarget& t : w.state.note_q) {
    positions.push_back(t.position);
    EXPECT_EQ(t.inst, 1);
    EXPECT_EQ(t.parent.level, 2);
    EXPECT_EQ(t.parent.track, 1000);
    EXPECT_EQ(t.parent.position, 12);
    EXPECT_DOUBLE_EQ(t.parent.volume, 0.7);
  }
  // Children 14, 10, 16, 12 onto an empty queue, rotating after each.
  EXPECT_EQ(positions, (std::vector<int>{16, 10, 12, 14}));
}

// Compares every field addNote writes; the queue is compared by size only.
void expectUnchanged(const SongState& before, const SongState& after) {
  EXPECT_EQ(after.note_ar, before.note_ar);
  EXPECT_EQ(after.sound_ar, before.sound_ar);
  EXPECT_EQ(after.note_collection, before.note_collection);
  EXPECT_EQ(after.total_note_count, before.total_note_count);
  EXPECT_EQ(after.note_q.size(), before.note_q.size());
}

TEST(AddNoteTest, PositionOutsideTheSongChangesNothing) {
  SongWorld w;
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 8, 440.0, 0.5, plain_asdr, 1.0));
  // The snapshot is taken after one note, so a refusal is checked against state that is not empty.
  const SongState before = w.state;
  for (int p : {-1, w.values().song_steps, w.values().song_steps + 5}) {
    EXPECT_FALSE(addNote(w.values(), w.state, 0, p, 440.0, 0.5, plain_asdr, 1.0)) << p;
    expectUnchanged(before, w.state);
  }
}

TEST(AddNoteTest, FullCollectionRefusesTheNoteWhole) {
  song::Song song = testing::smallSong();
  song.values.note_cap = 1;  // room for two notes
  SongWorld w(song);
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 8, 440.0, 0.5, plain_asdr, 1.0));
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 24, 440.0, 0.5, plain_asdr, 1.0));
  EXPECT_TRUE(collectionFull(w.state));
  const SongState before = w.state;
  EXPECT_FALSE(addNote(w.values(), w.state, 0, 40, 330.0, 0.5, plain_asdr, 1.0));
  // Even at a step that already holds a note, a full collection refuses before anything is
  // written.
  EXPECT_FALSE(addNote(w.values(), w.state, 0, 8, 330.0, 0.5, plain_asdr, 1.0));
  expectUnchanged(before, w.state);
}

TEST(CountFreqNotesTest, CountsNotesWithinFourTolerances) {
  SongWorld w;
  auto& notes = w.state.note_ar[5];
  notes.add(0, NoteRecord{440.0, 1.0, 1.0});
  notes.add(1, NoteRecord{449.0, 1.0, 1.0});   // 449 / 440 - 1 = 0.0205 < 0.024
  notes.add(2, NoteRecord{880.0, 1.0, 1.0});
  notes.add(1000, NoteRecord{430.0, 1.0, 1.0}); // 440 / 430 - 1 = 0.0233, either way round
  notes.add(1001, NoteRecord{451.0, 1.0, 1.0}); // 451 / 440 - 1 = 0.025: too far
  // 440 matches 440, 449 and 430; 451 and 880 fall outside.
  EXPECT_EQ(countFreqNotes(w.values(), w.state, 5, 440.0), 3);
  EXPECT_EQ(countFreqNotes(w.values(), w.state, 5, 880.0), 1);
  EXPECT_EQ(countFreqNotes(w.values(), w.state, 6, 440.0), 0);
}

TEST(CountFreqNotesTest, StepsNoNoteMayJoinCountAsFull) {
  SongWorld w;
  const int steps = w.values().song_steps;
  // Step 0, negative steps and steps at or past song_steps all report 100, the count that marks a
  // step as full.
  EXPECT_EQ(countFreqNotes(w.values(), w.state, 0, 440.0), 100);
  EXPECT_EQ(countFreqNotes(w.values(), w.state, -3, 440.0), 100);
  EXPECT_EQ(countFreqNotes(w.values(), w.state, steps, 440.0), 100);
  for (int t = 0; t < 10; ++t) w.state.note_ar[7].add(t, NoteRecord{100.0, 1.0, 1.0});
  EXPECT_EQ(countFreqNotes(w.values(), w.state, 7, 440.0), 0);
  // Ten notes at other frequencies still count 0 matches; the eleventh makes the step report 100.
  w.state.note_ar[7].add(10, NoteRecord{100.0, 1.0, 1.0});
  EXPECT_EQ(countFreqNotes(w.values(), w.state, 7, 440.0), 100);
}

TEST(ClampFreqTest, FoldsByOctavesIntoTheRange) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double f, lo, hi, expected;
  };
  // Worked: 1000 halves twice to 250, and 30 doubles twice to 120; 250 in 200 to 220 halves to 125
  // and doubles back to 250, above the top bound, because doubling is applied after halving.
  const Case cases[] = {
      {1000.0, 100.0, 300.0, 250.0},
      {30.0, 100.0, 300.0, 120.0},
      {250.0, 200.0, 220.0, 250.0},  // a range under an octave: doubling runs last
      {150.0, 100.0, 300.0, 150.0},
      {300.0, 100.0, 300.0, 300.0},  // the bounds themselves stay
      {0.0, 100.0, 300.0, 0.0},
      {-5.0, 100.0, 300.0, -5.0},
      {inf, 100.0, 300.0, inf},
      {5.0, 1.0, -1.0, 0.0},  // a range below zero halves down to zero and stops
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamp_freq(c.f, c.lo, c.hi), c.expected) << c.f << " in " << c.lo << " .. " << c.hi;
  // NaN passes through unchanged, like the other values that no halving or doubling can bring into
  // range.
  EXPECT_TRUE(std::isnan(clamp_freq(std::nan(""), 100.0, 300.0)));
}

}  // namespace
}  // namespace compose
