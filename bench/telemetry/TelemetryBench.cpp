// NoteAudioThread: rev::telem::noteAudioThread from a thread the table already lists (the cost every
// audio block pays), beside RelaxedAtomicLoad, one relaxed load of an atomic. WriteMarker: one marker
// write with a diagnostic log of 3000 lines, in a temporary folder.
#include "app/DiagnosticLog.h"
#include "bench/support/RatioReporter.h"
#include "telemetry/AudioThreads.h"
#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

namespace
{

void NoteAudioThread (benchmark::State& state)
{
    rev::telem::noteAudioThread();
    for (auto _ : state)
        rev::telem::noteAudioThread();
    state.SetItemsProcessed (state.iterations());
}

void RelaxedAtomicLoad (benchmark::State& state)
{
    static std::atomic<std::int64_t> value { 7 };
    for (auto _ : state)
        benchmark::DoNotOptimize (value.load (std::memory_order_relaxed));
    state.SetItemsProcessed (state.iterations());
}

void WriteMarker (benchmark::State& state)
{
    for (int i = 0; i < 3000; ++i)
        rev::diag::log ("processor " + std::to_string (i) + " opened /home/someone/music/take.wav " + std::string (40, 's'));
    const auto folder = juce::File::createTempFile ("telemetry-bench");
    auto service = std::make_shared<rev::telem::TelemetryService>();
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = folder.getFullPathName().toStdString();
        service->instance.hostPath = "/usr/bin/host";
        service->instance.pid = 1234;
    }
    service->startSession();
    for (auto _ : state)
        service->writeMarker();
    state.SetItemsProcessed (state.iterations());
    service.reset();
    folder.deleteRecursively();
}

} // namespace

BENCHMARK (NoteAudioThread)->MinWarmUpTime (0.2);
BENCHMARK (RelaxedAtomicLoad)->MinWarmUpTime (0.2);
BENCHMARK (WriteMarker)->Unit (benchmark::kMicrosecond)->MinWarmUpTime (0.2);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "NoteAudioThread", "RelaxedAtomicLoad" } });
}
