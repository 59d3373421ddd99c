#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/telemetry/SpawnChild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/wait.h>

namespace
{

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, false, pattern);
}

// How a session ends decides what it leaves in the telemetry folder.
TEST (TelemetrySessionEnd, WhatEachEndLeaves)
{
    struct Case { const char* mode; bool markerAndLog, exitMark; };
    const Case cases[] = {
        { "exit", true, true },
        { "destroy", false, false },
        // Destroyed at exit after the exit mark would have been, had the mark been made later.
        { "static", false, false },
        // Left to finish with its thread stuck: the process ends without its static teardown, and
        // the exit mark is made all the same.
        { "late", true, true },
        { "kill", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const testsupport::TemporaryFolder temp;
        const auto telemetry = juce::File (temp.path()).getChildFile ("Quorvane Labs/Sonavel/telemetry");
        if (std::string (c.mode) == "kill")
            EXPECT_NE (telemetrytest::runSessionChildAndKill (temp.path(), "/usr/bin/some-host", telemetry), 0);
        else
            EXPECT_EQ (testsupport::runProgram (TELEMETRY_SESSION_CHILD, { c.mode, temp.path(), "/usr/bin/some-host" }).status, 0);

        const auto markers = filesIn (telemetry, "marker-*.json");
        EXPECT_EQ (markers.size(), c.markerAndLog ? 1 : 0);
        EXPECT_EQ (filesIn (telemetry, "log-*.txt").size(), c.markerAndLog ? 1 : 0);
        EXPECT_EQ (filesIn (telemetry, "*.exit").size(), c.exitMark ? 1 : 0);
        EXPECT_TRUE (filesIn (telemetry, "*.tmp").isEmpty());
        EXPECT_TRUE (telemetry.getChildFile ("install-id").existsAsFile());
        if (markers.isEmpty())
            continue;
        if (c.exitMark)
        {
            EXPECT_TRUE (markers[0].getSiblingFile (markers[0].getFileName() + ".exit").existsAsFile());
        }
        const auto beat = juce::JSON::parse (markers[0].loadFileAsString())["beatMs"].toString();
        std::this_thread::sleep_for (std::chrono::milliseconds (1300));
        EXPECT_EQ (juce::JSON::parse (markers[0].loadFileAsString())["beatMs"].toString(), beat) << "the heartbeat has stopped";
    }
}

} // namespace
