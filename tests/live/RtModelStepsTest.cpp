/*
 * Drives a tiny Live model with noise or silence and looks into its buffers after whole frames or
 * after a single step. The first frame completes after half a transform of samples and a further
 * one after each hop, so the sample counts given to processFrames decide how many frames run. The
 * level, cache and dispatch tests go through processFrames, while the time attention and bin block
 * tests call the steps directly and have to prepare the buffers and the step context themselves.
 */
#include "live/RtModel.h"
#include "tests/live/KernelFixtures.h"
#include "tests/live/LiveModelFixture.h"
#include "tests/support/WhiteNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using livetest::tinyLiveRecipe;

namespace
{
std::size_t at (int i) { return static_cast<std::size_t> (i); }

/** The two level features stored behind band b's normalised vector. */
std::pair<float, float> levelFeatures (const rev::RtModel& m, int b)
{
    // A band's row begins with the real and imaginary values of two channels, 4 · width floats,
    // and the features follow directly, not at the end of the stride. For band 1 with 64 bins and
    // a stride of 272 they sit at 272 + 256 = 528 and 529.
    const int n = 4 * m.bandWidths[at (b)];
    const float* row = m.bandNormInput.data() + at (b * m.bandInputStride);
    return { row[n], row[n + 1] };
}
} // namespace

TEST (RtModelSteps, TheFirstFrameHasNoLevelChangeAndLaterFramesFollowTheSmoothedLevel)
{
    livetest::LiveModelMaker maker;
    const auto m = maker.build (tinyLiveRecipe());
    const auto noise = testsupport::whiteNoise (m->fftSize, 6);

    m->processFrames (noise.data(), nullptr, m->fftSize / 2);
    ASSERT_EQ (m->framesDone, 1);
    std::vector<float> firstLevels;
    for (int b = 0; b < m->bandCount; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (levelFeatures (*m, b), std::make_pair (0.0f, 0.0f));
        EXPECT_EQ (m->smoothedLevel[at (b)], m->lastLevel[at (b)]);
        EXPECT_LT (m->lastLevel[at (b)], 0.0f);   // the noise is well below full scale in every bin
        firstLevels.push_back (m->lastLevel[at (b)]);
    }

    m->processFrames (noise.data() + m->fftSize / 2, nullptr, m->hopSize);
    ASSERT_EQ (m->framesDone, 2);
    // The level is smoothed first and the deviation is taken from the new smoothed level. With a =
    // 0.1, an old level of −2 and a new one of −1, the smoothed level is −1.9 and the features are
    // 1 and 0.9.
    const float a = m->levelSmoothing;
    for (int b = 0; b < m->bandCount; ++b)
    {
        SCOPED_TRACE (b);
        const float level = m->lastLevel[at (b)];
        const float smoothed = (1.0f - a) * firstLevels[at (b)] + a * level;
        EXPECT_FLOAT_EQ (m->smoothedLevel[at (b)], smoothed);
        EXPECT_EQ (levelFeatures (*m, b), std::make_pair (level - firstLevels[at (b)], level - smoothed));
    }
}

TEST (RtModelSteps, ASilentBandHasTheFloorLevelAndItsNormalisedVectorIsBeta)
{
    livetest::LiveModelMaker maker;
    const auto m = maker.build (tinyLiveRecipe());
    const std::vector<float> silence (at (m->fftSize), 0.0f);
    m->processFrames (silence.data(), silence.data(), m->fftSize / 2 + m->hopSize);

    for (int b = 0; b < m->bandCount; ++b)
    {
        SCOPED_TRACE (b);
        // A mean square of zero leaves only the 1e-10 inside the logarithm, so the level is about
        // −11.5 and not minus infinity.
        EXPECT_EQ (m->lastLevel[at (b)], 0.5f * std::log (1e-10f));
        const int n = 4 * m->bandWidths[at (b)];
        const float* normalised = m->bandNormInput.data() + at (b * m->bandInputStride);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (normalised[i], m->bandNorms[at (b)].second[i]) << i;
        EXPECT_TRUE (std::isfinite (m->outputSpectrum[0]));
    }
}

TEST (RtModelSteps, AnEmptyTimeCacheGivesTheCurrentValue)
{
    livetest::LiveModelMaker maker;
    const auto m = maker.build (tinyLiveRecipe());
    livetest::fillRandom (m->qkv.data(), m->qkv.size(), 3);
    // With no past slots the softmax has a single score and gives it weight 1, whatever the score,
    // so the output has to equal the value third of this copy exactly.
    const auto qkv = m->qkv;
    const std::vector<float> cosines (8, 1.0f), sines (8, 0.0f);
    rev::RtStepContext context { &m->layers[0], &m->timeCaches[0], cosines.data(), sines.data(), 0.5f };

    const int D = m->modelWidth;
    // The bands share the layer's one fill count. If a step raised it, the next band would already
    // attend to a slot.
    for (int b = 0; b < m->bandCount; ++b)
    {
        m->timeAttention (b, context);
        for (int j = 0; j < D; ++j)
            ASSERT_EQ (m->attn[at (b * D + j)], qkv[at (b * 3 * D + 2 * D + j)]) << "band " << b << " column " << j;
    }
    // The current key and value went into slot 0; the step leaves the count to the frame.
    EXPECT_EQ (m->timeCaches[0].values[0], qkv[at (2 * D)]);
    EXPECT_EQ (m->timeCaches[0].fillCount, 0);
}

