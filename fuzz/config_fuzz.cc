// Fuzz target: arbitrary configuration text goes through reading, every
// parameter draw, instrument building, the composition of a short song and
// the rendering of its first notes, on the reference path and on the fast
// path with every kernel build this CPU runs. The program's own refusals
// (every library::ProgramError) are fine; anything else (another exception, a
// sanitizer report, a broken song state, a hang, kernel builds that disagree
// by a bit, a fast note more than 1e-6 in relative RMS from the reference
// note where the note is well-conditioned) is a finding.
//
// The song is kept small so that one input runs in milliseconds: the harness
// lowers the length, cycle and count bounds a text asks for before the draws
// (text that is not a number is left as written, so its refusal still runs).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composer.h"
#include "compose/cycles.h"
#include "compose/song_state.h"
#include "config/config.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "library/log.h"
#include "library/random.h"
#include "song/draw_song.h"
#include "song/song_values.h"
#include "synth/render.h"
#include "synth/render_fast.h"
#include "synth/render_kernels.h"

namespace {

// Ceilings on what one input may ask for.
constexpr double max_length = 2.0;          // seconds of song proper
constexpr double max_silence = 1.0;         // seconds before or after
constexpr double min_shortest_note = 0.04;  // seconds a step, so at most 50 steps
constexpr double max_compose_amount = 3.0;  // "compose 1", "compose 2", "reversions per note"
constexpr int max_cycles = 4;
constexpr int max_note_cap = 40;
constexpr int max_instruments = 3;
constexpr int max_voices = 3;               // chorus voices per instrument
constexpr int max_seeds = 20;
constexpr int max_tries = 12;               // "addition tries", "reversion tries"
constexpr int rendered_notes = 3;           // notes rendered after composition
constexpr int rendered_samples = 2000;      // samples of each that are enveloped
constexpr double fast_tolerance = 1e-6;     // relative RMS of a fast note against the reference note
// An ill-conditioned note (sines of arguments far beyond 2^27, a squaring
// exponent below -1 near the zero crossings) moves by more than the tolerance
// when its phases are rounded once differently; there the fast note is held
// to this many times what such a rounding moves the reference note.
constexpr double conditioned_factor = 64.0;

void lowerFloat(config::ConfigTable& table, const std::string& key, double ceiling) {
  const std::string* text = table.lookup(key);
  if (text == nullptr) return;
  const auto value = library::parseFloat(*text);
  if (value && *value > ceiling) table.store(key, library::soff(ceiling));
}

void raiseFloat(config::ConfigTable& table, const std::string& key, double floor) {
  const std::string* text = table.lookup(key);
  if (text == nullptr) return;
  // Only positive steps shorter than the floor: 0 and below keep their refusal.
  const auto value = library::parseFloat(*text);
  if (value && *value > 0.0 && *value < floor) table.store(key, library::soff(floor));
}

void lowerInt(config::ConfigTable& table, const std::string& key, int ceiling) {
  const std::string* text = table.lookup(key);
  if (text == nullptr) return;
  const auto value = library::parseInt(*text);
  if (value && *value > ceiling) table.store(key, std::to_string(ceiling));
}

void capSong(config::ConfigTable& table) {
  for (const char* index : {"0", "1"}) {
    const std::string i = index;
    lowerFloat(table, "length (s)" + i, max_length);
    raiseFloat(table, "shortest note (s)" + i, min_shortest_note);
    for (const char* name : {"compose 1", "compose 2", "reversions per note"})
      lowerFloat(table, name + i, max_compose_amount);
    lowerInt(table, "compose cycles" + i, max_cycles);
    lowerInt(table, "note cap" + i, max_note_cap);
    lowerInt(table, "instrument count" + i, max_instruments);
    lowerInt(table, "chorus count" + i, max_voices);
    lowerInt(table, "seed count" + i, max_seeds);
    lowerInt(table, "addition tries" + i, max_tries);
    lowerInt(table, "reversion tries" + i, max_tries);
  }
  lowerFloat(table, "prepended silence (s)0", max_silence);
  lowerFloat(table, "appended silence (s)0", max_silence);
}

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "config_fuzz: %s\n", what.c_str());
  std::abort();
}

// Every note of note_ar is named by exactly one live entry of the
// collection, and every live entry names a note.
void checkCollection(const compose::SongState& state) {
  if (state.total_note_count < 0 || state.total_note_count > static_cast<int>(state.note_collection.size()))
    finding("total_note_count " + std::to_string(state.total_note_count) + " outside the collection");
  std::map<compose::NoteRef, int> entries;
  for (int k = 0; k < state.total_note_count; ++k) ++entries[state.note_collection[static_cast<size_t>(k)]];
  int notes = 0;
  for (size_t s = 0; s < state.note_ar.size(); ++s) {
    for (const auto& [track, note] : state.note_ar[s]) {
      ++notes;
      if (entries[compose::NoteRef{static_cast<int>(s), track}] != 1)
        finding("note of track " + std::to_string(track) + " on step " + std::to_string(s) +
                " is not listed once in the collection");
    }
  }
  if (notes != state.total_note_count)
    finding(std::to_string(notes) + " notes in the song, " + std::to_string(state.total_note_count) +
            " in the collection");
}

