#pragma once

#include <functional>

namespace testsupport
{

/** Makes the calling thread the message thread (creating the message manager when needed) and
    delivers the messages posted to it until `done` returns true or `timeoutMs` has passed. True when
    `done` returned true. */
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs);

} // namespace testsupport
