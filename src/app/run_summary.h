// The end-of-run summary on standard error: the songs of a batch that need
// the user's attention (clipped samples, failed conversions, lines that are
// not keys), so that none of it is lost among the log lines.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace app {

// The key that sets every song to one loudness. The summary suggests it
// against clipping once a song of the run has looked it up, that is once
// the program reads it.
inline constexpr const char* loudness_target_name = "loudness target (LUFS)";

// What one finished song leaves for the summary.
struct SongReport {
  std::string config_file;  // as the user sees it: "config in a/song.txt"
  int song_index = 0;       // its place in the listing: the summary keeps that order
  std::int64_t clipped_samples = 0;
  bool conversion_failed = false;
  int unknown_keys = 0;               // lines nothing read (not keys, or ignored), named after the song
  bool loudness_target_read = false;  // the song looked up the loudness target
};

// Collects the songs of a run; songs may finish on several threads.
class RunSummary {
 public:
  void add(SongReport report);
  // Prints nothing when every song is fine.
  void print(std::ostream& err) const;

 private:
  mutable std::mutex mutex_;
  std::vector<SongReport> songs_;
};

}  // namespace app
