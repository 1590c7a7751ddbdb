/*
 * Tests seed by replaying its draws on a copy of the generator and requiring, through sameState,
 * that seeding leaves the generator exactly where the replay did. Each attempt draws a
 * measure-aligned position and an instrument; a silent position then draws a multiple and halving
 * draws and costs 3 of a budget three times the seed count, while a sounding position costs 1. The
 * tests vary song length, division chance, note cap and seed frequency.
 */
#include "compose/seeding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "compose/compose_fixture.h"
#include "compose/sound_map.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::ComposeWorld;
using testing::sameState;

song::Song songOfSteps(int song_steps) {
  song::Song song = testing::smallSong();
  song.values.song_steps = song_steps;
  return song;
}

// The draws of one attempt, replayed on a copy of the generator in the
// order seeding makes them: position, instrument, and for a silent position
// the multiple and the halving draws.
struct Attempt {
  int position = 0;
  int inst = 0;
  int m = 0;
  int halvings = 0;
};

// The draw spans song_steps / measure_steps - 1 measures, so the last measure's start is never
// offered: 800 steps give starts below 792, and 16 steps give only step 0.
Attempt replayPosition(library::Random& r, const song::SongValues& v) {
  Attempt a;
  a.position = v.measure_steps * r.uniformInt(v.song_steps / v.measure_steps - 1);
  a.inst = r.uniformInt(v.instrument_count);
  return a;
}

// Halving draws go on while div_prob exceeds the draw, so a chance of 0 still makes exactly one
// draw, and each further draw halves the duration once.
void replaySound(library::Random& r, const song::SongValues& v, double div_prob, Attempt& a) {
  a.m = 1 + r.uniformInt(v.seed_multiples);
  while (div_prob > r.uniformFloat()) ++a.halvings;
}

// 15 steps hold one whole measure of 8, under the two needed, and the error comes before the
// generator moves.
TEST(SeedTest, SongUnderTwoMeasuresIsRefusedBeforeAnyDraw) {
  ComposeWorld w(songOfSteps(15));
  const library::Random before = w.rng;
  try {
    seed(w.composer, 3);
    FAIL() << "expected a configuration error";
  } catch (const library::ConfigError& e) {
    EXPECT_EQ(e.message(), "length too short for composition parameters");
  }
  EXPECT_TRUE(sameState(w.rng, before));
  EXPECT_EQ(w.state.total_note_count, 0);
}

// With 16 steps every position is step 0, so once the first note sounds there each later attempt
// costs 1 and draws nothing more.
TEST(SeedTest, TwoMeasuresOnlyEverOfferStepZero) {
  ComposeWorld w(songOfSteps(16));
  library::Random replay = w.rng;
  const double div_prob = testing::plainInstrument().subnote_info.div_prob;
  Attempt first = replayPosition(replay, w.values());
  replaySound(replay, w.values(), div_prob, first);
  // Budget 9: the first attempt costs 3, then six attempts find step 0 sounding.
  for (int k = 0; k < 6; ++k) replayPosition(replay, w.values());

  seed(w.composer, 3);
  EXPECT_EQ(w.state.total_note_count, 1);
  ASSERT_EQ(w.state.note_ar[0].cardinal(), 1);
  EXPECT_TRUE(w.state.note_ar[0].mem(to_track(first.inst, 0)));
  EXPECT_TRUE(sameState(w.rng, replay));
}

