// Random bytes as a user's room preset file in the "Room Presets" folder: reading the folder must
// skip or take the file without a fault; a preset it takes has a name and a room, and writing it
// under its own name must give it back with the same name and room.
#include "rooms/RoomPreset.h"
#include "tests/fuzz/support/FuzzHome.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = [] {
        fuzzsupport::isolatedHome();
        return rev::roomPresetFolder();
    }();
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false))
        old.deleteFile();
    if (! fuzzsupport::writeFile (folder.getChildFile ("Fuzz.sonavelroom").getFullPathName().toStdString(), data, size))
        __builtin_trap();
    rev::reloadRoomPresets();
    const auto presets = rev::roomPresets();
    for (const auto& preset : presets)
    {
        if (preset.name.isEmpty() || preset.room.isEmpty())
            __builtin_trap();
        if (! rev::writeRoomPreset (preset))
            continue; // a name no file can be made of
        const auto written = rev::findRoomPreset (preset.name);
        if (! written || written->room != preset.room)
            __builtin_trap();
    }
    return 0;
}
