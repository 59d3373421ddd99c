// The processor's Live mode: the Live control and housekeeping timer on the message thread, the
// hand-off to the de-reverb and the Studio/Live fade on the audio thread.
#include "processor/SonavelProcessor.h"

#include "app/DiagnosticLog.h"
#include "live/RtModelFiles.h"
#include "rvb/model/ModelFile.h"
#include "telemetry/ErrorCode.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
// Ids of the diagnostic log records written below. The integers after an id have no names in the
// call, so their order is part of each record's meaning.
constexpr std::uint16_t latencyRecord = 0x0106;
constexpr std::uint16_t modelFailedRecord = 0x0107;
constexpr std::uint16_t restartRecord = 0x0108;
constexpr std::uint16_t liveDecisionRecord = 0x0109;
constexpr std::uint16_t underrunRecord = 0x010A;
constexpr std::uint16_t tuningRecord = 0x010B;
constexpr std::uint16_t verdictRecord = 0x010C;

constexpr int liveErrorCode = 603;
// Value of session.quality that stands for Live; StateBlock saves values above it as "best".
constexpr std::int32_t sessionModeLive = 0;
constexpr int underrunReportTicks = 4;
constexpr std::int64_t slowTotalsSteps = 200;
constexpr double fadeSeconds = 0.02;
constexpr double liveHoldSeconds = 0.08;
// Far below one fade step (about 0.00104 at 48 kHz), so it absorbs rounding only and can't shorten
// a fade.
constexpr double fadeEndTolerance = 1e-9;

/** 1 when the de-reverb's totals show at least 200 slow steps taking a hop or more on average. */
std::int64_t totalsTooSlow (const rev::RealtimeDereverb& dereverb)
{
    const auto steps = dereverb.slowSteps.load();
    // Too few steps give no verdict; this also keeps the division below away from zero steps.
    if (steps < slowTotalsSteps)
        return 0;
    // Microseconds to milliseconds, then per step: 2,400,000 µs over 200 steps average 12 ms.
    const double averageMs = static_cast<double> (dereverb.slowStepMicros.load()) / 1000.0 / static_cast<double> (steps);
    return averageMs >= rev::LiveKeepUp::hopMs ? 1 : 0;
}
} // namespace

bool SonavelProcessor::liveAllowed() const
{
    return session.quality == sessionModeLive && hostAllowsLive();
}

// Builds the model in place and raises modelReady last, so that a thread which sees the flag also
// finds the strengths and the xhigh flag set. On failure the flag stays false, and the next
// updateLiveDereverb call that finds Live allowed tries again.
void SonavelProcessor::loadLiveModel()
{
    const auto path = std::filesystem::path (rev::modelsFolder()) / "rt.vxm";
    try
    {
        rev::buildRtModel (*liveDereverb.model, rvb::loadModel (path.string()));
    }
    catch (const std::exception&)
    {
        // The reason is not part of the message: its text could carry a number that would be read
        // back as the error number.
        const auto message = rev::withErrorCode ("Live mode is not available: its model could not be loaded.", liveErrorCode);
        rev::diag::logIntegers (modelFailedRecord, { 1, rev::errorCodeOf (message) });
        return;
    }
    liveStrengths = rev::LiveStrengths::of (*liveDereverb.model);
    liveDereverb.xhighAvailable.store (liveStrengths.present[3]);
    liveDereverb.modelReady.store (true);
}

