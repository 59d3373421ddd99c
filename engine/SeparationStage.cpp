/*
 * Splits the working signal into named parts with the separator network, or passes it on as a
 * single part when the input is no mix. Loading, separating and naming run in that order, and each
 * step leaves its times in the run's timing model and separation figures. The timing model feeds
 * on the progress callback while the network works. The parts end up in `run.separated`.
 */
#include "engine/AnalysisRun.h"
#include "engine/CommandLine.h"
#include "engine/EventStream.h"
#include "engine/LoadedNetwork.h"
#include "engine/SteadyClock.h"

#include <cstdio>

namespace engine
{
namespace
{
    // Replaces "other" by the input less the five other parts, subtracted in this order.
    void complementOther (const rvb::Stereo& working, std::map<std::string, rvb::Stereo>& parts)
    {
        rvb::Stereo other = working;
        for (size_t i = 0; i + 1 < partNames.size(); ++i)
        {
            const auto& part = parts.at (partNames[i]);
            for (size_t f = 0; f < other.left.size(); ++f)
            {
                other.left[f] -= part.left[f];
                other.right[f] -= part.right[f];
            }
        }
        parts["other"] = std::move (other);
    }

    // Pairs outputs with names by position and moves the samples out, so `outputs` holds no usable
    // audio afterwards. Outputs beyond the last name are ignored.
    void nameOutputs (std::vector<rvb::Stereo>& outputs, const rvb::Stereo& working,
                      std::map<std::string, rvb::Stereo>& parts)
    {
        for (size_t i = 0; i < partNames.size() && i < outputs.size(); ++i)
            parts[partNames[i]] = std::move (outputs[i]);
        // A separator with fewer outputs than parts leaves the missing parts silent.
        const auto frames = working.left.size();
        for (const auto& name : partNames)
            if (parts.count (name) == 0)
                parts[name] = { std::vector<float> (frames), std::vector<float> (frames) };
    }

    void separate (AnalysisRun& run, rvb::Bsr& network)
    {
        auto& timing = run.timing;
        const auto onProgress = [&run] (double fraction) {
            run.timing.sampleSeparation (fraction, steadySeconds());
            emitProgress (run.plan, "separate", fraction, false);
            return true;
        };

        const double before = steadySeconds();
        auto outputs = network.demix (run.working, onProgress);
        run.separation.separateSeconds = steadySeconds() - before;

        run.separation.secondsPerWindow = network.secondsPerWindow();
        // The smoothed rate wins; without one, the whole run is divided by the planned window
        // count. 0 stands for no measurement, and the remaining-time estimate then leaves the
        // de-reverb prior unscaled.
        if (timing.sepRate > 0.0)
            timing.sepMeasured = timing.sepRate;
        else if (timing.sepWindows > 0)
            timing.sepMeasured = run.separation.separateSeconds / (double) timing.sepWindows;
        else
            timing.sepMeasured = 0.0;
        run.separation.windows = network.windowCount (run.working.frames());

        char line[96];
        std::snprintf (line, sizeof line, "separator: %.*f s per window", 3, run.separation.secondsPerWindow);
        emitLog (line);

        nameOutputs (outputs, run.working, run.separated);
        // Has to follow the naming: the subtraction looks parts up with `at`, which throws for a
        // name that has no entry.
        if (run.args.complement)
            complementOther (run.working, run.separated);
    }
} // namespace

void runSeparation (AnalysisRun& run)
{
    if (! run.list.mix)
    {
        run.separated[run.args.stem] = run.working;
        return;
    }

    const double loadStart = steadySeconds();
    auto loaded = loadNetwork (ModelRole::separator, run.args.device, run.args.sepOverlap);
    auto& network = loaded.network;
    run.separation.loadSeconds = steadySeconds() - loadStart;

    run.timing.sepLoaded = true;
    run.timing.phase = 1;
    // Taken after loading because the first rate sample is measured from here; an earlier time
    // would count the load as separation.
    run.timing.sepStart = steadySeconds();
    emitProgress (run.plan, "load", 0.5, true);

    run.deviceName = network->deviceName();
    emitDeviceEvent (*network);
    emitLog ("stage 1 on " + run.deviceName);

    separate (run, *network);
    network.reset();  // before the model, and before the de-reverb model is loaded
}

} // namespace engine
