// A song's notes as a Standard MIDI File (format 1): a tempo track, then one
// track per instrument. The notes are not on a tempered scale, so each one
// sounds on a channel of its own while it is held, at the nearest key with
// a pitch bend that brings it to its frequency.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "song/song_note.h"
#include "song/song_values.h"

namespace output {

constexpr int midi_bend_range = 2;         // semitones a full pitch bend moves, announced on every channel
constexpr int midi_first_note_channel = 1; // channels 2 .. 16 (0-based 1 .. 15) carry the notes
constexpr int midi_channel_count = 15;

// The MIDI file's bytes. Every note starts where it starts in the audio
// file (prepended silence included) and ends where its held part ends. A
// note that finds every channel of its track busy takes the next channel in
// turn, ending the note held there: its pitch is kept, that note's end is not.
std::vector<unsigned char> midiFile(std::span<const song::SongNote> notes, const song::Song& song,
                                    const std::string& song_name);

// Seconds from the audio file's start to where a note starts, and to where
// its held part (rise and duration) ends.
struct NoteSpan {
  double start = 0.0;  // seconds
  double end = 0.0;    // seconds
  bool sounds = false; // false for a note the mix leaves out (past the channels' end)
};
NoteSpan noteSpan(const song::SongNote& note, const song::Song& song);

// The nearest key and the 14-bit pitch bend (8192 is none) of a frequency.
struct MidiPitch {
  int key = 69;
  int bend = 8192;
};
MidiPitch midiPitch(double frequency);

// Velocity 1 .. 127 of a note's volume; the loudest note of the song is 127.
int midiVelocity(double volume, double loudest);

// The name of instrument `index` (0-based) as the track and the legends show it.
std::string instrumentName(int index);

}  // namespace output
