/*
 * Times the two networks, the separator before the dereverb, and sends the figures as one event
 * line; a full run also times resampling, WAV writing and the room measure. Each network is
 * loaded, run once to warm up and then run over a longer noise signal with a time stamp per
 * window, and it is released before the next one is loaded. The signals come from a deterministic
 * generator, so runs with the same settings process the same samples. A separate probe asks only
 * for the device's details and its product time.
 */
#include "engine/Benchmark.h"

#include "engine/CommandLine.h"
#include "engine/EventStream.h"
#include "engine/LoadedNetwork.h"
#include "engine/RunModes.h"
#include "engine/SteadyClock.h"
#include "rvb/device/DeviceInfo.h"
#include "rvb/model/JoinPath.h"
#include "rvb/signal/Resampler.h"
#include "rvb/signal/RoomMeasure.h"
#include "rvb/signal/WavFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace engine
{
namespace
{
    struct RoleSettings
    {
        ModelRole role;
        int overlapOption;
        double strength;
    };

    void benchmarkRole (const Args& args, const RoleSettings& settings, bool quick, RoleResult& result)
    {
        const double start = steadySeconds();
        auto loaded = loadNetwork (settings.role, args.device, settings.overlapOption);
        auto& network = loaded.network;

        const int chunk = network->chunkSize();
        // An overlap of 0 or less means the model's own join, which supplies the hop below and is
        // reported as overlap 0.
        const bool overlapped = settings.overlapOption > 0;
        const int hop = overlapped ? chunk / settings.overlapOption : network->join().hop;
        if (network->isConditioned())
            network->setStrength ((float) settings.strength);
        result.loadSeconds = steadySeconds() - start;

        result.device = network->deviceName();
        if (settings.role == ModelRole::separator)
            result.adapter = network->adapterName();
        result.chunk = chunk;
        result.overlap = overlapped ? settings.overlapOption : 0;
        result.hop = hop;

        const double warmStart = steadySeconds();
        // This run covers about one window and its output is dropped. It takes the cost of first
        // use, so that the timed run below starts on a network that has already worked.
        network->demix (benchmarkNoise (overlapped ? chunk / settings.overlapOption : chunk), [] (double) { return true; });
        const double warmSeconds = steadySeconds() - warmStart;

        const int64_t windows = quick ? 2 : 6;
        // The length is chosen to give the wanted window count. With a chunk of 1000, overlap 4
        // and 6 windows it is 250 * 6 = 1500 frames; with a join hop of 800 it is 1000 + 5 * 800 =
        // 5000.
        const int64_t frames = overlapped ? (int64_t) (chunk / settings.overlapOption) * windows
                                          : chunk + (windows - 1) * hop;
        const auto noise = benchmarkNoise (frames);
        std::vector<double> stamps;
        const double timedStart = steadySeconds();
        network->demix (noise, [&stamps] (double) { stamps.push_back (steadySeconds()); return true; });

        result.secondsPerWindow = medianWindowSeconds (timedStart, stamps);
        // The warm-up run also did a window of real work, so the median is taken off: 1.8 s with a
        // median of 0.5 s leaves 1.3 s. This has to follow the median.
        result.warmupSeconds = warmupSecondsOf (warmSeconds, result.secondsPerWindow);
        network.reset();
    }

    /** A private folder for the benchmark's temporary file, removed with everything in it. */
    struct PrivateTempFolder
    {
        PrivateTempFolder()
        {
            auto pattern = (std::filesystem::temp_directory_path() / "sonavel-benchmark-XXXXXX").string();
            // mkdtemp writes the unique name over the X's in place, so the pattern must be a
            // modifiable string and is the real path only after this call.
            if (::mkdtemp (pattern.data()) == nullptr)
                throw std::system_error (errno, std::generic_category(), "can't make a temporary folder");
            path = pattern;
        }
        ~PrivateTempFolder()
        {
            // With an error code, remove_all reports a failed removal here instead of throwing out
            // of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
        std::string path;
    };

    FullFigures fullFigures()
    {
        FullFigures figures;
        // One minute at 48000 Hz: 60 * 48000 = 2880000 frames.
        const auto minute = benchmarkNoise (2880000);
        double start = steadySeconds();
        rvb::Stereo resampled;
        {
            const rvb::Resampler down (48000, 44100);
            const rvb::Stereo at44 { down.process (minute.left), down.process (minute.right) };
            const rvb::Resampler up (44100, 48000);
            resampled = { up.process (at44.left), up.process (at44.right) };
        }
        figures.resampleSecondsPerMinute = steadySeconds() - start;

        // The file name is fixed; it lives in a folder of its own so runs never meet or follow links.
        const PrivateTempFolder folder;
        const auto file = rvb::joinPath (folder.path, "sonavel_benchmark.wav");
        start = steadySeconds();
        // The file is written twice because the figure is per part, and a part writer produces two
        // files.
        rvb::writeWav (file, resampled, 48000);
        rvb::writeWav (file, resampled, 48000);
        figures.writeSecondsPerPartMinute = steadySeconds() - start;

        // 6615000 frames are 150 seconds at 44100 Hz.
        const auto room = benchmarkNoise (6615000);
        start = steadySeconds();
        const auto dry = benchmarkNoise (6615000);
        (void) rvb::measureRoom (dry, room, 44100.0);
        figures.measureSecondsPerPart = steadySeconds() - start;
        return figures;
    }
} // namespace

void runBenchmark (const Args& args, bool quick)
{
    const double start = steadySeconds();
    RoleResult separator, dereverb;
    benchmarkRole (args, { ModelRole::separator, args.sepOverlap, 0.0 }, quick, separator);
    benchmarkRole (args, { ModelRole::dereverb, args.derOverlap, 1.0 }, quick, dereverb);

    std::optional<FullFigures> full;
    // Left empty in a quick run, which drops the three extra fields from the event line.
    if (! quick)
        full = fullFigures();
    emitEvent (benchmarkEventLine (quick, separator, dereverb, full, steadySeconds() - start));
}

void runProbe (const Args& args)
{
    const double start = steadySeconds();
    const auto info = rvb::probeDevice (parseDeviceKind (args.device));
    emitEvent (probeEventLine (info.name, info.adapter, info.kind, info.productSeconds, steadySeconds() - start));
}

} // namespace engine
