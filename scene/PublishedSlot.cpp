/*
 * Supplies the millisecond stamps for published slots through one atomic function pointer, so the
 * clock can be swapped while other threads read it.
 */
#include "scene/PublishedSlot.h"

namespace rev
{
namespace
{
    std::uint32_t frameworkMilliseconds()
    {
        return juce::Time::getMillisecondCounter();
    }

    std::atomic<std::uint32_t (*)()> millisecondClock { frameworkMilliseconds };
} // namespace

std::uint32_t publishedSlotMilliseconds()
{
    return millisecondClock.load()();
}

void setPublishedSlotClockForTesting (std::uint32_t (*clock)())
{
    millisecondClock = clock != nullptr ? clock : frameworkMilliseconds;
}

} // namespace rev
