#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace rev::telem
{

/** The mark of a clean process exit: an empty file beside the session marker, created when the
    process's static objects are destroyed while a telemetry service still records the session. Once
    `exiting` is set no marker is written and no stamp is posted. */
class ExitMark
{
public:
    /** The process-wide mark, made on first use (so it is destroyed at exit after everything made
        before that use). */
    static ExitMark& get();

    /** Sets `exiting`; when the mutex is free at once and `path` is set, creates the empty file. Never
        waits: at exit another thread may hold the mutex for ever. */
    ~ExitMark();

    std::mutex mutex;
    std::string path;                  // under mutex: the exit-mark file's full path, empty for none
    std::atomic<bool> exiting { false };

private:
    ExitMark() = default;
};

} // namespace rev::telem
