#pragma once

#include <juce_core/juce_core.h>

namespace rev
{

/** A duration for display, rounded to what a user cares about: "5 seconds" to "55 seconds" in steps
    of 5, "1 minute, 10 seconds" to "9 minutes, 50 seconds" in steps of 10 seconds, then whole
    minutes, then hours and minutes ("2 hours, 1 minute"). Halves round away from zero; anything
    below 2.5 seconds, negative or not a number reads "5 seconds". */
juce::String formatDuration (double seconds);

} // namespace rev
