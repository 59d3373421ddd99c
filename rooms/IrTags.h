#pragma once

#include "rooms/IrInfo.h"

#include <juce_core/juce_core.h>

namespace rev
{

/** Words for a room's qualities that its name may not say, added to its search text: a size from
    `rt60`, a tone from `brightness`, a width from `spread`, and "reverse swell" for a room that
    swells or whose name holds "reverse", "swell" or "rise" (any letter case, also inside a word).
    Joined by single blanks; empty when none applies. Pure; any thread. */
juce::String irTags (const IrInfo& entry);

/** The tone class of a room's `brightness` (spectral centroid, Hz) as the room browser shows it:
    "Bright" above 7200 Hz, "Flat" from 5000 Hz, "Dark" above 0; empty for 0, less, or a value that
    is not a number. Pure; any thread. */
juce::String irToneClass (float brightness);

/** The singular label printed beside a room of `family`: "Special FX" gives "Special effect";
    "Ambience", "Gated", "Modulated" and "Other" stay; any other name loses a final "s". Case-sensitive.
    Pure; any thread. */
juce::String irCategoryName (const juce::String& family);

/** A decay time as text: "250 ms" below a second, "2.3 s" below ten, "12.5 s" or "15 s" above;
    empty for 0, less, or a value that is not a number. Pure; any thread. */
juce::String timeText (float seconds);

} // namespace rev
