// The live progress display of a batch on a terminal: one line per song
// being made (its name, phase, composition cycle and notes, or rendering in
// percent) and one for the batch (songs done of the total, time left). It
// is redrawn at most ten times a second, on standard error, and erased
// before any log text is written, so the log scrolls above it intact.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace app {

class ProgressDisplay {
 public:
  // `terminal`: the stream the display is drawn on, standard error.
  // `columns`: its width; longer lines are cut so that none wraps.
  ProgressDisplay(std::ostream& terminal, int columns, int total_songs);
  ~ProgressDisplay();  // stops redrawing and erases the display
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void songStarted(int song, const std::string& name);
  void cycleDone(int song, int cycle, int cycles, int notes);
  void notesMixed(int song, std::size_t mixed, std::size_t total);
  // `finished`: the song was made (it counts as done), not stopped or failed.
  void songEnded(int song, bool finished);

  // Writes text to `stream` (standard output, or the terminal itself) with
  // the display erased first; it is drawn again at the next redraw.
  void write(std::ostream& stream, std::string_view text);

  // The display's lines as drawn now (tests read them).
  std::string lines() const;

  // How a duration prints in the batch line: "42s", "3m05s", "2h07m".
  static std::string duration(std::chrono::seconds left);

 private:
  struct SongLine {
    std::string name;
    std::string phase;
  };
  void redrawLoop();
  void eraseLocked();
  std::string linesLocked() const;

  std::ostream& terminal_;
  const std::size_t columns_;
  const int total_songs_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, SongLine> running_;  // by listing order
  int done_ = 0;
  int drawn_lines_ = 0;  // lines on the terminal now
  bool changed_ = true;
  bool stopping_ = false;
  std::thread redrawer_;
};

// A stream buffer that hands every flushed piece of text to the display, so
// that log lines and reports are written with the display out of the way.
class DisplayedStreamBuf : public std::streambuf {
 public:
  DisplayedStreamBuf(ProgressDisplay& display, std::ostream& target) : display_(display), target_(target) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  ProgressDisplay& display_;
  std::ostream& target_;
  std::string pending_;
};

}  // namespace app
