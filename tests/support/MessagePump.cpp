#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The message loop's own step, defined by the framework's Linux messaging; the tests drive it
// directly, since a dispatch loop cannot be restarted once stopped.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport
{

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
}

} // namespace testsupport
