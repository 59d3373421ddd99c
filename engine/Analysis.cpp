#include "engine/AnalysisRun.h"
#include "engine/EventStream.h"
#include "engine/RunModes.h"
#include "engine/SilenceDetection.h"
#include "engine/SteadyClock.h"
#include "engine/WindowEstimate.h"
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

void readInput (AnalysisRun& run)
{
    const double before = steadySeconds();
    run.input = rvb::readWav (run.args.input, run.inputRate);
    // Compared before resampling: half a second of audio at the file's own rate.
    if (run.input.frames() == 0 || run.input.frames() < run.inputRate / 2)
        throw std::runtime_error ("the audio is too short");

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
    // A count above the window leaves no hop between windows; refuse it before anything is planned.
    checkOverlap (args.sepOverlap, separatorWindow, "the separator overlap");
    checkOverlap (args.derOverlap, dereverbWindow, "the de-reverb overlap");

    AnalysisRun run (args);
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
