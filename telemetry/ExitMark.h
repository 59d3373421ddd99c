#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace rev::telem
{

/** The mark of a clean process exit: an empty file beside the session marker, created when the
    process's static objects are destroyed (or, in a program that ends by std::quick_exit, when it
    runs its at_quick_exit handlers) while a telemetry service still records the session. Once
    `exiting` is set no marker is written and no stamp is posted.

    The object itself is not destroyed at exit: a telemetry thread left to finish may still lock its
    mutex and clear its path after the exit was marked. A plug-in module that is unloaded frees it
    (platform::releaseAtUnload). */
class ExitMark
{
public:
    /** The process-wide mark, made on first use; its exit is marked when the static objects are
        destroyed, after everything made before that first use. */
    static ExitMark& get();

    /** Sets `exiting`; when the mutex is free at once and `path` is set, creates the empty file. Never
        waits: at exit another thread may hold the mutex for ever. */
    void markExit();

    std::mutex mutex;
    std::string path;                  // under mutex: the exit-mark file's full path, empty for none
    std::atomic<bool> exiting { false };

private:
    ExitMark() = default;
    ~ExitMark() = default;
};

} // namespace rev::telem
