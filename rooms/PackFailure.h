#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rev
{

/** A room pack failure's message up to its first "|" (all of it when it has none): the code part. */
juce::String packFailureText (const char* message);

/** The number the decimal digits of `text` form in their order ("R269" gives 269); 0 without any.
    Saturates at the largest 64-bit value. */
std::int64_t packFailureNumber (const juce::String& text);

} // namespace rev
