#pragma once

#include <string>
#include <vector>

namespace roompack
{

/** A room of the demo pack by its IR identifier (family, "/", name) and its target decay time. */
struct DemoRoom
{
    std::string id;
    double rt60 = 0;   // seconds
};

/** The default-room choice's decay table, in its order, with its stored decay times. */
const std::vector<DemoRoom>& decayTableRooms();

/** The default-room choice's six per-part lists, in part order. */
const std::vector<std::vector<std::string>>& partRoomLists();

/** The six parts' fixed default rooms, in part order. */
const std::vector<std::string>& fixedDefaultRooms();

/** The demo rooms that the decay table does not list, with decay times of our own choosing. */
const std::vector<DemoRoom>& otherDemoRooms();

} // namespace roompack
