/*
 * Checks the shapes built for the icons and the pixels they leave when painted. The geometry tests
 * build a glyph from an icon, an area and a line width, reduce its paths to end points with
 * `subPaths`, and compare these with worked coordinates or with a path drawn by the framework.
 * Areas that are taller than wide, offset or of several sizes show which measures follow the
 * width, which follow each axis and which stay fixed in pixels. The painting tests draw into a
 * cleared image and then look at its colours.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "ui/widgets/Icon.h"
#include "ui/widgets/IconGlyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using rev::ui::Icon;
using rev::ui::IconGlyph;
using Points = std::vector<juce::Point<float>>;

// In pixels of the area, not relative to its size: for the settings glyph, built in a 1 by 1 area,
// it is a ten-thousandth of the side.
constexpr float tolerance = 1.0e-4f;

/** The end points of a path's elements, one list per sub-path. */
std::vector<Points> subPaths (const juce::Path& path)
{
    // Control points are dropped, so two curves that bulge differently between the same ends
    // compare equal here.
    std::vector<Points> result;
    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: result.push_back ({ { it.x1, it.y1 } }); break;
            case juce::Path::Iterator::lineTo: result.back().push_back ({ it.x1, it.y1 }); break;
            case juce::Path::Iterator::quadraticTo: result.back().push_back ({ it.x2, it.y2 }); break;
            case juce::Path::Iterator::cubicTo: result.back().push_back ({ it.x3, it.y3 }); break;
            // Closing adds no point, so a closed star gives ten points and not eleven.
            case juce::Path::Iterator::closePath: break;
        }
    }
    return result;
}

void expectPoint (juce::Point<float> actual, juce::Point<float> expected, const char* what)
{
    SCOPED_TRACE (what);
    EXPECT_NEAR (actual.x, expected.x, tolerance);
    EXPECT_NEAR (actual.y, expected.y, tolerance);
}

/** Two lists of sub-paths with the same points, within the tolerance. */
void expectSamePoints (const std::vector<Points>& actual, const std::vector<Points>& expected)
{
    // A failed ASSERT leaves only this helper, before the indexing below could run past the
    // shorter list; the calling test goes on.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        ASSERT_EQ (actual[i].size(), expected[i].size()) << "sub-path " << i;
        for (size_t k = 0; k < actual[i].size(); ++k)
            expectPoint (actual[i][k], expected[i][k], "point");
    }
}

void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance);
}

bool sameStroke (const juce::PathStrokeType& a, float width, juce::PathStrokeType::JointStyle joint,
                 juce::PathStrokeType::EndCapStyle cap)
{
    return std::abs (a.getStrokeThickness() - width) < tolerance && a.getJointStyle() == joint && a.getEndStyle() == cap;
}

/** The framework's own rounded rectangle, to compare a glyph's corners with. */
juce::Path roundedRect (juce::Rectangle<float> area, float radius)
{
    juce::Path path;
    path.addRoundedRectangle (area, radius);
    return path;
}

const juce::Rectangle<float> tall (0.0f, 0.0f, 20.0f, 40.0f);
const juce::Rectangle<float> box24 (0.0f, 0.0f, 24.0f, 24.0f);

TEST (IconGlyph, FilledRectanglesKeepTheirCornerRadiusInDesignPixels)
{
    const auto stop = IconGlyph::build (Icon::stop, tall, 1.5f);
    ASSERT_EQ (stop.layers.size(), 1u);
    EXPECT_EQ (stop.layers[0].draw, IconGlyph::Draw::fill);
    // The inset is 0.24 of the width on all four sides: 4.8, which leaves 20 - 9.6 = 10.4 and 40 -
    // 9.6 = 30.4.
    expectRect (stop.layers[0].path.getBounds(), { 4.8f, 4.8f, 10.4f, 30.4f });
    expectSamePoints (subPaths (stop.layers[0].path), subPaths (roundedRect ({ 4.8f, 4.8f, 10.4f, 30.4f }, 1.5f)));

    for (float side : { 10.0f, 24.0f, 96.0f })
    {
        SCOPED_TRACE (side);
        const auto pause = IconGlyph::build (Icon::pause, { 5.0f, 7.0f, side, side }, 1.6f);
        ASSERT_EQ (pause.layers.size(), 1u);
        // Both bars belong to one path. For side 24 the first starts at x 5 + 5.76 = 10.76 and is
        // 4.32 wide, while the corner radius stays 1 at each side length.
        juce::Path expected;
        for (float left : { 0.24f, 0.58f })
            expected.addRoundedRectangle (5.0f + left * side, 7.0f + 0.18f * side, 0.18f * side, 0.64f * side, 1.0f);
        expectSamePoints (subPaths (pause.layers[0].path), subPaths (expected));
    }
}

