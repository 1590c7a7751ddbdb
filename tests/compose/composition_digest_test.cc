// Digests of whole compositions of the song corpus, recorded from the
// straightforward composition: the notes of every configuration and seed
// must stay exactly what they were, so an echo file keeps making its song.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "compose/oracle_songs.h"
#include "library/worker_pool.h"

namespace compose {
namespace {

// The name must match a corpus song; the note count and digest are both checked.
struct RecordedSong {
  const char* name;
  int total_note_count;
  std::uint64_t digest;
};

// When a digest differs, the failure message prints a replacement row in this exact syntax.
constexpr RecordedSong recorded[] = {
    {"base_a", 102, 0xb1af0a6c0ea546dcULL},
    {"base_b", 116, 0xf34bbec1eb8c0594ULL},
    {"base_c", 106, 0xd0d71715c5451435ULL},
    {"one_instrument", 106, 0xb846f10e78918fd1ULL},
    {"five_instruments", 126, 0x96f5459982eecfaULL},
    {"flat_rhythm", 105, 0x794e933329b9f6ddULL},
    {"deep_rhythm", 92, 0x832e1f30ab7d9685ULL},
    {"no_linger", 122, 0x2fbcce0e0c78495bULL},
    {"long_linger", 110, 0x26781be6982c720bULL},
    {"consonance_only", 117, 0x4769a9c02bf807b5ULL},
    {"harsh", 98, 0x169d0abfa1f0d591ULL},
    {"single_tries", 98, 0x20a7ba1df6288ddaULL},
    {"many_tries", 107, 0x4f73ab2f915af2d2ULL},
    {"no_removal", 84, 0xfc0e1434cac08468ULL},
    {"heavy_removal", 82, 0x74e8adf347cf45deULL},
    {"long_copies", 100, 0xefc69d8a23a190daULL},
    {"cap_reached", 33, 0x5ab0a7c6e886f217ULL},
    {"narrow_range", 129, 0xcec19732813c4c2cULL},
    {"wide_range", 92, 0x68a1f78b934f3411ULL},
    {"short_steps", 110, 0xc76f75c48ac5e2b5ULL},
    {"long_notes", 88, 0x6f27df17165f6aceULL},
    {"slow_queue", 94, 0x31da73d5bd1c00e7ULL},
    {"dense_seeds", 105, 0xb3669e7594972024ULL},
    {"big_song", 236, 0x92b265f57c276b9eULL},
};

// Linear search by name; an unknown name throws `out_of_range`, which fails the test that asked.
const testing::CorpusSong& corpusSong(const std::string& name) {
  for (const testing::CorpusSong& song : testing::corpusSongs())
    if (name == song.name) return song;
  throw std::out_of_range("no corpus song " + name);
}

// Every corpus song needs a row here; the reverse holds too, because a row without a song makes
// `corpusSong` throw.
TEST(CompositionDigest, EveryCorpusSongHasARecordedDigest) {
  for (const testing::CorpusSong& song : testing::corpusSongs()) {
    bool found = false;
    for (const RecordedSong& r : recorded) found = found || song.name == std::string(r.name);
    EXPECT_TRUE(found) << song.name;
  }
}

// One instance of each parameterised test runs per recorded row.
class CompositionDigest : public ::testing::TestWithParam<RecordedSong> {};

TEST_P(CompositionDigest, SongComposesAsRecorded) {
  const RecordedSong& r = GetParam();
  const testing::ComposedSong song = testing::composeCorpusSong(corpusSong(r.name));
  EXPECT_EQ(song.total_note_count, r.total_note_count);
  // The digest is printed in hex with the count and name, ready to paste into the table.
  EXPECT_EQ(testing::digestOf(song), r.digest)
      << "{\"" << r.name << "\", " << song.total_note_count << ", 0x" << std::hex
      << testing::digestOf(song) << "ULL},";
}

TEST_P(CompositionDigest, SongComposesAsRecordedWithInsertionScoredOnSeveralThreads) {
  const RecordedSong& r = GetParam();
  // The pool gets `threads - 1` workers, so the first pass uses a pool with none; every thread
  // count must give the same notes and digest.
  for (const int threads : {1, 2, 4}) {
    library::WorkerPool pool(threads - 1);
    const testing::ComposedSong song = testing::composeCorpusSong(
        corpusSong(r.name), [&pool](Composer& composer) { composer.pool = &pool; });
    EXPECT_EQ(song.total_note_count, r.total_note_count) << threads << " threads";
    EXPECT_EQ(testing::digestOf(song), r.digest) << threads << " threads";
  }
}

// Test names are taken from the song names, so each name must be a valid gtest name of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Recorded, CompositionDigest, ::testing::ValuesIn(recorded),
                         [](const ::testing::TestParamInfo<RecordedSong>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace compose
