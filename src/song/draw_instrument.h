// The draws of one instrument: its note range, noise, envelope, partial
// groups, modulation envelope, squareness and chorus voices, in the order
// the echo file relies on.
#pragma once

#include "config/config.h"
#include "song/instrument.h"

namespace song {

// Draws one instrument from the song's configuration. The index is the
// instrument's place in the song and does not change what is drawn.
InstrumentInfo makeInstrument(config::Config& config, int index);

// Draws partial group i + 1 (keys "mod volume 1", ... for i = 0) with the
// instrument values it depends on.
ModPack makeModPack(config::Config& config, int i, double vibrato_freq, double rough_freq,
                    double tremulo_mult_base);

// Draws one chorus voice; `base_chorus_decay` is the instrument's shared
// chorus gain, already divided by the voice count.
ChorusVoice makeChorus(config::Config& config, double base_chorus_decay);

// The number of partial groups the configuration gives: "mod volume 1",
// "mod volume 2", ... up to the first one that is missing or "none".
int countModGroups(const config::Config& config);

}  // namespace song
