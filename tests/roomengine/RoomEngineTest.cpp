/*
 * Renders small synthetic scenes through the room engine and compares output, taps, meters and
 * analyser with values worked out by hand or by a slow reference formula. A SourceMaker builds the
 * source, a Rig holds engine, scene and block settings, and play renders up to a given frame, so a
 * setting changed between two calls takes effect from the first call's end. Most checks read a
 * frame late enough for the start-up ramps to have settled. Rooms arrive as updates through a
 * pending slot, and the used updates return through freeRetired, which the tests call themselves
 * where they count them.
 */
#include "tests/roomengine/EngineFixtures.h"

#include "scene/PartParam.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace enginetest;
using rev::PartRow;
using rev::RoomTaps;

namespace
{
constexpr int kFrames = 48000;
constexpr int kLevelRamp = 960;   // 20 ms at 48 kHz
constexpr int kRamp = 1440;       // 30 ms
constexpr int kDelayFade = 1920;  // 40 ms

/** Part 0 (and part 1 when asked) with constant dry 0.5 / 0.25 and room 0.1 / 0.05 over a mix of
    0.3 / 0.2, a unit-impulse room and mix 50 %, so that the new room is the dry signal itself. */
void plainScene (Rig& rig, SourceMaker& maker, bool twoParts = false, float dryLeft = 0.5f, float dryRight = 0.25f)
{
    // Constant signals make each frame's expected value a plain product of gains. At mix 50 both
    // the dry and the new-room gain are 1, so the left full output is 0.5 + 0.5 = 1.0; the
    // original room adds nothing unless a test turns it up.
    std::map<int, PartSignals> parts;
    parts[0] = { constantSignal (kFrames, dryLeft, dryRight), constantSignal (kFrames, 0.1f, 0.05f) };
    if (twoParts)
        parts[1] = parts[0];
    rig.source = maker.make (constantSignal (kFrames, 0.3f, 0.2f), parts);
    for (int p = 0; p < (twoParts ? 2 : 1); ++p)
    {
        setValue (rig.scene, p, PartRow::mix, 50);
        rig.load (p, unitImpulse());
    }
}

/** Largest |a - b| over frames [from, to) of both channels of a tap. */
float tapError (const Rig& rig, int group, int part, int from, int to, const std::function<float (int, int)>& expected)
{
    // One number for the whole range keeps a failure to a single message instead of one for every
    // frame and channel. An empty range gives 0.
    float largest = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs (rig.tap (group, part, c, i) - expected (c, i)));
    return largest;
}

struct EdgeCase
{
    // The name goes into the failure trace. run builds its own Rig, so no engine state passes from
    // one case to the next.
    const char* name;
    std::function<void (SourceMaker&)> run;
};

void fadesOut (Rig& rig, int part, int changeAt)
{
    // The caller must have played to at least changeAt + 4800, and the part must have been settled
    // in plainScene's state before the change.
    const float before = rig.tap (RoomTaps::fullOutput, part, 0, changeAt - 1);
    EXPECT_NEAR (before, 1.0f, 1e-5f) << "dry 0.5 plus the same again as new room";
    // Half-way through the ramp, 480 frames after the change, the value must be clear of both
    // ends: a hard cut would give 0 and a fade not yet begun 1.
    const float midway = rig.tap (RoomTaps::fullOutput, part, 0, changeAt + kLevelRamp / 2);
    EXPECT_GT (midway, 0.2f);
    EXPECT_LT (midway, 0.8f);
    // For a change at 9600 this covers frames 10816 to 14399, 256 frames beyond the ramp's end.
    // ASSERT_NEAR leaves only this helper at the first bad frame, so the calling case carries on.
    for (int i = changeAt + kLevelRamp + 256; i < changeAt + 4800; ++i)
        ASSERT_NEAR (rig.tap (RoomTaps::fullOutput, part, 0, i), 0.0f, 1e-6f) << "frame " << i;
    EXPECT_NEAR (rig.tap (RoomTaps::newRoom, part, 0, changeAt + kLevelRamp + 256), 0.0f, 1e-6f);
}

