#include "output/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "library/audio.h"

namespace output {
namespace {

constexpr double a4_frequency = 440.0;        // Hz, key 69
constexpr int a4_key = 69;
constexpr int bend_centre = 8192;             // 14-bit pitch wheel at rest
constexpr int bend_max = 16383;
constexpr double longest_beat = 8.0;          // seconds: a slower beat would make ticks too long
constexpr double longest_tick = 0.0005;       // seconds: half of it is the worst rounding of a start
constexpr int least_division = 960;           // ticks per beat
constexpr int greatest_division = 32767;      // the largest the header's 15 bits hold

using Bytes = std::vector<unsigned char>;

void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void putVariable(Bytes& out, std::uint32_t value) {
  unsigned char groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<unsigned char>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

// One event of a track. Events on the same tick go in order of `rank`:
// note ends, then set-up and bends, then note starts.
struct Event {
  std::int64_t tick = 0;
  int rank = 0;
  std::size_t order = 0;  // keeps the order of insertion among equals
  Bytes data;             // status byte and data, or a meta event from 0xFF
};

enum Rank { note_off_rank = 0, control_rank = 1, note_on_rank = 2 };

void putChunk(Bytes& out, const char* tag, const Bytes& body) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

Bytes trackBody(std::vector<Event>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return std::tie(a.tick, a.rank, a.order) < std::tie(b.tick, b.rank, b.order);
  });
  Bytes body;
  std::int64_t now = 0;
  for (const Event& e : events) {
    putVariable(body, static_cast<std::uint32_t>(e.tick - now));
    now = e.tick;
    body.insert(body.end(), e.data.begin(), e.data.end());
  }
  putVariable(body, 0);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});  // end of track
  return body;
}

Bytes textMeta(unsigned char type, const std::string& text) {
  Bytes data{0xFF, type};
  putVariable(data, static_cast<std::uint32_t>(text.size()));
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

// The beat and tick lengths: a beat of a quarter of the song's measure
// (one step when a measure is shorter than four), so a DAW's bars fall on
// the song's measures, and ticks short enough that every start rounds to
// within half a millisecond.
struct Timing {
  std::uint32_t tempo = 500000;  // microseconds per beat
  int division = least_division; // ticks per beat
  std::int64_t tick(double seconds) const {
    return std::llround(seconds * 1e6 * division / static_cast<double>(tempo));
  }
};

Timing timingOf(const song::SongValues& values) {
  const int steps_per_beat = std::max(1, values.measure_steps / 4);
  double beat = static_cast<double>(values.min_note_step) * steps_per_beat / library::sample_rate;  // seconds
  if (!(beat > 0.0)) beat = 0.5;
  beat = std::min(beat, longest_beat);
  Timing timing;
  timing.tempo = static_cast<std::uint32_t>(std::max<long long>(1, std::llround(beat * 1e6)));
  const double needed = std::ceil(static_cast<double>(timing.tempo) * 1e-6 / longest_tick);
  timing.division = std::clamp(static_cast<int>(needed), least_division, greatest_division);
  return timing;
}

Bytes tempoTrack(const Timing& timing, const std::string& song_name) {
  std::vector<Event> events;
  events.push_back({0, control_rank, 0, textMeta(0x03, song_name)});
  events.push_back({0, control_rank, 1, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}});  // 4/4
  events.push_back({0, control_rank, 2,
                    {0xFF, 0x51, 0x03, static_cast<unsigned char>(timing.tempo >> 16),
                     static_cast<unsigned char>(timing.tempo >> 8), static_cast<unsigned char>(timing.tempo)}});
  return trackBody(events);
}

// A note placed on a channel, before its events are made.
struct PlacedNote {
  std::int64_t start = 0;  // ticks
  std::int64_t end = 0;    // ticks
  int channel = 0;         // 0-based
  MidiPitch pitch;
  int velocity = 1;
};

