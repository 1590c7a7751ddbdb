// The piano roll: one bar per sounding note where its held part lies, in
// its instrument's colour, octave lines and labels, a legend and a title,
// balanced tags, and small for a big song.
#include "output/piano_roll.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace output {
namespace {

song::Song handSong(int instruments) {
  song::Song song;
  song.values.prepended_silence = 0.5;  // seconds
  song.values.min_note_step = 4410;     // samples: 0.1 s
  song.values.measure_steps = 8;
  song.values.song_steps = 100;
  song.values.songSamples = 441000;
  song.values.silent_samples = 44100;
  song.instruments.resize(static_cast<std::size_t>(instruments));
  return song;
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Every element opened is closed, in order (self-closing ones count as both).
bool tagsBalance(const std::string& svg) {
  std::vector<std::string> open;
  const std::regex tag(R"(<(/?)([a-zA-Z]+)[^>]*?(/?)>)");
  for (std::sregex_iterator it(svg.begin(), svg.end(), tag), end; it != end; ++it) {
    const std::string name = (*it)[2];
    if ((*it)[3] == "/") continue;
    if ((*it)[1] == "/") {
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    } else {
      open.push_back(name);
    }
  }
  return open.empty();
}

TEST(PianoRoll, DrawsOneBarPerSoundingNoteInItsInstrumentsColour) {
  const song::Song song = handSong(2);
  const std::vector<song::SongNote> notes{
      {0, 0, 220.0, 1.0, 1.0}, {8, 1, 440.0, 0.5, 0.5}, {16, 1, 660.0, 0.5, 0.25}, {5000, 0, 440.0, 1.0, 1.0}};
  const std::string svg = pianoRoll(notes, song, {"a <b> & c", "1; 2; 3", 11.0});
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_TRUE(tagsBalance(svg)) << svg;
  EXPECT_EQ(count(svg, "opacity=\""), 3) << "the note past the audio's end has no bar";
  EXPECT_NE(svg.find("opacity=\"1.00\""), std::string::npos);
  EXPECT_NE(svg.find("opacity=\"0.44\""), std::string::npos);  // a quarter of the loudest volume
  EXPECT_EQ(count(svg, "fill=\"" + instrumentColour(1) + "\""), 2) << "the group and the legend swatch";
  EXPECT_NE(svg.find("a &lt;b&gt; &amp; c \xC2\xB7 seed 1; 2; 3 \xC2\xB7 11.0 s"), std::string::npos);
  EXPECT_NE(svg.find(">instrument 2<"), std::string::npos);
  // Octave lines at C3 .. C5 around 220 .. 660 Hz, labelled in names and Hz.
  EXPECT_NE(svg.find(">C3 130.8 Hz<"), std::string::npos);
  EXPECT_NE(svg.find(">C4 261.6 Hz<"), std::string::npos);
  EXPECT_NE(svg.find(">C5 523.3 Hz<"), std::string::npos);
  EXPECT_EQ(svg.find(">C2 "), std::string::npos);
}

TEST(PianoRoll, ABarCoversTheHeldPartOfItsNote) {
  song::Song song = handSong(1);
  song.instruments[0].asdr_params.rise = 0.1;  // seconds
  const std::vector<song::SongNote> notes{{10, 0, 440.0, 0.9, 1.0}};
  const std::string svg = pianoRoll(notes, song, {"x", "", 10.0});
  // 10 s across 1100 px from x = 110: the note runs from 1.5 s to 2.5 s.
  EXPECT_NE(svg.find("<rect x=\"275.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("width=\"110.0\""), std::string::npos) << svg;
  EXPECT_EQ(svg.find("seed"), std::string::npos);
}

TEST(PianoRoll, ABarHeldPastTheAudiosEndStopsAtTheEdge) {
  const song::Song song = handSong(1);
  const std::vector<song::SongNote> notes{{90, 0, 440.0, 4.0, 1.0}};  // 9.5 s to 13.5 s in a 10 s file
  const std::string svg = pianoRoll(notes, song, {"x", "", 10.0});
  EXPECT_NE(svg.find("<rect x=\"1155.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("width=\"55.0\""), std::string::npos) << svg;
}

TEST(PianoRoll, TwoThousandNotesStayWellUnderAMegabyte) {
  const song::Song song = handSong(4);
  std::vector<song::SongNote> notes;
  for (int i = 0; i < 2000; ++i) notes.push_back({i % 100, i % 4, 100.0 + i, 0.3, 0.1 + (i % 7) / 7.0});
  const std::string svg = pianoRoll(notes, song, {"big", "1", 11.0});
  EXPECT_EQ(count(svg, "<rect x="), 2000 + 4 + 0);
  EXPECT_LT(svg.size(), 300u * 1024u);
}

TEST(PianoRoll, ASongWithoutNotesIsStillAPicture) {
  const std::string svg = pianoRoll({}, handSong(1), {"empty", "", 4.0});
  EXPECT_TRUE(tagsBalance(svg));
  EXPECT_EQ(count(svg, "opacity="), 0);
}

}  // namespace
}  // namespace output
