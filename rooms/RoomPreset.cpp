/*
 * Keeps the user's room presets: reads them from their folder into a cached list, writes and
 * renames their files, and builds new ones from a scene's part. Lookups go through roomPresets,
 * which reads the folder when the cache isn't marked as loaded; a successful write or rename
 * clears that mark. presetTree and presetFromFile are the two sides of the file format and must
 * agree on tags and keys. Saving a part usually means picking a name with newRoomPresetName,
 * filling the preset with roomPresetFromScene and passing it to writeRoomPreset.
 */
#include "rooms/RoomPreset.h"

#include "app/OutsideNumber.h"
#include "rooms/IrLibrary.h"
#include "platform/OwnPaths.h"
#include "rooms/PresetFiles.h"
#include "scene/EqValueTree.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"

#include <algorithm>

namespace rev
{
namespace
{
const juce::String extension { ".sonavelroom" };
const juce::String rootTag { "SONAVELROOMPRESET" };
const juce::Identifier paramsTag { "PARAMS" };
const juce::Identifier eqTag { "EQ" };
const juce::Identifier partEqTag { "PARTEQ" };
const juce::Identifier tattackKey { "tattack" };
const juce::Identifier tsustainKey { "tsustain" };

// The list and whether it still counts as current. Clearing `loaded` leaves the vector alone until
// the next read replaces it.
struct Cache
{
    std::vector<RoomPreset> presets;
    bool loaded = false;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

float floatProperty (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return static_cast<float> (OutsideNumber::toDouble (tree.getProperty (key), 0.0));
}

std::optional<RoomPreset> presetFromFile (const juce::File& file)
{
    const auto root = presetfiles::readRoot (file, rootTag, platform::ownpaths::roomPreset.rule);
    if (root == nullptr)
        return std::nullopt;
    const auto tree = juce::ValueTree::fromXml (*root);
    RoomPreset preset;
    preset.name = tree.getProperty ("name").toString();
    preset.room = tree.getProperty ("room").toString();
    // Name and room are the two required entries; the settings and EQs below are read without such
    // a check.
    if (preset.name.isEmpty() || preset.room.isEmpty())
        return std::nullopt;

    const auto params = tree.getChildWithName (paramsTag);
    // A row the file doesn't have is left out and not filled with a default, so `params` may be
    // shorter than heldRows; go by the row number in each pair, not by position.
    for (const auto row : RoomPreset::heldRows())
        if (const juce::Identifier key { partParam (row).idSuffix }; params.hasProperty (key))
            preset.params.emplace_back (row, floatProperty (params, key));
    preset.tattack = floatProperty (params, tattackKey);
    preset.tsustain = floatProperty (params, tsustainKey);
    preset.roomEq = eqFromValueTree (tree.getChildWithName (eqTag));
    // The part's EQ sits inside an element of its own because both EQs use the same tag, and a
    // lookup by tag directly under the root would find the room's.
    preset.partEq = eqFromValueTree (tree.getChildWithName (partEqTag).getChildWithName (eqTag));
    preset.file = file;
    return preset;
}

std::vector<RoomPreset> readFolder()
{
    std::vector<RoomPreset> presets;
    for (const auto& file : presetfiles::filesWithExtension (roomPresetFolder(), extension))
        if (auto preset = presetFromFile (file))
            presets.push_back (std::move (*preset));
    presetfiles::sortByName (presets);
    return presets;
}

juce::ValueTree presetTree (const RoomPreset& preset)
{
    juce::ValueTree tree (rootTag);
    tree.setProperty ("version", 1, nullptr);
    tree.setProperty ("name", preset.name, nullptr);
    tree.setProperty ("room", preset.room, nullptr);
    juce::ValueTree params (paramsTag);
    // Rows are stored under their parameter's idSuffix, the key presetFromFile looks for; changing
    // a suffix makes existing files lose that setting on reading.
    for (const auto& [row, value] : preset.params)
        params.setProperty (partParam (row).idSuffix, static_cast<double> (value), nullptr);
    params.setProperty (tattackKey, static_cast<double> (preset.tattack), nullptr);
    params.setProperty (tsustainKey, static_cast<double> (preset.tsustain), nullptr);
    tree.appendChild (params, nullptr);
    tree.appendChild (eqToValueTree (preset.roomEq), nullptr);
    juce::ValueTree partEq (partEqTag);
    partEq.appendChild (eqToValueTree (preset.partEq), nullptr);
    tree.appendChild (partEq, nullptr);
    return tree;
}

/** Writes `preset` and returns its file, or nothing when the write failed (with `failure` saying
    why). A file may be replaced when it holds no listed preset or one named `preset.name` or
    `replaceable` (the preset being renamed). */
std::optional<juce::File> writeFile (const RoomPreset& preset, const juce::String& replaceable, PresetChange& failure)
{
    // Read from disk and not from the cache, so that presets added by other means since the last
    // load also count as taken.
    const auto existing = readFolder();
    const auto isTaken = [&] (const juce::File& file) {
        return std::any_of (existing.begin(), existing.end(), [&] (const RoomPreset& p) {
            return p.file == file && p.name != preset.name && p.name != replaceable;
        });
    };
    const auto file = presetfiles::fileToSave (roomPresetFolder(), roomPresetFile (preset.name), extension, isTaken);
    if (int error = 0; ! presetfiles::writeDocument (presetTree (preset), file, &error))
    {
        failure.failure = presetfiles::saveFailedMessage (file, error);
        return std::nullopt;
    }
    return file;
}

// The name is trimmed for this test alone; it is stored as given, with any blanks around it.
bool isWritable (const RoomPreset& preset)
{
    return preset.name.trim().isNotEmpty() && preset.room.isNotEmpty();
}
} // namespace

const std::vector<std::int32_t>& RoomPreset::heldRows()
{
    // The two transient rows are absent because they have fields of their own. The list is static,
    // so the returned reference stays valid.
    static const std::vector<std::int32_t> rows { PartRow::preDelay, PartRow::size, PartRow::decay,
                                                  PartRow::length, PartRow::attack, PartRow::earlyLate,
                                                  PartRow::damping, PartRow::lowDecay, PartRow::reverse,
                                                  PartRow::width, PartRow::duck };
    return rows;
}

juce::File roomPresetFolder()
{
    return presetfiles::folder ("Room Presets");
}

const std::vector<RoomPreset>& roomPresets()
{
    auto& c = cache();
    if (! c.loaded)
    {
        c.loaded = true;
        c.presets = readFolder();
    }
    return c.presets;
}

void reloadRoomPresets()
{
    // References from roomPresets still hold after this call; the next roomPresets call is what
    // overwrites the list.
    cache().loaded = false;
}

std::optional<RoomPreset> findRoomPreset (const juce::String& name)
{
    const auto& presets = roomPresets();
    const auto found = std::find_if (presets.begin(), presets.end(), [&] (const RoomPreset& p) { return p.name == name; });
    if (found == presets.end())
        return std::nullopt;
    // Returned as a copy, so it outlives a later reload of the list.
    return *found;
}

juce::String roomPresetFile (const juce::String& name)
{
    return presetfiles::legalFileName (name, "Preset");
}

PresetChange writeRoomPreset (const RoomPreset& preset)
{
    if (! isWritable (preset))
        return { "A preset needs a name and a room." };
    PresetChange change;
    if (! writeFile (preset, preset.name, change))
        return change;
    reloadRoomPresets();
    return {};
}

PresetChange renameRoomPreset (const juce::String& oldName, const juce::String& newName)
{
    const auto name = newName.trim();
    const auto old = findRoomPreset (oldName);
    if (! old)
        return { "There is no preset called \"" + oldName + "\" any more." };
    if (name.isEmpty())
        return { "A preset needs a name." };
    // Compared exactly, so "hall" to "Hall" goes on and is written.
    if (name == oldName)
        return {};
    // Names that differ only in letter case would be one preset to the user.
    const auto& presets = roomPresets();
    // The preset being renamed is left out of the check; otherwise a change of letter case alone
    // would collide with itself.
    if (std::any_of (presets.begin(), presets.end(), [&] (const RoomPreset& p) { return p.name != oldName && p.name.equalsIgnoreCase (name); }))
        return { "Another preset is already called \"" + name + "\"." };

    auto renamed = *old;
    renamed.name = name;
    PresetChange change;
    // Passing the old name as replaceable lets the renamed preset take over its own file when both
    // names lead to the same file name, instead of getting a numbered one.
    const auto written = writeFile (renamed, oldName, change);
    if (! written)
        return change;
    // The old file goes only after the new one is written, so a failed write leaves the preset as
    // it was. When both are the same file, removing it would delete what was just saved.
    if (old->file != *written)
        presetfiles::removeFile (old->file);
    reloadRoomPresets();
    return {};
}

juce::String roomPresetBaseName (const juce::String& roomId, const juce::String& libraryName)
{
    juce::String base = libraryName;
    if (base.isEmpty())
    {
        // An identifier without "/" is taken whole. With no library name, "file:/rooms/Big
        // Hall.wav" gives "Big Hall" and "halls/Big" gives "Big"; the extension is cut for "file:"
        // identifiers alone, so a dot in another identifier stays.
        const auto last = roomId.fromLastOccurrenceOf ("/", false, false);
        base = roomId.startsWith ("file:") ? last.upToLastOccurrenceOf (".", false, false) : last;
    }
    base = base.trim();
    return base.isEmpty() ? juce::String ("Room") : base;
}

juce::String newUserRoomPresetName (const juce::String& base)
{
    auto name = base + " (User)";
    // The names are looked up in the cached list, so the whole search reads the folder at most
    // once.
    for (int n = 2; findRoomPreset (name); ++n)
        name = base + " (User " + juce::String (n) + ")";
    return name;
}

juce::String newRoomPresetName (const juce::String& roomId)
{
    if (roomId.isEmpty())
        return {};
    const auto* entry = IrLibrary::instance().find (roomId);
    // A room the library doesn't know passes an empty name, which makes roomPresetBaseName derive
    // one from the identifier.
    return newUserRoomPresetName (roomPresetBaseName (roomId, entry != nullptr ? entry->name : juce::String()));
}

RoomPreset roomPresetFromScene (const SourceScene& scene, int part, const juce::String& name)
{
    RoomPreset preset;
    // A part number outside the range is moved to the nearest valid part, which keeps the indexing
    // below within bounds.
    const auto p = static_cast<size_t> (std::clamp (part, 0, kStemCount - 1));
    preset.name = name;
    preset.room = scene.roomId (static_cast<int> (p));
    // Every held row is stored, whatever its value, so a preset made here is complete, unlike one
    // read from a file that lacks some rows.
    for (const auto row : RoomPreset::heldRows())
        preset.params.emplace_back (row, scene.values[p][static_cast<size_t> (row)].load());
    preset.tattack = scene.values[p][PartRow::tAttack].load();
    preset.tsustain = scene.values[p][PartRow::tSustain].load();
    preset.roomEq = scene.roomEqCopy (static_cast<int> (p));
    preset.partEq = scene.partEqCopy (static_cast<int> (p));
    return preset;
}

} // namespace rev
