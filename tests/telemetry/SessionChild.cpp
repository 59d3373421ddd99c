// A process that records a telemetry session and then ends the way its first argument says:
//   SessionChild exit|destroy|static|late|wait <data home> <host path>
// "exit" returns from main with the service alive, "destroy" destroys the service first, "static"
// leaves it to a static object that made it (destroyed with the other statics at exit), "late" lets
// go of a service whose thread is stuck in its scan for good and ends as the standalone does
// (platform::leaveMain), "wait" prints "ready" once the marker exists and waits to be killed. Or one that empties an outbox:
//   SessionChild send <data home> <ingest host>
// runs sender passes over the outbox of <data home> until no envelope waits there. Or one that works
// on the telemetry folder of <data home> beside other processes:
//   SessionChild keys <data home> <prefix>
// adds the keys "<prefix> 1" to "<prefix> 100" to the sent-records list, one report at a time, once
// the file "go" appears in the telemetry folder (so that the processes run side by side);
//   SessionChild scan <data home> <scans>
// runs that many dead-session scans (a stale session is dead at its second sighting). Or one that
// switches diagnostics in the settings file, as the settings page of another copy does:
//   SessionChild consent <data home> 0|1
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "platform/LateWork.h"
#include "telemetry/ExitMark.h"
#include "telemetry/Instance.h"
#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
juce::File telemetryFolder()
{
    return juce::File ((rev::platform::userSupportFolder() / "telemetry").string());
}

/** A service on the telemetry folder that runs no session of its own. */
std::shared_ptr<rev::telem::TelemetryService> serviceOnFolder (const std::string& ingestHost = {})
{
    auto service = std::make_shared<rev::telem::TelemetryService>();
    const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
    service->registered = true;
    service->folder = telemetryFolder().getFullPathName().toStdString();
    service->ingest.host = ingestHost;
    service->timings.unchangedBeatMs = 0;
    return service;
}

int addKeys (const std::string& prefix)
{
    auto service = serviceOnFolder();
    const auto go = telemetryFolder().getChildFile ("go");
    for (int wait = 0; wait < 10000 && ! go.exists(); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    for (int i = 1; i <= 100; ++i)
        service->recordSentKey (prefix + " " + std::to_string (i));
    return 0;
}

int scan (int scans)
{
    auto service = serviceOnFolder();
    for (int i = 0; i < scans; ++i)
        service->scanDeadSessions (service->timings);
    return 0;
}

/** Makes the service in its constructor, as a plug-in kept in a static object does. */
struct StaticOwner
{
    std::shared_ptr<rev::telem::TelemetryService> service = rev::telem::TelemetryService::getShared();
};

int emptyOutbox (const std::string& ingestHost)
{
    auto service = serviceOnFolder (ingestHost);
    const auto telemetry = telemetryFolder();
    for (int pass = 0; pass < 100; ++pass)
    {
        service->sendOutbox (service->timings);
        if (telemetry.getChildFile ("outbox").findChildFiles (juce::File::findFiles, false, "*.env").isEmpty())
            return 0;
    }
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::string mode = argv[1];
    setenv ("XDG_DATA_HOME", argv[2], 1);
    if (mode == "send")
        return emptyOutbox (argv[3]);
    if (mode == "keys")
        return addKeys (argv[3]);
    if (mode == "scan")
        return scan (std::atoi (argv[3]));
    if (mode == "consent")
    {
        rev::SettingsFile::instance().setValue ("sendDiagnostics", std::string (argv[3]) == "1");
        return 0;
    }

    // Kept past main on purpose in "exit": a service still alive when the process ends.
    rev::diag::log ("session child at work");
    auto* held = new std::shared_ptr<rev::telem::TelemetryService>();
    if (mode == "static")
    {
        static const StaticOwner owner;
        *held = owner.service;
    }
    else
    {
        *held = rev::telem::TelemetryService::getShared();
    }
    std::atomic<bool> scanEntered { false };
    if (mode == "late")
    {
        const std::lock_guard<rev::telem::InheritingMutex> lock ((*held)->stateLock);
        (*held)->timings.firstScanDelayMs = 0;
        (*held)->timings.stopWaitMs = 100;
        (*held)->scanStandInForTesting = [&scanEntered]
        {
            scanEntered = true;
            for (;;)
                pause();
        };
    }
    rev::diag::Instance instance;
    instance.version = "1.01";
    instance.format = "VST3";
    instance.host = juce::File (argv[3]).getFileName().toStdString();
    instance.hostPath = argv[3];
    instance.pid = (std::int64_t) getpid();
    instance.sourceCommit = "89abcdef0123";
    rev::diag::instanceCreated (instance, **held);

    // The session has started once its exit mark is known and the log tail is written.
    for (int i = 0; i < 1000; ++i)
    {
        std::string marker, log;
        {
            const std::lock_guard<rev::telem::InheritingMutex> lock ((*held)->stateLock);
            marker = (*held)->markerFile;
            log = (*held)->logFile;
        }
        auto& mark = rev::telem::ExitMark::get();
        std::unique_lock<std::mutex> markHeld (mark.mutex);
        if (! marker.empty() && mark.path == marker + ".exit" && juce::File (log).existsAsFile())
            break;
        markHeld.unlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    if (mode == "destroy" || mode == "static")
    {
        delete held;
        return 0;
    }
    if (mode == "late")
    {
        while (! scanEntered)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        delete held;
        return rev::platform::leaveMain (0, std::chrono::milliseconds (200));
    }
    if (mode == "wait")
    {
        std::printf ("ready\n");
        std::fflush (stdout);
        for (;;)
            pause();
    }
    return 0;
}
