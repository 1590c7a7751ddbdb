// The batch page: audio<suffix>/index.html, one card per song of the folder
// that has a report, with its player, piano roll and links, sortable by
// name, loudness and length. Self-contained: its style and script are inline
// and it loads nothing but the songs' own files beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/json.h"

namespace output {

inline constexpr const char* batch_page_name = "index.html";

struct PageCard {
  std::string name;
  std::string seed;                 // empty when the song had none of its own
  double length_seconds = 0.0;      // the audio file
  std::optional<double> loudness;   // LUFS
  std::string audio_file;           // names in the audio folder; empty when absent
  std::string piano_roll;
  std::string midi_file;
  std::string echo_link;
  std::string report_file;
};

// The card of a parsed report; nullopt when it is not one of our reports.
std::optional<PageCard> pageCard(const JsonValue& report, const std::string& report_file);

// The page of these cards (shown sorted by name).
std::string batchPage(std::vector<PageCard> cards, const std::string& title);

// A relative link to a file name or path: every byte outside the
// unreserved set and "/" percent-encoded.
std::string linkTo(std::string_view path);

// Reads every report in `audio_dir` and writes its page atomically. A card
// keeps its player, picture and MIDI link only while their files exist.
void writeBatchPage(const std::string& audio_dir, const std::string& title);

}  // namespace output
