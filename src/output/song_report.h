// The song report: one JSON file that says everything about a finished
// song: its configuration and seed, every drawn value, its instruments and
// notes, its length and loudness, the files written and the time each phase
// took. Written last, so its presence means the song is complete.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "output/loudness.h"
#include "output/loudness_target.h"
#include "song/song_note.h"
#include "song/song_values.h"

namespace output {

// The value of the report's "report" member, which tells our reports from
// other JSON files in the audio folder.
inline constexpr const char* song_report_kind = "cantorix song report";

struct PhaseTime {
  std::string phase;
  double seconds = 0.0;
};

struct SongRecord {
  std::string song_name;
  std::string config_path;
  std::string echo_path;
  std::string echo_link;               // the echo file as a link from the audio folder
  std::vector<std::string> seed;       // the echo file's "random seed" values, empty when it has none
  std::vector<std::pair<std::string, std::string>> draws;  // every range draw: name and value as logged
  int channels = 1;
  double song_seconds = 0.0;           // the song proper
  double audio_seconds = 0.0;          // the audio file, silences included
  bool loudness_measured = false;
  LoudnessMeasure loudness;            // of the written audio, after the gain
  std::optional<double> loudness_target;  // LUFS
  double true_peak_ceiling = -1.0;     // dBTP
  LoudnessGain gain;
  std::int64_t clipped_samples = 0;
  std::string audio_file;              // the converted file's name, empty when none was made
  std::string midi_file;               // names in the audio folder, empty when not written
  std::string piano_roll_file;
  std::vector<std::string> files;      // paths of every file the song left
  std::vector<PhaseTime> phases;
};

// The report's JSON text.
std::string songReport(const SongRecord& record, const song::Song& song, std::span<const song::SongNote> notes);

// The seed as one text, "a; b; c".
std::string seedText(const std::vector<std::string>& seed);

}  // namespace output
