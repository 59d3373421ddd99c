#include "engine/AnalysisRun.h"
#include "engine/EventStream.h"
#include "engine/ModelSource.h"
#include "engine/RunModes.h"
#include "engine/SilenceDetection.h"
#include "engine/SteadyClock.h"
#include "engine/WindowEstimate.h"
#include "rvb/model/JoinPath.h"
#include "rvb/signal/Resampler.h"
#include "rvb/signal/WavFile.h"

#include <stdexcept>

namespace engine
{

PartResults::PartResults() = default;
PartResults::~PartResults() = default;

AnalysisRun::AnalysisRun (const Args& arguments)
    : args (arguments), list (choosePartList (arguments)), plan ({ { "read", 1.0 } })
{
}

namespace
{
    // The first file a run writes: where a folder or a length that the writer can't take would
    // make the run fail at its end.
    std::string firstPartFile (const AnalysisRun& run)
    {
        return rvb::joinPath (run.args.out, "dry_" + run.list.names.front() + ".wav");
    }

    // A model without a usable window is refused when its network is built.
    void checkOverlapAgainstModel (ModelRole role, int overlap)
    {
        if (overlap <= 0)
            return;
        if (const int window = modelWindow (role); window > 0)
            checkOverlapOption (role, overlap, window);
    }

    /** What would make the run fail after its networks had run, found before they do. */
    void refuseHopelessRun (const AnalysisRun& run)
    {
        const auto& args = run.args;
        // The run is planned on the nominal windows...
        checkOverlapOption (ModelRole::separator, args.sepOverlap, separatorWindow.window);
        checkOverlapOption (ModelRole::dereverb, args.derOverlap, dereverbWindow.window);
        // ...and each network runs on its model's own.
        if (run.list.mix)
            checkOverlapAgainstModel (ModelRole::separator, args.sepOverlap);
        checkOverlapAgainstModel (ModelRole::dereverb, args.derOverlap);
        rvb::checkWavWritable (firstPartFile (run));
    }
} // namespace

void readInput (AnalysisRun& run)
{
    const double before = steadySeconds();
    int64_t nonFinite = 0;
    run.input = rvb::readWav (run.args.input, run.inputRate, nonFinite);
    if (nonFinite > 0)
        emitLog ("read " + std::to_string (nonFinite) + " non-finite input samples as 0");
    // Compared before resampling: half a second of audio at the file's own rate.
    if (run.input.frames() == 0 || run.input.frames() < run.inputRate / 2)
        throw std::runtime_error ("the audio is too short");
    rvb::checkWavFrames (firstPartFile (run), run.input.frames());

    const rvb::Resampler toWorkingRate (run.inputRate, workingRate);
    run.working.left = toWorkingRate.process (run.input.left);
    run.working.right = toWorkingRate.process (run.input.right);
    run.readSeconds = steadySeconds() - before;
}

namespace
{
    ProgressPlan planFor (const AnalysisRun& run)
    {
        const auto parts = (double) run.list.size();
        const auto frames = run.working.frames();
        const auto derWindows = (double) estimateWindowCount (frames, dereverbWindow, run.args.derOverlap);

        std::vector<std::pair<std::string, double>> weights { { "read", 0.2 }, { "load", 1.5 } };
        if (run.list.mix)
            weights.emplace_back ("separate", 2.8 * (double) estimateWindowCount (frames, separatorWindow, run.args.sepOverlap));
        weights.emplace_back ("dereverb", (derWindows + 2.0) * parts);
        weights.emplace_back ("write", 3.0 * parts + (run.list.rest ? 3.0 : 0.0) + 1.0);
        return ProgressPlan (weights);
    }
} // namespace

void runAnalysis (const Args& args, double startSeconds)
{
    AnalysisRun run (args);
    refuseHopelessRun (run);
    emitProgress (run.plan, "read", 0.0, true);
    readInput (run);

    run.plan = planFor (run);
    run.timing = TimingModel::forRun (args, run.list.mix, run.list.size(), run.working.frames());
    run.plan.startSeconds = startSeconds;
    run.plan.remaining = [&timing = run.timing] { return timing.remainingSeconds(); };
    emitProgress (run.plan, "read", 1.0, true);

    runSeparation (run);
    run.units = detectSilence (run.list, run.separated, args.derOverlap, run.timing);

    PartResults results;
    runDereverb (run, results);
    runWriteStage (run, results, startSeconds);
}

} // namespace engine
