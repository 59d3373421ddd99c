#include "scene/RoomChoice.h"

#include "scene/StemKey.h"

#include <array>

namespace rev
{
namespace
{
struct DefaultRoom
{
    const char* room;
    float mix;
};

constexpr std::array<DefaultRoom, kStemCount> kDefaultRooms { {
    { "Plates/Vocal Plate", 11.0f },
    { "Rooms/Drum Room", 3.0f },
    { "Rooms/Tight Space", 6.0f },
    { "Rooms/Guitar Room", 7.0f },
    { "Halls/Piano Hall", 7.0f },
    { "Halls/Studio Hall", 11.0f },
} };
} // namespace

RoomChoice partRoomDefaults (int part)
{
    if (part < 0 || part >= kStemCount)
        return { {}, 10.0f };
    const auto& row = kDefaultRooms[static_cast<size_t> (part)];
    return { row.room, row.mix };
}

} // namespace rev
