// Writes room preset files as the space panel saves them into the folder given as the only argument,
// a start for fuzz_room_preset: a factory room with every held row, both EQs and the shaper's
// settings, and an imported file's room with only a few rows.
#include "rooms/RoomPreset.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_room_preset_seeds FOLDER\n");
        return 1;
    }
    fuzzsupport::isolatedHome();
    rev::RoomPreset full;
    full.name = "Warm Hall (User)";
    full.room = "Halls/Warm Hall";
    float value = 0.1f;
    for (const auto row : rev::RoomPreset::heldRows())
        full.params.emplace_back (row, value += 0.07f);
    full.roomEq[0] = rev::usedBand (rev::EqType::lowCut, 80.0f, 0.0f, 0.7f, 24);
    full.partEq[1] = rev::usedBand (rev::EqType::bell, 3000.0f, -2.0f, 1.5f, 24);
    full.tattack = 0.3f;
    full.tsustain = -0.2f;
    rev::RoomPreset imported;
    imported.name = "Cellar";
    imported.room = "file:/home/user/IRs/cellar.wav";
    imported.params = { { rev::RoomPreset::heldRows()[1], 0.5f }, { rev::RoomPreset::heldRows()[2], 1.5f } };
    const juce::File seeds { juce::String (argv[1]) };
    for (const auto& preset : { full, imported })
        if (! rev::writeRoomPreset (preset))
            return 1;
    for (const auto& preset : rev::roomPresets())
        if (! preset.file.copyFileTo (seeds.getChildFile (preset.file.getFileName())))
            return 1;
    return 0;
}
