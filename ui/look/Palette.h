#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** The fifteen opaque colours every view paints with. A view that needs another alpha keeps the
    RGB and swaps the alpha byte, e.g. `juce::Colour (Palette::text).withAlpha ((juce::uint8) 0x18)`. */
struct Palette
{
    static constexpr juce::uint32 well       = 0xff0f0e0c;
    static constexpr juce::uint32 window     = 0xff151412;
    static constexpr juce::uint32 panel      = 0xff1c1b18;
    static constexpr juce::uint32 raised     = 0xff23221e;
    static constexpr juce::uint32 overlay    = 0xff2b2925;
    static constexpr juce::uint32 text       = 0xfff2ede5;
    static constexpr juce::uint32 textSoft   = 0xffc4bdb2;
    static constexpr juce::uint32 textMuted  = 0xff9d968b;
    // The dimmest text still reads at 4.5:1 on every ground up to `raised` (the timeline's times, the
    // graphs' axes, hints in text fields); on `overlay` it keeps the 3:1 of disabled text.
    static constexpr juce::uint32 textDim    = 0xff8e887e;
    static constexpr juce::uint32 accent     = 0xfff0a65e;
    static constexpr juce::uint32 accentDeep = 0xffb9783c;
    static constexpr juce::uint32 steel      = 0xff8297aa;
    static constexpr juce::uint32 cream      = 0xffe9e3d8;
    static constexpr juce::uint32 warn       = 0xffe0705e;
    static constexpr juce::uint32 record     = 0xffe56b55;

    /** The palette colour `argb` with its alpha byte replaced. */
    static juce::Colour withAlpha (juce::uint32 argb, juce::uint8 alpha)
    {
        return juce::Colour ((argb & 0x00ffffffu) | ((juce::uint32) alpha << 24));
    }
};

} // namespace rev::ui