const EdgeCase kEdgeCases[] = {
    { "a muted part fades out over 20 ms, its new room included",
      [] (SourceMaker& maker)
      {
          Rig rig;
          plainScene (rig, maker);
          rig.play (9600);
          // The change falls between two play calls, so frame 9599 is the last at full gain, which
          // is what fadesOut takes as its starting value.
          setValue (rig.scene, 0, PartRow::mute, 1);
          rig.play (19200);
          fadesOut (rig, 0, 9600);
      } },
    { "a part not soloed while another is fades out; the soloed one plays on",
      [] (SourceMaker& maker)
      {
          Rig rig;
          plainScene (rig, maker, true);
          rig.play (9600);
          setValue (rig.scene, 1, PartRow::solo, 1);
          rig.play (19200);
          fadesOut (rig, 0, 9600);
          // Read long after part 0 has gone, so solo must leave the soloed part's gain as it was.
          EXPECT_NEAR (rig.tap (RoomTaps::fullOutput, 1, 0, 19000), 1.0f, 1e-5f);
      } },
    { "mix and rooms mix set the dry and new-room gains",
      [] (SourceMaker& maker)
      {
          // The expected gains follow m = mix times rooms mix, held to 100 %: the new room gets 2m
          // up to 1 and the dry signal 2 (1 - m) up to 1. Mix 25 gives 1 and 0.5; mix 60 with
          // rooms mix 2 would be 120 %, so it acts as 100 % and gives 0 and 1.
          struct Mix { float mix, roomsMix, dry, wet; };
          for (const Mix m : { Mix { 50, 1, 1, 1 }, Mix { 100, 1, 0, 1 }, Mix { 60, 2, 0, 1 }, Mix { 25, 1, 1, 0.5f } })
          {
              SCOPED_TRACE (testing::Message() << "mix " << m.mix << ", rooms mix " << m.roomsMix);
              Rig rig;
              plainScene (rig, maker);
              setValue (rig.scene, 0, PartRow::mix, m.mix);
              rig.scene.setRoomsMix (m.roomsMix);
              rig.play (9600);
              const float wet = rig.tap (RoomTaps::newRoom, 0, 0, 9599);
              const float full = rig.tap (RoomTaps::fullOutput, 0, 0, 9599);
              EXPECT_NEAR (wet / 0.5f, m.wet, 1e-5f);
              // The full output is dry plus new room here, so taking the new room away leaves the
              // dry share, and dividing by the 0.5 input gives its gain.
              EXPECT_NEAR ((full - wet) / 0.5f, m.dry, 1e-5f);
          }
      } },
    { "level -59.9 dB or below is silence, 0 dB unity",
      [] (SourceMaker& maker)
      {
          // The values on each side of the limit show that silence is a cut and not just a small
          // gain: -59.8 dB converts to 0.001023, while -59.9 dB would be about 0.00101 by the same
          // formula but must be 0. The tolerance of 1e-5 is fine enough to tell these apart.
          struct Level { float db, gain; };
          for (const Level l : { Level { -59.9f, 0 }, Level { -60, 0 }, Level { 0, 1 }, Level { -6.0206f, 0.5f }, Level { -59.8f, 0.001023f } })
          {
              SCOPED_TRACE (testing::Message() << "level " << l.db);
              Rig rig;
              plainScene (rig, maker);
              setValue (rig.scene, 0, PartRow::level, l.db);
              rig.play (4800);
              EXPECT_NEAR (rig.tap (RoomTaps::dry, 0, 0, 4799) / 0.5f, l.gain, 1e-5f);
              EXPECT_NEAR (rig.tap (RoomTaps::newRoom, 0, 0, 4799) / 0.5f, l.gain, 1e-5f);
          }
      } },
    { "a pre-delay change moves over 40 ms with an equal-power crossfade; a second change waits",
      [] (SourceMaker& maker)
      {
          Rig rig;
          // A rising dry signal, so that every delay reads a different value.
          PartSignals part { { testsupport::ramp (kFrames, 0, 1.0f / kFrames), testsupport::ramp (kFrames, 0, 0.5f / kFrames) },
                             constantSignal (kFrames, 0, 0) };
          rig.source = maker.make (constantSignal (kFrames, 0, 0), { { 0, part } });
          setValue (rig.scene, 0, PartRow::mix, 50);
          rig.load (0, unitImpulse());
          // Blocks of 480 put both changes, at 9600 and 10080, and the end of the first fade, at
          // 11520, on block edges, which the exact start frames in expected rely on.
          rig.play (9600, 480);
          setValue (rig.scene, 0, PartRow::preDelay, 10);
          rig.play (10080, 480);
          // This arrives 480 frames into a fade of 1920, so it must neither restart nor redirect
          // that fade.
          setValue (rig.scene, 0, PartRow::preDelay, 20);
          rig.play (16000, 480);

          const auto dry = [&] (int c, int i) { return i < 0 ? 0.0f : part.dry[static_cast<size_t> (c)][static_cast<size_t> (i)]; };
          const auto crossfade = [&] (int c, int i, int start, int from, int to)
          {
              // The angle runs from 0 to a quarter turn, so the squared gains add up to 1
              // throughout. Half-way, at frame 10560, both are 0.707.
              const double theta = (i - start) / static_cast<double> (kDelayFade) * 1.5707963267948966;
              return static_cast<float> (dry (c, i - from) * std::cos (theta) + dry (c, i - to) * std::sin (theta));
          };
          // The delays are 10 ms = 480 and 20 ms = 960 frames. The first fade fills 9600 to 11519,
          // and the waiting change starts straight after it and ends at 13440. The 11520 test
          // below is the same frame as 9600 + kDelayFade, so the plain 480 delay never stands
          // alone.
          const auto expected = [&] (int c, int i)
          {
              if (i < 9600)
                  return dry (c, i);
              if (i < 9600 + kDelayFade)
                  return crossfade (c, i, 9600, 0, 480);
              if (i < 11520)
                  return dry (c, i - 480);
              if (i < 11520 + kDelayFade)
                  return crossfade (c, i, 11520, 480, 960);
              return dry (c, i - 960);
          };
          EXPECT_LT (tapError (rig, RoomTaps::newRoom, 0, 4800, 16000, expected), 1e-5f);
      } },
    { "an update shaped for 44100 Hz is set aside and the old room keeps playing",
      [] (SourceMaker& maker)
      {
          Rig rig;
          plainScene (rig, maker);
          rig.play (4800);
          // The update is built by hand to give it a rate of 44100. release passes ownership to
          // the pending slot, and exchange returns whatever was still in it, which has to be
          // deleted here; deleting null does nothing.
          delete rig.engine->chain (0).pending.exchange (updateOf (unitImpulse (0.5f), kRate, 44100, 2).release());
          rig.play (9600);
          EXPECT_EQ (rig.engine->loadedRoomVersion (0), 1);
          // The rejected room has half the impulse, so taking it up would give 0.25 instead of
          // 0.5.
          EXPECT_NEAR (rig.tap (RoomTaps::newRoom, 0, 0, 9599), 0.5f, 1e-6f);
          EXPECT_EQ (rig.engine->freeRetired(), 2) << "the first update emptied, the second unused";
      } },
    { "ducking 100 % takes 20 dB off the new room against a dry peak of -20 dBFS or more, nothing at -50 dBFS or less",
      [] (SourceMaker& maker)
      {
          // With the dry peak at -20 dBFS (0.1) or above the gain is -20 dB, also 0.1. At 0.0316,
          // which is -30 dBFS, the peak is two thirds of the way from -50 to -20, so two thirds of
          // 20 dB come off: -13.3 dB, or 0.2155.
          struct Duck { float dry, gain; };
          for (const Duck d : { Duck { 0.1f, 0.1f }, Duck { 0.5f, 0.1f }, Duck { 0.00316f, 1.0f }, Duck { 0.001f, 1.0f },
                                Duck { 0.0316f, 0.2155f } })
          {
              SCOPED_TRACE (testing::Message() << "dry " << d.dry);
              Rig rig;
              plainScene (rig, maker, false, d.dry, d.dry);
              setValue (rig.scene, 0, PartRow::duck, 100);
              // Half a second of constant signal lets the gain settle before the last frame is
              // read.
              rig.play (24000);
              EXPECT_NEAR (rig.tap (RoomTaps::newRoom, 0, 0, 23999) / d.dry, d.gain, 2e-3f);
          }
      } },
    { "width 0 makes the new room mono, 200 % doubles its side",
      [] (SourceMaker& maker)
      {
          // The new room is 0.5 / 0.25, so mid is 0.375 and side 0.125. Width scales the side
          // alone: at 200 % it is 0.25, giving 0.375 + 0.25 = 0.625 and 0.375 - 0.25 = 0.125.
          struct Width { float percent, left, right; };
          for (const Width w : { Width { 0, 0.375f, 0.375f }, Width { 200, 0.625f, 0.125f }, Width { 100, 0.5f, 0.25f } })
          {
              SCOPED_TRACE (testing::Message() << "width " << w.percent);
              Rig rig;
              plainScene (rig, maker);
              setValue (rig.scene, 0, PartRow::width, w.percent);
              rig.play (4800);
              EXPECT_NEAR (rig.tap (RoomTaps::newRoom, 0, 0, 4799), w.left, 1e-6f);
              EXPECT_NEAR (rig.tap (RoomTaps::newRoom, 0, 1, 4799), w.right, 1e-6f);
          }
      } },
    { "compare crossfades to the unprocessed recording times the trim within 30 ms",
      [] (SourceMaker& maker)
      {
          Rig rig;
          plainScene (rig, maker);
          rig.play (9600);
          // Kept so that the midpoint can be shown to differ from this and from the target alike,
          // which neither a jump nor a late start would pass.
          const float processed = rig.out (0, 9599);
          rig.block.compare = true;
          // -6.0206 dB is a factor of 0.5, so the mix of 0.3 / 0.2 must end at 0.15 / 0.1.
          rig.block.originalTrimDb = -6.0206f;
          rig.play (19200);
          const float midway = rig.out (0, 9600 + kRamp / 2);
          EXPECT_GT (std::abs (midway - 0.15f), 0.01f);
          EXPECT_GT (std::abs (midway - processed), 0.01f);
          for (int i = 9600 + kRamp; i < 19200; ++i)
          {
              ASSERT_NEAR (rig.out (0, i), 0.15f, 1e-6f) << "frame " << i;
              ASSERT_NEAR (rig.out (1, i), 0.1f, 1e-6f) << "frame " << i;
          }
      } },
    { "without results the output is the input times the output level, with no compare trim",
      [] (SourceMaker& maker)
      {
          Rig rig;
          // The empty part map is what makes this a source without results.
          rig.source = maker.make (constantSignal (kFrames, 0.3f, 0.2f), {});
          juce::AudioBuffer<float> input (2, kFrames);
          for (int i = 0; i < kFrames; ++i)
              input.setSample (0, i, 0.4f), input.setSample (1, i, -0.4f);
          // The output level halves the signal. Compare and its trim of -20 dB are switched on to
          // show that they have no effect here: with the trim, 0.15 would come out as 0.015.
          rig.block.outputDb = -6.0206f;
          rig.block.compare = true;
          rig.block.originalTrimDb = -20;
          rig.play (4800);
          EXPECT_NEAR (rig.out (0, 4799), 0.15f, 1e-6f) << "the source's mix";
          // The host's input takes the place of the source's mix as soon as it is given: 0.4 × 0.5
          // = 0.2. Its right channel is negative so that it can be told from the left.
          rig.block.hostInput = &input;
          rig.play (9600);
          EXPECT_NEAR (rig.out (0, 9599), 0.2f, 1e-6f) << "the host's input";
          EXPECT_NEAR (rig.out (1, 9599), -0.2f, 1e-6f);
          rig.source = nullptr;
          rig.play (14400);
          EXPECT_NEAR (rig.out (1, 14399), -0.2f, 1e-6f) << "no source at all";
      } },
    { "a one-channel output receives the mean of both channels",
      [] (SourceMaker& maker)
      {
          juce::AudioBuffer<float> stereo;
          // Stereo has to come first, because the one-channel pass is compared with the copy it
          // leaves behind.
          for (const int channels : { 2, 1 })
          {
              Rig rig (512, channels);
              plainScene (rig, maker);
              // Width 150 % moves the channels further apart: the new room becomes 0.5625 /
              // 0.1875, so with the dry signal the output is 1.0625 / 0.4375 and the expected mean
              // 0.75.
              setValue (rig.scene, 0, PartRow::width, 150);
              rig.play (9600, 300);
              if (channels == 2)
              {
                  stereo.makeCopyOf (rig.output);
                  continue;
              }
              for (int i = 0; i < 9600; ++i)
                  ASSERT_NEAR (rig.out (0, i), 0.5f * (stereo.getSample (0, i) + stereo.getSample (1, i)), 1e-6f) << "frame " << i;
          }
          // Were both channels equal, the loop above would also accept an output that took just
          // one of them.
          EXPECT_GT (std::abs (stereo.getSample (0, 9599) - stereo.getSample (1, 9599)), 0.1f);
      } },
};
} // namespace

