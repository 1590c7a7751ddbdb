// The draws that fix a song, in the order an echo file relies on to make the
// same song again. Every random decision of a song happens in this order:
//
//  1. Reading the configuration: a "random seed" line seeds the generator
//     (config/config.cc, readConfig).
//  2. drawSong, below: the length and silences, "div levels", "instrument
//     count", then every instrument in turn (draw_instrument.cc,
//     makeInstrument), then the composition budgets and the harmony values.
//  3. The composition (compose/), whose draws depend on the notes so far.
//  4. The output settings and one stereo placement per instrument
//     (draw_output.cc, makeInstrumentStereo), drawn after the composition
//     whatever the channel count.
//
// Nothing after the stereo placement draws: rendering and writing are exact
// functions of what was drawn.
#pragma once

#include "config/config.h"
#include "song/song_values.h"

namespace song {

// Draws and derives the song's values in their fixed order, building the
// instruments right after "instrument count". Every range draw logs its line.
// Configurations that would hang, divide by zero or overflow a count are
// refused with a ConfigError naming the key.
Song drawSong(config::Config& config);

}  // namespace song
