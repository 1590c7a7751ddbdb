// Whole songs composed with the program's harmony scorer and frequency
// search against the same songs composed with the straightforward reference
// versions: every note, every sound map entry, every progress line and every
// random draw must be the same, floats bit for bit.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "compose/oracle_harmony.h"
#include "compose/oracle_songs.h"

namespace compose {
namespace {

using testing::ComposedSong;
using testing::CorpusSong;

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Compares two compositions step by step and reports the first steps that differ.
void expectSameSong(const ComposedSong& own, const ComposedSong& reference) {
  ASSERT_EQ(own.notes.size(), reference.notes.size());
  int differing_steps = 0;
  for (size_t s = 0; s < own.notes.size() && differing_steps < 5; ++s) {
    const auto& a = own.notes[s];
    const auto& b = reference.notes[s];
    bool same = a.size() == b.size();
    for (size_t k = 0; same && k < a.size(); ++k)
      same = a[k].first == b[k].first && bitsOf(a[k].second.frequency) == bitsOf(b[k].second.frequency) &&
             bitsOf(a[k].second.duration) == bitsOf(b[k].second.duration) &&
             bitsOf(a[k].second.volume) == bitsOf(b[k].second.volume);
    if (!same) {
      ++differing_steps;
      ADD_FAILURE() << "notes differ on step " << s << " (" << a.size() << " against " << b.size() << " notes)";
    }
  }
  for (size_t s = 0; s < own.sounds.size() && differing_steps < 5; ++s) {
    const auto& a = own.sounds[s];
    const auto& b = reference.sounds[s];
    bool same = a.size() == b.size();
    for (size_t k = 0; same && k < a.size(); ++k)
      same = a[k].first == b[k].first && bitsOf(a[k].second.frequency) == bitsOf(b[k].second.frequency) &&
             bitsOf(a[k].second.volume) == bitsOf(b[k].second.volume);
    if (!same) {
      ++differing_steps;
      ADD_FAILURE() << "sound map differs on step " << s;
    }
  }
  EXPECT_EQ(own.log, reference.log);
  EXPECT_EQ(own.total_note_count, reference.total_note_count);
  EXPECT_EQ(own.next_draw, reference.next_draw) << "the songs made different random draws";
}

class OracleSongs : public ::testing::TestWithParam<CorpusSong> {};

TEST_P(OracleSongs, ComposeTheSameNotesAsTheReferenceScorer) {
  const ComposedSong own = testing::composeCorpusSong(GetParam());
  const ComposedSong reference = testing::composeCorpusSong(GetParam(), oracle::useOracle);
  // A song without notes would compare nothing.
  ASSERT_GT(reference.total_note_count, 0);
  expectSameSong(own, reference);
}

INSTANTIATE_TEST_SUITE_P(Corpus, OracleSongs, ::testing::ValuesIn(testing::corpusSongs()),
                         [](const ::testing::TestParamInfo<CorpusSong>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace compose
