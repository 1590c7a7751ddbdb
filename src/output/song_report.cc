/*
 * Builds the song report's JSON text by hand as one string. ObjectWriter opens an object in its
 * constructor, separates members with commas and newlines, and must be closed once after the last
 * member. Members take already-encoded JSON text, so callers first pass values through jsonString
 * or jsonNumber, or give a literal "null". songReport writes the top object, nesting instrument
 * objects, compact note lines, the draws as name and value pairs and the phase times, and ends the
 * text with a newline.
 */
#include "output/song_report.h"

#include "output/json.h"
#include "output/midi_file.h"
#include "output/piano_roll.h"

namespace output {
namespace {

// Writes members one per line, commas between them.
class ObjectWriter {
 public:
  // Members are indented two spaces past indent_, and close() puts the brace at indent_. With
  // indent "" and members a and b, the text is "{", then two indented member lines with a comma
  // after the first, then "}", each on its own line. An empty object closes as "{}". Values are
  // appended verbatim, so they must already be JSON.
  explicit ObjectWriter(std::string& out, std::string indent) : out_(out), indent_(std::move(indent)) { out_ += "{"; }
  void member(const std::string& name, const std::string& json) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    out_ += indent_ + "  " + jsonString(name) + ": " + json;
  }
  void close() { out_ += first_ ? "}" : "\n" + indent_ + "}"; }

 private:
  std::string& out_;
  std::string indent_;
  bool first_ = true;
};

std::string stringArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + jsonString(texts[i]);
  return out + "]";
}

std::string instrumentJson(const song::InstrumentInfo& inst, int index) {
  std::string out;
  // Four spaces, because each instrument object sits inside the instruments array, one level below
  // the top object.
  ObjectWriter o(out, "    ");
  o.member("name", jsonString(instrumentName(index)));
  o.member("min note freq (Hz)", jsonNumber(inst.min_note_freq));
  o.member("max note freq (Hz)", jsonNumber(inst.max_note_freq));
  o.member("base duration (s)", jsonNumber(inst.base_duration));
  o.member("div prob", jsonNumber(inst.subnote_info.div_prob));
  o.member("vibrato freq (Hz)", jsonNumber(inst.vibrato_freq));
  o.member("roughness freq (Hz)", jsonNumber(inst.rough_freq));
  o.member("wave squareness", jsonNumber(inst.wave_squareness));
  o.member("partial groups", std::to_string(inst.fm_array.size()));
  o.member("chorus voices", std::to_string(inst.chorus_ar.size()));
  o.member("rise (s)", jsonNumber(inst.asdr_params.rise));
  o.member("slow decay (1/s)", jsonNumber(inst.asdr_params.slow_decay));
  o.member("end decay (1/s)", jsonNumber(inst.asdr_params.end_decay));
  o.member("noise volume", jsonNumber(inst.noise.noise_volume));
  o.member("colour", jsonString(instrumentColour(index)));
  o.close();
  return out;
}

std::string notesJson(std::span<const song::SongNote> notes, const song::Song& song) {
  // One compact line per note keeps a report of thousands of notes readable.
  std::string out = "[";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const song::SongNote& n = notes[i];
    const NoteSpan span = noteSpan(n, song);
    out += (i ? ",\n    " : "\n    ");
    out += "{\"step\": " + std::to_string(n.step) + ", \"instrument\": " + std::to_string(n.instrument) +
           ", \"start (s)\": " + jsonNumber(span.start) + ", \"frequency (Hz)\": " + jsonNumber(n.frequency) +
           ", \"duration (s)\": " + jsonNumber(n.duration) + ", \"volume\": " + jsonNumber(n.volume) + "}";
  }
  // An empty list stays "[]"; otherwise the bracket closes at the top object's member indent.
  return out + (notes.empty() ? "]" : "\n  ]");
}

}  // namespace

std::string seedText(const std::vector<std::string>& seed) {
  std::string out;
  for (std::size_t i = 0; i < seed.size(); ++i) out += (i ? "; " : "") + seed[i];
  return out;
}

std::string songReport(const SongRecord& r, const song::Song& song, std::span<const song::SongNote> notes) {
  std::string out;
  ObjectWriter o(out, "");
  o.member("report", jsonString(song_report_kind));
  o.member("version", jsonString(CANTORIX_VERSION));
  o.member("song", jsonString(r.song_name));
  o.member("configuration file", jsonString(r.config_path));
  o.member("echo file", jsonString(r.echo_path));
  o.member("echo link", jsonString(r.echo_link));
  // An empty seed is written as null rather than as an empty string.
  o.member("seed", r.seed.empty() ? "null" : jsonString(seedText(r.seed)));

  // Each draw becomes a two-string array, [name, value], on its own line.
  std::string draws = "[";
  for (std::size_t i = 0; i < r.draws.size(); ++i)
    draws += (i ? ",\n    " : "\n    ") + std::string("[") + jsonString(r.draws[i].first) + ", " +
             jsonString(r.draws[i].second) + "]";
  draws += r.draws.empty() ? "]" : "\n  ]";
  o.member("draws", draws);

  std::string instruments = "[";
  for (std::size_t i = 0; i < song.instruments.size(); ++i)
    instruments += (i ? ",\n    " : "\n    ") + instrumentJson(song.instruments[i], static_cast<int>(i));
  instruments += song.instruments.empty() ? "]" : "\n  ]";
  o.member("instruments", instruments);
  // This count is of the notes passed in, the same list written below.
  o.member("notes chosen", std::to_string(notes.size()));
  o.member("notes", notesJson(notes, song));

  o.member("length (s)", jsonNumber(r.song_seconds));
  o.member("audio length (s)", jsonNumber(r.audio_seconds));
  o.member("channels", std::to_string(r.channels));
  // The loudness fields are null unless the record says they were measured.
  o.member("integrated loudness (LUFS)", r.loudness_measured ? jsonNumber(r.loudness.integrated) : "null");
  o.member("loudness range (LU)", r.loudness_measured ? jsonNumber(r.loudness.range) : "null");
  o.member("true peak (dBTP)", r.loudness_measured ? jsonNumber(r.loudness.true_peak) : "null");
  o.member("loudness target (LUFS)", r.loudness_target ? jsonNumber(*r.loudness_target) : "null");
  // The ceiling, gain and shortfall are written even when there is no target.
  o.member("true peak ceiling (dBTP)", jsonNumber(r.true_peak_ceiling));
  o.member("gain applied (dB)", jsonNumber(r.gain.gain_db));
  o.member("below target (LU)", jsonNumber(r.gain.shortfall_lu));
  o.member("clipped samples", std::to_string(r.clipped_samples));
  o.member("audio file", r.audio_file.empty() ? "null" : jsonString(r.audio_file));
  o.member("midi file", r.midi_file.empty() ? "null" : jsonString(r.midi_file));
  o.member("piano roll", r.piano_roll_file.empty() ? "null" : jsonString(r.piano_roll_file));
  o.member("files written", stringArray(r.files));

  std::string phases;
  // Indented two spaces so the nested object's closing brace lines up under its member.
  ObjectWriter p(phases, "  ");
  for (const PhaseTime& phase : r.phases) p.member(phase.phase + " (s)", jsonNumber(phase.seconds));
  p.close();
  o.member("phase times", phases);
  o.close();
  // The closing newline ends the file's last line.
  return out + "\n";
}

}  // namespace output
