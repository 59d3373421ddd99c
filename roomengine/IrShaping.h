#pragma once

#include "roomengine/IrShape.h"
#include "roomengine/ShapedIr.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace rev
{

/** A room's raw impulse response turned into what one part plays at `sampleRate`: resampled from
    `irRate` and stretched by the size (clamped to 50..200 %), its decay changed per frequency (decay,
    damping, bass decay), early and late parts balanced, attack softened, length cut, optionally
    reversed, normalised so that the resampled but otherwise unshaped response would carry an energy
    of 0.25 per channel, and measured for the views. Mono sources play on both channels; a source
    marked clear is silence.

    A pure function: the same samples, rates and shape always give bit-identical results, so results
    can be cached by their settings. Allocates freely and can take seconds for long rooms (its output
    can outgrow its input several times: a 40-s room at size 200 and decay 400 lasts minutes), so it
    runs on a background thread; any number of threads may call it at once. */
ShapedIr shapeIr (const juce::AudioBuffer<float>& source, double irRate, double sampleRate, const IrShape& shape);

} // namespace rev
