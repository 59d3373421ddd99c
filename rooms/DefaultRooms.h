#pragma once

#include "rooms/DecayRoomTable.h"
#include "scene/RoomChoice.h"
#include "session/StemSource.h"

#include <juce_core/juce_core.h>

namespace rev
{

/** The starting rooms of a processed source's parts: a factory room of a family that suits the part
    whose decay time is closest to the part's measured T60, at a mix that makes it about as loud as
    the recorded room; a fixed room and mix of the part's own when the part's room was not measured
    or is quieter than −35 dB.

    Message thread (the level-measure cache has no lock). Every function that looks a room up first
    obtains the room library (IrLibrary::instance), which may load the room pack. */

/** The starting room and mix of one present part (0..5) of a processed source. */
RoomChoice chooseDefaultRoom (const StemSource& source, int part);

/** The part's fixed room and mix (partRoomDefaults), except that a room missing from a loaded room
    pack gives an empty room with mix 0. Without a loaded pack the table's room stands. */
RoomChoice fixedDefaultRoom (int part);

/** The table room of the decay class of `t60` (seconds) for a part: from the part's preferred
    families in order, then from any family; empty when t60 is not above 0 or no room of that class
    is in the library. */
juce::String roomForDecay (int part, float t60);

/** The table room of class `decayClass` and `family` (RoomFamily::any for every family) that the
    library knows whose decay time (the catalogue's, or the row's when the catalogue has none) is
    closest to `t60` on a log scale; the earlier row on a tie; empty when none. */
juce::String closestRoomByDecay (int decayClass, RoomFamily family, float t60);

/** The level in dB of the room `id` heard through a part's recorded-room spectrum (see
    levelThroughRoom). The room's band powers are measured once per process and kept by identifier;
    a room that cannot be loaded, has fewer than 16 samples or no rate measures 0 and is not kept. */
float irLevelMeasure (const juce::String& id, const StemSource::RoomInfo& room);

/** Whether the band powers of `id` are kept. For tests. */
bool irLevelMeasureHolds (const juce::String& id);

} // namespace rev
