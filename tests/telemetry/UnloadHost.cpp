// A host that unloads a module while the module's telemetry thread is stuck, and lives on:
//   unload_host <module> <telemetry folder>
// Loads the module, starts its service, lets go of it (the last holder gives up waiting after
// 100 ms), unloads the module and only then lets the stuck scan return. Exits 0 once every thread
// but its own has ended, 2 when the module cannot be loaded, 3 when threads are left after 20 s; a
// thread that ran the unloaded module's code would have ended the process with a signal first.
#include "tests/support/RunningThreads.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s module telemetry-folder\n", argv[0]);
        return 2;
    }
    int wake[2], entered[2];
    if (::pipe (wake) != 0 || ::pipe (entered) != 0)
        return 2;

    void* module = ::dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "%s\n", ::dlerror());
        return 2;
    }
    using Start = void (*) (const char*, int, int);
    using Release = void (*)();
    const auto start = reinterpret_cast<Start> (::dlsym (module, "guestStartStuckService"));
    const auto release = reinterpret_cast<Release> (::dlsym (module, "guestReleaseService"));
    if (start == nullptr || release == nullptr)
        return 2;

    start (argv[2], wake[0], entered[1]);
    char byte = 0;
    if (::read (entered[0], &byte, 1) != 1)
        return 2;
    release();
    ::dlclose (module);
    std::printf ("unloaded\n");
    std::fflush (stdout);

    [[maybe_unused]] const auto written = ::write (wake[1], &byte, 1);
    for (int waited = 0; testsupport::threadCount() > 1; waited += 10)
    {
        if (waited > 20000)
            return 3;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    std::printf ("ended\n");
    return 0;
}