TEST (RoomEngine, EdgeCases)
{
    for (const auto& c : kEdgeCases)
    {
        SCOPED_TRACE (c.name);
        // The maker is created before the case runs and outlives the Rig inside it.
        SourceMaker maker;
        c.run (maker);
    }
}

//==============================================================================
namespace
{
/** The dry signal read at a fractional position, as the part's formulas say: Catmull-Rom between the
    stored samples, silence outside them. */
double catmullRom (const std::vector<float>& x, double position)
{
    // Positions beyond either end count as silence, so the four-point read needs no special case
    // at the edges.
    const auto at = [&x] (std::int64_t k) { return k < 0 || k >= static_cast<std::int64_t> (x.size()) ? 0.0 : static_cast<double> (x[static_cast<size_t> (k)]); };
    // floor, unlike a cast, rounds negative positions downwards too, which keeps t between 0 and
    // 1.
    const auto j = static_cast<std::int64_t> (std::floor (position));
    const double t = position - static_cast<double> (j);
    const double p0 = at (j - 1), p1 = at (j), p2 = at (j + 1), p3 = at (j + 2);
    // At t = 0 this is p1 exactly, so rate 1 gives the stored samples back. For 0, 1, 2, 3 and t =
    // 0.5 the two higher terms vanish and the result is 1 + 0.25 × 2 = 1.5.
    return p1 + 0.5 * t * ((p2 - p0) + t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0)));
}

