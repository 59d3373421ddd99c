#include "telemetry/AudioThreads.h"
#include "telemetry/Instance.h"
#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>

namespace
{
using rev::telem::TelemetryService;

TEST (TelemetryService, OneServiceWhileAnyHolderLives)
{
    auto first = TelemetryService::getShared();
    auto second = TelemetryService::getShared();
    EXPECT_EQ (first, second);
    std::weak_ptr<TelemetryService> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watch.expired());
    auto fresh = TelemetryService::getShared();
    EXPECT_FALSE (fresh->instanceRegistered);
}

TEST (TelemetryService, TeardownBracketNestsAndKeepsTheFirstStart)
{
    auto service = TelemetryService::getShared();
    service->beginTeardown();
    const auto start = service->teardownStartMs.load();
    EXPECT_GT (start, 1600000000000LL);
    service->changed = false;
    service->beginTeardown();
    EXPECT_EQ (service->teardownCount, 2);
    EXPECT_EQ (service->teardownStartMs, start);
    EXPECT_TRUE (service->changed);
    service->endTeardown();
    EXPECT_EQ (service->teardownStartMs, start);
    service->endTeardown();
    EXPECT_EQ (service->teardownCount, 0);
    EXPECT_EQ (service->teardownStartMs, 0);
}

TEST (TelemetryService, RegistersTheFirstInstanceOnlyAndNeverOurOwnPrograms)
{
    struct Case { const char* hostPath; bool own; };
    const Case cases[] = {
        { "/usr/bin/SONAVEL_probe", true }, { "/opt/x/sonavel_", true }, { "/opt/sonavel_x/host", false },
        { "/usr/bin/sonavel", false }, { "sonave_", false }, { "", false }, { "/usr/bin/Sonavel_Test", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostPath);
        EXPECT_EQ (rev::diag::isOwnProgram (c.hostPath), c.own);
    }

    auto service = TelemetryService::getShared();
    rev::diag::Instance own;
    own.hostPath = "/x/Sonavel_tool";
    rev::diag::instanceCreated (own, *service, "/t");
    EXPECT_FALSE (service->instanceRegistered);
    EXPECT_EQ (service->logLine.load(), nullptr);

    rev::diag::Instance first;
    first.version = "1.01";
    first.host = "Host A";
    first.hostPath = "/usr/bin/hosta";
    first.pid = 42;
    rev::diag::instanceCreated (first, *service, "/t/telemetry");
    rev::diag::Instance second = first;
    second.host = "Host B";
    rev::diag::instanceCreated (second, *service, "/other");
    const std::lock_guard<std::mutex> guard (service->mutex);
    EXPECT_TRUE (service->instanceRegistered);
    EXPECT_EQ (service->host, "Host A");
    EXPECT_EQ (service->pid, 42);
    EXPECT_EQ (service->telemetryFolder, "/t/telemetry");
    EXPECT_NE (service->logLine.load(), nullptr);
}

TEST (TelemetryService, SessionAndInstallIds)
{
    const auto session = rev::telem::newSessionId();
    EXPECT_TRUE (std::regex_match (session, std::regex ("[0-9]{1,8}-[0-9a-f]{8}"))) << session;
    EXPECT_LT (std::stoll (session.substr (0, session.find ('-'))), 1 << 24);

    const juce::TemporaryFile temp;
    const auto folder = temp.getFile().getChildFile ("telemetry");
    const auto made = rev::telem::loadInstallId (folder.getFullPathName().toStdString());
    EXPECT_TRUE (std::regex_match (made, std::regex ("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << made;
    EXPECT_EQ (folder.getChildFile ("install-id").loadFileAsString(), juce::String (made));
    EXPECT_EQ (rev::telem::loadInstallId (folder.getFullPathName().toStdString()), made);
    temp.getFile().deleteRecursively();
}

TEST (AudioThreads, SlotsGoRoundRobinAfterTheCounter)
{
    rev::telem::AudioThreads table;
    for (std::uint64_t id = 1; id <= 17; ++id)
        table.add (id);
    EXPECT_EQ (table.count, 17u);
    EXPECT_EQ (table.slots[1], 17u); // the 17th write wraps to slot 1 (counter 17 & 15)
    EXPECT_EQ (table.slots[0], 16u);
    EXPECT_EQ (table.slots[2], 2u);
}

} // namespace
