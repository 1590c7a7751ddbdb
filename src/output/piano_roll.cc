/*
 * Draws a song's notes as one SVG document, built by appending text in drawing order so that later
 * elements lie over earlier ones. A first pass over the notes finds the lowest and highest usable
 * frequency and the loudest volume. These fix a frequency axis of whole octaves from a C below to
 * a C above, mapped by log2, while time maps linearly onto the plot width. Octave lines, measure
 * lines, time labels, one group of bars per instrument and a legend then follow, each placed
 * through the same `x` and `y` mappings.
 */
#include "output/piano_roll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "library/audio.h"
#include "output/midi_file.h"

namespace output {
namespace {

constexpr double plot_left = 110.0;    // px: room for the octave labels
constexpr double plot_top = 40.0;      // px: room for the title
constexpr double plot_width = 1100.0;  // px
constexpr double plot_height = 480.0;  // px
constexpr double legend_height = 30.0; // px below the time axis labels
constexpr double least_opacity = 0.25; // the quietest notes stay visible
constexpr int c0_key = 12;             // MIDI key of C0, 16.35 Hz

const char* const note_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Uses printf's `%f` rounding to the given decimals; snprintf stops at the 40-byte buffer rather
// than writing past it.
std::string fixed(double value, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Equal temperament with key 69 at 440 Hz: key 81 gives 880 Hz, and key 12 gives about 16.35 Hz.
double keyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

}  // namespace

// Only these five characters change; every other byte, including multi-byte UTF-8, is copied as it
// is.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string instrumentColour(int index) {
  // Hues a golden angle apart stay distinct for any number of instruments.
  const double hue = std::fmod(index * 137.508 + 210.0, 360.0);
  return "hsl(" + fixed(hue, 0) + ",70%,42%)";
}

std::string pianoRoll(std::span<const song::SongNote> notes, const song::Song& song, const PianoRollTitle& title) {
  // A `lowest` of 0 marks "none seen yet". Notes with a zero, negative, NaN or infinite frequency
  // are ignored here and are never drawn below.
  double lowest = 0.0, highest = 0.0, loudest = 0.0;
  for (const song::SongNote& note : notes) {
    if (!(note.frequency > 0.0) || !std::isfinite(note.frequency)) continue;
    lowest = lowest == 0.0 ? note.frequency : std::min(lowest, note.frequency);
    highest = std::max(highest, note.frequency);
    loudest = std::max(loudest, note.volume);
  }
  // With no usable note, the axis is built around 440 Hz.
  if (lowest == 0.0) lowest = highest = 440.0;
  // The frequency axis spans whole octaves, from a C to a C.
  const int low_octave = static_cast<int>(std::floor(std::log2(lowest / keyFrequency(c0_key))));
  const int high_octave = std::max(low_octave + 1, static_cast<int>(std::ceil(std::log2(highest / keyFrequency(c0_key)))));
  const double octaves = high_octave - low_octave;
  // The 1 ms floor keeps `x` from dividing by zero for an empty audio length.
  const double seconds = std::max(title.audio_seconds, 1e-3);
  auto x = [&](double t) { return plot_left + t / seconds * plot_width; };
  auto y = [&](double f) {
    return plot_top + plot_height * (1.0 - (std::log2(f / keyFrequency(c0_key)) - low_octave) / octaves);
  };
  // Two octaves give 480 / 24 = 20 px per bar; crowded axes still get 1.5 px.
  const double bar_height = std::max(1.5, plot_height / (octaves * 12.0));  // px, one semitone

  const double width = plot_left + plot_width + 20.0;
  const double height = plot_top + plot_height + 40.0 + legend_height;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(width, 0) + "\" height=\"" +
                    fixed(height, 0) + "\" viewBox=\"0 0 " + fixed(width, 0) + " " + fixed(height, 0) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fcfcfa\"/>\n";
  std::string heading = title.song_name;
  if (!title.seed.empty()) heading += " \xC2\xB7 seed " + title.seed;
  heading += " \xC2\xB7 " + fixed(title.audio_seconds, 1) + " s";
  svg += "<text x=\"" + fixed(plot_left, 0) + "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" +
         xmlEscaped(heading) + "</text>\n";

  // Octave lines at every C, labelled with the note name and its frequency.
  svg += "<g stroke=\"#bbb\" stroke-width=\"1\">\n";
  for (int octave = low_octave; octave <= high_octave; ++octave) {
    const double yy = y(keyFrequency(c0_key + 12 * octave));
    svg += "<line x1=\"" + fixed(plot_left, 0) + "\" x2=\"" + fixed(plot_left + plot_width, 0) + "\" y1=\"" +
           fixed(yy, 1) + "\" y2=\"" + fixed(yy, 1) + "\"/>\n";
  }
  svg += "</g>\n<g fill=\"#444\" text-anchor=\"end\">\n";
  for (int octave = low_octave; octave <= high_octave; ++octave) {
    const int key = c0_key + 12 * octave;
    // Every line lies at a C, so the name is always `note_names[0]`: octave 4 is labelled "C4
    // 261.6 Hz".
    svg += "<text x=\"" + fixed(plot_left - 6, 0) + "\" y=\"" + fixed(y(keyFrequency(key)) + 4, 1) + "\">" +
           note_names[0] + std::to_string(octave) + " " + fixed(keyFrequency(key), 1) + " Hz</text>\n";
  }
  svg += "</g>\n";

  // Measure lines, from the song's start after the prepended silence.
  const song::SongValues& values = song.values;
  // The start is cut to whole samples, as the note walk cuts `silence_start`, so the lines meet
  // the bars.
  const double song_start = std::trunc(values.prepended_silence * library::sample_rate) / library::sample_rate;
  const double measure = static_cast<double>(values.measure_steps) * values.min_note_step / library::sample_rate;
  svg += "<g stroke=\"#ddd\" stroke-width=\"1\">\n";
  if (measure > 0.0) {
    // The loop runs to `measures` inclusive, so the song's last measure gets a closing line; lines
    // past the plot's right edge stop it.
    const int measures = values.measure_steps > 0 ? values.song_steps / values.measure_steps : 0;
    for (int m = 0; m <= measures; ++m) {
      const double xx = x(song_start + m * measure);
      if (xx > plot_left + plot_width) break;
      svg += "<line x1=\"" + fixed(xx, 1) + "\" x2=\"" + fixed(xx, 1) + "\" y1=\"" + fixed(plot_top, 0) + "\" y2=\"" +
             fixed(plot_top + plot_height, 0) + "\"/>\n";
    }
  }
  svg += "</g>\n";
  // The time axis, a label every whole number of seconds that keeps them apart.
  const double label_every = std::max(1.0, std::ceil(seconds / 20.0));
  svg += "<g fill=\"#444\" text-anchor=\"middle\">\n";
  for (double t = 0.0; t <= seconds; t += label_every)
    svg += "<text x=\"" + fixed(x(t), 1) + "\" y=\"" + fixed(plot_top + plot_height + 16, 0) + "\">" + fixed(t, 0) +
           " s</text>\n";
  svg += "</g>\n";

  // One group of bars per instrument.
  const int instruments = static_cast<int>(song.instruments.size());
  for (int i = 0; i < instruments; ++i) {
    svg += "<g fill=\"" + instrumentColour(i) + "\">\n";
    for (const song::SongNote& note : notes) {
      if (note.instrument != i || !(note.frequency > 0.0) || !std::isfinite(note.frequency)) continue;
      const NoteSpan span = noteSpan(note, song);
      if (!span.sounds) continue;
      // With a loudest note of 0.8, a note of 0.4 gets 0.25 + 0.75 × 0.5 = 0.625; a negative
      // volume keeps the least opacity.
      const double opacity = loudest > 0.0 ? least_opacity + (1.0 - least_opacity) * std::max(0.0, note.volume) / loudest : 1.0;
      // A note held past the audio's end is cut where the file ends, as the mix cuts it.
      const double right = std::min(x(span.end), plot_left + plot_width);
      // Each bar is centred on its frequency's y, and its width of at least 1 px keeps the
      // shortest notes visible.
      svg += "<rect x=\"" + fixed(x(span.start), 1) + "\" y=\"" + fixed(y(note.frequency) - bar_height / 2, 1) +
             "\" width=\"" + fixed(std::max(1.0, right - x(span.start)), 1) + "\" height=\"" +
             fixed(bar_height, 1) + "\" opacity=\"" + fixed(std::min(1.0, opacity), 2) + "\"/>\n";
    }
    svg += "</g>\n";
  }

  // The legend: one swatch per instrument.
  const double legend_y = plot_top + plot_height + 34.0;
  for (int i = 0; i < instruments; ++i) {
    // Swatches sit 130 px apart in a single row.
    const double lx = plot_left + i * 130.0;
    svg += "<rect x=\"" + fixed(lx, 0) + "\" y=\"" + fixed(legend_y, 0) + "\" width=\"14\" height=\"10\" fill=\"" +
           instrumentColour(i) + "\"/><text x=\"" + fixed(lx + 18, 0) + "\" y=\"" + fixed(legend_y + 10, 0) + "\">" +
           instrumentName(i) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace output
