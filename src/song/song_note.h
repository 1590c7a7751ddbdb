// A note of the finished composition, as rendering and the mix play it.
#pragma once

namespace song {

struct SongNote {
  int step = 0;            // start step
  int instrument = 0;      // index into the song's instruments
  double frequency = 0.0;  // Hz
  double duration = 0.0;   // seconds, the held part
  double volume = 0.0;     // linear
  bool operator==(const SongNote&) const = default;
};

}  // namespace song
