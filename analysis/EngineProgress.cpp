/*
 * Turns uneven progress events into a steadily moving fraction and countdown. Events store the
 * latest values and a smoothed rate; each query then moves the shown values part of the way
 * towards a target, by the time since the previous query. Times are milliseconds on the caller's
 * clock, and the state is shared under one spin lock.
 */
#include "analysis/EngineProgress.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    // An old value of 0 means no sample yet, so the first one counts whole; later, 4 and 8 give 5.
    double smoothed (double old, double fresh)
    {
        return old > 0.0 ? 0.75 * old + 0.25 * fresh : fresh;
    }

    // The first call, or a clock that went back, yields 0; the limit keeps a long pause between
    // queries from causing a jump.
    double gapSince (double& updatedMs, double nowMs, double limitMs)
    {
        const double gap = (updatedMs <= 0.0 || nowMs < updatedMs) ? 0.0 : std::min (limitMs, nowMs - updatedMs);
        updatedMs = nowMs;
        return gap;
    }
} // namespace

void EngineProgress::onProgressEvent (float overall, double remaining, double nowMs)
{
    const juce::SpinLock::ScopedLockType locked (lock);
    // A negative value brings no estimate; the earlier one keeps counting down.
    if (remaining >= 0.0)
    {
        engineRemaining = remaining;
        remainingAtMs = nowMs;
    }
    const float current = progress.load();
    if (progressAtMs > 0.0 && overall > current && nowMs > progressAtMs)
    {
        const double gained = (double) overall - (double) current;
        progressRate = smoothed (progressRate, gained / (nowMs - progressAtMs));
        progressStep = smoothed (progressStep, gained);
    }
    progress.store (std::max (overall, current));
    progressAtMs = nowMs;
}

void EngineProgress::complete()
{
    const juce::SpinLock::ScopedLockType locked (lock);
    progress.store (1.0f);
}

double EngineProgress::remainingSeconds (double nowMs)
{
    const juce::SpinLock::ScopedLockType locked (lock);
    return remainingLocked (nowMs);
}

// The caller must hold the lock, which is not re-entrant.
double EngineProgress::remainingLocked (double nowMs)
{
    if (engineRemaining < 0.0)
        return -1.0;
    const double base = std::max (0.0, engineRemaining - (nowMs - remainingAtMs) / 1000.0);
    const double dt = gapSince (remainingUpdatedMs, nowMs, 2000.0) / 1000.0;
    double value = base;
    if (shownRemaining >= 0.0)
    {
        const double previous = std::max (0.0, shownRemaining - dt);
        // With 10 s shown, a base of 20 and 1 s passed, the result is 9 + 0.39 * 11, about 13.3.
        value = previous + (1.0 - std::exp (-0.5 * dt)) * (base - previous);
    }
    shownRemaining = value;
    return value;
}

float EngineProgress::shownFraction (double nowMs, double startMs, double estimateSeconds)
{
    const juce::SpinLock::ScopedLockType locked (lock);
    if (progress.load() >= 1.0f)
    {
        shownProgress = 1.0f;
        return 1.0f;
    }
    const double elapsed = startMs != 0.0 ? (nowMs - startMs) / 1000.0 : 0.0;
    const float current = shownProgress;

    if (engineRemaining >= 0.0 || estimateSeconds > 0.0)
    {
        const double remaining = engineRemaining >= 0.0 ? remainingLocked (nowMs)
                                                        : std::max (0.5, estimateSeconds - elapsed);
        const double total = std::max (0.5, remaining + elapsed);
        const double target = std::min (0.995, elapsed / total);
        const double gap = gapSince (shownUpdatedMs, nowMs, 1000.0);
        // The fraction never moves back. The second bound allows three times real-time pace: with
        // a total of 40 s, a 100 ms gap adds at most 0.0075.
        if (target > current)
            shownProgress = (float) std::min (current + (1.0 - std::exp (-gap / 500.0)) * (target - current),
                                              current + (3.0 * gap / 1000.0) / total);
        return shownProgress;
    }

    const double fromMs = progressAtMs > 0.0 ? progressAtMs : startMs;
    double ahead = 0.0;
    // Guesses past the last event, by at most 1.5 usual steps, so a stalled engine stops the bar.
    if (progressRate > 0.0)
        ahead = std::min (progressRate * (nowMs - fromMs), std::max (1.5 * progressStep, 0.004));
    const double target = std::min (0.995, (double) progress.load() + ahead);
    const double gap = gapSince (shownUpdatedMs, nowMs, 1000.0);
    if (target > current)
        shownProgress = (float) (current + (1.0 - std::exp (-gap / 250.0)) * (target - current));
    return shownProgress;
}

} // namespace rev
