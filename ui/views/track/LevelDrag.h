#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rev::ui
{

/** The level a vertical-or-horizontal drag sets on the header bar's level controls (the output
    readout and the original trim): right and up raise it by 0.1 dB per pixel (0.02 dB with the fine
    step, Shift), kept within −24..12 dB. `offset` is the pointer's whole-pixel offset from the
    press. Pure. */
float levelAfterDrag (float startDb, juce::Point<int> offset, bool fine);

inline constexpr float dragLevelMinDb = -24.0f;
inline constexpr float dragLevelMaxDb = 12.0f;

} // namespace rev::ui
