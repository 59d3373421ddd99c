#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>

namespace rev
{

struct SourceScene;

/** A starting room for a part: an IR identifier (empty when there is none) and the mix in percent,
    0 to 100. A part that takes it gets the room and the part rows of rowValues. */
struct RoomChoice
{
    juce::String room;
    float mix = 0.0f;

    /** The part rows that go with the room, as (row, value): "mix" at `mix` limited to 0..100, 0
        without a room, and "origroom" at 0, so that the new room replaces the recorded one. */
    std::array<std::pair<int, float>, 2> rowValues() const;
};

/** Gives a part of `scene` the room and its rows (RoomChoice::rowValues), counting only what
    changes. */
void applyRoomChoice (SourceScene& scene, int part, const RoomChoice& choice);

/** The fixed starting room and mix of a part, straight from the table: "Plates/Vocal Plate" 11,
    "Rooms/Drum Room" 3, "Rooms/Tight Space" 6, "Rooms/Guitar Room" 7, "Halls/Piano Hall" 7,
    "Halls/Studio Hall" 11 for parts 0 to 5; an empty room and 10 for any other index. The table does
    not ask the room library whether the room exists. Any thread. */
RoomChoice partRoomDefaults (int part);

} // namespace rev
