/*
 * Callers on any thread only update the running songs and the done count under one mutex and set a
 * changed flag, while a redrawer thread started by the constructor draws that state at most once
 * per interval. Each draw first erases the previous block by moving up over the lines it counted,
 * and write erases it the same way before log text goes out, so the next redraw puts it back
 * below. DisplayedStreamBuf holds text until a flush and then passes it through write.
 */
#include "app/progress.h"

#include <cstdio>

namespace app {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);  // at most ten redraws a second

std::string cut(std::string line, std::size_t columns) {
  if (line.size() > columns) line.resize(columns);
  return line;
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& terminal, int columns, int total_songs)
    : terminal_(terminal),
      // One column is left free: a line that fills the last column makes
      // some terminals wrap before the line end.
      columns_(static_cast<std::size_t>(columns > 1 ? columns - 1 : 1)),
      total_songs_(total_songs) {
  // Started last, once every member is set, and changed_ starts true, so the first pass draws at
  // once.
  redrawer_ = std::thread([this] { redrawLoop(); });
}

ProgressDisplay::~ProgressDisplay() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the final erase, so no redraw can follow it.
  redrawer_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  eraseLocked();
  terminal_.flush();
}

void ProgressDisplay::songStarted(int song, const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  running_[song] = {name, "reading"};
  changed_ = true;
}

void ProgressDisplay::cycleDone(int song, int cycle, int cycles, int notes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  running_[song].phase =
      "composing, cycle " + std::to_string(cycle) + "/" + std::to_string(cycles) + ", " + std::to_string(notes) + " notes";
  changed_ = true;
}

void ProgressDisplay::notesMixed(int song, std::size_t mixed, std::size_t total) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Example: 37 of 200 notes gives 3700 / 200 = 18, "rendering 18%", and a total of 0 counts as
  // complete.
  const std::size_t percent = total == 0 ? 100 : mixed * 100 / total;
  running_[song].phase = percent >= 100 ? std::string("writing") : "rendering " + std::to_string(percent) + "%";
  changed_ = true;
}

void ProgressDisplay::songEnded(int song, bool finished) {
  const std::lock_guard<std::mutex> lock(mutex_);
  running_.erase(song);
  if (finished) ++done_;
  changed_ = true;
}

void ProgressDisplay::write(std::ostream& stream, std::string_view text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  eraseLocked();
  // Flushed before writing to the other stream, so the erase reaches the screen before the text
  // does.
  terminal_.flush();
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
  changed_ = true;
}

std::string ProgressDisplay::lines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return linesLocked();
}

std::string ProgressDisplay::duration(std::chrono::seconds left) {
  const long long s = left.count();
  char text[32];
  // Above an hour the seconds are dropped: 7659 s gives 7659 / 3600 = 2 and 7659 / 60 % 60 = 7, so
  // "2h07m".
  if (s < 60)
    std::snprintf(text, sizeof text, "%llds", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lldm%02llds", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lldh%02lldm", s / 3600, s / 60 % 60);
  return text;
}

std::string ProgressDisplay::linesLocked() const {
  std::string out;
  for (const auto& [song, line] : running_) out += cut(line.name + ": " + line.phase, columns_) + '\n';
  std::string batch = "songs: " + std::to_string(done_) + " done of " + std::to_string(total_songs_);
  if (done_ > 0 && done_ < total_songs_) {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // Example: 3 of 10 songs done after 90 s leaves 90 × 7 / 3 = 210 s, "about 3m30s left".
    const auto left = elapsed * (total_songs_ - done_) / done_;
    batch += ", about " + duration(std::chrono::duration_cast<std::chrono::seconds>(left)) + " left";
  }
  out += cut(batch, columns_) + '\n';
  return out;
}

void ProgressDisplay::eraseLocked() {
  // Up to the first line of the display, then clear to the end of the screen.
  if (drawn_lines_ > 0) terminal_ << "\r\033[" << drawn_lines_ << "A\033[J";
  drawn_lines_ = 0;
}

void ProgressDisplay::redrawLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (changed_) {
      const std::string text = linesLocked();
      eraseLocked();
      terminal_ << text;
      terminal_.flush();
      drawn_lines_ = 0;
      // Every line ends in a newline, so this counts the lines eraseLocked must move up over.
      for (const char c : text) drawn_lines_ += c == '\n';
      changed_ = false;
    }
    wake_.wait_for(lock, redraw_interval, [this] { return stopping_; });
  }
}

DisplayedStreamBuf::int_type DisplayedStreamBuf::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
  return traits_type::not_eof(c);
}

std::streamsize DisplayedStreamBuf::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  return n;
}

int DisplayedStreamBuf::sync() {
  // Nothing reaches the target before a flush, and an empty flush neither erases nor marks a
  // redraw.
  if (!pending_.empty()) display_.write(target_, pending_);
  pending_.clear();
  return 0;
}

}  // namespace app
