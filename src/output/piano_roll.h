// A picture of a song's notes as an SVG piano roll: time across in seconds
// of the audio file, log frequency up with a labelled line at every C, one
// colour per instrument, one bar per note over its held part.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "song/song_note.h"
#include "song/song_values.h"

namespace output {

struct PianoRollTitle {
  std::string song_name;
  std::string seed;             // as the echo file gives it, empty when the song has none of its own
  double audio_seconds = 0.0;   // length of the audio file
};

// The SVG document.
std::string pianoRoll(std::span<const song::SongNote> notes, const song::Song& song, const PianoRollTitle& title);

// Text made safe inside XML and HTML elements and attribute values.
std::string xmlEscaped(std::string_view text);

// The colour of instrument `index` in the pictures and the page.
std::string instrumentColour(int index);

}  // namespace output
