#pragma once

#include <juce_core/juce_core.h>

namespace rev::ui
{

/** A time as the reverb views show it: below 1 s whole milliseconds ("250 ms"), from 1 s seconds
    with two decimals below 10 s ("1.50 s") and one from 10 s ("12.0 s"). Any thread; allocates. */
juce::String formatSeconds (double seconds);

} // namespace rev::ui
