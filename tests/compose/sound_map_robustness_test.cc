// A note's sound window is worked out step by step, past the song's end
// too: a release of hours over short steps is refused before anything of the
// note is laid down, instead of asking for gigabytes.
#include <gtest/gtest.h>

#include "compose/compose_fixture.h"
#include "compose/sound_map.h"
#include "library/errors.h"

namespace compose {
namespace {

using testing::SongWorld;

struct LongWindow {
  const char* name;
  double end_decay;    // per second
  double note_linger;  // seconds
  const char* message;
};

TEST(SoundWindowBoundTest, AWindowOfMillionsOfStepsIsRefusedWithoutATrace) {
  const LongWindow cases[] = {
      // 20 / 1e-6 s of release over 0.125 s steps.
      {"slow release", 1e-6, 0.0,
       "end decay: a note would sound for 160000005 steps, more than 16777216 (with \"shortest note (s)\", "
       "\"note linger\" and \"end decay\")"},
      // Twenty days of linger on each side.
      {"long linger", 40.0, 1728000.0,
       "note linger: a note would sound for 27648009 steps, more than 16777216 (with \"shortest note (s)\", "
       "\"note linger\" and \"end decay\")"},
  };
  for (const LongWindow& c : cases) {
    SongWorld w;
    w.song.values.note_linger = c.note_linger;
    const song::AsdrParams asdr_params{0.05, 1.0, c.end_decay};
    try {
      addNote(w.values(), w.state, 0, 8, 200.0, 0.5, asdr_params, 1.0);
      ADD_FAILURE() << c.name << ": the note was added";
    } catch (const library::ConfigError& e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    EXPECT_EQ(w.state.total_note_count, 0) << c.name;
    EXPECT_TRUE(w.state.note_ar[8].empty()) << c.name;
    EXPECT_TRUE(w.state.note_q.empty()) << c.name;
    for (const auto& step : w.state.sound_ar) EXPECT_TRUE(step.empty()) << c.name;
  }
}

TEST(SoundWindowBoundTest, AReleaseLongerThanTheSongIsStillLaidDown) {
  SongWorld w;
  // 20 / 0.01 s = 2000 s of release: 16000 steps, most past the song's end.
  const song::AsdrParams asdr_params{0.05, 1.0, 0.01};
  ASSERT_TRUE(addNote(w.values(), w.state, 0, 8, 200.0, 0.5, asdr_params, 1.0));
  EXPECT_EQ(w.state.total_note_count, 1);
  for (int s = 8; s < w.values().song_steps; ++s) EXPECT_TRUE(w.state.sound_ar[static_cast<size_t>(s)].mem(0)) << s;
}

}  // namespace
}  // namespace compose
