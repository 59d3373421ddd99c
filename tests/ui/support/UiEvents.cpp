/*
 * Turns a position in a view into a hand-built framework event and calls the matching handler on
 * the component found there. Each mouse function looks up its target, converts the position into
 * that target's coordinates and calls the handler directly, so mouse listeners registered on the
 * component do not hear the event. Nothing is remembered between calls: a separate press and
 * release are each looked up afresh, whereas a drag keeps its target and press point from start to
 * end.
 */
#include "tests/ui/support/UiEvents.h"

namespace uitest
{

namespace
{
juce::MouseInputSource mouseSource()
{
    return juce::Desktop::getInstance().getMainMouseSource();
}

// The target stands as both the event component and the original one, and the press time equals
// the event time, so the event reports no time held. Both `at` and `downAt` must already be in the
// target's coordinates.
juce::MouseEvent eventFor (juce::Component& target, juce::Point<float> at, juce::ModifierKeys keys,
                           juce::Point<float> downAt, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (mouseSource(), at, keys, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &target, &target,
                             now, downAt, now, clicks, dragged);
}

juce::Point<float> inTarget (juce::Component& view, juce::Component& target, juce::Point<float> position)
{
    return &target == &view ? position : target.getLocalPoint (&view, position);
}

juce::ModifierKeys pressed (int keys)
{
    return juce::ModifierKeys (keys | juce::ModifierKeys::leftButtonModifier);
}

// No button flag here; moves and wheel turns use this as well as releases.
juce::ModifierKeys released (int keys)
{
    return juce::ModifierKeys (keys);
}
} // namespace

juce::Component& targetAt (juce::Component& view, juce::Point<float> position)
{
    // The view itself need not be on screen or visible; its children are asked as the framework
    // asks them, front-most first.
    const auto point = position.roundToInt();
    for (int i = view.getNumChildComponents(); --i >= 0;)
    {
        auto* child = view.getChildComponent (i);
        // getComponentAt goes down to the deepest child at the point and gives null for a hidden
        // child or a miss, in which case the next one behind is tried.
        if (auto* hit = child->getComponentAt (child->getLocalPoint (&view, point)))
            return *hit;
    }
    return view;
}

void mouseDown (juce::Component& view, juce::Point<float> position, int keys, int clicks)
{
    auto& target = targetAt (view, position);
    const auto at = inTarget (view, target, position);
    target.mouseDown (eventFor (target, at, pressed (keys), at, clicks, false));
}

void mouseUp (juce::Component& view, juce::Point<float> position, int keys, int clicks)
{
    auto& target = targetAt (view, position);
    const auto at = inTarget (view, target, position);
    // The release point doubles as the press point, so a release sent by itself reports no travel,
    // unlike the one that ends drag().
    target.mouseUp (eventFor (target, at, released (keys), at, clicks, false));
}

void mouseMove (juce::Component& view, juce::Point<float> position)
{
    auto& target = targetAt (view, position);
    const auto at = inTarget (view, target, position);
    target.mouseMove (eventFor (target, at, released (noKeys), at, 0, false));
}

void click (juce::Component& view, juce::Point<float> position, int keys, int clicks)
{
    mouseDown (view, position, keys, clicks);
    mouseUp (view, position, keys, clicks);
}

void doubleClick (juce::Component& view, juce::Point<float> position, int keys)
{
    click (view, position, keys, 1);
    mouseDown (view, position, keys, 2);
    // Looked up again because the earlier clicks may have put another component, such as an inline
    // editor, under the point.
    auto& target = targetAt (view, position);
    target.mouseDoubleClick (eventFor (target, inTarget (view, target, position), released (keys),
                                       inTarget (view, target, position), 2, false));
    mouseUp (view, position, keys, 2);
}

void drag (juce::Component& view, juce::Point<float> from, juce::Point<float> to, int keys, int steps)
{
    auto& target = targetAt (view, from);
    const auto downAt = inTarget (view, target, from);
    target.mouseDown (eventFor (target, downAt, pressed (keys), downAt, 1, false));
    // Zero or negative `steps` still gives one drag event, straight at `to`.
    const int count = std::max (1, steps);
    for (int i = 1; i <= count; ++i)
    {
        // From x = 40 to x = 190 in 6 steps the events land at 65, 90, 115, 140, 165 and 190.
        const auto point = from + (to - from) * (static_cast<float> (i) / static_cast<float> (count));
        target.mouseDrag (eventFor (target, inTarget (view, target, point), pressed (keys), downAt, 1, true));
    }
    target.mouseUp (eventFor (target, inTarget (view, target, to), released (keys), downAt, 1, true));
}

void wheel (juce::Component& view, juce::Point<float> position, float deltaY, int keys, float deltaX)
{
    auto& target = targetAt (view, position);
    const auto at = inTarget (view, target, position);
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    target.mouseWheelMove (eventFor (target, at, released (keys), at, 0, false), details);
}

bool pressKey (juce::Component& view, int keyCode, int keys, juce::juce_wchar text)
{
    const juce::KeyPress key (keyCode, juce::ModifierKeys (keys), text);
    for (auto* component = &view; component != nullptr; component = component->getParentComponent())
        if (component->keyPressed (key))
            return true;
    return false;
}

} // namespace uitest
