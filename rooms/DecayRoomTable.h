#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rev
{

/** The room families by number: the part of a factory room's identifier before "/". */
enum class RoomFamily : std::int32_t
{
    ambience = 0,
    rooms = 1,
    plates = 2,
    halls = 3,
    springs = 4,
    specialFx = 5,
    any = -1,  // in searches: no family filter
};

/** One row of the table the default rooms search by decay time. */
struct DecayRoom
{
    std::int32_t decayClass;  // stored with the row, not derived from `t60`
    juce::String id;          // a factory room
    RoomFamily family;        // the family of `id`
    float t60;                // seconds; used when the catalogue gives no decay time
};

/** The 112 rows in their fixed order, classes 0 to 9, built once on first use. Any thread. */
const std::vector<DecayRoom>& decayRoomTable();

/** The decay class of a decay time in seconds: 0 below 0.3, then 1 from 0.3, 2 from 0.45, 3 from
    0.65, 4 from 0.9, 5 from 1.25, 6 from 1.7, 7 from 2.3, 8 from 3.2 and 9 from 4.5 (each bound in
    the higher class). */
int decayClassOf (float t60);

/** The families a part's room is looked for in, best first: vocals Plates, Halls; drums Rooms,
    Plates; bass Rooms, Ambience; guitar Springs, Rooms, Plates; piano Halls, Rooms; other (and any
    index outside 0..4) Halls, Plates. */
std::vector<RoomFamily> preferredFamilies (int part);

/** Six fixed lists of factory rooms, one per part, built once on first use (any thread). Only the
    middle entry of a list (index size / 2) is ever chosen. */
const std::array<juce::StringArray, 6>& defaultRoomLists();

} // namespace rev
