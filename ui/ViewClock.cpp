/*
 * Both readings look up the test source on each call, so setting or clearing it takes effect at
 * once.
 */
#include "ui/ViewClock.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace rev::ui
{

namespace
{
ViewClock::Source& testSource()
{
    static ViewClock::Source source;
    return source;
}
} // namespace

std::uint32_t ViewClock::counterMs()
{
    // Going through a signed 64-bit integer makes the wrap well defined: 4294967296.0 reads as 0.
    if (const auto& source = testSource())
        return static_cast<std::uint32_t> (static_cast<std::int64_t> (std::floor (source())));
    return juce::Time::getMillisecondCounter();
}

double ViewClock::monotonicMs()
{
    if (const auto& source = testSource())
        return source();
    return juce::Time::getMillisecondCounterHiRes();
}

void ViewClock::setForTesting (Source source)
{
    testSource() = std::move (source);
}

} // namespace rev::ui
