/*
 * Feeds stereo noise to small models in calls of various sizes and checks the framing around the
 * network: when a frame runs, which output samples are final, what the counters say and what the
 * first spectrum holds. Identity models must return their input, which tests analysis and
 * overlap-add together. finishedAfter predicts the amount of final output, and several tests hold
 * the model to it. A model keeps its stream position between calls, so a test that reuses one for
 * a new stream must reset it first.
 */
#include "live/RtModel.h"
#include "tests/live/LiveModelFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

using livetest::identityOf;
using livetest::tinyLiveRecipe;
using modelmaker::LiveRecipe;

namespace
{
/** Two channels of noise, fed in calls of `chunk` samples (the last one shorter). */
struct Stereo
{
    // The right channel has the next seed, so swapped or mixed channels don't go unnoticed.
    Stereo (int64_t samples, unsigned seed)
        : left (testsupport::whiteNoise (samples, seed)), right (testsupport::whiteNoise (samples, seed + 1))
    {
    }

    // Sends samples from up to but not including to. A negative to means the end of the noise,
    // while 0 sends nothing. To continue a stream, pass the previous to as the next from.
    void feed (rev::RtModel& model, int chunk, int64_t from = 0, int64_t to = -1) const
    {
        const auto end = to < 0 ? static_cast<int64_t> (left.size()) : to;
        for (int64_t i = from; i < end; i += chunk)
        {
            const int count = static_cast<int> (std::min<int64_t> (chunk, end - i));
            model.processFrames (left.data() + i, right.data() + i, count);
        }
    }

    std::vector<float> left, right;
};

/** The default framing (N 4096, hop 1024, L 4, five taps, the demo model's bands) on a narrow network. */
LiveRecipe defaultFraming()
{
    LiveRecipe r;
    r.modelWidth = 8;
    r.heads = 2;
    r.layers = 1;
    r.ffnFactor = 1;
    r.timeContext = 2;
    r.binFeatures = 2;
    r.conditionWidth = 2;
    return r;
}

/** Where the output is final after `received` samples: (⌊(M − N/2)/hop⌋ − L + 1)·hop − N/2, or 0. */
int64_t finishedAfter (const rev::RtModel& m, int64_t received)
{
    if (received < m.fftSize / 2)
        return 0;
    // This is the index of the last complete frame, since frame k is centred on k * hop and needs
    // samples up to k * hop + N/2. With N 256, hop 64, L 1 and 1000 samples it is 872 / 64 = 13.
    // The next output frame is then 13 and starts at 13 * 64 - 128 = 704, so nothing before 704
    // can change any more.
    const int64_t frames = (received - m.fftSize / 2) / m.hopSize;
    return std::max<int64_t> (0, (frames - m.lookaheadFrames + 1) * m.hopSize - m.fftSize / 2);
}

void expectOutputEqualsInput (const rev::RtModel& m, const Stereo& in)
{
    // Without this, a model that produced nothing would pass the comparison below.
    ASSERT_GT (m.outputProduced, 0);
    ASSERT_EQ (static_cast<int64_t> (m.output[0].size()), m.outputProduced);
    float worst = 0.0f;
    for (int64_t i = 0; i < m.outputProduced; ++i)
    {
        // Output i is compared with input i, so any delay left in the output would fail.
        worst = std::max (worst, std::fabs (m.output[0][static_cast<std::size_t> (i)] - in.left[static_cast<std::size_t> (i)]));
        worst = std::max (worst, std::fabs (m.output[1][static_cast<std::size_t> (i)] - in.right[static_cast<std::size_t> (i)]));
    }
    EXPECT_LT (worst, 2e-6f);
}
} // namespace

