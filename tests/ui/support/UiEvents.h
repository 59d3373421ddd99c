#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace uitest
{

/** Modifier keys as a user presses them on this platform, as flags of juce::ModifierKeys: command is
    Ctrl, option is Alt. Combine with |, for example `shift | command`. */
inline constexpr int noKeys = 0;
inline constexpr int shift = juce::ModifierKeys::shiftModifier;
inline constexpr int command = juce::ModifierKeys::ctrlModifier;
inline constexpr int option = juce::ModifierKeys::altModifier;

/** Mouse, wheel and key input for view tests, built from the framework's own event classes
    (juce::MouseEvent, juce::MouseWheelDetails, juce::KeyPress) with the main mouse source, and
    handed straight to the component that would receive it: the deepest visible child of `view`
    under the position (or `view` itself), with the position converted into that child's
    coordinates. Positions are in `view`'s coordinates. Nothing needs to be on screen; the
    framework's GUI support must exist. Message thread. */

/** The component of `view` that a press at `position` reaches. */
juce::Component& targetAt (juce::Component& view, juce::Point<float> position);

/** A press and release at `position` (`clicks` 2 for the second press of a double-click). A
    double-click is the first click, the second press, the double-click event and the release, as
    the framework sends them. */
void click (juce::Component& view, juce::Point<float> position, int keys = noKeys, int clicks = 1);
void doubleClick (juce::Component& view, juce::Point<float> position, int keys = noKeys);

/** A press at `from`, `steps` drag events along the straight line to `to`, and the release there;
    all go to the component pressed, as the framework does while the button is held. */
void drag (juce::Component& view, juce::Point<float> from, juce::Point<float> to, int keys = noKeys,
           int steps = 4);

/** The single events, for tests that look between them. */
void mouseDown (juce::Component& view, juce::Point<float> position, int keys = noKeys, int clicks = 1);
void mouseUp (juce::Component& view, juce::Point<float> position, int keys = noKeys, int clicks = 1);
void mouseMove (juce::Component& view, juce::Point<float> position);

/** One wheel event at `position`: `deltaY` positive is a turn away from the user (up), in the
    framework's units (one notch of a mouse wheel is about 0.1 to 0.25 on most systems). */
void wheel (juce::Component& view, juce::Point<float> position, float deltaY, int keys = noKeys,
            float deltaX = 0.0f);

/** Offers the key to `view` and then to each parent in turn until one takes it, as the framework's
    key dispatch does; true when one did. `text` is the character the key types (0 for none). */
bool pressKey (juce::Component& view, int keyCode, int keys = noKeys, juce::juce_wchar text = 0);

} // namespace uitest
