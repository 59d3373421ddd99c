#pragma once

#include <cstdint>
#include <string>

namespace rev::telem
{

/** The crash reporter's fatal-signal handler. On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT it
    writes one minidump into the "completed" folder (under a temporary name, then renamed to 32
    lower-case hexadecimal digits + ".dmp"): the header with the crash time, an exception stream whose
    code is the signal, a misc-info stream with the pid and the process start, and a module list of
    the program file and the libraries mapped when the handler was installed. It then restores the
    default action and raises the signal again, so the process still dies of it.

    Everything the handler touches is prepared by install: the handler itself makes only
    async-signal-safe calls and allocates nothing. install and uninstall run on one thread at a time. */
class CrashSignalHandler
{
public:
    /** Prepares the dump and its paths and installs the handler on its own stack; false when the
        folder is empty or the handler could not be installed. Installing again replaces the dump
        prepared before. */
    static bool install (const std::string& completedFolder, std::int64_t processStartMs);

    /** Puts back the actions that were installed before. */
    static void uninstall();

    /** The minidump install prepared, with `signal`, `crashSeconds` and `threadId` filled in as the
        handler fills them; empty when nothing is installed. For tests. */
    static std::string preparedDumpForTesting (int signal, std::uint32_t crashSeconds, std::uint32_t threadId);
};

} // namespace rev::telem
