#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace rev::telem
{

/** The thread ids a session marker lists under `property` ("audioThreads", "ownThreads"): each
    element of that array converted as the framework converts a var to a 64-bit integer, keeping the
    positive ones in order; empty when the property is no array. Any thread. */
std::vector<std::int64_t> markerThreadIds (const juce::var& marker, const juce::Identifier& property);

} // namespace rev::telem
