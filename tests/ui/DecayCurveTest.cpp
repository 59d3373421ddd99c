/*
 * Checks how a room's 64 decay levels become a mirrored outline and how that outline is painted.
 * Helpers build a flat or evenly falling set of levels and read the path back as plain points, so
 * the shape tests can compare coordinates by index. The paint tests look at the result instead:
 * one takes the last fill colour from a recording renderer, the other reads pixel alphas from an
 * image.
 */
#include "ui/look/DecayCurve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
using rev::ui::decayCurveShape;

using Levels = std::array<float, 64>;

Levels levelsOf (float db)
{
    Levels levels;
    levels.fill (db);
    return levels;
}

// A room dying away evenly from 0 dB to -60 dB over its length.
Levels evenDecay()
{
    // The array starts uninitialised, so the loop has to write all 64 slots. Each level is taken
    // at the middle of its slot: -0.47 dB for i = 0 and -59.53 dB for i = 63.
    Levels levels;
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = -60.0f * ((float) i + 0.5f) / 64.0f;
    return levels;
}

// The outline's points in order: the start, 64 upper points, the end, 64 lower points.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    // Path elements other than a start or a line, such as a closing one, are skipped; counting
    // them would shift the indices used below.
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

// The lower edge runs backwards in time, from point 66 at the latest level to point 129 at the
// first. The partner of upper point firstUpper + i is therefore lastLower - i.
constexpr size_t firstUpper = 1, endPoint = 65, lastLower = 129;

TEST (DecayCurveShape, TimeRunsOnASquareRootAxisToTheRoomsEnd)
{
    struct Case
    {
        const char* name;
        float lengthSeconds;
        juce::Rectangle<float> area;
        float endX, firstLevelX;
    };
    // The axis spans 8 s and places time t at width × √(t / 8), so a 2 s room ends at 10 + 100 √(2
    // / 8) = 60. Lengths that are too short, negative or not a number act as 0.05 s.
    const Case cases[] = {
        { "2 s", 2.0f, { 10, 20, 100, 40 }, 60.0f, 14.4194f },          // 10 + 100 √(0.015625 / 8)
        { "0.01 s counts as 0.05 s", 0.01f, { 0, 0, 100, 40 }, 7.9057f, 0.6988f },   // 100 √(0.05 / 8)
        { "negative length", -3.0f, { 0, 0, 100, 40 }, 7.9057f, 0.6988f },
        { "length not a number", std::nanf (""), { 0, 0, 100, 40 }, 7.9057f, 0.6988f },
        { "8 s fills the width", 8.0f, { 5, 0, 200, 40 }, 205.0f, 5.0f + 200.0f * std::sqrt (0.0625f / 8.0f) },
        { "20 s ends at the right edge", 20.0f, { 5, 0, 200, 40 }, 205.0f, 5.0f + 200.0f * std::sqrt (0.15625f / 8.0f) },
    };
    const auto levels = evenDecay();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shape = decayCurveShape (levels.data(), c.lengthSeconds, c.area);
        const auto points = pointsOf (shape.outline);
        ASSERT_EQ (points.size(), 130u);
        EXPECT_EQ (points[0], juce::Point<float> (c.area.getX(), c.area.getCentreY()));
        EXPECT_NEAR (points[endPoint].x, c.endX, 1e-3f);
        EXPECT_FLOAT_EQ (points[endPoint].y, c.area.getCentreY());
        EXPECT_NEAR (points[firstUpper].x, c.firstLevelX, 1e-3f);
        EXPECT_NEAR (points[lastLower].x, c.firstLevelX, 1e-3f); // the lower edge comes back to the start
        EXPECT_NEAR (shape.middleLine.getRight(), c.endX, 1e-3f);
        for (size_t i = firstUpper; i + 1 < endPoint; ++i)
            EXPECT_LE (points[i].x, points[i + 1].x);
    }
}

TEST (DecayCurveShape, TheWorkedTwoSecondRoom)
{
    const auto levels = evenDecay();
    const auto shape = decayCurveShape (levels.data(), 2.0f, { 10, 20, 100, 40 });
    // The line is one unit thick around the centre at y = 40, hence 39.5, and runs from x = 10 to
    // the room's end at 60.
    EXPECT_EQ (shape.middleLine, juce::Rectangle<float> (10.0f, 39.5f, 50.0f, 1.0f));
    EXPECT_TRUE (shape.outline.isEmpty() == false);
}