/** A sparse decaying room of `samples` samples: a few hundred taps spread over head and tail
    partitions, so that the reference convolution stays cheap. */
juce::AudioBuffer<float> sparseRoom (int samples, unsigned seed)
{
    juce::AudioBuffer<float> ir (2, samples);
    // A newly sized AudioBuffer has undefined contents, and the loop below writes only every 37th
    // sample.
    ir.clear();
    const auto values = testsupport::whiteNoise (2 * samples, seed);
    // The right channel's taps start one sample later than the left's, so the two cannot be
    // swapped unnoticed. The reference convolution steps through k in the same way; change both
    // together.
    for (int c = 0; c < 2; ++c)
        for (int k = c; k < samples; k += 37)
            ir.setSample (c, k, 0.3f * values[static_cast<size_t> (c * samples + k)] * std::exp (-3.0f * k / samples));
    return ir;
}
} // namespace

TEST (RoomEngine, OnePartMatchesItsFormulasAtAnyBlockSplitAndRate)
{
    // Level -3 dB, mix 30 % (dry 1, new room 0.6), original room 50 %, pre-delay 5 ms (240 samples,
    // reached through the 40 ms crossfade from 0 at the start), a room of 18000 samples (36
    // partitions: a head of 33 and a tail of 3 at 48 kHz).
    constexpr int frames = 30000;
    // Only the comparison starts here. The reference itself is built from frame 0, because the
    // room reaches back up to 18000 frames and still carries the opening crossfade.
    constexpr int compareFrom = 9600; // the 20 and 30 ms ramps from 0 have long settled
    const int delay = 240;
    const double level = std::pow (10.0, -3.0 / 20.0), dryGain = 1.0, wetGain = 0.6, originalGain = 0.5;
    const auto ir = sparseRoom (18000, 5);
    // The dry signal starts after 1024 silent frames: the convolver fades a newly loaded head in
    // across the first block of input it plays, which the formulas here leave out.
    PartSignals part { { testsupport::whiteNoise (2 * frames, 1), testsupport::whiteNoise (2 * frames, 2) },
                       { testsupport::whiteNoise (2 * frames, 3), testsupport::whiteNoise (2 * frames, 4) } };
    for (auto& channel : part.dry)
        std::fill (channel.begin(), channel.begin() + 1024, 0.0f);

    // The block lists are repeated until the end. They mix single frames, sizes just beside 256
    // and 512 and blocks of several thousand, so the result must not depend on where blocks end.
    struct Split { const char* name; double rate; std::vector<int> blocks; };
    const Split splits[] = {
        { "blocks of 512 at rate 1", 1.0, { 512 } },
        { "odd blocks at rate 1", 1.0, { 1, 255, 257, 999, 64, 3001, 7 } },
        { "odd blocks at rate 0.75", 0.75, { 333, 1, 1024, 77 } },
        { "odd blocks at rate 1.3", 1.3, { 100, 513, 2, 4096 } },
    };
    for (const auto& split : splits)
    {
        SCOPED_TRACE (split.name);
        SourceMaker maker;
        Rig rig (4096, 2, frames, false);
        rig.source = maker.make (constantSignal (2 * frames, 0.3f, -0.3f), { { 0, part } });
        rig.block.rate = split.rate;
        setValue (rig.scene, 0, PartRow::level, -3);
        setValue (rig.scene, 0, PartRow::mix, 30);
        setValue (rig.scene, 0, PartRow::origRoom, 50);
        setValue (rig.scene, 0, PartRow::preDelay, 5);
        rig.load (0, ir);
        // std::min shortens the last block so that rendering stops exactly at frames.
        for (size_t b = 0; rig.position < frames; ++b)
            rig.play (std::min (frames, rig.position + split.blocks[b % split.blocks.size()]), frames);

        double largestError = 0, peak = 0;
        for (int c = 0; c < 2; ++c)
        {
            std::vector<double> dry (frames), room (frames), fed (frames);
            for (int i = 0; i < frames; ++i)
            {
                // Both signals are read at the output's pace first, and everything after this
                // works in output frames. The source has twice as many frames as the output, so
                // even rate 1.3, which reaches about 39000, stays inside it.
                dry[static_cast<size_t> (i)] = catmullRom (part.dry[static_cast<size_t> (c)], i * split.rate);
                room[static_cast<size_t> (i)] = catmullRom (part.room[static_cast<size_t> (c)], i * split.rate);
            }
            for (int i = 0; i < frames; ++i)
            {
                // The delay is counted in output frames, so it is 240 at every rate, and before
                // that many frames have passed the delayed signal is silent.
                const double delayed = i >= delay ? dry[static_cast<size_t> (i - delay)] : 0.0;
                if (i < kDelayFade)
                {
                    const double theta = i / static_cast<double> (kDelayFade) * 1.5707963267948966;
                    // The same equal-power move as in the pre-delay edge case, here from no delay
                    // to 240 frames over the first 1920.
                    fed[static_cast<size_t> (i)] = dry[static_cast<size_t> (i)] * std::cos (theta) + delayed * std::sin (theta);
                }
                else
                    fed[static_cast<size_t> (i)] = delayed;
            }
            const float* h = ir.getReadPointer (c);
            for (int i = compareFrom; i < frames; ++i)
            {
                double wet = 0;
                // Skipping the zero samples gives the full convolution at about a 37th of the
                // cost. The limit k <= i keeps the read from going before the first frame.
                for (int k = c; k < ir.getNumSamples() && k <= i; k += 37)
                    wet += h[k] * fed[static_cast<size_t> (i - k)];
                // The part's level applies to the whole sum, while the pre-delay and the room
                // affect only the new-room share.
                const double expected = level * (dry[static_cast<size_t> (i)] * dryGain + room[static_cast<size_t> (i)] * originalGain + wet * wetGain);
                largestError = std::max (largestError, std::abs (rig.out (c, i) - expected));
                peak = std::max (peak, std::abs (expected));
            }
        }
        // Float spectra of 36 partitions summed per block: errors stay near 1e-6 of the peak; 1e-4
        // leaves room for summation order while any misplaced sample, gain or delay costs far more.
        EXPECT_LT (largestError, 1e-4 * peak);
    }
}

