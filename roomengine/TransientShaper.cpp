/*
 * Shapes a stereo signal with one gain per sample, taken from four envelopes of a detector signal.
 * prepare has to come first, since it sets the radian step from which setTimes derives the
 * coefficients and sizes the buffers. process then cuts a stretch into pieces of at most one
 * block, and within a piece the followers run to its end before any output is written. Their state
 * carries over from piece to piece, so stretches must come in time order. applyGain is a separate
 * step that filters both channels through one shared coefficients object, redesigned when the gain
 * changes.
 */
#include "roomengine/TransientShaper.h"

#include "rooms/Biquad.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace rev
{
namespace
{
constexpr float kPresenceHz = 4500.0f;
constexpr double kPresenceQ = 0.3;  // the peaking filter's alpha is sin(w) / 0.6
// Does two jobs: it keeps the divisions by a time away from zero, and it is the smallest change of
// a time that setTimes acts on.
constexpr float kTimeEpsilon = 1e-8f;

// Times of the four followers in seconds: F0 and F1 follow the attack only above its centre.
constexpr float kFastSmoothing = 1.0f / 512.0f;
constexpr float kSustainFastSmoothing = 0.010308656f, kSustainFastRelease = 0.6597542f;
constexpr float kSustainSlowSmoothing = 1.0f / 64.0f, kSustainSlowRelease = 0.28717464f;

// One-pole coefficient per sample for a time in seconds. The factor comes after the clamp, so the
// range is 0..factor, not 0..1: at 48 kHz, 1/512 s with factor 8 gives 8 * 0.067 = 0.54.
float coefficientFor (float seconds, float omega, float factor) noexcept
{
    return factor * std::clamp (omega / (seconds + kTimeEpsilon), 0.0f, 1.0f);
}

// A tiny value of either sign (about 7e-21) whose bits come from the generator.
float seedNoise (uint32_t v) noexcept
{
    return std::bit_cast<float> (0x1E000000u | (v & 0x807F0000u));
}

// Envelopes below 1e-5 count as silence; otherwise the ratios in shapePiece would turn the seed
// noise and faint residue into full-size attack or sustain terms.
float flushed (float v) noexcept
{
    return v < 1e-5f ? 0.0f : v;
}

// A term that is not a number becomes 0, which makes the whole gain 0 and mutes the sample.
float notNan (float v) noexcept
{
    return std::isnan (v) ? 0.0f : v;
}
} // namespace

// Needs omega to be set already. A coefficient is recomputed when its time moves by at least
// kTimeEpsilon, so calling this for each stretch with the same times costs little.
void TransientShaper::Follower::setTimes (float smoothingSeconds, float smoothingFactor, float releaseSeconds) noexcept
{
    if (std::abs (smoothingSeconds - smoothingTime) >= kTimeEpsilon)
    {
        smoothingTime = smoothingSeconds;
        smoothing = coefficientFor (smoothingSeconds, omega, smoothingFactor);
    }
    // The guard also protects running state: runSustainFollower keeps its growing release in this
    // same field, and an unconditional write would restart it at each setParameters.
    if (std::abs (releaseSeconds - releaseTime) >= kTimeEpsilon)
    {
        releaseTime = releaseSeconds;
        release = coefficientFor (releaseSeconds, omega, 1.0f);
    }
    // A twentieth of the normal release speed, the value from which the sustain follower starts
    // after a new peak. It is computed on each call, so it follows omega even when the times stay
    // the same.
    slowRelease = std::clamp (0.05f * omega / (releaseTime + kTimeEpsilon), 0.0f, 1.0f);
}

// Keeps the decaying state from sinking into denormal numbers, which are slow to compute with. The
// two values use different mixes of the seed, so peak and smoothed get different noise.
void TransientShaper::Follower::addSeedNoise() noexcept
{
    const uint32_t old = seed;
    seed = old * 0xDEC1FB31u - 594255912u;
    peak += seedNoise (seed);
    smoothed += seedNoise (old * 1234567u + 890123u);
}

// Both filters hold the same coefficients object, so one redesign reaches both channels. It starts
// as a second-order identity, the order that designPresence keeps.
TransientShaper::TransientShaper()
    : presence (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f)),
      presenceLeft (presence),
      presenceRight (presence)
{
}