Bytes instrumentTrack(int instrument, std::span<const song::SongNote> notes, const song::Song& song,
                      const Timing& timing, double loudest) {
  std::vector<Event> events;
  std::size_t order = 0;
  auto add = [&](std::int64_t tick, int rank, Bytes data) { events.push_back({tick, rank, order++, std::move(data)}); };
  add(0, control_rank, textMeta(0x03, instrumentName(instrument)));
  // The bend range, announced through registered parameter 0 on every
  // channel the track may use, then the parameter closed again.
  for (int c = 0; c < midi_channel_count; ++c) {
    const auto status = static_cast<unsigned char>(0xB0 | (midi_first_note_channel + c));
    constexpr std::array<std::pair<int, int>, 6> range_announcement{
        {{101, 0}, {100, 0}, {6, midi_bend_range}, {38, 0}, {101, 127}, {100, 127}}};
    for (auto [controller, value] : range_announcement)
      add(0, control_rank, {status, static_cast<unsigned char>(controller), static_cast<unsigned char>(value)});
  }

  std::vector<PlacedNote> placed;
  std::array<std::int64_t, midi_channel_count> busy_until{};  // ticks
  std::array<int, midi_channel_count> holder{};              // index into `placed` of the channel's last note
  holder.fill(-1);
  int next = 0;
  for (const song::SongNote& note : notes) {
    if (note.instrument != instrument) continue;
    const NoteSpan span = noteSpan(note, song);
    if (!span.sounds) continue;
    PlacedNote p;
    p.start = timing.tick(span.start);
    p.end = std::max(p.start + 1, timing.tick(span.end));
    p.pitch = midiPitch(note.frequency);
    p.velocity = midiVelocity(note.volume, loudest);
    int chosen = -1;
    for (int k = 0; k < midi_channel_count && chosen < 0; ++k)
      if (busy_until[(next + k) % midi_channel_count] <= p.start) chosen = (next + k) % midi_channel_count;
    if (chosen < 0) {
      chosen = next;
      placed[holder[chosen]].end = p.start;  // every channel is busy: the held note ends here
    }
    p.channel = chosen;
    busy_until[chosen] = p.end;
    holder[chosen] = static_cast<int>(placed.size());
    next = (chosen + 1) % midi_channel_count;
    placed.push_back(p);
  }

  for (const PlacedNote& p : placed) {
    const auto channel = static_cast<unsigned char>(midi_first_note_channel + p.channel);
    const auto key = static_cast<unsigned char>(p.pitch.key);
    add(p.start, control_rank,
        {static_cast<unsigned char>(0xE0 | channel), static_cast<unsigned char>(p.pitch.bend & 0x7F),
         static_cast<unsigned char>(p.pitch.bend >> 7)});
    add(p.start, note_on_rank, {static_cast<unsigned char>(0x90 | channel), key, static_cast<unsigned char>(p.velocity)});
    add(p.end, note_off_rank, {static_cast<unsigned char>(0x80 | channel), key, 0x40});
  }
  return trackBody(events);
}

}  // namespace

MidiPitch midiPitch(double frequency) {
  MidiPitch pitch;
  if (!(frequency > 0.0) || !std::isfinite(frequency)) return pitch;
  const double semitones = a4_key + 12.0 * std::log2(frequency / a4_frequency);
  pitch.key = std::clamp(static_cast<int>(std::lround(semitones)), 0, 127);
  const double bend = (semitones - pitch.key) / midi_bend_range * bend_centre;
  pitch.bend = std::clamp(static_cast<int>(std::lround(bend_centre + bend)), 0, bend_max);
  return pitch;
}

int midiVelocity(double volume, double loudest) {
  // Synthesisers commonly turn velocity into gain along a square law, so the
  // square root of the volume ratio keeps the notes' balance.
  if (!(loudest > 0.0) || !(volume > 0.0)) return 1;
  return std::clamp(static_cast<int>(std::lround(127.0 * std::sqrt(volume / loudest))), 1, 127);
}

std::string instrumentName(int index) { return "instrument " + std::to_string(index + 1); }

NoteSpan noteSpan(const song::SongNote& note, const song::Song& song) {
  const song::SongValues& values = song.values;
  const std::int64_t silence_start = static_cast<std::int64_t>(values.prepended_silence * library::sample_rate);
  const std::int64_t channel_size = std::int64_t{values.songSamples} + values.silent_samples;  // samples
  const std::int64_t start_sample = std::int64_t{note.step} * values.min_note_step + silence_start;
  NoteSpan span;
  span.sounds = start_sample >= 0 && start_sample < channel_size;
  span.start = static_cast<double>(start_sample) / library::sample_rate;
  double rise = 0.0;  // seconds
  if (note.instrument >= 0 && static_cast<std::size_t>(note.instrument) < song.instruments.size())
    rise = std::max(0.0, song.instruments[static_cast<std::size_t>(note.instrument)].asdr_params.rise);
  span.end = span.start + rise + std::max(0.0, note.duration);
  return span;
}

std::vector<unsigned char> midiFile(std::span<const song::SongNote> notes, const song::Song& song,
                                    const std::string& song_name) {
  const Timing timing = timingOf(song.values);
  const int instrument_count = static_cast<int>(song.instruments.size());
  double loudest = 0.0;
  for (const song::SongNote& note : notes) loudest = std::max(loudest, note.volume);

  Bytes header;
  put16(header, 1);  // format 1: tracks played together
  put16(header, static_cast<unsigned>(1 + instrument_count));
  put16(header, static_cast<unsigned>(timing.division));
  Bytes out;
  putChunk(out, "MThd", header);
  putChunk(out, "MTrk", tempoTrack(timing, song_name));
  for (int i = 0; i < instrument_count; ++i)
    putChunk(out, "MTrk", instrumentTrack(i, notes, song, timing, loudest));
  return out;
}

}  // namespace output
