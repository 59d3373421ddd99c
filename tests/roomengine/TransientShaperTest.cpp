/*
 * Shapes a synthetic drum hit and derives from output and input what gain the shaper applied to
 * attack and tail. The shaper works in two stages: process() follows a detector signal and scales
 * both channels alike, and applyGain() then adds the presence filter in place. Both keep state
 * between calls, so tests that compare runs use separately prepared instances or clear the state
 * first. Attack and sustain are neutral at 0.5.
 */
#include "roomengine/TransientShaper.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
// The hit starts after 100 ms of silence and lasts 400 ms, or 6.7 time constants, so its envelope
// falls to about 0.0013 of its start and the last 100 ms show the shaper well after the onset.
constexpr size_t kOnset = 4800;
constexpr size_t kLength = 24000;

// Silence, then a noise burst that decays with a 60 ms time constant; the right channel at half level.
struct DrumHit
{
    std::vector<float> left, right;

    DrumHit() : left (kLength, 0.0f), right (kLength, 0.0f)
    {
        const auto noise = testsupport::whiteNoise (kLength, 11);
        for (size_t i = kOnset; i < kLength; ++i)
        {
            left[i] = 0.8f * noise[i] * std::exp (-(float) (i - kOnset) / (0.06f * (float) kRate));
            // Exactly half the left channel, which lets gains() check that both channels received
            // the same factor.
            right[i] = 0.5f * left[i];
        }
    }
};

struct Shaped
{
    std::vector<float> left, right;
};

// Uses the left input as the detector. `sustain` goes in twice, to setParameters() for the gain
// and to applyGain() for the presence. The shaper must already be prepared, and whatever state it
// holds carries into the run.
Shaped shape (rev::TransientShaper& shaper, const DrumHit& in, float attack, float sustain, bool withPresence = false)
{
    Shaped out { std::vector<float> (kLength), std::vector<float> (kLength) };
    shaper.setParameters (attack, sustain);
    shaper.process (in.left.data(), in.right.data(), in.left.data(), out.left.data(), out.right.data(), (int) kLength);
    if (withPresence)
        shaper.applyGain (out.left.data(), out.right.data(), (int) kLength, sustain);
    return out;
}

// Starts from a fresh shaper and leaves the presence out. That filter treats frequencies
// differently, so output divided by input would no longer be the gain.
Shaped shape (const DrumHit& in, float attack, float sustain)
{
    rev::TransientShaper shaper;
    shaper.prepare (512, kRate);
    return shape (shaper, in, attack, sustain);
}

// The gain each sample got, where the input is loud enough to tell.
std::vector<float> gains (const DrumHit& in, const Shaped& out)
{
    // Quiet samples keep a gain of 1, because dividing by values near zero would give noise or
    // NaN. A maximum or minimum over a range can therefore include such filler ones.
    std::vector<float> g (kLength, 1.0f);
    for (size_t i = 0; i < kLength; ++i)
        if (std::abs (in.left[i]) > 1e-4f)
        {
            g[i] = out.left[i] / in.left[i];
            EXPECT_NEAR (out.right[i], in.right[i] * g[i], 1e-6f * std::abs (out.left[i]) + 1e-12f) << i;
        }
    return g;
}

// The range is [from, to) and must not be empty, since the iterator is dereferenced at once; the
// same holds for minOver().
float maxOver (const std::vector<float>& v, size_t from, size_t to)
{
    return *std::max_element (v.begin() + (std::ptrdiff_t) from, v.begin() + (std::ptrdiff_t) to);
}

float minOver (const std::vector<float>& v, size_t from, size_t to)
{
    return *std::min_element (v.begin() + (std::ptrdiff_t) from, v.begin() + (std::ptrdiff_t) to);
}

constexpr size_t kOnsetEnd = kOnset + 240;  // the first 5 ms of the hit
} // namespace

TEST (TransientShaper, NeutralSettingsPassTheSignalBitForBit)
{
    const DrumHit hit;
    rev::TransientShaper shaper;
    shaper.prepare (512, kRate);
    // Runs the presence stage as well, so neither stage may touch a sample at the centre.
    const auto out = shape (shaper, hit, 0.5f, 0.5f, true);
    EXPECT_EQ (out.left, hit.left);
    EXPECT_EQ (out.right, hit.right);
}

TEST (TransientShaper, FullAttackRaisesTheOnsetUpToEightTimes)
{
    const DrumHit hit;
    const auto g = gains (hit, shape (hit, 1.0f, 0.5f));
    EXPECT_LE (maxOver (g, 0, kLength), 8.0f);
    EXPECT_GT (maxOver (g, kOnset, kOnsetEnd), 7.0f);
    EXPECT_LT (maxOver (g, kLength - 4800, kLength), 1.5f);
}

TEST (TransientShaper, NoAttackGivesOneMinusTheTransientCubed)
{
    const DrumHit hit;
    const auto none = gains (hit, shape (hit, 0.0f, 0.5f));
    const auto quarter = gains (hit, shape (hit, 0.25f, 0.5f));
    // Below the centre the followers do not change, so both runs see one transient term T:
    // (1 - T/2)^3 at attack 0.25 tells T, and attack 0 must give (1 - T)^3.
    for (size_t i = kOnset; i < kLength; ++i)
    {
        // Inverts (1 - T/2)^3. A quarter gain of 0.421875 has the cube root 0.75, so T = 0.5, and
        // the run at attack 0 must then give 0.5^3 = 0.125.
        const float t = 2.0f * (1.0f - std::cbrt (quarter[i]));
        ASSERT_NEAR (none[i], std::pow (1.0f - t, 3.0f), 1e-4f) << i;
    }
    // A gain below 0.01 needs T above 0.78, so the formula has been tried on a strong transient
    // and not merely at T = 0, where both gains are 1.
    EXPECT_LT (minOver (none, kOnset, kOnsetEnd), 0.01f);
}

