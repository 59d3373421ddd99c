/*
 * Counts and finds this process's threads by listing the kernel's task folder, which has one entry
 * per thread, the caller's included. The wait polls that listing until the count matches.
 */
#include "tests/support/RunningThreads.h"

#include "platform/ThreadName.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport
{

int threadCount()
{
    int count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
        ++count;
    return count;
}

std::set<std::string> threadIdsNamed (const std::string& name)
{
    // The kernel keeps only a shortened name, so the full form of a long one would never match.
    const auto wanted = rev::platform::shortThreadName (name);
    std::set<std::string> ids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream comm (task.path() / "comm");
        std::string taskName;
        // A thread may end between the listing and this read; its name then cannot be read and it
        // is passed over.
        if (std::getline (comm, taskName) && taskName == wanted)
            ids.insert (task.path().filename().string());
    }
    return ids;
}

int threadsNamed (const std::string& name)
{
    return (int) threadIdsNamed (name).size();
}

bool waitForThreadsNamed (const std::string& name, int count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // Looks before checking the deadline, so a timeout of 0 still gets one look.
    while (threadsNamed (name) != count)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

} // namespace testsupport