TEST (DecayCurveShape, LevelsPastEightSecondsSitOnTheRightEdge)
{
    const auto levels = evenDecay();
    const auto points = pointsOf (decayCurveShape (levels.data(), 16.0f, { 0, 0, 100, 40 }).outline);
    // Level i sits at (i + 0.5) / 4 s: from i = 32 on, at or past 8 s.
    for (size_t i = 32; i < 64; ++i)
        EXPECT_FLOAT_EQ (points[firstUpper + i].x, 100.0f) << i;
    // Level 31 lies at 7.875 s, so its x is 100 √(7.875 / 8), about 99.2.
    EXPECT_LT (points[firstUpper + 31].x, 100.0f);
}

TEST (DecayCurveShape, LevelsReachTheirShareOfTheHalfHeightMirrored)
{
    struct Case
    {
        const char* name;
        float db;
        float share; // of the half-height above (and below) the middle
    };
    // The share is (dB + 54) / 54 held between 0 and 1: -27 dB gives 27 / 54 = 0.5.
    const Case cases[] = {
        { "0 dB touches the edges", 0.0f, 1.0f },
        { "louder than 0 dB too", 6.0f, 1.0f },
        { "-1 dB", -1.0f, 53.0f / 54.0f },
        { "-27 dB", -27.0f, 0.5f },
        { "-54 dB lies on the middle", -54.0f, 0.0f },
        { "quieter too", -90.0f, 0.0f },
        { "not a number", std::nanf (""), 0.0f },
    };
    const juce::Rectangle<float> area (10, 20, 100, 40);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto levels = levelsOf (c.db);
        const auto points = pointsOf (decayCurveShape (levels.data(), 2.0f, area).outline);
        for (size_t i = 0; i < 64; ++i)
        {
            EXPECT_NEAR (points[firstUpper + i].y, 40.0f - 20.0f * c.share, 1e-4f);
            EXPECT_NEAR (points[lastLower - i].y, 40.0f + 20.0f * c.share, 1e-4f);
            EXPECT_FLOAT_EQ (points[lastLower - i].x, points[firstUpper + i].x);
        }
    }
}

/** A renderer into an image that remembers the last colour the drawing set. */
struct ColourRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    void setFill (const juce::FillType& fill) override
    {
        last = fill.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }
    std::optional<juce::Colour> last;
};

TEST (PaintDecayCurve, LeavesTheMiddleLinesColour)
{
    struct Case
    {
        juce::uint32 colour;
        float strength;
        int alpha;
    };
    // The alphas agree with 0.35 × strength × the colour's own alpha, held to 0..255: 128 × 0.6 ×
    // 0.35 = 26.88 gives 27, and strength 4 would pass 255.
    const Case cases[] = {
        { 0x80f0a65e, 0.6f, 27 }, { 0xfff0a65e, 1.1f, 98 }, { 0xffc4bdb2, 0.0f, 0 },
        { 0xffc4bdb2, 4.0f, 255 }, { 0xffc4bdb2, -1.0f, 0 },
    };
    const auto levels = evenDecay();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.strength);
        juce::Image image (juce::Image::ARGB, 120, 60, true);
        ColourRecorder recorder (image);
        juce::Graphics g (recorder);
        rev::ui::paintDecayCurve (g, levels.data(), juce::Colour (c.colour), 2.0f, { 10, 20, 100, 40 }, c.strength, 1.0f);
        ASSERT_TRUE (recorder.last.has_value());
        EXPECT_EQ ((int) recorder.last->getAlpha(), c.alpha);
        // The alpha was checked above, so both sides are made opaque to compare red, green and
        // blue alone.
        EXPECT_EQ (recorder.last->withAlpha ((juce::uint8) 0xff), juce::Colour (c.colour).withAlpha ((juce::uint8) 0xff));
    }
}

// Returns the strongest alpha in the area, 0 when nothing was drawn there or the area is empty;
// the right and bottom edges are exclusive.
int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, (int) image.getPixelAt (x, y).getAlpha());
    return most;
}

TEST (PaintDecayCurve, DrawsInsideTheRoomsSpanAndNothingAtStrengthZero)
{
    const auto levels = evenDecay();
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (image);
        rev::ui::paintDecayCurve (g, levels.data(), juce::Colour (0xfff0a65e), 2.0f, { 10, 20, 100, 40 }, 0.0f, 1.0f);
    }
    // The second pass paints into the same image, so this first one has to leave it blank.
    EXPECT_EQ (maxAlpha (image, image.getBounds()), 0);

    {
        juce::Graphics g (image);
        rev::ui::paintDecayCurve (g, levels.data(), juce::Colour (0xfff0a65e), 2.0f, { 10, 20, 100, 40 }, 1.0f, 1.0f);
    }
    EXPECT_GT (maxAlpha (image, { 10, 36, 40, 8 }), 0);   // the body of the curve
    // The 2 s room ends at x = 60; the columns up to 66 are left out for the glow.
    EXPECT_EQ (maxAlpha (image, { 66, 0, 54, 60 }), 0);   // past the room's end and the glow's reach
}

} // namespace