// sqrt(sum (a - b)^2 / sum b^2), or 0 when both are silent.
double relativeRms(std::span<const double> fast, std::span<const double> reference) {
  double diff = 0.0, energy = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double d = fast[i] - reference[i];
    diff += d * d;
    energy += reference[i] * reference[i];
  }
  return diff == 0.0 ? 0.0 : std::sqrt(diff / energy);
}

bool allFinite(std::span<const double> samples) {
  for (const double x : samples)
    if (!std::isfinite(x)) return false;
  return true;
}

// How far the reference note moves in relative RMS when every oscillator
// rate of the note is one rounding higher: the scale of the differences that
// rounding the phases in another order makes.
double roundingSensitivity(const song::InstrumentInfo& instrument, double frequency, double duration,
                           const song::Song& song, std::span<const double> reference) {
  const auto nudged = [](double x) { return std::nextafter(x, HUGE_VAL); };
  song::InstrumentInfo moved = instrument;
  moved.vibrato_freq = nudged(moved.vibrato_freq);
  moved.rough_freq = nudged(moved.rough_freq);
  moved.noise.noise_base = nudged(moved.noise.noise_base);
  moved.noise.noise_mod = nudged(moved.noise.noise_mod);
  synth::NoteRenderer renderer(song.values.songSamples, song.values.end_allowance);
  const int length = renderer.render(moved, nudged(frequency), duration, rendered_samples);
  if (length != static_cast<int>(reference.size())) return HUGE_VAL;
  const std::span<const double> samples = renderer.buffer().first(reference.size());
  return allFinite(samples) ? relativeRms(samples, reference) : HUGE_VAL;
}

// The first notes on the reference path and on the fast path with every
// kernel build: the builds must agree bit for bit, and, where the reference
// note is a finite signal, stay within the tolerance of it (or of its own
// sensitivity to rounding, where that is larger).
void renderFirstNotes(const song::Song& song, const compose::SongState& state) {
  synth::NoteRenderer renderer(song.values.songSamples, song.values.end_allowance);
  std::vector<const synth::RenderKernels*> builds;
  for (const synth::CpuLevel level : {synth::CpuLevel::baseline, synth::CpuLevel::avx2, synth::CpuLevel::avx512})
    if (const synth::RenderKernels* kernels = synth::kernelsFor(level)) builds.push_back(kernels);
  std::vector<double> first_build;
  std::vector<double> fast;
  int rendered = 0;
  for (const auto& step : state.note_ar) {
    for (const auto& [track, note] : step) {
      if (rendered == rendered_notes) return;
      const auto& instrument = song.instruments[static_cast<size_t>(compose::inst_of_track(track))];
      const int length = renderer.render(instrument, note.frequency, note.duration, rendered_samples);
      if (length < 0 || length > song.values.songSamples) finding("note length " + std::to_string(length));
      const std::span<const double> reference = renderer.buffer().first(static_cast<size_t>(length));
      for (size_t b = 0; b < builds.size(); ++b) {
        synth::FastNoteRenderer fast_renderer(song.values.songSamples, song.values.end_allowance, *builds[b]);
        if (fast_renderer.render(instrument, note.frequency, note.duration, rendered_samples, fast) != length)
          finding(std::string("the fast path's note length differs with the ") + builds[b]->name + " kernels");
        if (b == 0) {
          first_build = fast;
        } else {
          for (size_t i = 0; i < fast.size(); ++i)
            if (!(fast[i] == first_build[i] || (std::isnan(fast[i]) && std::isnan(first_build[i]))))
              finding(std::string("the ") + builds[b]->name + " kernels differ from the " + builds[0]->name +
                      " kernels at sample " + std::to_string(i));
        }
      }
      if (allFinite(reference)) {
        const double rms = relativeRms(first_build, reference);
        if (!(rms <= fast_tolerance)) {
          const double sensitivity = roundingSensitivity(instrument, note.frequency, note.duration, song, reference);
          if (!(rms <= conditioned_factor * sensitivity)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the fast note is %.3g in relative RMS from the reference note, which moves by %.3g "
                          "when its rates are rounded once differently",
                          rms, sensitivity);
            finding(text);
          }
        }
      }
      ++rendered;
    }
  }
}

std::vector<std::int64_t> fixedEntropy() { return {1, 2, 3}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  library::Random rng;
  std::ostringstream echo;
  std::ostringstream log_text;
  library::Log log(log_text);
  try {
    config::ConfigTable table = config::readConfig(
        text, [&echo](std::string_view s) { echo << s; }, rng, fixedEntropy);
    capSong(table);
    config::Config config(std::move(table), rng, log);
    const song::Song song = song::drawSong(config);
    compose::SongState state(song.values.song_steps, song.values.note_cap);
    compose::Composer composer(song, state, rng);
    compose::doComposeCycles(composer, log);
    checkCollection(state);
    renderFirstNotes(song, state);
  } catch (const library::ProgramError&) {
    // A refusal with a message: what a user would see as the fatal line.
  }
  return 0;
}
