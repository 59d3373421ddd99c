/*
 * Checks room shaping one setting at a time, then a resampled tone, then repeatability across
 * threads. Most cases start from one shared synthetic room and compare the shaped result with the
 * same room shaped at default settings, so the effect of a single setting stands out. Stretches a
 * setting should leave alone are compared bit for bit, while resampled or measured values get a
 * tolerance. The positions in the checks follow from the onset at sample 200, the length of 24000
 * samples and the rate of 48000 Hz.
 */
#include "roomengine/IrShaping.h"
#include "tests/roomengine/RoomFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{

using roomfixtures::decayingRoom;

constexpr double rate = 48000;
constexpr int64_t onset = 200;
constexpr int64_t length = 24000; // 0.5 s

/** The room every case starts from: quiet pre-echo noise (below 5 % of the peak), the direct sound
    at `onset`, then 0.4 s of decay. */
const juce::AudioBuffer<float>& room()
{
    // Built once and shared by all cases, so a case that needs to alter the room has to copy it
    // first, as `expected` does below.
    static const auto r = decayingRoom (length, rate, 0.4, onset, 7, 0.02f);
    return r;
}

rev::IrShape shapeWith (std::function<void (rev::IrShape&)> change)
{
    // Starts from the default settings, so a case differs from defaultShape() in nothing but what
    // `change` sets.
    rev::IrShape s;
    change (s);
    return s;
}

/** Whether both hold the same samples in [from, to) (both must reach `to`). */
bool sameRange (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    // The lengths may differ as long as both reach `to`; checking that first keeps getSample
    // inside both buffers. The comparison is exact, so even a rounding difference counts as a
    // change.
    if (a.getNumSamples() < to || b.getNumSamples() < to || a.getNumChannels() != b.getNumChannels())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int k = from; k < to; ++k)
            if (a.getSample (c, k) != b.getSample (c, k))
                return false;
    return true;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return a.getNumSamples() == b.getNumSamples() && sameRange (a, b, 0, a.getNumSamples());
}

bool silent (const juce::AudioBuffer<float>& a, int from, int to)
{
    // An empty range counts as silent. Both channels are read, so the buffer must be stereo.
    return to <= from || (a.getMagnitude (0, from, to - from) == 0 && a.getMagnitude (1, from, to - from) == 0);
}

const rev::ShapedIr& defaultShape()
{
    static const auto r = rev::shapeIr (room(), rate, rate, {});
    return r;
}

// Rounds to the nearest sample, because a time held as a float can fall just short of its sample:
// truncating could turn 4039 into 4038.
int samplesOf (float seconds) { return static_cast<int> (std::lround (seconds * rate)); }

// `run` makes the shaped room and `check` judges it, so a case can feed in a room, rate or setting
// of its own.
struct Case
{
    const char* name;
    std::function<rev::ShapedIr()> run;
    std::function<void (const rev::ShapedIr&)> check;
};