TEST (RtModelFrames, IdentityModelsGiveTheInputBackFromSampleZero)
{
    struct Case
    {
        const char* name;
        int fftSize, hop, lookahead, taps, chunk;
    };
    // The call sizes include one sample, exactly one hop and more than two hops, so frames
    // complete in the middle of a call, at its end and several to a call.
    const Case cases[] = {
        { "hop N/4, L 0, P 1", 256, 64, 0, 1, 37 },
        { "hop N/2, L 0, P 1", 256, 128, 0, 1, 300 },
        { "hop N/4, L 1, P 2", 256, 64, 1, 2, 64 },
        { "hop N/2, L 1, P 2", 256, 128, 1, 2, 1 },
    };
    livetest::LiveModelMaker maker;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto recipe = identityOf (tinyLiveRecipe());
        recipe.fftSize = c.fftSize;
        recipe.hopSize = c.hop;
        recipe.lookahead = c.lookahead;
        recipe.taps = c.taps;
        const auto model = maker.build (recipe);
        const Stereo in (3000, 11);
        in.feed (*model, c.chunk);
        EXPECT_EQ (model->outputProduced, finishedAfter (*model, 3000));
        expectOutputEqualsInput (*model, in);
    }
}

TEST (RtModelFrames, DefaultFramingWaitsFourFramesAndFinishesTheFirstHopAtFrameSix)
{
    livetest::LiveModelMaker maker;
    const auto model = maker.build (identityOf (defaultFraming()));
    ASSERT_EQ (model->fftSize, 4096);
    ASSERT_EQ (model->lookaheadFrames, 4);
    const Stereo in (16384, 5);

    // Frame 3 needs 3 * 1024 + 2048 = 5120 samples. The first output frame waits for frame 4, so
    // the overlap-add buffers must still be empty.
    in.feed (*model, 512, 0, 3 * 1024 + 2048);   // frames 0 to 3
    EXPECT_EQ (model->framesDone, 4);
    EXPECT_TRUE (model->windowSquareSum.empty());
    EXPECT_TRUE (model->overlapAdd[0].empty());

    // Stops one sample short of frame 6. The next output frame, number 2, starts at 2 * 1024 -
    // 2048 = 0 and can still change every sample from zero on.
    in.feed (*model, 512, 5120, 8191);   // frames 4 and 5: output frames 0 and 1 finish nothing
    EXPECT_EQ (model->framesDone, 6);
    EXPECT_FALSE (model->windowSquareSum.empty());
    EXPECT_TRUE (model->output[0].empty());

    // Sample 8192 completes frame 6 and with it output frame 2. Output frame 3 starts at 1024, so
    // exactly one hop becomes final.
    in.feed (*model, 1, 8191, 8192);   // frame 6
    EXPECT_EQ (model->framesDone, 7);
    EXPECT_EQ (model->output[0].size(), 1024u);
    EXPECT_EQ (model->output[1].size(), 1024u);

    in.feed (*model, 700, 8192);
    EXPECT_EQ (model->outputProduced, finishedAfter (*model, 16384));
    expectOutputEqualsInput (*model, in);
}

TEST (RtModelFrames, WithoutARightChannelBothChannelsAreTheLeft)
{
    livetest::LiveModelMaker maker;
    const auto noise = testsupport::whiteNoise (1000, 3);
    for (const bool identity : { true, false })
    {
        SCOPED_TRACE (identity ? "identity" : "seeded");
        const auto model = maker.build (identity ? identityOf (tinyLiveRecipe()) : tinyLiveRecipe());
        model->processFrames (noise.data(), nullptr, 1000);
        // The spectrum holds 2 * F values per channel, real parts before imaginary ones, so the
        // right channel starts at 2 * F.
        const auto F = static_cast<std::size_t> (model->binCount);
        const auto& s = model->frameSpectrum;
        EXPECT_TRUE (std::equal (s.begin(), s.begin() + static_cast<long> (2 * F), s.begin() + static_cast<long> (2 * F)));
        // The output is compared for the identity model alone, as its output is its input. Seeded
        // weights need not treat the two channels alike.
        if (identity)
        {
            ASSERT_FALSE (model->output[0].empty());
            EXPECT_EQ (model->output[0], model->output[1]);
        }
    }
}

