/*
 * Picks a rounding step by the length of the duration; a value that rounds up to a full minute or
 * hour is worded in that larger unit.
 */
#include "analysis/FormatDuration.h"

#include <cmath>

namespace rev
{
namespace
{
    juce::String count (std::int64_t value, const char* one, const char* many)
    {
        return juce::String (value) + " " + (value == 1 ? one : many);
    }
} // namespace

juce::String formatDuration (double x)
{
    // Not a number counts as nothing; the bound keeps the integer conversions below defined.
    if (! (x == x))
        x = 0.0;
    x = std::min (x, 1.0e12);

    if (x < 60.0)
    {
        // 57.4 s gives 11 steps, "55 seconds"; 57.5 s gives 12 steps, which is 60 and so reads as
        // a minute.
        const auto t = (std::int64_t) std::round (x / 5.0) * 5;
        if (t >= 60)
            return "1 minute";
        return count (std::max<std::int64_t> (t, 5), "second", "seconds");
    }
    if (x < 600.0)
    {
        const auto m = (std::int64_t) (x / 60.0);
        const auto s = (std::int64_t) std::round ((x - 60.0 * (double) m) / 10.0) * 10;
        // Seconds that round to 60 carry into the minutes: 118 s leaves 58, rounded to 60, and
        // reads "2 minutes".
        const auto v = m + (s == 60 ? 1 : 0);
        if (s >= 10 && s <= 50)
            return count (v, "minute", "minutes") + ", " + count (s, "second", "seconds");
        return count (v, "minute", "minutes");
    }
    const auto minutes = (std::int64_t) std::round (x / 60.0);
    if (minutes < 60)
        return count (minutes, "minute", "minutes");
    const auto hours = minutes / 60;
    const auto rest = minutes % 60;
    auto text = count (hours, "hour", "hours");
    if (rest != 0)
        text << ", " << count (rest, "minute", "minutes");
    return text;
}

} // namespace rev
