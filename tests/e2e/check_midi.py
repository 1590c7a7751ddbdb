#!/usr/bin/env python3
"""Reads a song's MIDI file with mido and holds it to the song's report.

Usage: check_midi.py SONG.mid SONG.json
Checks: format 1, a tempo track then one named track per instrument; one
note per note chosen, each starting within 1 ms of its start in the audio
file and sounding within 1 cent of its frequency (nearest key plus the
pitch bend of its channel, read with the bend range the track announced);
each ending where its held part ends, unless a later note of the track took
its channel at that instant; velocities 1 .. 127 with the loudest at 127.
Prints "ok" and exits 0 when everything holds, else prints what failed.
"""
import json
import math
import sys

import mido

START_TOLERANCE = 0.001  # seconds
PITCH_TOLERANCE = 1.0    # cents


def tempo_map(track0):
    changes = [(0, 500000)]
    tick = 0
    for msg in track0:
        tick += msg.time
        if msg.type == "set_tempo":
            changes.append((tick, msg.tempo))
    return sorted(changes, key=lambda change: change[0])  # stable: a tempo set at tick 0 replaces the default


def seconds_at(tick, changes, division):
    seconds = 0.0
    last_tick, tempo = 0, changes[0][1]
    for change_tick, change_tempo in changes[1:]:
        if change_tick >= tick:
            break
        seconds += (change_tick - last_tick) * tempo / division / 1e6
        last_tick, tempo = change_tick, change_tempo
    return seconds + (tick - last_tick) * tempo / division / 1e6


def read_track(track, changes, division):
    """Notes of a track: start, end, channel, sounding key (fractional), velocity."""
    bend_range = {}
    rpn = {}
    bend = {}
    open_notes = {}
    notes = []
    tick = 0
    for msg in track:
        tick += msg.time
        now = seconds_at(tick, changes, division)
        if msg.type == "control_change":
            state = rpn.setdefault(msg.channel, [127, 127])
            if msg.control == 101:
                state[0] = msg.value
            elif msg.control == 100:
                state[1] = msg.value
            elif msg.control == 6 and state == [0, 0]:
                bend_range[msg.channel] = msg.value
        elif msg.type == "pitchwheel":
            bend[msg.channel] = msg.pitch
        elif msg.type == "note_on" and msg.velocity > 0:
            if msg.channel not in bend_range:
                raise AssertionError(f"channel {msg.channel + 1} plays before its bend range is announced")
            key = msg.note + bend.get(msg.channel, 0) / 8192.0 * bend_range[msg.channel]
            open_notes[(msg.channel, msg.note)] = len(notes)
            notes.append({"start": now, "end": None, "channel": msg.channel, "key": key, "velocity": msg.velocity})
        elif msg.type in ("note_off", "note_on"):
            index = open_notes.pop((msg.channel, msg.note))
            notes[index]["end"] = now
    if open_notes:
        raise AssertionError(f"{len(open_notes)} notes never end")
    return notes


def main():
    midi = mido.MidiFile(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        report = json.load(f)
    failures = []
    instruments = report["instruments"]
    if midi.type != 1:
        failures.append(f"format {midi.type}, not 1")
    if len(midi.tracks) != 1 + len(instruments):
        failures.append(f"{len(midi.tracks)} tracks for {len(instruments)} instruments")
    changes = tempo_map(midi.tracks[0])
    velocities = []
    total = 0
    for index, instrument in enumerate(instruments):
        track = midi.tracks[index + 1]
        names = [m.name for m in track if m.type == "track_name"]
        if names != [instrument["name"]]:
            failures.append(f"track {index + 1} is named {names}, not {instrument['name']!r}")
        played = read_track(track, changes, midi.ticks_per_beat)
        chosen = [n for n in report["notes"] if n["instrument"] == index]
        total += len(played)
        if len(played) != len(chosen):
            failures.append(f"{instrument['name']}: {len(played)} notes for {len(chosen)} chosen")
            continue
        played.sort(key=lambda n: (n["start"], round(n["key"], 3), n["end"]))
        rise = instrument["rise (s)"]
        chosen.sort(key=lambda n: (n["start (s)"], round(69 + 12 * math.log2(n["frequency (Hz)"] / 440.0), 3),
                                   n["start (s)"] + rise + n["duration (s)"]))
        starts_on_channel = {(n["channel"], round(n["start"], 9)) for n in played}
        for p, c in zip(played, chosen):
            if abs(p["start"] - c["start (s)"]) > START_TOLERANCE:
                failures.append(f"note at {c['start (s)']} s starts at {p['start']} s")
            frequency = 440.0 * 2 ** ((p["key"] - 69) / 12)
            cents = 1200 * math.log2(frequency / c["frequency (Hz)"])
            if abs(cents) > PITCH_TOLERANCE:
                failures.append(f"note of {c['frequency (Hz)']} Hz sounds {cents:.2f} cents away")
            held_end = c["start (s)"] + instrument["rise (s)"] + c["duration (s)"]
            if abs(p["end"] - held_end) > START_TOLERANCE:
                taken = (p["channel"], round(p["end"], 9)) in starts_on_channel and p["end"] < held_end
                if not taken:
                    failures.append(f"note at {c['start (s)']} s ends at {p['end']} s, not {held_end} s")
            velocities.append(p["velocity"])
    if total != report["notes chosen"]:
        failures.append(f"{total} notes in the file, {report['notes chosen']} chosen")
    if velocities and (min(velocities) < 1 or max(velocities) != 127):
        failures.append(f"velocities from {min(velocities)} to {max(velocities)}")
    if failures:
        print("\n".join(failures[:20]))
        return 1
    print(f"ok: {total} notes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
