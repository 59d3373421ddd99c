#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

namespace icons
{
/** The editor's 28 vector glyphs, by number. A plain enumeration, so that owners may keep an icon in
    an int with −1 for none; the enumerators live in their own namespace so that short names such as
    `close`, `clock` or `file` do not collide with functions of rev::ui. Write them `Icon::close`. */
enum Icon : int
{
    play,
    stop,
    pause,
    loopArrow,
    search,
    star,
    starFilled,
    chevronLeft,
    chevronRight,
    close,
    exportArrow,
    folder,
    dot,
    settings,
    chevronDown,
    plus,
    trash,
    waveform,
    check,
    arrowLeft,
    smallDot,
    power,
    clock,
    file,
    undo,
    redo,
    rotateArrow,
    save
};
} // namespace icons

using Icon = icons::Icon;

/** The number of glyphs; valid icon numbers are 0 .. iconCount − 1. */
inline constexpr int iconCount = 28;

/** Draws glyph `icon` fitted to `area` (design pixels) in `colour`, its lines `strokeWidth` wide.
    The graphics context's colour is set to `colour` first and stays set, also for a number outside
    0..27, which draws nothing (−1 is the owners' "no icon"). Builds its paths anew on every call.
    Message thread. */
void paintIcon (juce::Graphics& g, int icon, juce::Colour colour, juce::Rectangle<float> area, float strokeWidth);

} // namespace rev::ui
