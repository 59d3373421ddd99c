#include "standalone/WindowPlacement.h"

#include "app/OutsideNumber.h"

#include <algorithm>
#include <cstdlib>

namespace rev
{

int savedWindowCoordinate (const juce::String& text)
{
    const auto coordinate = OutsideNumber::toInt (text, unsavedWindowPosition);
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
        const auto area = displays[std::min (primaryIndex, displays.size() - 1)].userArea;
        return { area.getCentreX() - width / 2, area.getCentreY() - height / 2 };
    }

    const juce::Rectangle<int> window (savedX, savedY, width, height);
    const DisplayArea* best = nullptr;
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
    return { std::clamp (savedX, area.getX(), std::max (area.getX(), area.getRight() - width)),
             std::clamp (savedY, area.getY(), std::max (area.getY(), area.getBottom() - height)) };
}

} // namespace rev
