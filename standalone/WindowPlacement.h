#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace rev
{

/** One display as the window placement sees it: its whole area and its usable area (without panels
    and docks), in desktop coordinates. */
struct DisplayArea
{
    juce::Rectangle<int> totalArea;
    juce::Rectangle<int> userArea;
};

/** The value of "windowX" and "windowY" that means no position was saved. */
constexpr int unsavedWindowPosition = -100;

/** The farthest from the desktop's origin a saved coordinate may lie: no display reaches it, and
    further out the window's far edge would pass the int range. */
constexpr int farthestWindowPosition = 1 << 24;

/** A saved coordinate ("windowX", "windowY") as the settings file holds it: unsavedWindowPosition
    where it holds no number or one beyond farthestWindowPosition either way. */
int savedWindowCoordinate (const juce::String& text);

/** Where the frame's window goes: its top-left corner for a window of `size`.

    With both saved coordinates set (neither is unsavedWindowPosition) the window keeps its size and
    moves into the usable area of the display whose whole area overlaps most with the window at the
    saved position (the later display wins a tie, so a window that overlaps none goes to the last
    display): x = clamp(x, left, max(left, right - width)), y likewise. Otherwise it is centred on the
    usable area of the primary display. With no display at all the saved position (or 0, 0) is kept.
    A pure function. */
juce::Point<int> placeWindow (int savedX, int savedY, juce::Rectangle<int> size,
                              const std::vector<DisplayArea>& displays, std::size_t primaryIndex);

/** The edges of a window that a drag moves. */
struct MovingEdges
{
    bool top = false, left = false, bottom = false, right = false;
};

/** The bounds a window of `bounds` keeps within `area` (a display's usable area) while `moving`
    edges are dragged; with none moving (the window is moved, not resized) `bounds` as they are. Where the window reaches past
    `area` on a moving side, its content (`bounds` less `frame`) shrinks, keeping the width-to-height
    ratio `aspect` (0: the content's own), and the edges that do not move stay put; on an axis where
    neither edge moves (a drag of one edge of a fixed-ratio window) the window stays centred where it
    was and moves into the area as far as it fits. The content never becomes larger, nor smaller than
    `minimumContent` (a display too small for that keeps the window at that size). A pure function. */
juce::Rectangle<int> fitWindowInArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area,
                                      const juce::BorderSize<int>& frame, double aspect,
                                      juce::Point<int> minimumContent, MovingEdges moving);

} // namespace rev