TEST (RtModelSteps, TimeCachesFillUpToTheirCapacityAndAContextOfOneKeepsNone)
{
    livetest::LiveModelMaker maker;
    for (const int context : { 1, 4 })
    {
        SCOPED_TRACE (context);
        auto recipe = tinyLiveRecipe();
        recipe.timeContext = context;
        const auto m = maker.build (recipe);
        const auto noise = testsupport::whiteNoise (2000, 2);
        m->processFrames (noise.data(), nullptr, m->fftSize / 2 + 4 * m->hopSize);   // five frames
        ASSERT_EQ (m->framesDone, 5);
        for (const auto& cache : m->timeCaches)
        {
            // The current frame takes one place of the context, so a context of 4 keeps 3 slots.
            // Five frames write slots 0, 1, 2, 0, 1 and leave the position at 2. With a context of
            // 1 there is no ring to step through.
            EXPECT_EQ (cache.fillCount, context - 1);
            EXPECT_EQ (cache.writePosition, context == 1 ? 0 : 5 % 3);
            EXPECT_EQ (cache.keys.empty(), context == 1);
        }
        for (float v : m->outputSpectrum)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (RtModelSteps, BinBlocksAre129BinsAndWriteOnlyTheirOwnBins)
{
    livetest::LiveModelMaker maker;
    auto recipe = tinyLiveRecipe();
    recipe.fftSize = 4096;
    recipe.hopSize = 1024;
    recipe.bandWidths = {};   // the demo model's bands
    recipe.modelWidth = 8;
    recipe.layers = 1;
    const auto m = maker.build (recipe);
    ASSERT_EQ (m->binCount, 2049);
    ASSERT_EQ (m->binBlockCount(), 16);

    const auto noise = testsupport::whiteNoise (4096, 4);
    m->processFrames (noise.data(), nullptr, 4096);   // two frames: the history holds a spectrum
    const int F = m->binCount, coefficients = m->filterTaps * 2 * 2;
    const rev::RtStepContext none;

    for (const int block : { 0, 7, 15 })
    {
        SCOPED_TRACE (block);
        // Block 7 covers bins 903 to 1031. Block 15 starts at bin 1935 and is cut off after bin
        // 2048.
        const int first = 129 * block, last = std::min (first + 129, F);
        if (block == 15)
        {
            EXPECT_EQ (last - first, 114);
        }
        // Refilled for each block, so that a bin written by the previous block can't pass as
        // written by this one.
        for (auto* buffer : { &m->filterCoef, &m->gate, &m->outputSpectrum })
            std::fill (buffer->begin(), buffer->end(), livetest::guardValue);

        // The heads go first, because the filter applies the coefficients and gates they write and
        // would otherwise work on guard values.
        m->binHeads (block, none);
        m->deepFilter (block, none);

        for (int f = 0; f < F; ++f)
        {
            const bool inside = f >= first && f < last;
            ASSERT_EQ (m->gate[at (f)] != livetest::guardValue, inside) << "gate of bin " << f;
            ASSERT_EQ (m->filterCoef[at (f * coefficients)] != livetest::guardValue, inside) << "filter of bin " << f;
            for (int row = 0; row < 4; ++row)
                ASSERT_EQ (m->outputSpectrum[at (row * F + f)] != livetest::guardValue, inside) << "row " << row << " bin " << f;
            if (inside)
            {
                ASSERT_TRUE (m->gate[at (f)] > 0.0f && m->gate[at (f)] < 1.0f) << "the gate is a sigmoid";
            }
        }
    }
}

TEST (RtModelSteps, OneBandOrOneHeadRunsWithoutADispatch)
{
    struct Case
    {
        const char* name;
        std::vector<int> bands;
        int heads, fftSize;
        uint64_t dispatchesPerFrame;
    };
    // Narrow enough that no dense layer splits its product: only the steps dispatch. Two layers:
    // embedding, per layer the band attention (heads) and the time attention (bands), band heads,
    // and with 130 bins or more the bin heads and the deep filter.
    const Case cases[] = {
        { "one band, one head", { 129 }, 1, 256, 0 },
        { "one band, two heads", { 129 }, 2, 256, 2 },
        { "two bands, one head", { 65, 64 }, 1, 256, 1 + 2 + 1 },
        { "two bands, two heads", { 65, 64 }, 2, 256, 1 + 4 + 1 },
        { "one band, one head, 257 bins", { 257 }, 1, 512, 2 },
    };
    livetest::LiveModelMaker maker;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto recipe = tinyLiveRecipe();
        recipe.modelWidth = 8;
        recipe.heads = c.heads;
        recipe.bandWidths = c.bands;
        recipe.fftSize = c.fftSize;
        const auto m = maker.build (recipe, 2);
        const auto noise = testsupport::whiteNoise (c.fftSize, 1);
        m->processFrames (noise.data(), nullptr, c.fftSize / 2);   // the first frame

        // The counter runs on from the first frame, so only the difference counts: two bands with
        // one head give 3 · 4 = 12 over three frames.
        const auto before = m->pool.dispatchCount();
        m->processFrames (noise.data() + c.fftSize / 2, nullptr, 3 * m->hopSize);
        EXPECT_EQ (m->pool.dispatchCount() - before, 3 * c.dispatchesPerFrame);
    }
}