TEST (IconGlyph, StarRadiiFollowTheWidthAndBothStarsShareTheirVertices)
{
    const auto outline = IconGlyph::build (Icon::star, tall, 1.3f);
    const auto filled = IconGlyph::build (Icon::starFilled, tall, 1.3f);
    ASSERT_EQ (outline.layers.size(), 1u);
    ASSERT_EQ (filled.layers.size(), 1u);
    EXPECT_EQ (outline.layers[0].draw, IconGlyph::Draw::stroke);
    // 0.85 of the given line width: 0.85 * 1.3 = 1.105.
    EXPECT_TRUE (sameStroke (outline.layers[0].stroke, 1.105f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    EXPECT_EQ (filled.layers[0].draw, IconGlyph::Draw::fill);

    const auto vertices = subPaths (outline.layers[0].path);
    ASSERT_EQ (vertices.size(), 1u);
    ASSERT_EQ (vertices[0].size(), 10u);
    EXPECT_EQ (subPaths (filled.layers[0].path), vertices);
    expectPoint (vertices[0][0], { 10.0f, 11.2f }, "top point");
    for (size_t k = 0; k < 10; ++k)
    {
        SCOPED_TRACE (k);
        // Even points lie on the outer radius, 0.44 * 20 = 8.8, and odd ones on the inner, 0.2 *
        // 20 = 4. Taken from the height of 40, the outer would be 17.6.
        EXPECT_NEAR (vertices[0][k].getDistanceFrom ({ 10.0f, 20.0f }), k % 2 == 0 ? 8.8f : 4.0f, tolerance);
    }
}

TEST (IconGlyph, EllipsesStretchWithTheArea)
{
    const auto clock = IconGlyph::build (Icon::clock, tall, 1.3f);
    ASSERT_EQ (clock.layers.size(), 1u);
    expectRect (clock.layers[0].path.getBounds(), { 2.4f, 2.4f, 15.2f, 35.2f });
    const auto clockParts = subPaths (clock.layers[0].path);
    // The hands are the last sub-path and follow both sides of the area: the final point is at
    // 0.66 * 20 = 13.2 and 0.6 * 40 = 24.
    expectSamePoints ({ clockParts.back() }, { { { 10.0f, 10.4f }, { 10.0f, 20.0f }, { 13.2f, 24.0f } } });

    const auto dot = IconGlyph::build (Icon::smallDot, tall, 1.0f);
    ASSERT_EQ (dot.layers.size(), 1u);
    expectRect (dot.layers[0].path.getBounds(), { 7.2f, 7.2f, 5.6f, 25.6f });
}

TEST (IconGlyph, LoopArrowHeadKeepsItsSizeAndStartsAtTheArc)
{
    for (float side : { 12.0f, 48.0f })
    {
        SCOPED_TRACE (side);
        const juce::Rectangle<float> area (3.0f, 5.0f, side, side);
        const auto glyph = IconGlyph::build (Icon::loopArrow, area, 1.5f);
        ASSERT_EQ (glyph.layers.size(), 2u);
        EXPECT_EQ (glyph.layers[0].draw, IconGlyph::Draw::stroke);
        EXPECT_EQ (glyph.layers[1].draw, IconGlyph::Draw::fill);

        // The start of the arc scales with the area, while the head's corners are fixed offsets
        // from it. The head is 3.5 + 2.5 = 6 wide, half of a 12 pixel area but an eighth of a 48
        // pixel one.
        const juce::Point<float> p (3.0f + 0.6806856f * side, 5.0f + 0.2689060f * side);
        expectPoint (subPaths (glyph.layers[0].path)[0][0], p, "arc start");
        expectSamePoints (subPaths (glyph.layers[1].path),
                          { { p.translated (-3.5f, -2.0f), p.translated (2.5f, -3.5f), p.translated (1.0f, 3.0f) } });
        const auto head = glyph.layers[1].path.getBounds();
        EXPECT_NEAR (head.getWidth(), 6.0f, tolerance);
        EXPECT_NEAR (head.getHeight(), 6.5f, tolerance);
    }
}

TEST (IconGlyph, RedoIsUndoMirroredAboutTheVerticalCentreLine)
{
    const struct
    {
        Icon icon;
        // Each x of redo is 24 minus that of undo, as in 24 - 13.5 = 10.5, and each y is the same.
        juce::Point<float> tip, shaftEnd, end;
    } cases[] = { { Icon::undo, { 4.0f, 9.0f }, { 13.5f, 9.0f }, { 10.0f, 20.0f } },
                  { Icon::redo, { 20.0f, 9.0f }, { 10.5f, 9.0f }, { 14.0f, 20.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.icon);
        const auto glyph = IconGlyph::build (c.icon, box24, 1.6f);
        ASSERT_EQ (glyph.layers.size(), 1u);
        EXPECT_TRUE (sameStroke (glyph.layers[0].stroke, 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        const auto parts = subPaths (glyph.layers[0].path);
        ASSERT_EQ (parts.size(), 2u);
        ASSERT_EQ (parts[0].size(), 3u);
        expectPoint (parts[0][1], c.tip, "arrowhead tip");
        expectPoint (parts[1][0], c.tip, "shaft start");
        expectPoint (parts[1][1], c.shaftEnd, "shaft meets the arc");
        expectPoint (parts[1].back(), c.end, "end");
        // The half circle bulges away from the tip.
        const auto bounds = glyph.layers[0].path.getBounds();
        // The arc runs from y 9 to y 20, so its radius is 5.5: its far side is at 13.5 + 5.5 = 19
        // for undo and at 10.5 - 5.5 = 5 for redo.
        EXPECT_NEAR (c.tip.x < 12.0f ? bounds.getRight() : bounds.getX(), c.tip.x < 12.0f ? 19.0f : 5.0f, 0.01f);
    }
}

TEST (IconGlyph, SettingsSpokesAreWiderWithFlatEndsThanItsRing)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 1.0f, 1.0f);
    const auto glyph = IconGlyph::build (Icon::settings, area, 2.0f);
    ASSERT_EQ (glyph.layers.size(), 2u);
    EXPECT_TRUE (sameStroke (glyph.layers[0].stroke, 2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    EXPECT_TRUE (sameStroke (glyph.layers[1].stroke, 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto spokes = subPaths (glyph.layers[0].path);
    ASSERT_EQ (spokes.size(), 8u);
    expectPoint (spokes[0][0], { 0.78f, 0.5f }, "first spoke, inner end");
    expectPoint (spokes[0][1], { 0.92f, 0.5f }, "first spoke, outer end");
    // Spokes are 45 degrees apart and run from 0.28 to 0.42 from the centre: 0.5 + 0.28 * 0.7071 =
    // 0.698. As y points down, spoke 6 at 270 degrees points up and ends at 0.5 - 0.42 = 0.08.
    expectPoint (spokes[1][0], { 0.6979899f, 0.6979899f }, "second spoke, inner end");
    expectPoint (spokes[1][1], { 0.7969848f, 0.7969848f }, "second spoke, outer end");
    expectPoint (spokes[6][1], { 0.5f, 0.08f }, "the spoke at 12 o'clock");
    expectRect (glyph.layers[1].path.getBounds(), { 0.25f, 0.25f, 0.5f, 0.5f });
}

TEST (IconGlyph, EveryGlyphHasShapesInsideItsAreaAndOtherNumbersHaveNone)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 48.0f, 48.0f);
    for (int icon = 0; icon < rev::ui::iconCount; ++icon)
    {
        SCOPED_TRACE (icon);
        const auto glyph = IconGlyph::build (icon, area, 1.5f);
        ASSERT_FALSE (glyph.layers.empty());
        for (const auto& layer : glyph.layers)
        {
            EXPECT_FALSE (layer.path.isEmpty());
            // These are the bounds of the path alone: the width of a stroke is not counted and may
            // reach past the area.
            EXPECT_TRUE (area.contains (layer.path.getBounds()));
        }
    }
    // 28 must stay outside the set: with a 29th icon the loop above would want shapes for it and
    // this one none.
    for (int icon : { -1, 28, 1000 })
        EXPECT_TRUE (IconGlyph::build (icon, area, 1.5f).layers.empty());
}

struct PaintIcon : widgettest::WidgetTest
{
};

TEST_F (PaintIcon, NumbersOutsideTheSetDrawNothingButStillSetTheColour)
{
    for (int icon : { -1, 28 })
    {
        SCOPED_TRACE (icon);
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        // Blue goes in first, so the colour found in the filled square can only have come from
        // `paintIcon`.
        g.setColour (juce::Colours::blue);
        rev::ui::paintIcon (g, icon, juce::Colour (0xffe56b55), { 0.0f, 0.0f, 24.0f, 24.0f }, 1.6f);
        EXPECT_EQ (widgettest::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

        g.fillRect (0, 0, 4, 4);
        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xffe56b55u);
    }
}

TEST_F (PaintIcon, FillsFilledGlyphsAndStrokesOutlines)
{
    const juce::Colour colour (0xfff0a65e);
    const struct
    {
        Icon icon;
        bool centreFilled;
    } cases[] = { { Icon::starFilled, true }, { Icon::star, false }, { Icon::dot, true }, { Icon::settings, false },
                  { Icon::play, true }, { Icon::search, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.icon);
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        {
            // The context ends before the pixels are read, so that drawing it may hold back
            // reaches the image.
            juce::Graphics g (image);
            rev::ui::paintIcon (g, c.icon, colour, { 0.0f, 0.0f, 48.0f, 48.0f }, 2.0f);
        }
        EXPECT_EQ (image.getPixelAt (24, 24) == colour, c.centreFilled);
        // Rows with an empty centre would also pass the check above on a blank image; this count
        // rules that out. Blended edge pixels do not match the colour and are not counted.
        EXPECT_GT (widgettest::countPixels (image, image.getBounds(), [&] (juce::Colour p) { return p == colour; }), 20);
    }
}
} // namespace
