#include "standalone/WindowPlacement.h"

#include <gtest/gtest.h>

using rev::DisplayArea;
using rev::placeWindow;

namespace
{
// A wide primary display with a panel at the top, and a second display to its right, taller.
const DisplayArea left { { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 } };
const DisplayArea right { { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 984 } };
const juce::Rectangle<int> window (0, 0, 1248, 852);
constexpr int unset = rev::unsavedWindowPosition;
} // namespace

TEST (WindowPlacement, KeepsClampsMovesBackOrCentres)
{
    struct Case
    {
        const char* name;
        int x, y;
        std::vector<DisplayArea> displays;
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
