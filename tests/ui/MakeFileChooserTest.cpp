// The editor's file dialogs in a plug-in leave the host's working directory and environment alone:
// the desktop's dialog (zenity, here a stand-in on PATH that notes where it ran) would make the start
// folder the process's working directory and set WINDOWID. The standalone, a process of its own,
// still uses the desktop's, which shows that the stand-in is the one a desktop dialog would start.
#include "ui/MakeFileChooser.h"

#include "app/RunningStandalone.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;

TEST (MakeFileChooser, InAPlugInTheDialogLeavesTheWorkingDirectoryAndTheEnvironmentAlone)
{
    SKIP_WITHOUT_DISPLAY();
    const testsupport::TemporaryFolder temporary;
    const juce::File bin (juce::String (temporary.path()) + "/bin"), start (juce::String (temporary.path()) + "/start");
    const juce::File noted (juce::String (temporary.path()) + "/ran-in");
    ASSERT_TRUE (bin.createDirectory().wasOk() && start.createDirectory().wasOk());
    const auto zenity = bin.getChildFile ("zenity");
    ASSERT_TRUE (zenity.replaceWithText ("#!/bin/sh\npwd > '" + noted.getFullPathName() + "'\nexit 1\n", false, false, "\n"));
    ASSERT_TRUE (zenity.setExecutePermission (true));
    testsupport::ScopedEnvironment environment;
    std::string path = bin.getFullPathName().toStdString();
    path.append (1, ':').append (std::getenv ("PATH"));
    environment.set ("PATH", path);
    environment.set ("WINDOWID", std::nullopt);

    const auto workingDirectory = fs::current_path();
    const bool wasStandalone = rev::runningStandalone.load();
    struct Case
    {
        const char* name;
        bool standalone;
        bool desktopDialog;
    };
    const Case cases[] = { { "standalone", true, true }, { "plug-in", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::runningStandalone = c.standalone;
        auto chooser = rev::ui::makeFileChooser ("Choose a folder", start, {});
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [] (const juce::FileChooser&) {});
        const bool ran = frametest::pumpUntil ([&] { return noted.existsAsFile(); }, c.desktopDialog ? 5000 : 500);
        EXPECT_EQ (ran, c.desktopDialog);
        if (! c.desktopDialog)
        {
            EXPECT_EQ (fs::current_path(), workingDirectory);
            EXPECT_EQ (std::getenv ("WINDOWID"), nullptr);
        }
        chooser.reset();
        fs::current_path (workingDirectory);
        ::unsetenv ("WINDOWID");
        noted.deleteFile();
    }
    rev::runningStandalone = wasStandalone;
}

} // namespace