// Brings liveRequested in line with what the session, the host and the model allow. When nothing
// changes it only reports the latency again. The audible switch comes later, when applyModeFade
// has faded to silence and reads the flag.
void SonavelProcessor::updateLiveDereverb()
{
    bool live = false;
    if (! liveAllowed())
    {
        if (! liveRequested.load())
        {
            reportLatency();
            return;
        }
    }
    else
    {
        if (! liveDereverb.modelReady.load())
            loadLiveModel();
        const bool ready = liveDereverb.modelReady.load();
        if (ready == liveRequested.load())
        {
            reportLatency();
            return;
        }
        if (ready)
        {
            // Reads the Live part's room id under the scene's lock and applies the room after
            // releasing it: applyRoom takes the same lock.
            applyTrackPartDefaultRoom();
            // While the audio thread still runs Live, as after a quick change to Studio and back,
            // its rings are in use and must not be set up again here.
            if (prepared && ! liveActiveShared.load())
                liveDereverb.prepare (blockSize, sampleRate);
            live = true;
        }
    }

    // Stored after the preparation, so that the audio thread can't switch to an unprepared
    // de-reverb, and before the report, because liveLatencySamples answers 0 until the flag is
    // set.
    liveRequested.store (live);
    reportLatency();
    rev::diag::logIntegers (liveDecisionRecord, { live ? 1 : 0, hostAllowsLive() ? 1 : 0, liveDereverb.modelReady.load() ? 1 : 0 });
    rev::diag::logIntegers (latencyRecord, { getLatencySamples(), live ? 1 : 0 });
}

int SonavelProcessor::liveLatencySamples() const
{
    return liveRequested.load() ? liveDereverb.latency.load() : 0;
}

void SonavelProcessor::reportLatency()
{
    setLatencySamples (latencyForReport());
}

void SonavelProcessor::timerCallback()
{
    restartLiveIfAsked();
    judgeLiveSpeed();
    reportLiveTuning();
    reportLiveUnderruns();
}

void SonavelProcessor::restartLiveIfAsked()
{
    // Without a finished prepare there is no valid block size or rate to set the rings up with.
    if (! liveRequested.load() || ! liveDereverb.restartRequested.load() || ! prepared)
        return;
    rev::diag::logIntegers (restartRecord, {});
    // Under the framework's callback lock: no block uses the rings while they are set up again.
    suspendProcessing (true);
    liveDereverb.prepare (blockSize, sampleRate);
    roomEngine.reset();
    if (duringLiveRestartForTesting != nullptr)
        duringLiveRestartForTesting();
    suspendProcessing (false);
}

// Feeds the de-reverb's running totals to liveKeepUp and publishes its verdict. With Live off the
// verdict is cleared; during tuning it is neither fed nor cleared, so the last one stands.
void SonavelProcessor::judgeLiveSpeed()
{
    const bool wasSlow = liveKeepUp.liveSlow;
    rev::LiveKeepUp::Tick found;
    if (! liveRequested.load())
    {
        liveKeepUp.clear();
    }
    else if (! liveDereverb.tuning.load())
    {
        rev::LiveCounters counters;
        counters.blocks = liveDereverb.onTimeBlocks.load();
        counters.slowSteps = liveDereverb.slowSteps.load();
        counters.underruns = liveDereverb.underrunCount.load();
        counters.slowStepMs = static_cast<double> (liveDereverb.slowStepMicros.load()) / 1000.0;
        found = liveKeepUp.tick (counters);
    }

    liveSlowShared.store (liveKeepUp.liveSlow);
    // Logged on a change only, in both directions. The ratio goes out in hundredths: 1.25 is
    // written as 125.
    if (liveKeepUp.liveSlow != wasSlow)
        rev::diag::logIntegers (verdictRecord, { liveKeepUp.liveSlow ? 1 : 0, std::llround (found.ratio * 100.0),
                                                 found.underruns, found.blocks, totalsTooSlow (liveDereverb) });
}

// Writes one tuning record per stretch of Live: the flag falls when Live goes off, so the next
// stretch reports again.
void SonavelProcessor::reportLiveTuning()
{
    if (! liveRequested.load())
    {
        liveTuningReported = false;
        return;
    }
    if (liveTuningReported || liveDereverb.tuneOutcome.load() == 0 || liveDereverb.tuning.load())
        return;
    liveTuningReported = true;
    rev::diag::logIntegers (tuningRecord, { liveDereverb.workerCount.load(), liveDereverb.tuneOutcome.load(),
                                            liveDereverb.tuneMillis.load() });
}

