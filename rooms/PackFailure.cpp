/*
 * Cuts a pack failure's message at its first bar and builds a number from a text's digits,
 * skipping every other character.
 */
#include "rooms/PackFailure.h"

#include <limits>

namespace rev
{

juce::String packFailureText (const char* message)
{
    const auto text = juce::String::fromUTF8 (message);
    const int bar = text.indexOfChar ('|');
    return bar < 0 ? text : text.substring (0, bar);
}

std::int64_t packFailureNumber (const juce::String& text)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t number = 0;
    for (const auto c : text)
    {
        if (c < '0' || c > '9')
            continue;
        const int digit = static_cast<int> (c - '0');
        // Tested before multiplying, so the signed product can't overflow; once saturated, the
        // number stays there.
        number = number > (largest - digit) / 10 ? largest : number * 10 + digit;
    }
    return number;
}

} // namespace rev
