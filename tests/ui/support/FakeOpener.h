#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace uitest
{

/** A PATH of one folder that holds, when `exitStatus` is set, an "xdg-open" that prints a line on
    its output and on its error output, as the real one does when a file manager is missing, notes
    its argument in "opened" beside it and ends with that status. */
struct FakeOpener
{
    explicit FakeOpener (std::optional<int> exitStatus)
    {
        const juce::File bin (juce::String (temporary.path()) + "/bin");
        EXPECT_TRUE (bin.createDirectory().wasOk());
        if (exitStatus.has_value())
        {
            const auto script = bin.getChildFile ("xdg-open");
            EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\necho 'opener output'\necho 'opener error' >&2\necho \"$1\" > '"
                                                 + noted.getFullPathName() + "'\nexit "
                                                 + juce::String (*exitStatus) + "\n", false, false, "\n"));
            EXPECT_TRUE (script.setExecutePermission (true));
        }
        environment.set ("PATH", bin.getFullPathName().toStdString());
    }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    juce::File noted { juce::String (temporary.path()) + "/opened" };
};

} // namespace uitest