TEST (RoomEngine, UpdatesThatFindTheRetiredRingFullAreKeptAndHandedBackLater)
{
    // The render thread is held off, so nothing drains the ring of 64 (63 usable) while 100 updates
    // arrive one block after another.
    SourceMaker maker;
    Rig rig (512, 2, 100 * 64, false);
    rig.source = maker.make (constantSignal (100 * 64, 0.1f, 0.1f), { { 0, { constantSignal (100 * 64, 0.1f, 0.1f),
                                                                                constantSignal (100 * 64, 0, 0) } } });
    // Each update is played for one block before the next is loaded, so that the engine takes it
    // and it is not replaced while still pending.
    for (int version = 1; version <= 100; ++version)
    {
        rig.load (0, unitImpulse (0.01f * version), kRate, version);
        rig.play (version * 64, 64);
    }
    EXPECT_EQ (rig.engine->loadedRoomVersion (0), 100);
    int freed = 0;
    // The first pass frees the 63 in the ring and the 37 kept ones move up; the second frees those
    // and the third finds nothing. The last update counts too, although its room is still playing,
    // because the update object is handed back once its contents have been taken.
    for (int pass = 0; pass < 3; ++pass)
    {
        freed += rig.engine->freeRetired();
        rig.engine->takePendingIr (0); // pushes the kept updates into the emptied ring
    }
    EXPECT_EQ (freed, 100) << "every update reaches the render thread, none is lost or freed here";
}