const Case kCases[] = {
    { "default settings at the room's own rate scale the room by the gain and describe it",
      [] { return defaultShape(); },
      [] (const rev::ShapedIr& s) {
          // Summed in double, because the gain is compared exactly below. It is 0.5 over the root
          // of the mean energy per channel, so a room with energy 1 in each channel gets a gain of
          // 0.5.
          double energy = 0;
          for (int c = 0; c < 2; ++c)
              for (int k = 0; k < length; ++k)
                  energy += static_cast<double> (room().getSample (c, k)) * room().getSample (c, k);
          EXPECT_EQ (s.gain, 0.5f / static_cast<float> (std::sqrt (energy / 2)));
          auto expected = room();
          expected.applyGain (s.gain);
          EXPECT_TRUE (sameSamples (s.samples, expected));
          EXPECT_EQ (s.sampleRate, rate);
          EXPECT_FLOAT_EQ (s.onset, onset / 48000.0f);
          // 80 ms: 0.08 as a float is just below it, so 3839 samples at 48 kHz.
          EXPECT_FLOAT_EQ (s.earlyEnd, (onset + 3839) / 48000.0f);
          EXPECT_FLOAT_EQ (s.duration, 0.5f);
          EXPECT_NEAR (s.decayTime, 0.4f, 0.04f);
          ASSERT_EQ (s.envelopeDb.size(), 256u);
          ASSERT_EQ (s.brightnessHz.size(), 256u);
          // 0.5 s of 60 dB per 0.4 s: the last slot lies about 75 dB below the loudest.
          EXPECT_EQ (*std::max_element (s.envelopeDb.begin(), s.envelopeDb.end()), 0.0f);
          EXPECT_NEAR (s.envelopeDb[255], -75.0f, 4.0f);
          // White noise reads as a quarter of the sample rate or more.
          EXPECT_GT (s.brightnessHz[128], 10000.0f);
      } },
    { "44100 to 48000 Hz at size 100 lengthens by the rate ratio alone",
      [] { return rev::shapeIr (room(), 44100, rate, {}); },
      [] (const rev::ShapedIr& s) {
          // 24000 samples times 48000 / 44100 is 26122.45, rounded up to 26123.
          EXPECT_EQ (s.samples.getNumSamples(), static_cast<int> (std::ceil (length * 48000.0 / 44100)));
          // The room's times in seconds stay; its energy grows with its length, less the top 4 % of
          // the band that the resampler's cutoff leaves out.
          EXPECT_NEAR (s.onset, onset / 44100.0f, 5 / rate);
          // The room was made to decay over 0.4 s at 48000 Hz; taken as a 44100 Hz recording, the
          // same samples last about 0.435 s.
          EXPECT_NEAR (s.decayTime, 0.4f * 48000 / 44100, 0.04f);
          EXPECT_NEAR (s.gain, defaultShape().gain * std::sqrt (44100.0f / 48000), 0.05f * s.gain);
      } },
    { "size 300 acts as 200",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.size = 300; })); },
      [] (const rev::ShapedIr& s) {
          const auto at200 = rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& x) { x.size = 200; }));
          EXPECT_EQ (s.samples.getNumSamples(), 2 * length);
          EXPECT_TRUE (sameSamples (s.samples, at200.samples));
          // The early window grows with the size. 0.16 s as a float is again just below its value,
          // which gives 7679 samples instead of 7680.
          EXPECT_FLOAT_EQ (s.earlyEnd - s.onset, 7679 / 48000.0f); // 80 ms doubled
      } },
    { "size 10 acts as 50",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.size = 10; })); },
      [] (const rev::ShapedIr& s) {
          const auto at50 = rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& x) { x.size = 50; }));
          // Half the length, 12000 samples, although a size of 10 taken literally would leave
          // 2400.
          EXPECT_EQ (s.samples.getNumSamples(), length / 2);
          EXPECT_TRUE (sameSamples (s.samples, at50.samples));
      } },
    { "bass decay 100.02 runs the decay step, which gives the room back cut at its quiet end",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.bassDecay = 100.02f; })); },
      [] (const rev::ShapedIr& s) {
          // The samples must differ somewhere, or the step did not run at all and the closeness
          // checked below would prove nothing.
          EXPECT_FALSE (sameSamples (s.samples, defaultShape().samples));
          EXPECT_NEAR (s.samples.getNumSamples(), length, 64);
          // The decay step may end the room a few samples earlier or later, so the comparison
          // covers the stretch both have.
          const int common = std::min (s.samples.getNumSamples(), static_cast<int> (length));
          EXPECT_LT (roomfixtures::largestDifference (s.samples, defaultShape().samples, 0, common), 1e-4f * s.gain);
          EXPECT_EQ (s.gain, defaultShape().gain);
      } },
    { "early/late 100 silences the early part and keeps the tail",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.earlyLate = 100; })); },
      [] (const rev::ShapedIr& s) {
          // The early part ends at sample 200 + 3839 = 4039. The crossfade around it is left out
          // with 480 samples (10 ms) on either side: silence is required up to 3559 and the
          // unchanged tail from 4519.
          const int e = samplesOf (s.earlyEnd);
          EXPECT_TRUE (silent (s.samples, 0, e - 480));
          EXPECT_TRUE (sameRange (s.samples, defaultShape().samples, e + 480, length));
      } },
    { "early/late -100 silences the tail and keeps the early part",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.earlyLate = -100; })); },
      [] (const rev::ShapedIr& s) {
          const int e = samplesOf (s.earlyEnd);
          EXPECT_TRUE (sameRange (s.samples, defaultShape().samples, 0, e - 480));
          EXPECT_TRUE (silent (s.samples, e + 480, length));
          // Just before the boundary the fade has not reached zero yet, so a hard cut placed too
          // early would fail here.
          EXPECT_FALSE (silent (s.samples, e - 100, e));
      } },
    { "early/late 0.4 does nothing",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.earlyLate = 0.4f; })); },
      [] (const rev::ShapedIr& s) { EXPECT_TRUE (sameSamples (s.samples, defaultShape().samples)); } },
    { "attack 0.4 ms does nothing",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.attackMs = 0.4f; })); },
      [] (const rev::ShapedIr& s) { EXPECT_TRUE (sameSamples (s.samples, defaultShape().samples)); } },
    { "attack 1 ms silences the pre-echo and fades in over 48 samples",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.attackMs = 1; })); },
      [] (const rev::ShapedIr& s) {
          // Shows first that the default room has a pre-echo; without one, the silence required
          // next would say nothing about the attack.
          EXPECT_FALSE (silent (defaultShape().samples, 0, onset));
          EXPECT_TRUE (silent (s.samples, 0, onset + 1)); // the fade starts from 0 at the onset
          // Halfway through the 48-sample fade the sample must be weaker than in the default room.
          EXPECT_LT (std::abs (s.samples.getSample (0, onset + 24)), std::abs (defaultShape().samples.getSample (0, onset + 24)));
          EXPECT_TRUE (sameRange (s.samples, defaultShape().samples, onset + 48, length));
      } },
    { "length 99.5 keeps everything",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.length = 99.5f; })); },
      [] (const rev::ShapedIr& s) { EXPECT_TRUE (sameSamples (s.samples, defaultShape().samples)); } },
    { "length 5 keeps the onset and 5 % of the rest, fading out its last fifth",
      [] { return rev::shapeIr (room(), rate, rate, shapeWith ([] (auto& s) { s.length = 5; })); },
      [] (const rev::ShapedIr& s) {
          const int kept = static_cast<int> (5.0f * static_cast<float> (length - onset) / 100.0f); // 1190
          // The room ends at 200 + 1190 = 1390 and the fade takes 1190 / 5 = 238 samples, so
          // everything before sample 1152 must be untouched.
          const int end = onset + kept, fade = kept / 5;
          ASSERT_EQ (s.samples.getNumSamples(), end);
          EXPECT_TRUE (sameRange (s.samples, defaultShape().samples, 0, end - fade));
          // The last sample must be faded below a thousandth of its default value; the small
          // constant keeps the limit above zero if that value is zero.
          EXPECT_LT (std::abs (s.samples.getSample (0, end - 1)), 1e-3f * std::abs (defaultShape().samples.getSample (0, end - 1)) + 1e-9f);
          EXPECT_FLOAT_EQ (s.duration, end / 48000.0f);
      } },
    { "length 5 of a short room keeps at least 32 samples after the onset and fades 32",
      [] {
          const auto shortRoom = decayingRoom (300, rate, 0.01, 10);
          return rev::shapeIr (shortRoom, rate, rate, shapeWith ([] (auto& s) { s.length = 5; }));
      },
      [] (const rev::ShapedIr& s) {
          // Five percent of the 290 samples after the onset is 14, raised to 32, which gives 10 +
          // 32 = 42. A fifth of 32 would be 6, so the fade is raised to 32 as well and covers all
          // that was kept.
          ASSERT_EQ (s.samples.getNumSamples(), 42);
          EXPECT_NE (s.samples.getSample (0, 10), 0.0f); // the fade over samples 10..41 starts at 1
          EXPECT_LT (std::abs (s.samples.getSample (0, 41)), std::abs (s.samples.getSample (0, 10)) * 0.01f);
      } },
    { "reverse reports the reversed onset and measures the decay from the first sample",
      [] {
          juce::AudioBuffer<float> click (2, 1000);
          click.clear();
          click.setSample (0, 100, 1);
          click.setSample (1, 100, 1);
          return rev::shapeIr (click, rate, rate, shapeWith ([] (auto& s) { s.reverse = true; }));
      },
      [] (const rev::ShapedIr& s) {
          // Sample 100 of 1000 lands at 999 - 100 = 899 once reversed.
          EXPECT_EQ (s.samples.getSample (0, 899), 0.5f); // energy 1: gain 0.5
          EXPECT_FLOAT_EQ (s.onset, 899 / 48000.0f);
          // Counted from the onset before reversing, the early part would end at 100 + 3839 =
          // 3939, beyond the 1000 samples there are.
          EXPECT_FLOAT_EQ (s.earlyEnd, 1000 / 48000.0f); // from the first onset, cut at the end
          // From sample 0 nothing falls until the click: no -5 dB before -25 dB, so the length.
          EXPECT_FLOAT_EQ (s.decayTime, 1000 / 48000.0f);
      } },
    { "a silent room is described as silence",
      [] {
          juce::AudioBuffer<float> quiet (2, 4800);
          quiet.clear();
          return rev::shapeIr (quiet, rate, rate, {});
      },
      [] (const rev::ShapedIr& s) {
          EXPECT_EQ (s.onset, 0.0f);
          // The usual gain formula would divide by zero here, so silence has the gain 1 instead.
          EXPECT_EQ (s.gain, 1.0f);
          EXPECT_EQ (s.decayTime, 0.0f);
          EXPECT_EQ (s.envelopeDb, std::vector<float> (256, 0.0f));
          EXPECT_EQ (s.brightnessHz, std::vector<float> (256, 0.0f));
          EXPECT_TRUE (silent (s.samples, 0, s.samples.getNumSamples()));
      } },
    { "8 samples after the onset give no decay time",
      [] { return rev::shapeIr (decayingRoom (9, rate, 0.001, 1), rate, rate, {}); },
      [] (const rev::ShapedIr& s) {
          // Nine samples with the onset at 1 leave samples 1 to 8, one too few to measure a decay;
          // the next case adds the one that is missing.
          EXPECT_FLOAT_EQ (s.onset, 1 / 48000.0f);
          EXPECT_EQ (s.decayTime, 0.0f);
      } },
    { "9 samples after the onset give one",
      [] { return rev::shapeIr (decayingRoom (10, rate, 0.001, 1), rate, rate, {}); },
      [] (const rev::ShapedIr& s) { EXPECT_GT (s.decayTime, 0.0f); } },
    { "a mono room plays on both channels",
      [] {
          juce::AudioBuffer<float> mono (1, length);
          mono.copyFrom (0, 0, room(), 0, 0, length);
          return rev::shapeIr (mono, rate, rate, {});
      },
      [] (const rev::ShapedIr& s) {
          // The length of this loop is that of the input, as the rates are equal and the size is
          // 100.
          ASSERT_EQ (s.samples.getNumChannels(), 2);
          for (int k = 0; k < length; ++k)
              ASSERT_EQ (s.samples.getSample (0, k), s.samples.getSample (1, k));
      } },
};

