#pragma once

#include "scene/EqBand.h"

#include <juce_data_structures/juce_data_structures.h>

namespace rev
{

/** The "EQ" value tree that every saved form of an EQ uses (the plug-in's saved state, the source
    scene, EQ and room preset files): one "BAND" child per used band, in slot order, with the
    properties "type", "on", "freq", "gain", "q", "slope" and, when not 0, "role". The frequency, gain
    and q are stored as doubles holding the 32-bit fields. The tree has no parent and no undo manager.
    Any thread; never fails. */
juce::ValueTree eqToValueTree (const Eq& eq);

/** Reads an EQ back from a tree of any type (callers pass the "EQ" child they found). The n-th "BAND"
    child fills slot n, marked used, until eight are filled; children of other types use no slot.
    Missing properties keep the default band's values, and so do a frequency, gain or q that is not
    a finite number within the float range; "type" is clamped to 0..5 and "role" to 0..4,
    and a role survives only on the type it requires. Writing and reading therefore move the used
    bands to the front slots in their old order. An invalid tree gives the flat EQ. Any thread; never
    fails. */
Eq eqFromValueTree (const juce::ValueTree& tree);

} // namespace rev
