// Sonavel's LV2 in a plain host of our own (plugin_guest_host, GuestHost.cpp), which acts out what
// a host's process does around a plug-in: it multiplies with OpenBLAS on threads of its own, sets
// Xlib I/O error handlers before and after the plug-in's, opens displays of its own, loses the
// plug-in's X server, opens the editor after that, and unloads the module.
#include "tests/plugin/PluginHost.h"
#include "tests/support/BackgroundProgram.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
using namespace std::chrono_literals;

struct GuestRun
{
    std::optional<int> status;
    std::string output;
};

/** Runs one scenario of the guest host, killed when it takes longer than `timeout`. */
GuestRun runGuest (const std::string& scenario, std::chrono::seconds timeout = 120s)
{
    const testsupport::TemporaryFolder folder;
    testsupport::BackgroundProgram guest (PLUGIN_GUEST_HOST, { plugintest::lv2Bundle().path, scenario }, {},
                                         std::filesystem::path (folder.path()) / "guest.log");
    GuestRun run;
    run.status = guest.exitStatus (timeout);
    guest.stop (1s);
    run.output = guest.output();
    return run;
}

constexpr int skipped = 4;

// The plug-in never touches the shared BLAS library of the host's process: not its thread count
// (its last instance used to end OpenBLAS's pool and leave it single-threaded), not its pool while
// the host multiplies.
TEST (PluginAsGuest, TheHostsBlasKeepsItsThreadsAndResultsWhileInstancesComeAndGo)
{
    const auto run = runGuest ("blas");
    ASSERT_TRUE (run.status.has_value()) << "the host hung:\n" << run.output;
    EXPECT_EQ (*run.status, 0) << run.output;
    EXPECT_NE (run.output.find ("wrong: 0"), std::string::npos) << run.output;
}

// Whatever order the host's and the toolkits' Xlib handlers come in, the loss of the plug-in's
// display leaves the host running, and the host's own displays reach the host's handler.
TEST (PluginAsGuest, TheDisplayGuardHoldsInEveryHandlerOrder)
{
    const char* const scenarios[] = {
        "handler-before",      // the host's handler was there first
        "handler-after",       // a toolkit's handler that ends the process came after the first instance
        "handler-passes-back", // a handler in front of the plug-in's hands displays back to it
        "display-closed",      // the framework closed its display; the host opened one after it
        "unloaded",            // the module was unloaded after a handler in front of it took its address
    };
    for (const auto* scenario : scenarios)
    {
        SCOPED_TRACE (scenario);
        const auto run = runGuest (scenario);
        ASSERT_TRUE (run.status.has_value()) << "the host hung:\n" << run.output;
        if (*run.status == skipped)
            GTEST_SKIP() << run.output;
        EXPECT_EQ (*run.status, 0) << run.output;
        EXPECT_NE (run.output.find ("done"), std::string::npos) << run.output;
    }
}

// After the loss the editor is refused instead of built on the dead display (in a host that made
// Xlib thread-safe, that waited for ever for the display's lock), and the audio goes on.
TEST (PluginAsGuest, AfterTheDisplayIsLostTheEditorIsRefusedWithAMessage)
{
    const auto run = runGuest ("lost-editor");
    ASSERT_TRUE (run.status.has_value()) << "the host hung:\n" << run.output;
    if (*run.status == skipped)
        GTEST_SKIP() << run.output;
    EXPECT_EQ (*run.status, 0) << run.output;
    EXPECT_NE (run.output.find ("Sonavel: no display found."), std::string::npos) << run.output;
    EXPECT_NE (run.output.find ("the editor was refused"), std::string::npos) << run.output;
}

} // namespace
