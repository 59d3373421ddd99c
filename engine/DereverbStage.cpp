/*
 * Runs each separated part through the de-reverb network in turn on the calling thread, while
 * background tasks convert the parts back to the input rate and finish the dry results. The
 * back-conversion starts before the network loads, and its shared future goes to each finishing
 * task, which waits on it before writing files. Those tasks keep references to the run and the
 * results, so both must stay alive and in place until the futures are collected.
 */
#include "engine/DereverbStage.h"

#include "engine/AnalysisRun.h"
#include "engine/EventStream.h"
#include "engine/LoadedNetwork.h"
#include "engine/MetaJson.h"
#include "engine/PartWriter.h"
#include "engine/SilenceDetection.h"
#include "engine/SteadyClock.h"
#include "rvb/model/Model.h"
#include "rvb/signal/Resampler.h"

#include <cstdio>
#include <stdexcept>

namespace engine
{

float derStrengthPosition (const rvb::Model& model, const std::string& strength)
{
    // The keys aren't contiguous: "medium" and "high" follow 14 as 15 and 16, but "xhigh" is 28,
    // so the key can't be computed from a word's place in the order.
    int key = 14;
    if (strength == "medium")      key = 15;
    else if (strength == "high")   key = 16;
    else if (strength == "xhigh")  key = 28;

    // A missing attribute and an empty one take the same path, because std::stof on empty text
    // would throw its own message instead of the one that names the strength.
    const auto found = model.attributes.find (key);
    const std::string text = found == model.attributes.end() ? std::string() : found->second;
    if (text.empty())
        throw std::runtime_error ("this de-reverb model has no " + strength + " position");
    return std::stof (text);
}

namespace
{
    // Names the part that takes up what the separation left over. A single-part run names its own
    // stem. A mix run names "other" only when all six parts are kept and the complement is asked
    // for; with a rest file the remainder goes there, so the name stays empty.
    std::string residualPartFor (const AnalysisRun& run)
    {
        if (! run.list.mix)
            return run.args.stem;
        if (run.list.rest || ! run.args.complement)
            return {};
        return "other";
    }

    // The resampler, the residual part's name and each map entry must exist before the task
    // starts. The task and finishPart look entries up with at(), which throws for an absent name,
    // and no later insertion changes the maps while threads use them.
    void startBackConversion (AnalysisRun& run, PartResults& results)
    {
        results.toInputRate = std::make_unique<rvb::Resampler> (workingRate, run.inputRate);
        results.residualPart = residualPartFor (run);
        for (const auto& name : run.list.names)
            results.partsAtInputRate[name];
        for (const auto& name : run.list.names)
            results.partsWithResidual[name];

        // Shared because the result is read more than once: each finishing task waits on it, and
        // runWriteStage takes its seconds.
        results.backConversion = std::async (std::launch::async, [&run, &results] {
            return backConvertParts (run.list, run.separated, run.input, *results.toInputRate, results);
        }).share();
    }

    LoadedNetwork loadDereverbNetwork (AnalysisRun& run)
    {
        const double loadStart = steadySeconds();
        auto loaded = loadNetwork (ModelRole::dereverb, run.args.device, run.args.derOverlap);
        run.dereverb.loadSeconds = steadySeconds() - loadStart;
        return loaded;
    }

    // Gives back the dry version of one part. Progress covers the whole stage: at index 1 of 4
    // parts, a fraction of 0.5 reports (1 + 0.5) / 4 = 0.375.
    rvb::Stereo dereverbPart (AnalysisRun& run, LoadedNetwork& loaded, size_t index, const rvb::Stereo& part)
    {
        const double parts = (double) run.list.size();
        const bool useUnits = run.args.derOverlap <= 0;
        const auto& units = run.units[index];

        // A part with a peak below 1e-7 skips the network and comes back unchanged. So does one
        // without units, but only when no overlap is set, since demix doesn't use units. Progress
        // still moves to the end of this part's share.
        if (peakOf (part) < 1e-7f || (useUnits && units.empty()))
        {
            run.timing.partFraction = 1.0;
            emitProgress (run.plan, "dereverb", ((double) index + 1.0) / parts, false);
            return part;
        }

        const auto onProgress = [&run, index, parts] (double fraction) {
            run.timing.partFraction = fraction;
            emitProgress (run.plan, "dereverb", ((double) index + fraction) / parts, false);
            return true;
        };
        loaded.network->setStrength (derStrengthPosition (*loaded.model, run.args.strength));
        auto outputs = useUnits ? loaded.network->demixUnits (part, units, onProgress)
                                : loaded.network->demix (part, onProgress);
        return std::move (outputs.at (0));
    }
} // namespace

void runDereverb (AnalysisRun& run, PartResults& results)
{
    auto& timing = run.timing;
    timing.phase = 2;
    timing.currentPart = 0;
    // Set again after the load, so that loading time isn't counted as part of the first part.
    timing.partStart = steadySeconds();

    startBackConversion (run, results);
    auto loaded = loadDereverbNetwork (run);

    timing.derLoaded = true;
    timing.partStart = steadySeconds();
    emitProgress (run.plan, "load", 1.0, true);

    // A device name that is already set stays; the de-reverb network supplies it only when it is
    // still empty.
    if (run.deviceName.empty())
        run.deviceName = loaded.network->deviceName();
    emitDeviceEvent (*loaded.network);
    emitLog ("stage 2 on " + loaded.network->deviceName());

    // From the first part file on, the folder no longer holds an earlier run whole.
    removeMetaJson (run.args.out);
    for (size_t i = 0; i < run.list.size(); ++i)
    {
        const auto& name = run.list.names[i];
        const double partStart = steadySeconds();
        timing.currentPart = i;
        timing.partFraction = 0.0;
        timing.partStart = partStart;

        // A reference into run.separated, which the finishing task reads again by name. The map
        // must keep its entries until those tasks are done.
        const auto& part = run.separated.at (name);
        auto dry = dereverbPart (run, loaded, i, part);
        const double partEnd = steadySeconds();
        timing.finishPart (i, steadySeconds());

        // Without an overlap the window counts come from the timing state for this part. With one
        // they are computed from the part's length, and a part below the peak limit adds nothing
        // because the network never ran on it.
        if (run.args.derOverlap <= 0)
        {
            run.dereverb.windows += timing.partWindows[i];
            run.dereverb.silentWindows += timing.partSilent[i];
        }
        else if (peakOf (part) >= 1e-7f)
            run.dereverb.windows += loaded.network->windowCount (part.frames());

        emitLog (name + ": room lifted out (" + run.args.strength + ")");
        // The name is copied and the dry signal moved into the task, since both locals end with
        // this pass of the loop. The lambda is mutable so that it can move its captures on.
        results.parts.push_back (std::async (std::launch::async,
            [&run, &results, name, dry = std::move (dry), backConversion = results.backConversion] () mutable {
                return finishPart (name, std::move (dry), run, results, std::move (backConversion));
            }));
        // partEnd was taken right after the network returned, so logging and starting the task
        // don't count as de-reverb time.
        run.dereverb.seconds += partEnd - partStart;
    }

    const auto silent = loaded.network->silentWindowsPassed() + run.dereverb.silentWindows;
    run.dereverb.silentWindows = silent;
    char line[160];
    std::snprintf (line, sizeof line, "de-reverb: %.*f s per window, %lld silent windows passed through",
                   3, loaded.network->secondsPerWindow(), (long long) silent);
    emitLog (line);
}

} // namespace engine
