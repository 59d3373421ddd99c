#pragma once

#include <juce_core/juce_core.h>

namespace rev
{

/** A starting room for a part: an IR identifier (empty when there is none) and the mix in percent,
    0 to 100. Callers set the part's "mix" row to `mix` when `room` is not empty, to 0 when it is, and
    its "origroom" row to 0. */
struct RoomChoice
{
    juce::String room;
    float mix = 0.0f;
};

/** The fixed starting room and mix of a part, straight from the table: "Plates/Vocal Plate" 11,
    "Rooms/Drum Room" 3, "Rooms/Tight Space" 6, "Rooms/Guitar Room" 7, "Halls/Piano Hall" 7,
    "Halls/Studio Hall" 11 for parts 0 to 5; an empty room and 10 for any other index. The table does
    not ask the room library whether the room exists. Any thread. */
RoomChoice partRoomDefaults (int part);

} // namespace rev
