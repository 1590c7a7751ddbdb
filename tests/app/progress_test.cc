#include "app/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace app {
namespace {

TEST(ProgressDuration, PrintsSecondsMinutesOrHours) {
  const std::pair<int, const char*> cases[] = {
      {0, "0s"}, {59, "59s"}, {60, "1m00s"}, {185, "3m05s"}, {3599, "59m59s"}, {3600, "1h00m"}, {7620, "2h07m"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ProgressDisplay::duration(std::chrono::seconds(seconds)), text);
}

TEST(ProgressDisplay, ShowsEachRunningSongsPhaseAndTheBatch) {
  std::ostringstream terminal;
  ProgressDisplay display(terminal, 80, 5);
  display.songStarted(3, "song c");
  display.songStarted(1, "song a");
  EXPECT_EQ(display.lines(), "song a: reading\nsong c: reading\nsongs: 0 done of 5\n");
  display.cycleDone(1, 4, 40, 123);
  display.notesMixed(3, 21, 84);
  EXPECT_EQ(display.lines(), "song a: composing, cycle 4/40, 123 notes\nsong c: rendering 25%\nsongs: 0 done of 5\n");
  display.notesMixed(3, 84, 84);
  EXPECT_EQ(display.lines(), "song a: composing, cycle 4/40, 123 notes\nsong c: writing\nsongs: 0 done of 5\n");
  display.songEnded(3, true);
  display.songEnded(1, false);  // stopped: not counted as done
  const std::string batch = display.lines();
  EXPECT_EQ(batch.rfind("songs: 1 done of 5, about ", 0), 0u) << batch;
  EXPECT_NE(batch.find(" left\n"), std::string::npos) << batch;
}

TEST(ProgressDisplay, CutsLinesToTheTerminalWidth) {
  std::ostringstream terminal;
  ProgressDisplay display(terminal, 12, 1);
  display.songStarted(0, "a very long song name");
  EXPECT_EQ(display.lines(), "a very long\nsongs: 0 do\n");
}

TEST(ProgressDisplay, LogTextIsWrittenWithTheDisplayErasedFirst) {
  std::ostringstream terminal, log;
  {
    ProgressDisplay display(terminal, 80, 2);
    display.songStarted(0, "s");
    // The first redraw comes at once, perhaps before the song has started;
    // wait for one that shows the song.
    for (int k = 0; k < 200 && terminal.str().find("s\nsongs:") == std::string::npos; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two lines are drawn: erasing goes two lines up and clears below.
    display.write(log, "a log line\n");
    EXPECT_EQ(log.str(), "a log line\n");
    const std::string drawn = terminal.str();
    EXPECT_EQ(drawn.substr(drawn.size() - 8), "\r\033[2A\033[J") << drawn;
  }
  // Gone when the display is: the last thing written erases what was drawn.
  const std::string drawn = terminal.str();
  EXPECT_EQ(drawn.substr(drawn.size() - 3), "\033[J");
}

TEST(DisplayedStreamBuf, HandsFlushedTextToTheDisplay) {
  std::ostringstream terminal, target;
  ProgressDisplay display(terminal, 80, 1);
  DisplayedStreamBuf buf(display, target);
  std::ostream out(&buf);
  out << "line " << 1 << '\n';
  EXPECT_EQ(target.str(), "");  // nothing before the flush
  out.flush();
  EXPECT_EQ(target.str(), "line 1\n");
}

}  // namespace
}  // namespace app
