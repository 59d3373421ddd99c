#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace rev
{

/** The progress of one analysis run as the engine reports it, and the smoothed values the views
    show: a remaining time that counts down between the engine's reports and eases towards each new
    one, and a fraction that never moves backwards and stays at or below 0.995 until the run has
    succeeded.

    The engine reader (job thread) calls onProgressEvent and complete; the views (message thread)
    call remainingSeconds and shownFraction. A spin lock guards the fields for a few arithmetic steps
    at a time. Times are readings of the framework's high-resolution millisecond counter; `startMs`
    is a reading of its 32-bit millisecond counter, which counts from the same origin. */
class EngineProgress
{
public:
    /** A "progress" event: `overall` fraction (never lowers the progress), `remaining` seconds (a
        negative value means none). */
    void onProgressEvent (float overall, double remaining, double nowMs);

    /** After a successful run: the fraction becomes 1. */
    void complete();

    /** The engine's fraction, never lowered within a run. Any thread. */
    float fraction() const { return progress.load(); }

    /** The smoothed remaining seconds, or -1 when the engine has reported none. */
    double remainingSeconds (double nowMs);

    /** The fraction to display, 0 to 1. `startMs` 0 means the start is unknown; `estimateSeconds`
        is the owner's estimate of the whole run, -1 when it has none. */
    float shownFraction (double nowMs, double startMs, double estimateSeconds);

private:
    double remainingLocked (double nowMs);

    juce::SpinLock lock;
    std::atomic<float> progress { 0.0f };
    double engineRemaining = -1.0;
    double remainingAtMs = 0.0;
    double shownRemaining = -1.0;
    double remainingUpdatedMs = 0.0;
    double progressAtMs = 0.0;
    double progressRate = 0.0;  // smoothed fraction gained per millisecond
    double progressStep = 0.0;  // smoothed fraction gained per event
    float shownProgress = 0.0f;
    double shownUpdatedMs = 0.0;
};

} // namespace rev