void TransientShaper::prepare (int blockSize, double rate)
{
    sampleRate = rate;
    for (auto& f : followers)
    {
        f.sampleRate = static_cast<float> (rate);
        f.inverseRate = static_cast<float> (1.0 / rate);
        f.omega = static_cast<float> (2.0 * std::numbers::pi / rate);
        f.releaseGrowth = static_cast<float> (1.0 + rate * 1e-5 / 88200.0);
        f.inputGain = 1.0f;
    }
    // Followers 0 and 1 get the times setParameters computes at the centre: exp2 (-2.04) is about
    // 0.2432 and exp2 (0.06) about 1.0425. For followers 2 and 3 the releases differ from those
    // setParameters sets, so each prepare recomputes them with the new omega.
    followers[0].setTimes (kFastSmoothing, 8.0f, 1.0424657f);
    followers[1].setTimes (0.2431637f, 8.0f, 1.0424657f);
    followers[2].setTimes (kSustainFastSmoothing, 1.0f, 0.18946458f);
    followers[3].setTimes (kSustainSlowSmoothing, 1.0f, 0.08246924f);

    // At least 1, because process advances by this length and takes 0 to mean that prepare has not
    // run.
    blockLength = std::max (1, blockSize);
    for (auto& buffer : followerOut)
        buffer.assign (static_cast<size_t> (blockLength), 0.0f);
    outLeft.assign (static_cast<size_t> (blockLength), 0.0f);
    outRight.assign (static_cast<size_t> (blockLength), 0.0f);

    setParameters (0.5f, 0.5f);
    designPresence (1.0f);
    resetPresence();
    // NaN compares unequal to any gain, so the next boost is designed afresh for the new sample
    // rate.
    lastPresenceGain = std::numeric_limits<float>::quiet_NaN();
    presenceActive = false;
}

void TransientShaper::setParameters (float attack, float sustain) noexcept
{
    attackAmount = 2.0f * attack - 1.0f;
    sustainAmount = 2.0f * sustain - 1.0f;
    for (auto& f : followers)
        f.inputGain = 1.0f;
    // Runs from 0 at the centre to 0.15 at attack 1, which stretches the slower follower's
    // smoothing from about 0.24 s to 0.85 s. Below the centre the times stay put and only the sign
    // of attackAmount changes.
    const float c = attack >= 0.5f ? (attack - 0.5f) * 0.3f : 0.0f;
    const float attackSmoothing = std::exp2 ((0.58f + c) * 12.0f - 9.0f);
    const float attackRelease = std::exp2 ((0.755f + 0.015f * c) * 12.0f - 9.0f);
    followers[0].setTimes (kFastSmoothing, 8.0f, attackRelease);
    followers[1].setTimes (attackSmoothing, 8.0f, attackRelease);
    followers[2].setTimes (kSustainFastSmoothing, 1.0f, kSustainFastRelease);
    followers[3].setTimes (kSustainSlowSmoothing, 1.0f, kSustainSlowRelease);
}

void TransientShaper::process (const float* leftIn, const float* rightIn, const float* detector,
                               float* leftOut, float* rightOut, int n) noexcept
{
    if (blockLength == 0)
    {
        std::copy (leftIn, leftIn + n, leftOut);
        std::copy (rightIn, rightIn + n, rightOut);
        return;
    }
    for (int start = 0; start < n; start += blockLength)
    {
        const int length = std::min (blockLength, n - start);
        shapePiece (leftIn + start, rightIn + start, detector + start, leftOut + start, rightOut + start, length);
    }
}

void TransientShaper::shapePiece (const float* leftIn, const float* rightIn, const float* detector,
                                  float* leftOut, float* rightOut, int n) noexcept
{
    for (auto& f : followers)
        f.addSeedNoise();
    for (size_t i = 0; i < 3; ++i)
        runPeakFollower (followers[i], detector, followerOut[i].data(), n);
    runSustainFollower (followers[3], detector, followerOut[3].data(), n);

    const float* fast = followerOut[0].data();
    const float* slow = followerOut[1].data();
    const float* sustainFast = followerOut[2].data();
    const float* sustainSlow = followerOut[3].data();
    // The detector piece has been read completely by now, so writing leftOut is harmless even when
    // it is the detector's own buffer.
    for (int i = 0; i < n; ++i)
    {
        const float p = flushed (fast[i]), q = flushed (slow[i]), r = flushed (sustainFast[i]), s = flushed (sustainSlow[i]);
        // Example with both amounts at 1: p = 0.8 and q = 0.2 give transient 0.75, s = 0.4 and r =
        // 0.2 give sustain 0.5 / 2.125 = 0.235. Then a = 1.75, u = 1.235 and the gain is about
        // 10.1. The divisor holds the sustain term back during an attack.
        const float transient = std::max (p - q, 0.0f) / (p > 0.0f ? p : 1.0f);
        const float sustain = std::max (s - r, 0.0f) / (s > 0.0f ? s : 1.0f) / (1.0f + 1.5f * transient);
        const float a = notNan (std::max (attackAmount * transient, -1.0f) + 1.0f);
        const float u = notNan (std::max (sustainAmount * sustain, -1.0f) + 1.0f);
        const float gain = a * a * a * (u * u * u);
        leftOut[i] = leftIn[i] * gain;
        rightOut[i] = rightIn[i] * gain;
    }
}

