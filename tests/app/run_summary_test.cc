/*
 * Checks what RunSummary prints after a batch. It prints nothing when every song is fine;
 * otherwise it prints a count line and one line per song needing attention, with its reasons
 * joined by semicolons. Clipping advice follows, and its wording depends on whether a song read
 * the loudness target. `printed` captures the output of `print`, and `song` builds a report with
 * only the file name set.
 */
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace app {
namespace {

std::string printed(const RunSummary& summary) {
  std::ostringstream err;
  summary.print(err);
  return err.str();
}

SongReport song(const char* file) {
  SongReport report;
  report.config_file = file;
  return report;
}

// Print works before any report is added, and songs with no problem add nothing.
TEST(RunSummary, SaysNothingWhenEverySongIsFine) {
  RunSummary summary;
  EXPECT_EQ(printed(summary), "");
  summary.add(song("config in/a.txt"));
  summary.add(song("config in/b.txt"));
  EXPECT_EQ(printed(summary), "");
}

// b.txt is counted in the four but not listed; a count of 1 gives "sample" and "line" in the
// singular.
TEST(RunSummary, ListsEachSongThatNeedsAttentionWithAllItsReasons) {
  RunSummary summary;
  SongReport clipped = song("config in/a.txt");
  clipped.clipped_samples = 1234;
  SongReport everything = song("config in/c.txt");
  everything.clipped_samples = 1;
  everything.conversion_failed = true;
  everything.unknown_keys = 2;
  SongReport unread = song("config in/d.txt");
  unread.unknown_keys = 1;
  summary.add(clipped);
  summary.add(song("config in/b.txt"));
  summary.add(everything);
  summary.add(unread);
  EXPECT_EQ(printed(summary),
            "summary: 3 of 4 songs need attention\n"
            "  config in/a.txt: 1234 samples clipped\n"
            "  config in/c.txt: 1 sample clipped; the conversion failed, the raw audio is kept; 2 lines not read "
            "(named after the song)\n"
            "  config in/d.txt: 1 line not read (named after the song)\n"
            "against clipping, lower \"raw volume\" (it is a natural logarithm: -0.7 halves the level)\n");
}

// The same clipped report is added twice, and only `loudness_target_read` differs; setting it
// switches the advice to the loudness target.
TEST(RunSummary, PointsToTheLoudnessTargetOnceTheProgramReadsIt) {
  SongReport clipped = song("config in/a.txt");
  clipped.clipped_samples = 5;
  RunSummary without;
  without.add(clipped);
  EXPECT_EQ(printed(without).find("loudness target"), std::string::npos);

  RunSummary with;
  clipped.loudness_target_read = true;
  with.add(clipped);
  EXPECT_EQ(printed(with),
            "summary: 1 of 1 song needs attention\n"
            "  config in/a.txt: 5 samples clipped\n"
            "against clipping, set \"loudness target (LUFS)\" (for example -16) to give every song the same "
            "level, or lower \"raw volume\"\n");
}

// Advice is given only when samples clipped, even when the target was read.
TEST(RunSummary, GivesNoClippingAdviceWhenNothingClipped) {
  RunSummary summary;
  SongReport failed = song("config in/a.txt");
  failed.conversion_failed = true;
  failed.loudness_target_read = true;
  summary.add(failed);
  EXPECT_EQ(printed(summary),
            "summary: 1 of 1 song needs attention\n"
            "  config in/a.txt: the conversion failed, the raw audio is kept\n");
}

}  // namespace
}  // namespace app
