/*
 * Checks a glow of four layers (two wide strokes, a fill and a thin core), first as numbers and
 * then as pixels. The tests of glowLayers pin each layer's width, kind, joint and alpha, and how
 * strength and emphasis change them. The drawing tests then paint into images in memory and look
 * at single pixels at known distances from an edge. For bands, jaggedBand makes repeatable
 * heights, drawnBand renders them by either of two routes, and differenceOf measures how far the
 * two pictures part.
 */
#include "ui/look/Glow.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

namespace
{
using rev::ui::glowLayers;
using rev::ui::GlowLayer;

void expectSameLayers (const std::array<GlowLayer, 4>& a, const std::array<GlowLayer, 4>& b)
{
    // Widths are compared with a tolerance of a few float steps, the rest exactly; the trace adds
    // the layer's index to a failure.
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (a[i].filled, b[i].filled);
        EXPECT_FLOAT_EQ (a[i].width, b[i].width);
        EXPECT_EQ (a[i].joint, b[i].joint);
        EXPECT_EQ (a[i].alpha, b[i].alpha);
    }
}

TEST (GlowLayers, WidestFirstThenFillThenCore)
{
    const auto layers = glowLayers (0xff, 1.0f, 0.0f);
    const float widths[] = { 9.0f, 5.0f, 0.0f, 2.0f };
    const bool filled[] = { false, false, true, false };
    for (size_t i = 0; i < layers.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (layers[i].width, widths[i]);
        EXPECT_EQ (layers[i].filled, filled[i]);
        EXPECT_EQ (layers[i].joint, juce::PathStrokeType::curved);
    }
}

TEST (GlowLayers, AlphasFollowStrengthEmphasisAndTheColoursAlpha)
{
    struct Case
    {
        const char* name;
        juce::uint8 colourAlpha;
        float strength, emphasis;
        float coreWidth;
        juce::uint8 alphas[4];
    };
    // Worked example, "half-lit": the fill is 0.22 × (1 + 0.35 × 0.5) × 255 = 65.9, so 66, and the
    // core (0.1 + 0.4 × 0.5) × 255 = 76.5, so 77. Strength multiplies all four alphas, emphasis
    // only the last two. The core is 2 wide without emphasis and 1.25 with it, already at 0.5. A
    // negative emphasis counts as 0, and a strength that is zero, negative or not a number gives
    // alpha 0 throughout.
    const Case cases[] = {
        // round (factor × alpha): 0.045, 0.07, 0.22 (×1.35 with emphasis 1), 0.1 (0.5 with emphasis 1)
        { "plain", 0xff, 1.0f, 0.0f, 2.0f, { 11, 18, 56, 26 } },
        { "lit", 0xff, 1.0f, 1.0f, 1.25f, { 11, 18, 76, 128 } },
        { "lit, half alpha", 0x80, 1.0f, 1.0f, 1.25f, { 6, 9, 38, 64 } },
        { "plain, half alpha", 0x80, 1.0f, 0.0f, 2.0f, { 6, 9, 28, 13 } },
        { "half-lit", 0xff, 1.0f, 0.5f, 1.25f, { 11, 18, 66, 77 } },
        { "strongest", 0xff, 1.5f, 1.0f, 1.25f, { 17, 27, 114, 191 } },
        { "strength 0", 0xff, 0.0f, 1.0f, 1.25f, { 0, 0, 0, 0 } },
        { "negative strength", 0xff, -1.0f, 1.0f, 1.25f, { 0, 0, 0, 0 } },
        { "strength not a number", 0xff, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.25f, { 0, 0, 0, 0 } },
        { "negative emphasis", 0xff, 1.0f, -2.0f, 2.0f, { 11, 18, 56, 26 } },
        { "transparent colour", 0x00, 1.5f, 1.0f, 1.25f, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layers = glowLayers (c.colourAlpha, c.strength, c.emphasis);
        EXPECT_FLOAT_EQ (layers[3].width, c.coreWidth);
        // The casts make a failure print numbers, since an 8-bit value would be printed as a
        // character.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ ((int) layers[i].alpha, (int) c.alphas[i]) << "layer " << i;
    }
}

TEST (GlowLayers, StrengthAndEmphasisAreClamped)
{
    // The upper limits are 1.5 for strength and 1 for emphasis; the table above covers the lower
    // ones.
    expectSameLayers (glowLayers (0xff, 2.0f, 0.3f), glowLayers (0xff, 1.5f, 0.3f));
    expectSameLayers (glowLayers (0xc0, 1.0f, 4.0f), glowLayers (0xc0, 1.0f, 1.0f));
}

TEST (GlowLayers, EmphasisBrightensTheFillAndTheCore)
{
    const auto plain = glowLayers (0xff, 0.95f, 0.0f);
    const auto lit = glowLayers (0xff, 0.95f, 0.5f);
    EXPECT_GT (lit[2].alpha, plain[2].alpha);
    EXPECT_GT (lit[3].alpha, plain[3].alpha);
    EXPECT_EQ (lit[0].alpha, plain[0].alpha);
    EXPECT_EQ (lit[1].alpha, plain[1].alpha);
}

TEST (DrawGlow, StrengthZeroLeavesTheImageUntouched)
{
    // The image starts out cleared to transparent, so any alpha above 0 afterwards comes from
    // drawing.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Path path;
    path.addEllipse (8.0f, 8.0f, 24.0f, 24.0f);
    {
        juce::Graphics g (image);
        rev::ui::drawGlow (g, path, juce::Colour (0xfff0a65e), 0.0f, 1.0f);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    {
        // Drawing the same path at strength 1 shows that the check above could have failed. The
        // ellipse's top is at y = 8 and the widest stroke, 9 wide, reaches 4.5 beyond it to y =
        // 3.5: row 4 is covered, row 1 is not.
        juce::Graphics g (image);
        rev::ui::drawGlow (g, path, juce::Colour (0xfff0a65e), 1.0f, 1.0f);
    }
    EXPECT_GT (image.getPixelAt (20, 20).getAlpha(), 0);  // inside: the fill
    EXPECT_GT (image.getPixelAt (20, 4).getAlpha(), 0);   // 4 px outside: the widest stroke
    EXPECT_EQ (image.getPixelAt (20, 1).getAlpha(), 0);   // beyond it
}

/** The largest and the mean difference of any colour channel between two images of one size. */
struct ImageDifference
{
    int largest = 0;        // off the two rows either side of the base line
    int largestOnBase = 0;  // on them
    double mean = 0.0;      // off them
};

/** `base` is a whole-pixel y. */
ImageDifference differenceOf (const juce::Image& a, const juce::Image& b, int base = -10)
{
    // The loops run over a's size, so b must be at least as large. With a base of 60, rows 59 and
    // 60 are kept apart; the default of -10 matches no row, so every pixel then counts towards the
    // largest and the mean. The mean is taken per colour channel, three samples a pixel, and
    // includes untouched background.
    ImageDifference d;
    double sum = 0.0;
    int counted = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const bool onBase = y == base - 1 || y == base;
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            for (const int diff : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue() })
            {
                auto& largest = onBase ? d.largestOnBase : d.largest;
                largest = std::max (largest, std::abs (diff));
                if (! onBase)
                {
                    sum += std::abs (diff);
                    ++counted;
                }
            }
        }
    d.mean = counted > 0 ? sum / counted : 0.0;
    return d;
}