void TransientShaper::runPeakFollower (Follower& f, const float* x, float* out, int n) noexcept
{
    float peak = f.peak, smoothed = f.smoothed;
    // The sustain follower has no such factor. On a steady level of 0.4 follower 2 settles at 0.6
    // and follower 3 at 0.4, so the sustain term is 0 until the faster one has dropped below the
    // slower.
    const float scale = f.inputGain * 1.5f;
    for (int i = 0; i < n; ++i)
    {
        const float in = std::abs (scale * x[i]);
        peak = in >= peak ? in : peak + (in - peak) * f.release;
        smoothed += (peak - smoothed) * f.smoothing;
        // Only the output is limited to 1; the state may lie higher and then needs time to fall
        // back.
        out[i] = smoothed < 1e-15f ? 0.0f : std::min (1.0f, smoothed);
    }
    f.peak = peak;
    f.smoothed = smoothed;
}

// The sustain follower releases ever faster the longer the signal stays below its last peak.
void TransientShaper::runSustainFollower (Follower& f, const float* x, float* out, int n) noexcept
{
    float peak = f.peak, smoothed = f.smoothed, release = f.release;
    for (int i = 0; i < n; ++i)
    {
        const float in = std::min (1.0f, std::abs (x[i]));
        if (in > peak)
        {
            // A new peak restarts the release at its slow value; the growth below then speeds it
            // up sample by sample until the next peak.
            release = f.slowRelease;
            peak = in;
        }
        else
            peak += (in - peak) * release;
        release *= f.releaseGrowth;
        smoothed += (peak - smoothed) * f.smoothing;
        out[i] = smoothed < 1e-15f ? 0.0f : std::min (1.0f, smoothed);
    }
    f.peak = peak;
    f.smoothed = smoothed;
    // Stored back so that the growth continues across piece borders.
    f.release = release;
}

void TransientShaper::applyGain (float* left, float* right, int n, float sustain) noexcept
{
    const float boostDb = sustain >= 0.5f ? (sustain - 0.5f) * 8.0f : 0.0f;
    const float linear = std::pow (10.0f, boostDb / 20.0f);
    if (linear == 1.0f)
    {
        // Clearing once here keeps an old filter tail from sounding when the boost returns.
        if (presenceActive)
        {
            resetPresence();
            presenceActive = false;
        }
        return;
    }
    if (linear != lastPresenceGain)
    {
        designPresence (linear);
        lastPresenceGain = linear;
    }
    presenceActive = true;
    juce::dsp::AudioBlock<float> leftBlock (&left, 1, static_cast<size_t> (n));
    juce::dsp::AudioBlock<float> rightBlock (&right, 1, static_cast<size_t> (n));
    presenceLeft.process (juce::dsp::ProcessContextReplacing<float> (leftBlock));
    presenceRight.process (juce::dsp::ProcessContextReplacing<float> (rightBlock));
}

void TransientShaper::resetPresence() noexcept
{
    presenceLeft.reset();
    presenceRight.reset();
}

// Rewrites the one coefficients object both filters share, in place: its storage was sized when it
// was made, so this does not allocate.
void TransientShaper::designPresence (float linearGain) noexcept
{
    const double w0 = 2.0 * std::numbers::pi * kPresenceHz / sampleRate;
    // bell expects 10^(dB/40), the square root of the linear gain. The floor keeps the amplitude
    // above zero, since bell divides by it.
    const auto c = Biquad::bell (w0, std::sqrt (std::max (static_cast<double> (linearGain), 1e-15)), kPresenceQ);
    *presence = std::array<float, 6> { static_cast<float> (c.b0), static_cast<float> (c.b1), static_cast<float> (c.b2),
                                       1.0f, static_cast<float> (c.a1), static_cast<float> (c.a2) };
}

} // namespace rev
