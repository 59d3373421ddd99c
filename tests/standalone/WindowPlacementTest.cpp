/*
 * Tables of cases check three steps: placing a window from its saved position, reading a saved
 * coordinate from text, and shrinking a window that has outgrown its area. The displays and areas
 * are plain data passed in, so the results don't depend on the screens of the machine running the
 * tests. The value unset links the first two tables: the reader returns it for text it can't use,
 * and placeWindow takes it as a request to centre. SCOPED_TRACE names the row in a failure, and
 * EXPECT_EQ lets the later rows still run.
 */
#include "standalone/WindowPlacement.h"

#include <gtest/gtest.h>

using rev::DisplayArea;
using rev::placeWindow;

namespace
{
// A wide primary display with a panel at the top, and a second display to its right, taller.
const DisplayArea left { { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 } };
// Starts at x 1920, where the other display ends, so a window can straddle both without a gap. The
// usable area stops at y 984, 40 above the display's bottom edge.
const DisplayArea right { { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 984 } };
// The halves of this size, 624 and 426, are what the centred cases subtract from the middle of a
// usable area.
const juce::Rectangle<int> window (0, 0, 1248, 852);
constexpr int unset = rev::unsavedWindowPosition;
} // namespace

// A position with either coordinate unset is dropped whole and the window is centred on the
// primary. Otherwise the display it overlaps most is chosen, the later one on a tie and the last
// one if it overlaps none, and the window is then moved into that usable area. At x 1296 it has
// 624 columns on each display, so the later one wins and x becomes 1920.
TEST (WindowPlacement, KeepsClampsMovesBackOrCentres)
{
    struct Case
    {
        const char* name;
        int x, y;
        std::vector<DisplayArea> displays;
        // Index into displays; with an empty list, 0 refers to nothing.
        std::size_t primary;
        juce::Point<int> expected;
    };
    const Case cases[] = {
        { "unset: centred on the primary's usable area", unset, unset, { left, right }, 0, { 960 - 624, 555 - 426 } },
        { "unset, other primary", unset, unset, { left, right }, 1, { 2560 - 624, 492 - 426 } },
        { "only x saved: centred", 300, unset, { left, right }, 0, { 336, 129 } },
        { "only y saved: centred", unset, 300, { left, right }, 0, { 336, 129 } },
        { "saved and inside: kept", 100, 200, { left, right }, 0, { 100, 200 } },
        { "under the top panel: moved down", 100, 0, { left, right }, 0, { 100, 30 } },
        { "beyond the right edge of the last display: moved left", 2500, 100, { left, right }, 0, { 3200 - 1248, 100 } },
        { "mostly on the second display: kept there", 1800, 100, { left, right }, 0, { 1920, 100 } },
        { "hanging off the bottom: moved up", 500, 800, { left, right }, 0, { 500, 1080 - 852 } },
        { "below every display: the last display", 500, 2000, { left, right }, 0, { 1920, 984 - 852 } },
        { "on a display that has gone: the last display", 5000, 3000, { left, right }, 0, { 3200 - 1248, 984 - 852 } },
        { "a tie goes to the later display", 1920 - 624, 100, { left, right }, 0, { 1920, 100 } },
        { "window larger than the area: at its top left", 10, 10, { { { 0, 0, 800, 600 }, { 0, 0, 800, 600 } } }, 0, { 0, 0 } },
        { "negative saved position", -500, -400, { left, right }, 0, { 0, 30 } },
        { "no display: the saved position", 40, 50, {}, 0, { 40, 50 } },
        { "no display, nothing saved", unset, unset, {}, 0, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (placeWindow (c.x, c.y, window, c.displays, c.primary), c.expected);
    }
}

// Unusable text must give unset and not 0, because 0 is a valid position. A value past the bound
// is rejected, not clamped: 16777216 is kept but 16777217 counts as unsaved.
TEST (WindowPlacement, ReadsSavedCoordinatesSafelyAndFarOnesAsUnsaved)
{
    struct Case { const char* name; const char* text; int expected; };
    const Case cases[] = {
        { "plain", "812", 812 },
        { "negative, left of the primary", "-1600", -1600 },
        { "at the bound", "16777216", rev::farthestWindowPosition },
        { "missing", "", unset },
        { "no number", "left", unset },
        { "past the bound", "16777217", unset },
        { "the lowest int, whose negation overflows the framework's reader", "-2147483648", unset },
        { "past the int range", "99999999999999999999", unset },
        { "long exponent", "1e99999999999", unset },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::savedWindowCoordinate (c.text), c.expected);
    }
}

