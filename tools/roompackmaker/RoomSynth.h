#pragma once

#include "tools/roompackmaker/RoomRecipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace roompack
{

/** The number of frames a room of `room` has at `rate` Hz: its length (or, for 0, its pre-delay, its
    decay time — twice that for a swelling room — and 0.1 s), cut to `maxLength` seconds when that is
    above 0; at least 1. */
int roomFrames (const RoomRecipe& room, double rate, double maxLength);

/** A synthetic stereo room: after the pre-delay a direct sound and a few early reflections, then
    noise in eight octave bands from 125 Hz (those below 45 % of the rate), pink-tilted, the bands
    above 1 kHz lowered in a dark room and lifted in a bright one, each band dying away at its own
    rate (high bands faster, the more so the darker the room; in the brightest nearly as slowly as
    the middle), so that the demo rooms span the dark, flat and bright tone classes, with the two
    channels related as the width says; a swelling room rises to a late peak instead, a reversed one
    is played backwards after its pre-delay. The decay is scaled until the room's measured decay time
    (rev::irDecayTime) lies within 1 % of the target, as far as the length allows; the peak is 0.9.

    The same recipe, rate and cap give the same samples (the noise comes from SplitMix64 keyed by the
    seed). Allocates; any thread. */
juce::AudioBuffer<float> synthesiseRoom (const RoomRecipe& room, double rate, double maxLength);

} // namespace roompack
