/*
 * Turns saved coordinates into a window position and keeps a resized window inside a display's
 * usable area. Text passes through savedWindowCoordinate first, so that placeWindow can tell a
 * missing position by comparing with unsavedWindowPosition. fitWindowInArea works apart from that
 * pair: it measures the room on each axis, shrinks the content to fit, then derives each axis's
 * start from the new outer size. Nothing is kept between calls.
 */
#include "standalone/WindowPlacement.h"

#include "app/OutsideNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rev
{

int savedWindowCoordinate (const juce::String& text)
{
    const auto coordinate = OutsideNumber::toInt (text, unsavedWindowPosition);
    // Widened first because the absolute value of the lowest int does not fit in an int.
    return std::abs (static_cast<long long> (coordinate)) <= farthestWindowPosition ? coordinate : unsavedWindowPosition;
}

juce::Point<int> placeWindow (int savedX, int savedY, juce::Rectangle<int> size,
                              const std::vector<DisplayArea>& displays, std::size_t primaryIndex)
{
    const bool saved = savedX != unsavedWindowPosition && savedY != unsavedWindowPosition;
    if (displays.empty())
        return saved ? juce::Point<int> (savedX, savedY) : juce::Point<int>();

    const auto width = size.getWidth();
    const auto height = size.getHeight();
    if (! saved)
    {
        // An index past the end picks the last display; the early return for an empty list keeps
        // size() - 1 from wrapping.
        const auto area = displays[std::min (primaryIndex, displays.size() - 1)].userArea;
        return { area.getCentreX() - width / 2, area.getCentreY() - height / 2 };
    }

    const juce::Rectangle<int> window (savedX, savedY, width, height);
    const DisplayArea* best = nullptr;
    // Starting below zero lets even a display without overlap be chosen, so best is set after the
    // loop.
    long long bestOverlap = -1;
    for (const auto& display : displays)
    {
        const auto overlap = display.totalArea.getIntersection (window);
        const auto area = static_cast<long long> (overlap.getWidth()) * overlap.getHeight();
        if (area >= bestOverlap)
        {
            bestOverlap = area;
            best = &display;
        }
    }
    const auto& area = best->userArea;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a window too wide for the area then starts at its left edge. With an area from 0
    // to 1920, a width of 800 and savedX 1500, x becomes 1120.
    return { std::clamp (savedX, area.getX(), std::max (area.getX(), area.getRight() - width)),
             std::clamp (savedY, area.getY(), std::max (area.getY(), area.getBottom() - height)) };
}

namespace
{
    /** Room along one axis: from the fixed edge to the area's far edge, or the whole area when
        neither edge moves (the window is then centred on that axis). */
    int roomAlong (bool lowMoves, bool highMoves, int low, int high, int areaLow, int areaHigh)
    {
        if (lowMoves)
            return high - areaLow;
        if (highMoves)
            return areaHigh - low;
        return areaHigh - areaLow;
    }

    /** Where a window of `length` starts along one axis: at its fixed edge, or centred where it was
        and moved into the area as far as it fits. */
    int startAlong (bool lowMoves, bool highMoves, int low, int high, int length, int areaLow, int areaHigh)
    {
        if (lowMoves)
            return high - length;
        if (highMoves)
            return low;
        const int centred = (low + high) / 2 - length / 2;
        return std::clamp (centred, areaLow, std::max (areaLow, areaHigh - length));
    }
} // namespace

juce::Rectangle<int> fitWindowInArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area,
                                      const juce::BorderSize<int>& frame, double aspect,
                                      juce::Point<int> minimumContent, MovingEdges moving)
{
    if (! (moving.top || moving.left || moving.bottom || moving.right))
        return bounds;
    const auto content = frame.subtractedFrom (bounds);
    if (content.getWidth() <= 0 || content.getHeight() <= 0)
        return bounds;
    const int roomWidth = roomAlong (moving.left, moving.right, bounds.getX(), bounds.getRight(), area.getX(), area.getRight())
                        - frame.getLeftAndRight();
    const int roomHeight = roomAlong (moving.top, moving.bottom, bounds.getY(), bounds.getBottom(), area.getY(), area.getBottom())
                         - frame.getTopAndBottom();

    int width = content.getWidth();
    int height = content.getHeight();
    if (width > roomWidth || height > roomHeight)
    {
        const double ratio = aspect > 0.0 ? aspect : static_cast<double> (width) / height;
        // With content of 800 by 400, aspect 2 and room of 600 by 1000, this gives 800, the width
        // becomes 600 and the height 300.
        const int widestForHeight = static_cast<int> (std::floor (std::min (roomHeight, height) * ratio));
        width = std::min ({ width, roomWidth, widestForHeight });
        // Rounding can push the height up: with a width limit of 500 and ratio 3 it is 167, which
        // maps back to 501, so the loop settles on 499 by 166.
        height = std::min ({ juce::roundToInt (width / ratio), roomHeight, height });
        // A constrainer that derives the width from the height again must not land past the room.
        while (width > 1 && juce::roundToInt (height * ratio) > std::min (roomWidth, content.getWidth()))
            height = std::min (juce::roundToInt (--width / ratio), height);
        // The minimum comes last and so overrides both room and ratio; the room can even be
        // negative when the fixed edge lies outside the area.
        width = std::max (width, minimumContent.x);
        height = std::max (height, minimumContent.y);
    }

    const int outerWidth = width + frame.getLeftAndRight();
    const int outerHeight = height + frame.getTopAndBottom();
    return { startAlong (moving.left, moving.right, bounds.getX(), bounds.getRight(), outerWidth, area.getX(), area.getRight()),
             startAlong (moving.top, moving.bottom, bounds.getY(), bounds.getBottom(), outerHeight, area.getY(), area.getBottom()),
             outerWidth, outerHeight };
}

} // namespace rev