namespace
{
/** Part 0 with dry 0.5 / 0.25 and room 0.1 / 0.05 over a mix of 0.3 / 0.2 and a rest of 0.05 /
    0.04, all through its dry signal alone (mix 0, original room 0), so that what the engine plays
    can be told apart at every frame. */
void maskedScene (Rig& rig, SourceMaker& maker)
{
    const auto rest = constantSignal (kFrames, 0.05f, 0.04f);
    rig.source = maker.make (constantSignal (kFrames, 0.3f, 0.2f),
                             { { 0, { constantSignal (kFrames, 0.5f, 0.25f), constantSignal (kFrames, 0.1f, 0.05f) } } }, &rest);
    // Mix 0 leaves the dry gain at 1 and the new room at 0, so no room needs to be loaded.
    setValue (rig.scene, 0, PartRow::mix, 0);
    setValue (rig.scene, 0, PartRow::origRoom, 0);
}
} // namespace

TEST (RoomEngine, ProcessedRangesPlayThePartsAndRestInsideAndTheRecordingOutside)
{
    // One processed range from 0.25 s to 0.5 s of the one-second source, with 12 ms edges.
    std::vector<rev::ScopeMask::Range> ranges { { 0.25, 0.5 } };
    rev::ScopeMask mask;
    mask.assign (ranges);
    const float mix[] = { 0.3f, 0.2f }, dry[] = { 0.5f, 0.25f }, rest[] = { 0.05f, 0.04f };
    struct Frame { const char* name; int frame; };
    const Frame frames[] = {
        { "before the range", 6000 },
        { "half-way up the edge before it", 12000 - 288 },
        { "inside it", 18000 },
        { "a quarter of the way down the edge after it", 24000 + 192 },
        { "after it", 36000 },
    };
    for (const bool solo : { false, true })
    {
        SCOPED_TRACE (solo ? "part 0 soloed: no rest" : "nothing soloed");
        SourceMaker maker;
        Rig rig (512, 2, kFrames);
        maskedScene (rig, maker);
        setValue (rig.scene, 0, PartRow::solo, solo ? 1.0f : 0.0f);
        rig.block.mask = &mask;
        rig.play (kFrames);
        for (const auto& f : frames)
        {
            SCOPED_TRACE (f.name);
            float g = 0;
            // The expected gain comes from the mask's own function, so this checks that the engine
            // applies the mask at the right time and to the right signals, not the shape of the
            // edges.
            rev::ScopeMask::gainAt (mask.ranges.data(), mask.ranges.data() + mask.ranges.size(), &g, 1, f.frame / kRate, 0, 1.0);
            for (int c = 0; c < 2; ++c)
            {
                // On the left, inside the range, this is 0.5 + 0.05 = 0.55, or 0.5 when soloed,
                // against the recording's 0.3 outside. At a gain of 0.5 without solo the output
                // would be 0.425.
                const float processed = dry[c] + (solo ? 0.0f : rest[c]);
                EXPECT_NEAR (rig.out (c, f.frame), mix[c] * (1 - g) + processed * g, 1e-6f) << "channel " << c << ", gain " << g;
            }
        }
    }
}

