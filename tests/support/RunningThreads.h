#pragma once

#include <set>
#include <string>

namespace testsupport
{

/** How many threads this process has now (Linux only: reads /proc/self/task). */
int threadCount();

/** The ids of this process's threads that carry `name` now (as the operating system holds it,
    shortened like rev::platform::setCurrentThreadName does). Linux only: reads /proc/self/task. */
std::set<std::string> threadIdsNamed (const std::string& name);

/** How many threads of this process carry `name` now: the size of threadIdsNamed (name). */
int threadsNamed (const std::string& name);

/** Waits up to `timeoutMs` until threadsNamed (name) is `count`; true when it got there. A thread
    names itself once it runs and leaves the list only once it has ended, so tests wait for both. */
bool waitForThreadsNamed (const std::string& name, int count, int timeoutMs = 5000);

} // namespace testsupport