/** A band of `columns` columns from a base line through seeded random heights of up to `range`, each
    column's jump from the last at most `jump`; upwards when `above`. */
std::vector<float> jaggedBand (int columns, float base, float range, float jump, bool above, unsigned seed)
{
    // The fixed seed repeats the same band on every run with one standard library. The walk starts
    // at half the range and is clamped to 0..range, so the band never crosses its base line;
    // neither range nor jump may be negative.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> step (-jump, jump);
    std::vector<float> ys ((size_t) columns);
    float h = range / 2.0f;
    for (auto& y : ys)
    {
        h = std::clamp (h + step (random), 0.0f, range);
        y = base + (above ? -h : h);
    }
    return ys;
}

juce::Image drawnBand (const std::vector<float>& ys, float base, float strength, float emphasis, bool columnWise)
{
    // One column per height, on an opaque background, so that the glow shows in the colour
    // channels differenceOf compares.
    juce::Image image (juce::Image::ARGB, (int) ys.size(), 120, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff101418));
    const juce::Colour colour (0xfff0a65e);
    if (columnWise)
        rev::ui::drawBandGlow (g, ys, base, colour, strength, emphasis);
    else
        rev::ui::drawGlow (g, rev::ui::bandOutline (ys, base), colour, strength, emphasis);
    return image;
}

struct BandCase
{
    const char* name;
    float range, jump;
    bool above;
    float strength, emphasis;
};

// With the base at 60 in an image 120 high, a range of 52 keeps the band within 8..112, which
// leaves room for the 4.5 pixels of glow outside it. A range of 0 puts every height on the base
// line.
const BandCase bandCases[] = {
    { "jagged above, plain", 52.0f, 30.0f, true, 1.5f, 0.0f },
    { "jagged below, lit", 52.0f, 30.0f, false, 1.35f, 1.0f },
    { "gentle above, lit", 52.0f, 1.5f, true, 1.1f, 1.0f },
    { "low, near the base", 3.0f, 2.0f, false, 1.5f, 0.0f },
    { "flat on the base", 0.0f, 0.0f, true, 1.5f, 1.0f },
};

TEST (DrawBandGlow, LooksLikeTheBandDrawnWithDrawGlow)
{
    for (const auto& c : bandCases)
    {
        SCOPED_TRACE (c.name);
        const float base = 60.0f;
        // Both pictures must come from the same heights, so that only the drawing route differs.
        const auto ys = jaggedBand (400, base, c.range, c.jump, c.above, 7);
        const auto reference = drawnBand (ys, base, c.strength, c.emphasis, false);
        const auto fast = drawnBand (ys, base, c.strength, c.emphasis, true);
        const auto d = differenceOf (reference, fast, (int) base);
        EXPECT_LE (d.largest, 40);
        EXPECT_LE (d.mean, 0.25);
        // On the base line drawGlow's stroke covers the rows at the edge of its line twice over.
        EXPECT_LE (d.largestOnBase, 60);
    }
}

TEST (DrawBandGlow, NothingAtStrengthZeroAndTheWidestStrokeReachesFourAndAHalfPixels)
{
    const float base = 60.0f;
    const std::vector<float> ys (100, 40.0f);
    const juce::Colour background (0xff101418);
    const auto none = drawnBand (ys, base, 0.0f, 1.0f, true);
    for (int y = 0; y < 120; ++y)
        ASSERT_EQ (none.getPixelAt (50, y), background) << y;

    // The band spans 40 to 60, so the widest stroke ends at 35.5 above it: row 36 is covered and
    // row 34 is not. Inside, it ends at 44.5, which still touches row 44, while row 50 is out of
    // reach of both edges and shows the fill alone.
    const auto lit = drawnBand (ys, base, 1.5f, 0.0f, true);
    EXPECT_NE (lit.getPixelAt (50, 36), background);                 // 4 px beyond the top
    EXPECT_EQ (lit.getPixelAt (50, 34), background);                 // beyond the widest stroke
    EXPECT_NE (lit.getPixelAt (50, 50), lit.getPixelAt (50, 44));    // the strokes end inside the band
}

} // namespace
