/*
 * Estimates how long an analysis still takes by blending prior costs per window with what the run
 * has measured so far. `forRun` sets the plan, progress samples and finished parts then update the
 * measurements, and `remainingSeconds` adds up the stages that lie ahead. The phase and the
 * current part decide which stages still count.
 */
#include "engine/TimingModel.h"

#include "engine/SteadyClock.h"
#include "engine/WindowEstimate.h"

#include <algorithm>
#include <cmath>

namespace engine
{

void applyPrior (const Args& args, const std::string& key, double& field)
{
    const auto found = args.prior.find (key);
    if (found != args.prior.end() && found->second > 0.0)
        field = found->second;
}

TimingModel TimingModel::forRun (const Args& args, bool mixMode, size_t partCount, int64_t frames)
{
    TimingModel model;
    model.mix = mixMode;
    model.sepLoaded = ! mixMode;
    model.sepStart = steadySeconds();
    model.sepWindows = mixMode ? estimateWindowCount (frames, separatorWindow, args.sepOverlap) : 0;
    model.partWindows.assign (partCount, estimateWindowCount (frames, dereverbWindow, args.derOverlap));
    model.partSilent.assign (partCount, -1);

    applyPrior (args, "sep", model.sep);
    applyPrior (args, "der", model.der);
    applyPrior (args, "silent", model.silent);
    applyPrior (args, "sepload", model.sepload);
    applyPrior (args, "derload", model.derload);
    applyPrior (args, "measure", model.measure);
    applyPrior (args, "write", model.write);
    // Read apart from the other priors because 0 is a valid share here, while `applyPrior` would
    // ignore it. The cap of 0.9 keeps some windows active in the estimate.
    if (const auto found = args.prior.find ("silentfrac"); found != args.prior.end())
        model.silentfrac = std::clamp (found->second, 0.0, 0.9);
    return model;
}

int64_t TimingModel::activeWindows (size_t index) const
{
    const auto windows = partWindows[index];
    const auto silentCount = partSilent[index];
    if (silentCount >= 0)
        return windows - silentCount;
    return std::llround ((1.0 - silentfrac) * static_cast<double> (windows));
}

void TimingModel::sampleSeparation (double fraction, double now)
{
    const double done = static_cast<double> (sepWindows) * fraction;
    if (sampleTime <= 0.0)
    {
        sampleTime = sepStart;
        sampleWindows = 0.0;
    }
    if (done - sampleWindows >= 1.0)
    {
        const double rate = (now - sampleTime) / (done - sampleWindows);
        sepRate = sepRate <= 0.0 ? rate : 0.85 * sepRate + 0.15 * rate;
        sampleTime = now;
        sampleWindows = done;
    }
    sepFraction = fraction;
}

void TimingModel::finishPart (size_t index, double now)
{
    const auto active = activeWindows (index);
    // Takes the silent windows out at their prior cost, so that `derSeconds` over `derWindowsDone`
    // is the cost of an active window. With 10 windows, 6 of them active, and 1 second spent,
    // 0.988 is added.
    derSeconds += (now - partStart) - static_cast<double> (partWindows[index] - active) * silent;
    derWindowsDone += active;
    partFraction = 0.0;
    currentPart = index + 1;
    partStart = now;
}

double TimingModel::remainingSeconds() const
{
    const double now = steadySeconds();
    const auto sepWindowsD = static_cast<double> (sepWindows);
    double total = 0.0;

    if (mix && phase < 2)
    {
        total += sepLoaded ? 0.0 : sepload;
        if (phase == 0)
            total += sepWindowsD * sep;
        else if (phase == 1)
        {
            const double done = sepFraction * sepWindowsD;
            const double left = (1.0 - sepFraction) * sepWindowsD;
            double rate = sep;
            if (done >= 2.0 && sepRate > 0.0)
            {
                // Trust in the measured rate grows with the windows done: 5 give it a weight of
                // 0.25, 20 or more the full weight.
                const double w = std::min (done / 20.0, 1.0);
                rate = w * sepRate + (1.0 - w) * sep;
            }
            total += left * rate;
        }
    }

    if (phase != 3)
    {
        const size_t parts = partWindows.size();
        if (! derLoaded)
            total += derload;

        double measuredSeconds = derSeconds;
        double measuredWindows = static_cast<double> (derWindowsDone);
        // The part under way counts with its elapsed time and its share of active windows, so the
        // estimate moves before the part is finished.
        if (phase == 2 && currentPart < parts)
        {
            measuredSeconds += now - partStart;
            measuredWindows += partFraction * static_cast<double> (activeWindows (currentPart));
        }

        double measuredSep = 0.0;
        if (sepMeasured > 0.0)
            measuredSep = sepMeasured;
        else if (phase == 1 && sepWindowsD * sepFraction >= 3.0)
            measuredSep = sepRate;
        // Until de-reverb windows are measured, the separator's speed against its prior scales the
        // de-reverb prior. 0.8 seconds measured against 0.4 doubles 0.15 to 0.3 seconds per
        // window.
        const double speed = (measuredSep > 0.0 && sep > 0.0) ? std::clamp (measuredSep / sep, 0.5, 4.0) : 1.0;

        double perWindow = der * speed;
        if (measuredWindows >= 3.0)
        {
            const double w = std::min (measuredWindows / 24.0, 1.0);
            perWindow = w * (measuredSeconds / measuredWindows) + (1.0 - w) * perWindow;
        }

        // Finished parts are left out, and the current one counts with its unfinished share.
        for (size_t j = (phase == 2 ? currentPart : 0); j < parts; ++j)
        {
            const double share = (phase == 2 && j == currentPart) ? 1.0 - partFraction : 1.0;
            const auto active = activeWindows (j);
            const auto silentCount = partWindows[j] - active;
            total += share * (static_cast<double> (active) * perWindow + static_cast<double> (silentCount) * silent);
        }
        total += measure;
    }

    const double unwritten = phase == 3 ? 1.0 - writeFraction : 1.0;
    const double restFactor = (mix && partWindows.size() < 6) ? 2.0 : 1.0;
    total += unwritten * write * restFactor;
    // The deduction for silent windows can make `derSeconds` negative, and with it the sum.
    return std::max (total, 0.0);
}

} // namespace engine
