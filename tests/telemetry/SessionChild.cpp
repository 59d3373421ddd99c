// A process that records a telemetry session and then ends the way its first argument says:
//   SessionChild exit|destroy|wait <data home> <host path>
// "exit" returns from main with the service alive, "destroy" destroys the service first, "wait"
// prints "ready" once the marker exists and waits to be killed. Or one that empties an outbox:
//   SessionChild send <data home> <ingest host>
// runs sender passes over the outbox of <data home> until no envelope waits there.
#include "platform/Folders.h"
#include "telemetry/ExitMark.h"
#include "telemetry/Instance.h"
#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
int emptyOutbox (const std::string& ingestHost)
{
    auto service = std::make_shared<rev::telem::TelemetryService>();
    const auto telemetry = juce::File ((rev::platform::userSupportFolder() / "telemetry").string());
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = telemetry.getFullPathName().toStdString();
        service->ingest.host = ingestHost;
    }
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

    // Kept past main on purpose in "exit": a service still alive when the process ends.
    auto* held = new std::shared_ptr<rev::telem::TelemetryService> (rev::telem::TelemetryService::getShared());
    rev::diag::Instance instance;
    instance.version = "1.01";
    instance.format = "VST3";
    instance.host = "Child host";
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

    if (mode == "destroy")
    {
        delete held;
        return 0;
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