TEST (RoomEngine, WithoutAMaskTheWholeSourceIsProcessedAndARestlessSourcePlaysOnlyItsParts)
{
    SourceMaker maker;
    Rig rig (512, 2, kFrames);
    // No rest is passed and no mask is set. The output must be the dry signal exactly, with
    // nothing of the 0.3 / 0.2 mix in it.
    rig.source = maker.make (constantSignal (kFrames, 0.3f, 0.2f),
                             { { 0, { constantSignal (kFrames, 0.5f, 0.25f), constantSignal (kFrames, 0.1f, 0.05f) } } });
    setValue (rig.scene, 0, PartRow::mix, 0);
    setValue (rig.scene, 0, PartRow::origRoom, 0);
    rig.play (9600);
    EXPECT_NEAR (rig.out (0, 9599), 0.5f, 1e-6f);
    EXPECT_NEAR (rig.out (1, 9599), 0.25f, 1e-6f);
}

TEST (RoomEngine, AraAndLiveBuffersPlayTheirOnePartAloneOrTheirUnprocessedAudioInCompare)
{
    constexpr int frames = 9600;
    const auto filled = [] (float left, float right) {
        juce::AudioBuffer<float> buffer (2, frames);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, frames);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, frames);
        return buffer;
    };
    const auto unprocessed = filled (0.3f, 0.2f), dry = filled (0.5f, 0.25f), room = filled (0.1f, 0.05f);
    struct Case { const char* name; std::uint32_t part; bool withSource; bool compare; float left, right; };
    const Case cases[] = {
        // dry × 1 + room × 0.5 of part 2; the source's own parts, mix and rest play no part in it.
        { "part 2, no source", 2, false, false, 0.55f, 0.275f },
        { "part 2 beside a processed source", 2, true, false, 0.55f, 0.275f },
        { "compare plays the buffers' unprocessed audio", 2, true, true, 0.3f, 0.2f },
        { "a part beyond the six is silent", 7, false, false, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SourceMaker maker;
        Rig rig (512, 2, frames);
        if (c.withSource)
        {
            const auto rest = constantSignal (frames, 0.05f, 0.04f);
            // The source alone would also reach 0.4 + 0.2 × 0.5 + 0.05 = 0.55 on the left. The
            // right channel, 0.54 against 0.275, and the part taps below tell the two apart.
            rig.source = maker.make (constantSignal (frames, 0.7f, 0.6f),
                                     { { 0, { constantSignal (frames, 0.4f, 0.4f), constantSignal (frames, 0.2f, 0.2f) } } }, &rest);
        }
        // Every part gets the same settings, so the output cannot show which part's row was used;
        // the taps below do.
        for (int p = 0; p < rev::kStemCount; ++p)
        {
            setValue (rig.scene, p, PartRow::mix, 0);
            setValue (rig.scene, p, PartRow::origRoom, 50);
        }
        // This holds pointers only, so the three buffers have to stay alive until play has
        // returned.
        const rev::AraBuffers buffers { c.part, &unprocessed, &dry, &room };
        rig.block.ara = &buffers;
        rig.block.compare = c.compare;
        rig.play (frames);
        EXPECT_NEAR (rig.out (0, frames - 1), c.left, 1e-6f);
        EXPECT_NEAR (rig.out (1, frames - 1), c.right, 1e-6f);
        for (int p = 0; p < rev::kStemCount; ++p)
        {
            // For part 7 this is false for all six, so every tap must be silent.
            const bool played = static_cast<std::uint32_t> (p) == c.part; // also in compare, where the output hides it
            EXPECT_NEAR (rig.tap (RoomTaps::fullOutput, p, 0, frames - 1), played ? 0.55f : 0.0f, 1e-6f) << "part " << p;
        }
    }
}