TEST (RtModelFrames, OutputIsFinishedWhereTheLastFrameStopsReaching)
{
    livetest::LiveModelMaker maker;
    const auto tiny = maker.build (identityOf (tinyLiveRecipe()));
    const auto wide = maker.build (identityOf (defaultFraming()));
    struct Case
    {
        rev::RtModel* model;
        int64_t received;
        int64_t finished;
    };
    // The counts sit on both sides of a step: 319 and 320, 383 and 384, 8191 and 8192. For 20000
    // samples the wide model has last frame 17, so (17 - 4 + 1) * 1024 - 2048 = 12288 are final.
    const Case cases[] = {
        { tiny.get(), 0, 0 },       { tiny.get(), 127, 0 },   { tiny.get(), 128, 0 },
        { tiny.get(), 256, 0 },     { tiny.get(), 319, 0 },   { tiny.get(), 320, 64 },
        { tiny.get(), 383, 64 },    { tiny.get(), 384, 128 }, { tiny.get(), 1000, 704 },
        { wide.get(), 8191, 0 },    { wide.get(), 8192, 1024 }, { wide.get(), 20000, 12288 },
    };
    const Stereo in (20000, 8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "N " << c.model->fftSize << ", " << c.received << " samples");
        // Checks the formula against the written numbers first, so a mistake in finishedAfter
        // can't hide one in the model.
        ASSERT_EQ (finishedAfter (*c.model, c.received), c.finished);
        // The cases share two models, so each must start from an empty stream.
        c.model->reset();
        in.feed (*c.model, 100, 0, c.received);
        // Frame 0 completes at N/2 samples, hence the + 1: with N 256 and hop 64, 320 samples give
        // 192 / 64 + 1 = 4 frames.
        const int64_t frames = c.received < c.model->fftSize / 2 ? 0 : (c.received - c.model->fftSize / 2) / c.model->hopSize + 1;
        EXPECT_EQ (c.model->outputProduced, c.finished);
        EXPECT_EQ (static_cast<int64_t> (c.model->output[1].size()), c.finished);
        EXPECT_EQ (c.model->accumulatorBase, c.finished);
        EXPECT_EQ (c.model->framesDone, frames);
        EXPECT_EQ (c.model->frameCounter, frames);
        EXPECT_EQ (c.model->inputTotal, c.received);
        // Input is kept from the first sample the next frame needs. With N 256 and hop 64, 1000
        // samples complete 14 frames, and frame 14 starts at 14 * 64 - 128 = 768.
        EXPECT_EQ (c.model->inputBase, std::max<int64_t> (0, frames * c.model->hopSize - c.model->fftSize / 2));
    }
}

TEST (RtModelFrames, CallsShortOfTheNextFrameOnlyBufferAndTheCountersFollowEveryCall)
{
    livetest::LiveModelMaker maker;
    const auto model = maker.build (tinyLiveRecipe());
    const Stereo in (2000, 4);

    int64_t fed = 0;
    // With N 256 and hop 64 the running total stops at 127, just short of frame 0, and at 191,
    // just short of frame 1. The empty calls between must change nothing.
    for (const int count : { 0, 127, 0, 1, 63, 0, 64, 300, 0, 5 })
    {
        SCOPED_TRACE (testing::Message() << count << " samples after " << fed);
        const auto outputBefore = model->output[0];
        const auto framesBefore = model->framesDone;
        // framesDone is also the index of the next frame, which completes at that index * hop +
        // N/2. This has to be worked out before the call, which may advance the count.
        const bool reachesAFrame = fed + count >= framesBefore * model->hopSize + model->fftSize / 2;
        model->processFrames (in.left.data() + fed, in.right.data() + fed, count);
        fed += count;
        EXPECT_EQ (model->inputTotal, fed);
        EXPECT_EQ (model->frameCounter, model->framesDone);
        if (! reachesAFrame)
        {
            EXPECT_EQ (model->framesDone, framesBefore);
            EXPECT_EQ (model->output[0], outputBefore);
        }
    }
    EXPECT_GT (model->framesDone, 0);

    model->reset();
    EXPECT_EQ (model->framesDone, 0);
    EXPECT_EQ (model->frameCounter, 0);
}

