/*
 * Gathers one report per finished song and at the end prints only the songs with clipped samples,
 * a failed conversion or unread lines. add may run on several threads and appends under the mutex;
 * print copies the list under the same mutex, orders it by song_index, then writes a headline
 * count, one line per flagged song and, when any song clipped, one piece of advice.
 */
#include "app/run_summary.h"

#include <algorithm>

namespace app {
namespace {

bool needsAttention(const SongReport& song) {
  return song.clipped_samples > 0 || song.conversion_failed || song.unknown_keys > 0;
}

std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void RunSummary::add(SongReport report) {
  const std::lock_guard<std::mutex> lock(mutex_);
  songs_.push_back(std::move(report));
}

void RunSummary::print(std::ostream& err) const {
  std::vector<SongReport> songs;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Copying under the lock lets the printing below run without holding it.
    songs = songs_;
  }
  // Songs made at the same time finish in any order; the summary lists them
  // as the batch does.
  std::stable_sort(songs.begin(), songs.end(),
                   [](const SongReport& a, const SongReport& b) { return a.song_index < b.song_index; });
  const auto& songs_ = songs;
  const auto attention = std::count_if(songs_.begin(), songs_.end(), needsAttention);
  if (attention == 0) return;
  err << "summary: " << attention << " of " << plural(static_cast<std::int64_t>(songs_.size()), "song", "songs")
      << (attention == 1 ? " needs" : " need") << " attention\n";
  bool clipped = false, loudness_known = false;
  for (const SongReport& song : songs_) {
    // Updated before the skip below, so a song that needs no attention still counts as having
    // looked up the loudness target.
    loudness_known = loudness_known || song.loudness_target_read;
    if (!needsAttention(song)) continue;
    err << "  " << song.config_file << ":";
    std::string separator = " ";
    if (song.clipped_samples > 0) {
      err << separator << plural(song.clipped_samples, "sample", "samples") << " clipped";
      separator = "; ";
      clipped = true;
    }
    if (song.conversion_failed) {
      err << separator << "the conversion failed, the raw audio is kept";
      separator = "; ";
    }
    if (song.unknown_keys > 0)
      err << separator << plural(song.unknown_keys, "line", "lines") << " not read (named after the song)";
    err << '\n';
  }
  if (clipped) {
    // The target key is suggested only once some song of the run has looked it up.
    if (loudness_known)
      err << "against clipping, set \"" << loudness_target_name
          << "\" (for example -16) to give every song the same level, or lower \"raw volume\"\n";
    else
      err << "against clipping, lower \"raw volume\" (it is a natural logarithm: -0.7 halves the level)\n";
  }
  err.flush();
}

}  // namespace app