TEST (RoomEngine, MetersHoldTheirPeaksUntilTakenAndTheAnalyserFollowsItsPartAndPoint)
{
    SourceMaker maker;
    Rig rig (512, 2, kFrames, false);
    plainScene (rig, maker, true);
    setValue (rig.scene, 0, PartRow::origRoom, 50);
    setValue (rig.scene, 1, PartRow::level, -6.0206f);
    // Two ramps' worth of frames would do for the gains; the peaks are then the constant levels
    // themselves, and the left channel's, being the larger, is the one reported.
    rig.play (9600);
    // Part 0: dry 0.5 at 0 dB, original room 0.1 × 0.5, new room the dry signal again (mix 50 %).
    EXPECT_NEAR (rig.engine->takeMeter (0, 0), 0.5f, 1e-5f);
    EXPECT_NEAR (rig.engine->takeMeter (0, 1), 0.05f, 1e-5f);
    EXPECT_NEAR (rig.engine->takeMeter (0, 2), 0.5f, 1e-5f);
    EXPECT_NEAR (rig.engine->takeMeter (1, 0), 0.25f, 1e-5f) << "at the part's level";
    EXPECT_EQ (rig.engine->takeMeter (0, 0), 0.0f) << "taking a meter clears it";
    EXPECT_EQ (rig.engine->takeMeter (2, 0), 0.0f) << "an absent part";
    // Output: both parts' dry and new room, 1.0 + 0.05 + 0.5, over the silent rest.
    EXPECT_NEAR (rig.engine->takeOutputPeak (0), 1.55f, 1e-4f);
    EXPECT_EQ (rig.engine->takeOutputPeak (0), 0.0f);
    EXPECT_GT (rig.engine->takeOutputPeak (1), 0.0f);

    const auto ring = rig.engine->analyserRing();
    // The index is read before and after 1024 frames, so the difference is the number of values
    // written. The newest value lies just before the write index, and the mask wraps the
    // ever-growing index into the ring, which requires analyserSize to be a power of two.
    const auto playAndRead = [&rig, ring] (int part, int point) {
        rig.engine->setAnalyser (part, point);
        const auto before = rig.engine->analyserWriteIndex();
        rig.play (rig.position + 1024);
        const auto after = rig.engine->analyserWriteIndex();
        return std::make_pair (after - before, ring[(after - 1) & (rev::RoomEngine::analyserSize - 1)]);
    };
    const auto none = playAndRead (-1, 1);
    EXPECT_EQ (none.first, 0u);
    const auto dryOfPart1 = playAndRead (1, 1);
    EXPECT_EQ (dryOfPart1.first, 1024u);
    // (0.5 + 0.25) / 2 = 0.375. Part 1 plays at half level, so a reading taken after the level
    // would be 0.1875.
    EXPECT_NEAR (dryOfPart1.second, 0.375f, 1e-6f) << "the mean of both channels after the part EQ, before the level";
    const auto roomOfPart0 = playAndRead (0, 0);
    EXPECT_EQ (roomOfPart0.first, 1024u);
    EXPECT_NEAR (roomOfPart0.second, 0.375f, 1e-5f) << "the unit-impulse room gives the dry signal back";
    EXPECT_EQ (playAndRead (3, 1).first, 0u) << "an absent part writes nothing";
}

TEST (RoomEngine, UpdatesRetiredWhileTheRenderThreadDrainsReachItOnceEach)
{
    // A stand-in render thread frees what the engine hands back (the real one is held off) while the
    // audio side takes updates in bursts that overflow the ring of 64.
    SourceMaker maker;
    constexpr int updates = 600;
    Rig rig (512, 2, updates * 64, false);
    rig.source = maker.make (constantSignal (updates * 64, 0.1f, 0.1f),
                             { { 0, { constantSignal (updates * 64, 0.1f, 0.1f), constantSignal (updates * 64, 0, 0) } } });
    // All updates are prepared in advance, so the loop that hands them over does little else and
    // can outrun the renderer.
    std::vector<std::unique_ptr<rev::IrUpdate>> prepared;
    for (int version = 1; version <= updates; ++version)
        prepared.push_back (updateOf (unitImpulse (0.001f * version), kRate, kRate, version));

    std::atomic<bool> done { false };
    std::atomic<int> freed { 0 };
    std::thread renderer ([&] {
        while (! done.load())
        {
            // Let the ring fill, then drain as fast as the objects are pushed from the waiting list.
            std::this_thread::sleep_for (std::chrono::microseconds (300));
            // done is checked on every turn so that join below does not wait for the rest of the
            // 2000.
            for (int spin = 0; spin < 2000 && ! done.load(); ++spin)
                freed += rig.engine->freeRetired();
        }
    });
    for (auto& update : prepared)
    {
        // The update is taken straight after it is put in, so the slot should be empty again each
        // time. One deleted here instead would be missing from the final count.
        delete rig.engine->chain (0).pending.exchange (update.release());
        rig.engine->takePendingIr (0);
    }
    done.store (true);
    // The ring is emptied by one thread at a time, so the renderer must have ended before this
    // thread calls freeRetired.
    renderer.join();
    // Each pass can free up to 63, so ten would be enough for all 600 even if the renderer had
    // freed none.
    for (int pass = 0; pass < 20; ++pass)
    {
        freed += rig.engine->freeRetired();
        rig.engine->takePendingIr (0);
    }
    EXPECT_EQ (rig.engine->loadedRoomVersion (0), updates);
    // Too low a count means a lost update and too high a count one handed back twice.
    EXPECT_EQ (freed.load(), updates);
}