TEST (ShapeIr, EdgeCasesOfEachStep)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // A failed ASSERT in a check leaves that check alone, so the remaining cases still run;
        // the trace tells which one failed.
        c.check (c.run());
    }
}

TEST (ShapeIr, ResamplingKeepsAToneAtItsFrequency)
{
    // A 1 kHz tone at 44100 Hz is a 1 kHz tone at 48000 Hz, away from the ends.
    juce::AudioBuffer<float> tone (2, 4410);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < tone.getNumSamples(); ++k)
            tone.setSample (c, k, static_cast<float> (std::sin (2 * 3.141592653589793 * 1000 * k / 44100.0)));
    const auto s = rev::shapeIr (tone, 44100, rate, {});
    // The 4410 samples become 4800. The first and last 200 are left out, since the resampler has
    // no tone to work on beyond the ends. Dividing by the gain brings the tone back to amplitude
    // 1.
    for (int k = 200; k < 4600; ++k)
        ASSERT_NEAR (s.samples.getSample (1, k) / s.gain, std::sin (2 * 3.141592653589793 * 1000 * k / rate), 2e-3) << k;
}

TEST (ShapeIr, SameInputsGiveTheSameSamplesOnAnyThread)
{
    const auto source = decayingRoom (24000, 44100, 0.3, 100);
    // Moves seven settings away from their defaults at once, so that a step depending on leftover
    // state or on the calling thread would show up in the samples.
    const auto shape = shapeWith ([] (auto& s) {
        s.size = 130;
        s.decay = 200; // continued with seeded noise
        s.damping = 40;
        s.bassDecay = 150;
        s.earlyLate = 20;
        s.attackMs = 5;
        s.length = 80;
    });
    const auto first = rev::shapeIr (source, 44100, rate, shape);
    const auto again = rev::shapeIr (source, 44100, rate, shape);
    rev::ShapedIr onThread[2];
    // The two threads read the same source and write to separate elements; joining both before the
    // comparison makes their results visible here.
    std::thread a ([&] { onThread[0] = rev::shapeIr (source, 44100, rate, shape); });
    std::thread b ([&] { onThread[1] = rev::shapeIr (source, 44100, rate, shape); });
    a.join();
    b.join();
    // Two empty results would also be equal, so the room must have a real length for the
    // comparison to mean anything.
    EXPECT_GT (first.samples.getNumSamples(), 1000);
    for (const rev::ShapedIr* other : { &again, static_cast<const rev::ShapedIr*> (&onThread[0]), static_cast<const rev::ShapedIr*> (&onThread[1]) })
    {
        EXPECT_TRUE (sameSamples (first.samples, other->samples));
        EXPECT_EQ (first.envelopeDb, other->envelopeDb);
        EXPECT_EQ (first.decayTime, other->decayTime);
    }
}

} // namespace
