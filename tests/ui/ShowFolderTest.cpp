/*
 * Runs the folder-opening call against a fake opener that exits with a chosen status and notes the
 * path it was handed. The return value tells whether the opener started, while a later failure
 * comes through a callback, so the tests pump messages before they judge the result. The last test
 * points descriptor 2 at a file for a while to catch what the opener writes there.
 */
#include "ui/ShowFolder.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/support/FakeOpener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace
{

using uitest::FakeOpener;

TEST (ShowFolder, AFolderThatDidNotOpenIsToldAtOnceOrLaterOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* name;
        std::optional<int> opener; // exit status of xdg-open; none on PATH without one
        bool started;
        bool failsLater;
    };
    const Case cases[] = {
        { "no opener installed", std::nullopt, false, false },
        { "no application for folders", 3, true, true },
        { "opened", 0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeOpener opener (c.opener);
        juce::Component view;
        int failures = 0;
        bool onMessageThread = true;
        const bool started = rev::ui::showFolderInFileManager (view, "/some/folder", [&] {
            ++failures;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        EXPECT_EQ (started, c.started);
        if (c.started)
            EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return opener.noted.existsAsFile(); }, 10000));
        // An expected failure ends the wait as soon as it arrives. Where none is expected the
        // whole 300 pass, so that an unwanted callback has time to show up.
        testsupport::pumpMessagesUntil ([&] { return failures > 0; }, c.failsLater ? 10000 : 300);
        EXPECT_EQ (failures, c.failsLater ? 1 : 0);
        EXPECT_TRUE (onMessageThread);
        if (c.started)
            EXPECT_EQ (opener.noted.loadFileAsString().trim(), "/some/folder");
    }

    // A view that has gone by the time the opener fails hears nothing.
    FakeOpener failing (3);
    int failures = 0;
    {
        juce::Component view;
        EXPECT_TRUE (rev::ui::showFolderInFileManager (view, "/some/folder", [&] { ++failures; }));
    }
    // The condition stays false, so the pump runs to its limit with the view already destroyed.
    testsupport::pumpMessagesUntil ([] { return false; }, 500);
    EXPECT_EQ (failures, 0);
    EXPECT_EQ (rev::ui::folderNotOpenedMessage(), "Couldn't open the folder. (error 207)");
}

// Each "Show" leaves the terminal as it was: the opener's output and error output go nowhere.
TEST (ShowFolder, TheOpenersOutputNeverReachesTheTerminal)
{
    juce::ScopedJuceInitialiser_GUI gui;
    FakeOpener opener (3);
    const auto caught = opener.noted.getSiblingFile ("terminal");
    std::fflush (stderr);
    // A second descriptor for the real error output, kept so that 2 can be put back before the
    // expectations print anything.
    const int terminal = ::dup (2);
    ASSERT_GE (terminal, 0);
    // The close-on-exec flag keeps this descriptor out of a child process. The copy that dup2
    // makes on 2 does not carry the flag, so a child that inherits error output would write into
    // this file.
    const int file = ::open (caught.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE (file, 0);
    ::dup2 (file, 2);
    ::close (file);
    juce::Component view;
    bool failed = false;
    const bool started = rev::ui::showFolderInFileManager (view, "/some/folder", [&] { failed = true; });
    testsupport::pumpMessagesUntil ([&] { return failed; }, 10000);
    ::dup2 (terminal, 2);
    ::close (terminal);

    EXPECT_TRUE (started);
    EXPECT_TRUE (failed);
    EXPECT_EQ (caught.loadFileAsString(), "");
}

} // namespace