TEST (TransientShaper, FullSustainRaisesTheTailUpToEightTimesAndAddsPresence)
{
    const DrumHit hit;
    const auto g = gains (hit, shape (hit, 0.5f, 1.0f));
    EXPECT_LE (maxOver (g, 0, kLength), 8.0f);
    EXPECT_GT (maxOver (g, kOnset + 4800, kLength), 2.0f);

    rev::TransientShaper shaper;
    shaper.prepare (512, kRate);
    // The presence must lift 4500 Hz by 4 dB at full sustain and leave 150 Hz within 0.5 dB.
    for (double hz : { 4500.0, 150.0 })
    {
        SCOPED_TRACE (hz);
        std::vector<float> left (9600), right (9600);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / kRate);
        const auto input = left;
        // Clears what the filter kept from the previous tone.
        shaper.resetPresence();
        shaper.applyGain (left.data(), right.data(), (int) left.size(), 1.0f);
        double inEnergy = 0, outEnergy = 0;
        // Skips the first 100 ms, while the filter settles. The remaining 4800 samples hold whole
        // cycles, 450 and 15, so no partial cycle distorts the energies; 4 dB is an energy ratio
        // of about 2.5.
        for (size_t i = 4800; i < left.size(); ++i)
        {
            inEnergy += (double) input[i] * input[i];
            outEnergy += (double) left[i] * left[i];
        }
        EXPECT_NEAR (10.0 * std::log10 (outEnergy / inEnergy), hz == 4500.0 ? 4.0 : 0.0, hz == 4500.0 ? 0.02 : 0.5);
        EXPECT_EQ (left, right);
    }
}

TEST (TransientShaper, SustainBackAtTheCentreClearsThePresenceOnce)
{
    auto noise = testsupport::whiteNoise (2000, 3);
    auto other = testsupport::whiteNoise (2000, 4);

    rev::TransientShaper used;
    used.prepare (512, kRate);
    auto a = noise, b = noise;
    // Leaves the noise in the presence filter's memory, which the following call at the centre has
    // to clear.
    used.applyGain (a.data(), b.data(), 2000, 0.9f);
    auto untouched = other, untouchedRight = other;
    used.applyGain (untouched.data(), untouchedRight.data(), 2000, 0.5f);
    // Sustain below the centre adds no presence either, so both calls must return the samples
    // unchanged.
    used.applyGain (untouched.data(), untouchedRight.data(), 2000, 0.2f);
    EXPECT_EQ (untouched, other);
    auto afterLeft = noise, afterRight = noise;
    used.applyGain (afterLeft.data(), afterRight.data(), 2000, 0.9f);

    rev::TransientShaper fresh;
    fresh.prepare (512, kRate);
    auto freshLeft = noise, freshRight = noise;
    fresh.applyGain (freshLeft.data(), freshRight.data(), 2000, 0.9f);
    // Equality with a new shaper shows that nothing of the first 0.9 run survived.
    EXPECT_EQ (afterLeft, freshLeft);
    EXPECT_EQ (afterRight, freshRight);
}

TEST (TransientShaper, ASilentDetectorGivesUnityGain)
{
    const DrumHit hit;
    const std::vector<float> silence (kLength, 0.0f);
    rev::TransientShaper shaper;
    shaper.prepare (512, kRate);
    shaper.setParameters (1.0f, 1.0f);
    std::vector<float> left (kLength), right (kLength);
    // Attack and sustain are both at full, yet the gain stays 1: it is derived from the detector
    // argument and not from the loud audio being scaled.
    shaper.process (hit.left.data(), hit.right.data(), silence.data(), left.data(), right.data(), (int) kLength);
    EXPECT_EQ (left, hit.left);
    EXPECT_EQ (right, hit.right);
}

TEST (TransientShaper, RunsAreRepeatableAndLongStretchesGoInPiecesOfTheBlock)
{
    const DrumHit hit;
    rev::TransientShaper first, second, inPieces;
    for (auto* s : { &first, &second, &inPieces })
        s->prepare (256, kRate);
    const auto a = shape (first, hit, 0.8f, 0.7f, true);
    const auto b = shape (second, hit, 0.8f, 0.7f, true);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);

    Shaped c { std::vector<float> (kLength), std::vector<float> (kLength) };
    inPieces.setParameters (0.8f, 0.7f);
    // 24000 samples make 93 blocks of 256 and a last one of 192. The other two shapers received
    // everything in one process() call, so exact equality shows that splitting a long call changes
    // nothing.
    for (size_t at = 0; at < kLength; at += 256)
    {
        const int n = (int) std::min<size_t> (256, kLength - at);
        inPieces.process (hit.left.data() + at, hit.right.data() + at, hit.left.data() + at, c.left.data() + at, c.right.data() + at, n);
    }
    // The presence runs in one call here too, which confines the comparison to how process()
    // divides its input.
    inPieces.applyGain (c.left.data(), c.right.data(), (int) kLength, 0.7f);
    EXPECT_EQ (a.left, c.left);
    EXPECT_EQ (a.right, c.right);
}
