#include "standalone/QuitSignals.h"
#include "tests/support/BoundedChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace
{
using namespace std::chrono;

constexpr milliseconds testDeadline { 300 };

/** In a child: installs the quit signals, gets `signal`, checks that the message loop's pipe has a
    byte to read, and then never looks at it again, as a message thread that is stuck. */
bool quitSignalToAStuckProcess (int signal)
{
    if (! rev::QuitSignals::install (testDeadline))
        return false;
    ::raise (signal);
    pollfd ready { rev::QuitSignals::readEnd(), POLLIN, 0 };
    if (::poll (&ready, 1, 5000) != 1)
        return false;
    rev::QuitSignals::drain();
    for (;;)
        ::pause();
}
} // namespace

// A quit signal asks the message loop to quit (a byte in its pipe); when the process has not ended
// by the deadline (its message thread stuck, say in a read that never returns), it ends as an
// unhandled SIGTERM ends it, and not before the deadline.
TEST (QuitSignals, AQuitSignalReachesTheLoopAndEndsAStuckProcessAtTheDeadline)
{
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal);
        const auto started = steady_clock::now();
        const int status = testsupport::runBoundedChild (64 << 20, [signal] { return quitSignalToAStuckProcess (signal); }, 20);
        const auto tookMs = duration_cast<milliseconds> (steady_clock::now() - started).count();
        EXPECT_EQ (status, 128 + SIGTERM) << "1: the pipe stayed empty; 128 + " << SIGALRM << ": the process was never ended";
        EXPECT_GE (tookMs, testDeadline.count());
    }
}