TEST (RtModelFrames, AResetStreamRepeatsItsOutputExactly)
{
    livetest::LiveModelMaker maker;
    const auto model = maker.build (tinyLiveRecipe(), 2);
    const Stereo in (1500, 21);
    in.feed (*model, 200);
    const auto first = model->output;
    ASSERT_FALSE (first[0].empty());

    model->reset();
    // The same 1500 samples arrive in calls of another size, and the output must still match bit
    // for bit. This catches state left by the reset as well as results that depend on the call
    // size.
    in.feed (*model, 77);
    EXPECT_EQ (model->output[0], first[0]);
    EXPECT_EQ (model->output[1], first[1]);
}

TEST (RtModelFrames, TheFirstFrameIsMirroredAroundSampleZero)
{
    livetest::LiveModelMaker maker;
    const auto model = maker.build (tinyLiveRecipe());
    const int N = model->fftSize, F = model->binCount;
    const Stereo in (N / 2, 9);
    // N/2 samples are just enough for frame 0, so the spectrum read below belongs to it.
    in.feed (*model, N / 2);
    ASSERT_EQ (model->framesDone, 1);

    for (int c = 0; c < 2; ++c)
    {
        const auto& samples = c == 0 ? in.left : in.right;
        std::vector<double> frame (static_cast<std::size_t> (N));
        for (int n = 0; n < N; ++n)
        {
            const int i = std::abs (n - N / 2);   // N/2, N/2 − 1, …, 1, 0, 1, …, N/2 − 1
            // Dividing by N, not N - 1, gives the periodic form of the Hann window.
            const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * n / N);
            // At n 0 the mirrored index is N/2, a sample that hasn't arrived. The window is zero
            // there, so the frame value is 0 whatever that sample would be.
            frame[static_cast<std::size_t> (n)] = i < N / 2 ? samples[static_cast<std::size_t> (i)] * window : 0.0;
        }
        for (int k = 0; k < F; ++k)
        {
            // A direct sum over the frame gives a reference that shares no code with the model's
            // transform.
            std::complex<double> bin;
            for (int n = 0; n < N; ++n)
                bin += frame[static_cast<std::size_t> (n)] * std::polar (1.0, -2.0 * M_PI * k * n / N);
            // Dividing by the square root of N matches the scale of the model's spectrum. A plain
            // transform would be larger by that factor, 16 for N 256.
            bin /= std::sqrt (static_cast<double> (N));
            const auto row = static_cast<std::size_t> (2 * c * F + k);
            ASSERT_NEAR (model->frameSpectrum[row], bin.real(), 2e-5) << "channel " << c << " bin " << k;
            ASSERT_NEAR (model->frameSpectrum[row + static_cast<std::size_t> (F)], bin.imag(), 2e-5) << "channel " << c << " bin " << k;
        }
    }
}

TEST (RtModelFrames, AFrameAllocatesNothing)
{
    livetest::LiveModelMaker maker;
    const auto model = maker.build (tinyLiveRecipe(), 2);
    const Stereo in (4000, 2);
    in.feed (*model, 1000, 0, 1000);   // past the first output, so every buffer has its working size

    // Counting starts after the noise and the model exist and the buffers have grown, so what is
    // counted is the steady stream.
    testsupport::AllocationCounter counter;
    in.feed (*model, 64, 1000);
    EXPECT_EQ (counter.count(), 0u);
    // Makes sure that the count above covers real frames and not just buffering.
    EXPECT_GT (model->framesDone, 50);
}
