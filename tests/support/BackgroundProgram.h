#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace testsupport
{

/** A program started in the background with extra environment variables, its standard input on a
    pipe that stays open until closeInput, its output and errors in a file. Asked to end (SIGTERM),
    then killed, and reaped when the object goes, unless it has ended. Tied to the thread that makes
    the object (spawnTiedChild): it never outlives the test process, however that ends. */
class BackgroundProgram
{
public:
    BackgroundProgram (const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::filesystem::path& logFile);
    ~BackgroundProgram();

    BackgroundProgram (const BackgroundProgram&) = delete;
    BackgroundProgram& operator= (const BackgroundProgram&) = delete;

    bool started() const { return pid > 0; }

    /** Ends standard input (a console host takes that as its cue to quit). */
    void closeInput();

    /** The exit status (or 128 + signal) once the program has ended, waiting at most `timeout`. */
    std::optional<int> exitStatus (std::chrono::milliseconds timeout);

    /** Asks the program to end (SIGTERM) and waits up to `timeout`; kills it (SIGKILL) when it has not
        ended by then. True when it ended on the request. */
    bool stop (std::chrono::milliseconds timeout);

    std::string output() const;

    /** The whole text of a file (empty when there is none). */
    static std::string readFile (const std::filesystem::path& path);

private:
    std::filesystem::path log;
    int pid = -1;
    int inputFd = -1;
    std::optional<int> ended;
};

/** Waits up to `timeout` for `ready`, checking every 50 ms. */
template <typename Condition>
bool waitUntil (Condition ready, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! ready())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

} // namespace testsupport
