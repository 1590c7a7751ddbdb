/*
 * Writes a song's optional side files and parses the echo and log texts that fill its record.
 * writeSongFiles writes the MIDI file and the piano roll, each atomically into the audio folder,
 * and stores their names and paths in the record. Only when a report is asked for does it record
 * how long that took, then write the report and the batch page. seedOfEcho, drawsOfLog and
 * siblingLink are plain text helpers over lines and path separators.
 */
#include "output/song_files.h"

#include <chrono>

#include "output/atomic_file.h"
#include "output/batch_page.h"
#include "output/midi_file.h"
#include "output/piano_roll.h"
#include "platform/platform.h"

namespace output {
namespace {

std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    const std::string_view piece = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    // Empty pieces are dropped, so leading, trailing or doubled separators vanish: "a; ; b" split
    // at "; " gives "a" and "b".
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) return pieces;
    start = at + separator.size();
  }
}

}  // namespace

std::vector<std::string> seedOfEcho(std::string_view echo_text) {
  std::vector<std::string> seed;
  for (std::string line : splitAt(echo_text, "\n")) {
    // Strips the carriage return of CRLF line ends before the "; " split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> pieces = splitAt(line, "; ");
    // Each match replaces the seed, so the last line wins; "random seed; 7; 9" yields "7" and "9".
    if (pieces.size() >= 2 && pieces.front() == "random seed") seed.assign(pieces.begin() + 1, pieces.end());
  }
  return seed;
}

std::vector<std::pair<std::string, std::string>> drawsOfLog(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> draws;
  for (const std::string& line : lines) {
    // Splits at the last " = ", so "a = b = 3" gives name "a = b" and value "3"; lines without it
    // are skipped.
    const std::size_t at = line.rfind(" = ");
    if (at != std::string::npos) draws.emplace_back(line.substr(0, at), line.substr(at + 3));
  }
  return draws;
}

std::string siblingLink(const std::string& path) {
  // Windows reads '/' as a separator too.
  const std::string_view separators = platform::separator == '/' ? "/" : "/\\";
  const std::size_t name_start = path.find_last_of(separators);
  if (name_start == std::string::npos) return "../" + path;
  const std::size_t folder_end = name_start;
  // For "out/a/b.svg", name_start is 5 and before is 3, giving "../a/b.svg".
  const std::size_t before = name_start == 0 ? std::string::npos : path.find_last_of(separators, name_start - 1);
  const std::size_t folder_start = before == std::string::npos ? 0 : before + 1;
  return "../" + path.substr(folder_start, folder_end - folder_start) + "/" + path.substr(name_start + 1);
}

void writeSongFiles(const song::ExtraOutputs& extras, const song::Song& song, std::span<const song::SongNote> notes,
                    const AudioPaths& paths, const std::string& page_title, SongRecord& record) {
  const auto start = std::chrono::steady_clock::now();
  if (extras.midi_file) {
    const std::string name = paths.song_name + ".mid";
    const std::vector<unsigned char> bytes = midiFile(notes, song, paths.song_name);
    const std::string path = platform::join(paths.audio_dir, name);
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    record.midi_file = name;
    record.files.push_back(path);
  }
  if (extras.piano_roll) {
    const std::string name = paths.song_name + ".svg";
    const std::string path = platform::join(paths.audio_dir, name);
    writeFileAtomically(path, pianoRoll(notes, song, {paths.song_name, seedText(record.seed), record.audio_seconds}));
    record.piano_roll_file = name;
    record.files.push_back(path);
  }
  if (!extras.song_report) return;
  const std::string report_path = platform::join(paths.audio_dir, paths.song_name + ".json");
  // The path and the timing are added before songReport runs, so the report lists itself and this
  // phase.
  record.files.push_back(report_path);
  record.phases.push_back(
      {"midi and piano roll", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
  writeFileAtomically(report_path, songReport(record, song, notes));
  writeBatchPage(paths.audio_dir, page_title);
}

}  // namespace output
