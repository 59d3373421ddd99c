/*
 * Looks up a part's starting room in a fixed table and writes a room choice into a scene through
 * the scene's own setters.
 */
#include "scene/RoomChoice.h"

#include "scene/PartParam.h"
#include "scene/SourceScene.h"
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

std::array<std::pair<int, float>, 2> RoomChoice::rowValues() const
{
    // Without a room the mix is dropped: partRoomDefaults (6) returns an empty room with mix 10,
    // and this turns it into 0.
    return { { { PartRow::mix, room.isEmpty() ? 0.0f : juce::jlimit (0.0f, 100.0f, mix) }, { PartRow::origRoom, 0.0f } } };
}

void applyRoomChoice (SourceScene& scene, int part, const RoomChoice& choice)
{
    // Both setters skip equal values, so applying the same choice twice counts nothing the second
    // time.
    scene.setRoomId (part, choice.room);
    for (const auto& [row, value] : choice.rowValues())
        scene.setValue (part, row, value);
}

} // namespace rev
