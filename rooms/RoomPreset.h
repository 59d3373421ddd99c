#pragma once

#include "scene/EqBand.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace rev
{

struct SourceScene;

/** A part's room as the user shaped it and saved it: the impulse response, the settings that shape
    it, the transient shaper's two settings and both EQs. One ".sonavelroom" XML file per preset in
    the "Room Presets" folder of the per-user support folder. Message thread only, like everything
    below: the cached list has no lock. */
struct RoomPreset
{
    using Param = std::pair<std::int32_t, float>;  // a row of kPartParams and its value

    juce::String name;          // name and identity
    juce::String room;          // IR identifier
    std::vector<Param> params;  // in the order stored
    Eq roomEq {};
    Eq partEq {};
    float tattack = 0.0f;
    float tsustain = 0.0f;
    juce::File file;

    /** The rows a preset holds, in the order they are read and saved: "predelay", "size", "decay",
        "length", "attack", "earlylate", "damping", "lowdecay", "reverse", "width", "duck". */
    static const std::vector<std::int32_t>& heldRows();
};

/** The "Room Presets" folder, created with its parents when missing. */
juce::File roomPresetFolder();

/** The cached presets in natural name order: read from the folder on the first call and after each
    successful write or rename. Files that do not parse, have another root or lack a "name" or a
    "room" are skipped. The reference stays valid until the next reload. */
const std::vector<RoomPreset>& roomPresets();

/** Makes the next use of the list read the folder again, for files added or removed by other means. */
void reloadRoomPresets();

/** A copy of the first preset named exactly `name` (case-sensitive), or nothing. */
std::optional<RoomPreset> findRoomPreset (const juce::String& name);

/** The file name (without extension) for a preset name: trimmed, stripped of what file names may
    not hold; "Preset" when nothing is left. */
juce::String roomPresetFile (const juce::String& name);

/** What a write or a rename of a user preset came to: done (true), or not, with the sentence that
    says why. */
struct PresetChange
{
    juce::String failure;   // empty when done; a file that could not be written carries error 502

    explicit operator bool() const noexcept { return failure.isEmpty(); }
};

/** Writes the preset's file and reloads the list. A blank name or an empty room writes nothing and
    fails, as does a failed write (the list stays as it was; the failure names the file and the
    reason). A file of a preset with the same name is replaced; when the file name belongs to a
    preset of another name, a numbered file name beside it is used, so that no other preset is lost.
    A long name is kept whole in the preset; only its file name is shortened. */
PresetChange writeRoomPreset (const RoomPreset& preset);

/** Renames the preset `oldName` to `newName` (trimmed); its file follows the new name. Fails, with
    nothing changed, when there is no such preset, the new name is blank, another preset already has
    it in any letter case or the file cannot be written; done without writing anything when the
    names are equal. Renaming a preset to its own name in other letter case is allowed. */
PresetChange renameRoomPreset (const juce::String& oldName, const juce::String& newName);

/** The base of a new user preset's name for a room: the room library's name of the room
    (`libraryName`, empty when the library does not know it), else for a "file:" identifier the
    file's name without extension, else the text after the last "/"; trimmed; "Room" when empty. */
juce::String roomPresetBaseName (const juce::String& roomId, const juce::String& libraryName);

/** The first free name of base + " (User)", base + " (User 2)", base + " (User 3)", ... */
juce::String newUserRoomPresetName (const juce::String& base);

/** The name the space panel gives a new preset of the room `roomId`: newUserRoomPresetName of
    roomPresetBaseName with the room library's name of the room. Empty for an empty `roomId` (a part
    without a room saves nothing). */
juce::String newRoomPresetName (const juce::String& roomId);

/** The preset the space panel saves for a part (0..5) of a scene: its room, the held rows with the
    part's values, the transient rows and both EQs, under `name`. */
RoomPreset roomPresetFromScene (const SourceScene& scene, int part, const juce::String& name);

} // namespace rev
