#include "telemetry/MainThreadStamp.h"

#include <juce_events/juce_events.h>

namespace rev::telem
{

MainThreadStamp mainThreadStamp;

void MainThreadStamp::ran() noexcept
{
    lastRanMs = juce::Time::currentTimeMillis();
    ++count;
    pending = false;
}

bool postMainThreadStamp()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    // The framework drops the message and answers false once the loop has been told to quit.
    return juce::MessageManager::callAsync ([] { mainThreadStamp.ran(); });
}

} // namespace rev::telem