TEST (WindowPlacement, AGrowingWindowShrinksIntoTheUsableAreaAboutItsFixedEdges)
{
    using rev::MovingEdges;
    const juce::Rectangle<int> area (0, 0, 1000, 800);
    // The order is top, left, bottom, right, so the frame adds 4 to the width and 32 to the
    // height.
    const juce::BorderSize<int> frame (30, 2, 2, 2);   // title bar and frame
    // Applies to the content without the frame, and wins over the area: 300 by 200 becomes a
    // window of 304 by 232 even in an area of 300 by 200.
    const juce::Point<int> minimum (300, 200);
    // The third flag is the bottom edge and the fourth the right; edges not flagged stay where
    // they are.
    const MovingEdges rightBottom { false, false, true, true }, leftTop { true, true, false, false };
    // With the bottom edge alone, the horizontal centre is held. From y 500, 300 remain: 268 of
    // content, 402 wide at 1.5, 406 with the frame. Around the centre 302 that puts x at 99.
    const MovingEdges bottom { false, false, true, false }, none {};
    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> within;
        // Width over height of the content, not of the window. From (400, 300), 600 remain across:
        // 596 of content gives 397 of height, 429 with the frame. Zero means no fixed ratio, and
        // the shape given is kept: 1200 by 600 becomes 1000 by 500.
        double aspect;
        MovingEdges moving;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "fits: unchanged", { 100, 100, 604, 432 }, area, 1.5, rightBottom, { 100, 100, 604, 432 } },
        { "past the bottom right: shrinks about the top left", { 400, 300, 1204, 832 }, area, 1.5, rightBottom, { 400, 300, 600, 429 } },
        { "past the top left: shrinks about the bottom right", { -300, -200, 1204, 832 }, area, 1.5, leftTop, { 0, 0, 904, 632 } },
        { "no edge moving, as when the window is moved: unchanged", { 400, 300, 1204, 832 }, area, 1.5, none, { 400, 300, 1204, 832 } },
        { "the bottom edge alone: the width follows, centred", { 0, 500, 604, 432 }, area, 1.5, bottom, { 99, 500, 406, 300 } },
        { "the bottom edge alone, centred past the left: moved in", { -200, 500, 1204, 832 }, area, 1.5, bottom, { 199, 500, 406, 300 } },
        { "the bottom edge alone, fitting but past the left: moved in", { -50, 100, 604, 432 }, area, 1.5, bottom, { 0, 100, 604, 432 } },
        { "free ratio: the content's own", { 0, 0, 1200, 600 }, area, 0.0, rightBottom, { 0, 0, 1000, 500 } },
        { "a display smaller than the minimum: the minimum", { 0, 0, 604, 432 }, { 0, 0, 300, 200 }, 1.5, rightBottom, { 0, 0, 304, 232 } },
        { "a far display's area", { 1800, 100, 1204, 832 }, { 1600, 0, 1280, 1000 }, 1.5, rightBottom, { 1800, 100, 1080, 749 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fitted = rev::fitWindowInArea (c.bounds, c.within, c.aspect > 0 ? frame : juce::BorderSize<int>(), c.aspect,
                                                  minimum, c.moving);
        EXPECT_EQ (fitted, c.expected) << fitted.toString().toStdString();
    }
}