void SonavelProcessor::reportLiveUnderruns()
{
    if (! liveRequested.load())
        return;
    // The counter passes 0, 1 and 2 and goes on at 3, so every fourth tick with Live requested
    // gets past here.
    if (liveUnderrunTick++ < underrunReportTicks - 1)
        return;
    liveUnderrunTick = 0;
    const auto underruns = liveDereverb.underrunCount.load();
    if (underruns == liveUnderrunsLogged)
        return;
    // From 5 logged to 8 now the record says 3 new, 8 in total. A total that has dropped, say from
    // 8 to 2, gives 0 new, and counting goes on from 2.
    rev::diag::logIntegers (underrunRecord, { std::max (0, underruns - liveUnderrunsLogged), underruns, 0 });
    liveUnderrunsLogged = underruns;
}

void SonavelProcessor::handOffLive (int n, bool offline)
{
    const auto strength = liveStrengths.conditioning (session.liveStrength.load (std::memory_order_relaxed), liveDereverb.modelReady.load(),
                                                      liveDereverb.xhighAvailable.load());
    // The rev:: is needed: the bare name would find this member instead of the free function.
    rev::handOffLive (liveDereverb, strength, hostInput, n, offline, { liveReference, liveDry, liveRoom });
}

// Only steers the fade; liveActive itself changes in applyModeFade once the gain is 0. A request
// during a fade-in or the silent hold turns to fading out from the gain reached so far.
void SonavelProcessor::requestModeSwitch (bool requested) noexcept
{
    if (liveActive == requested)
    {
        // The wish was withdrawn before the switch: the gain climbs back from where it is, say
        // 0.4, without a jump.
        if (modeFadeState == fadingOut)
            modeFadeState = fadingIn;
    }
    else if (modeFadeState != fadingOut)
    {
        modeFadeState = fadingOut;
    }
}

void SonavelProcessor::applyModeFade (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (modeFadeState == fadeIdle)
        return;

    // In double and landing on 0 and 1 exactly, so that a fade takes 0.02 × rate samples, not one
    // more for a rounding error.
    const double step = 1.0 / std::max (1.0, fadeSeconds * sampleRate);
    // Taken once, so the whole block follows one state; changes of state wait for the block's end.
    const auto state = modeFadeState;
    const auto next = [state, step] (double gain) {
        if (state == fadingOut)
            return gain - step < fadeEndTolerance ? 0.0 : gain - step;
        if (state == fadingIn)
            return gain + step > 1.0 - fadeEndTolerance ? 1.0 : gain + step;
        return 0.0;
    };

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        // Each channel starts from the same gain and gets the same curve; the member moves on only
        // once, in the loop after the channels.
        double gain = modeFadeGain;
        for (int i = 0; i < n; ++i)
        {
            gain = next (gain);
            samples[i] *= static_cast<float> (gain);
        }
    }
    for (int i = 0; i < n; ++i)
        modeFadeGain = next (modeFadeGain);

    if (state == fadingIn && modeFadeGain >= 1.0)
    {
        modeFadeState = fadeIdle;
    }
    else if (state == holdingSilence)
    {
        // Counted in whole blocks: 3840 samples of hold in blocks of 512 end after the eighth.
        modeFadeHold -= n;
        if (modeFadeHold <= 0)
            modeFadeState = fadingIn;
    }
    else if (state == fadingOut && modeFadeGain <= 0.0)
    {
        // Reads the newest wish, which may differ from the one that began the fade. The gain is 0
        // here, so resetting the room engine and dropping its tail can't be heard.
        const bool toLive = liveRequested.load();
        liveActive = toLive;
        liveActiveShared.store (toLive);
        roomEngine.reset();
        tailRemaining = 0;
        modeFadeState = toLive ? holdingSilence : fadingIn;
        // Live stays silent for 0.08 s plus its latency, 3840 samples and the latency at 48 kHz;
        // Studio fades in at once.
        modeFadeHold = toLive ? static_cast<std::int64_t> (liveHoldSeconds * sampleRate) + liveDereverb.latency.load() : 0;
    }
}