TEST(SeedTest, SeedsAreHarmonicsOnMeasureBoundariesFoldedIntoTheRange) {
  song::Song song = songOfSteps(800);
  for (song::InstrumentInfo& inst : song.instruments) {
    inst.min_note_freq = 250.0;
    inst.max_note_freq = 600.0;
  }
  // Base 100 Hz: harmonics 100, 200, 300, 400 fold to 400, 400, 300, 400.
  const double folded[] = {0.0, 400.0, 400.0, 300.0, 400.0};
  // Each of eight generator seeds gives its own pair of positions, multiples and halving counts.
  for (int s = 0; s < 8; ++s) {
    ComposeWorld w(song);
    const std::int64_t seed_words[] = {s};
    w.rng.init(seed_words);
    library::Random replay = w.rng;
    const double div_prob = song.instruments[0].subnote_info.div_prob;
    Attempt a = replayPosition(replay, w.values());
    replaySound(replay, w.values(), div_prob, a);
    Attempt b = replayPosition(replay, w.values());
    // The test wants both boundaries silent: the first note's window covers
    // two steps before it and ten after.
    ASSERT_FALSE(b.position >= a.position - 2 && b.position <= a.position + 10) << "seed " << s;
    replaySound(replay, w.values(), div_prob, b);

    seed(w.composer, 2);  // budget 6: two successes use it all, no third attempt
    EXPECT_TRUE(sameState(w.rng, replay)) << "seed " << s;
    ASSERT_EQ(w.state.total_note_count, 2) << "seed " << s;
    for (const Attempt& at : {a, b}) {
      EXPECT_EQ(at.position % 8, 0);
      EXPECT_LT(at.position, 800 - 8);
      const NoteRecord note = w.state.note_ar[static_cast<size_t>(at.position)].find(to_track(at.inst, 0));
      EXPECT_EQ(note.frequency, folded[at.m]) << "multiple " << at.m;
      // A seed starts at 0.5 s and halves once per counted halving.
      EXPECT_EQ(note.duration, 0.5 / std::pow(2.0, at.halvings)) << "halvings " << at.halvings;
      EXPECT_EQ(note.volume, 1.0);
    }
  }
}

// With a division chance of 0 the seed keeps the full 0.5 s.
TEST(SeedTest, NoDivisionChanceKeepsTheBaseDurationAfterOneDraw) {
  song::Song song = songOfSteps(800);
  for (song::InstrumentInfo& inst : song.instruments) inst.subnote_info.div_prob = 0.0;
  ComposeWorld w(song);
  library::Random replay = w.rng;
  Attempt a = replayPosition(replay, w.values());
  replaySound(replay, w.values(), 0.0, a);  // exactly one halving draw
  seed(w.composer, 1);
  EXPECT_TRUE(sameState(w.rng, replay));
  EXPECT_EQ(w.state.note_ar[static_cast<size_t>(a.position)].find(to_track(a.inst, 0)).duration, 0.5);
}

TEST(SeedTest, RefusedSeedStillCostsItsAttempt) {
  song::Song song = songOfSteps(800);
  song.values.note_cap = 0;  // room for one note
  ComposeWorld w(song);
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 3, 440.0, 0.5, song.instruments[0].asdr_params, 1.0));
  ASSERT_TRUE(collectionFull(w.state));
  library::Random replay = w.rng;
  const double div_prob = song.instruments[0].subnote_info.div_prob;
  // Both attempts must meet silence, so each draws a sound and is then refused by the full
  // collection, costing 3 apiece.
  for (int k = 0; k < 2; ++k) {
    Attempt a = replayPosition(replay, w.values());
    ASSERT_TRUE(w.state.sound_ar[static_cast<size_t>(a.position)].empty());
    replaySound(replay, w.values(), div_prob, a);
  }
  seed(w.composer, 2);  // budget 6: two refused attempts of 3 each
  EXPECT_EQ(w.state.total_note_count, 1);
  EXPECT_TRUE(sameState(w.rng, replay));
}

TEST(SeedTest, InfiniteSeedFrequencyIsRefusedNamingItsKey) {
  song::Song song = songOfSteps(800);
  song.values.base_seed_freq = std::numeric_limits<double>::infinity();
  ComposeWorld w(song);
  try {
    seed(w.composer, 1);
    FAIL() << "expected a configuration error";
  } catch (const library::ConfigError& e) {
    // rfind at position 0 checks that the message begins with the key.
    EXPECT_EQ(e.message().rfind("seed freq", 0), 0u) << e.message();
  }
}

TEST(SeedTest, DivisionChanceOfOneIsRefusedInsteadOfHalvingForever) {
  song::Song song = songOfSteps(800);
  for (song::InstrumentInfo& inst : song.instruments) inst.subnote_info.div_prob = 1.0;
  ComposeWorld w(song);
  // A chance of 1 would pass every halving draw.
  EXPECT_THROW(seed(w.composer, 1), library::ConfigError);
}

}  // namespace
}  // namespace compose
