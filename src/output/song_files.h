// The files a song may leave beside its audio: its notes as MIDI, its piano
// roll, its report, and the batch page that shows every reported song of
// the folder. Written after the audio, so a failure here leaves the audio
// files as they are.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/song_output.h"
#include "output/song_report.h"
#include "song/extra_outputs.h"
#include "song/song_note.h"
#include "song/song_values.h"

namespace output {

// Writes the MIDI file and the piano roll when `extras` asks for them, then
// the report (last, atomically) and the batch page. Adds every file it
// writes to `record.files` and the time it took to `record.phases`.
void writeSongFiles(const song::ExtraOutputs& extras, const song::Song& song, std::span<const song::SongNote> notes,
                    const AudioPaths& paths, const std::string& page_title, SongRecord& record);

// The values of the last "random seed" line of an echo file's text, empty
// when it has none.
std::vector<std::string> seedOfEcho(std::string_view echo_text);

// Name and value of every logged range draw ("name = value") among `lines`.
std::vector<std::pair<std::string, std::string>> drawsOfLog(const std::vector<std::string>& lines);

// A link from the audio folder to a file in a sibling folder: "../" and the
// path's last two components.
std::string siblingLink(const std::string& path);

}  // namespace output
