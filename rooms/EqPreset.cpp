/*
 * Builds a fixed table of EQ presets and keeps the user's own ones as XML files in a folder.
 * Reading turns each accepted file into a preset through the EQ value tree, and saving writes the
 * same layout back, so both sides must agree on the root tag and the property names. The cached
 * user list is shared state without a lock: a successful save refreshes it, while the save itself
 * decides from a fresh read of the folder.
 */
#include "rooms/EqPreset.h"

#include "app/DiagnosticLog.h"
#include "platform/OwnPaths.h"
#include "rooms/PresetFiles.h"
#include "scene/EqValueTree.h"

#include <algorithm>
#include <initializer_list>

namespace rev
{
namespace
{
const juce::String userGroup { "Your presets" };
const juce::String extension { ".sonaveleq" };
const juce::String rootTag { "SONAVELEQPRESET" };
constexpr std::uint16_t saveRecord = 0x0502;

// 0.7071 is about 1/sqrt(2), the Q of a second-order Butterworth section. The gain stays 0 because
// the drawn response of a cut depends only on frequency and slope.
EqBand lowCut (float freq, int32_t slope) { return usedBand (EqType::lowCut, freq, 0.0f, 0.7071f, slope); }
EqBand highCut (float freq, int32_t slope) { return usedBand (EqType::highCut, freq, 0.0f, 0.7071f, slope); }
// The slope of 24 only fills the field: sameBand and the drawn response ignore it for bells and
// shelves.
EqBand bell (float freq, float gain, float q) { return usedBand (EqType::bell, freq, gain, q, 24); }
EqBand highShelf (float freq, float gain) { return usedBand (EqType::highShelf, freq, gain, 0.7f, 24); }

EqPreset preset (const char* group, const char* name, const char* description, std::initializer_list<EqBand> bands)
{
    // Names are decoded as UTF-8 because one of them holds a dash written as bytes. That literal
    // is split after its last byte, as the hex escape would otherwise take in the digits 10 that
    // follow.
    return makeEqPreset (group, juce::String::fromUTF8 (name), description, bands.begin(), static_cast<int> (bands.size()));
}

std::vector<EqPreset> makeBuiltIns()
{
    const char* cleanUp = "Clean up";
    const char* spaceAndTone = "Space and tone";
    const char* perPart = "Per part";
    const char* character = "Character";
    // Bands fill the slots from 0 in the order listed: "Clear the mud" has its low cut at 120 Hz
    // in slot 0 and its bell at 350 Hz in slot 1, and the other six slots keep their defaults.
    return {
        preset (cleanUp, "Light low cut", "Takes rumble out of the room, keeps its warmth", { lowCut (100, 12) }),
        preset (cleanUp, "Clean low end", "Keeps the room out of the bass range", { lowCut (200, 12) }),
        preset (cleanUp, "Keep kick and bass clear", "A steep low cut: the room never blurs kick or bass", { lowCut (300, 24) }),
        preset (cleanUp, "Clear the mud", "Thins the boxy low mids that cloud a room", { lowCut (120, 12), bell (350, -4, 1) }),
        preset (cleanUp, "Classic 600 Hz\xe2\x80\x93" "10 kHz", "The classic chamber trick: only the middle",
                { lowCut (600, 12), highCut (10000, 12) }),
        preset (cleanUp, "Classic, darker", "The same band, the top closed at 6 kHz", { lowCut (600, 12), highCut (6000, 12) }),
        preset (spaceAndTone, "Out of the vocal's way", "Lowers the room where the words are", { bell (1800, -4, 1) }),
        preset (spaceAndTone, "Soften the esses", "Dips the S and T range so consonants don't splash", { bell (6500, -6, 1.4f) }),
        preset (spaceAndTone, "Darker, further back", "Softens the top so the room sits behind the part", { highShelf (4000, -6) }),
        preset (spaceAndTone, "Bright and airy", "A modern sheen on top, the esses held back",
                { lowCut (200, 12), bell (6500, -3, 2), highShelf (10000, 4) }),
        preset (perPart, "Vocals", "Clean lows, out of the words, a softer top",
                { lowCut (200, 12), bell (2000, -3, 1), highShelf (7500, -3) }),
        preset (perPart, "Drums", "Kick dry, cymbal wash down, the snare's crack kept", { lowCut (250, 24), highShelf (7000, -3) }),
        preset (perPart, "Drums, dark", "A dark room for the snare, the kick kept dry", { lowCut (300, 24), highCut (4000, 12) }),
        preset (perPart, "Bass", "Depth without losing the low end", { lowCut (600, 24), highShelf (6000, 2) }),
        preset (perPart, "Guitar", "Clean lows, presence dipped, a softer top",
                { lowCut (250, 12), bell (2500, -3, 1), highCut (8000, 12) }),
        preset (perPart, "Piano", "Clean lows, less boxiness, a softer top",
                { lowCut (200, 12), bell (450, -3, 1), highCut (9000, 12) }),
        preset (character, "Warm plate", "Rounds off a bright plate's metallic top", { lowCut (180, 12), highCut (5000, 12) }),
        preset (character, "Old digital", "The 10 kHz ceiling of early studio reverbs", { highCut (10000, 48) }),
        preset (character, "Vintage dark", "Just the low middle, for choirs and ballads", { lowCut (150, 12), highCut (3500, 24) }),
        preset (character, "Telephone", "A thin, boxy phone-line room",
                { lowCut (300, 24), highCut (3400, 24), bell (1200, 4, 1.4f) }),
    };
}

EqPreset presetFromFile (const juce::File& file, const juce::XmlElement& root)
{
    EqPreset preset;
    // The test is for presence, not content: an attribute that is there but empty gives an empty
    // name, not the file name.
    preset.name = root.hasAttribute ("name") ? root.getStringAttribute ("name") : file.getFileNameWithoutExtension();
    preset.group = userGroup;
    // A file without an EQ child still gives a preset, with default bands.
    if (const auto* eqElement = root.getChildByName ("EQ"))
        preset.bands = eqFromValueTree (juce::ValueTree::fromXml (*eqElement));
    preset.file = file;
    return preset;
}

void logSave (bool ok)
{
    diag::Record record;
    record.count = 2;
    record.args[0].integer = ok ? 1 : 0;
    record.args[1].integer = ok ? 0 : presetfiles::saveErrorCode;
    diag::logRecord (saveRecord, record);
}

juce::ValueTree presetTree (const juce::String& name, const Eq& eq)
{
    juce::ValueTree tree (rootTag);
    tree.setProperty ("version", 1, nullptr);
    // The full name is stored inside the file because the file name can differ from it: it is made
    // legal first and may get a number. presetFromFile prefers this attribute for that reason.
    tree.setProperty ("name", name, nullptr);
    tree.appendChild (eqToValueTree (eq), nullptr);
    return tree;
}
} // namespace

EqPreset makeEqPreset (const juce::String& group, const juce::String& name, const juce::String& description,
                       const EqBand* bands, int count)
{
    // The fields are filled by position, with name before group, the reverse of the parameter
    // order; true marks the preset as built in, and it has no file.
    EqPreset preset { name, group, description, Eq {}, true, {} };
    // The clamp turns a negative count into 0 and keeps a large one from writing past the last
    // slot.
    std::copy_n (bands, std::clamp (count, 0, kEqBandCount), preset.bands.begin());
    return preset;
}

const std::vector<EqPreset>& builtInEqPresets()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, and the list is const afterwards, so no lock is needed.
    static const std::vector<EqPreset> presets = makeBuiltIns();
    return presets;
}

juce::File eqPresetFolder()
{
    return presetfiles::folder ("EQ Presets");
}

std::vector<EqPreset> readEqPresets()
{
    std::vector<EqPreset> presets;
    for (const auto& file : presetfiles::filesWithExtension (eqPresetFolder(), extension))
        if (const auto root = presetfiles::readRoot (file, rootTag, platform::ownpaths::eqPreset.rule))
            presets.push_back (presetFromFile (file, *root));
    presetfiles::sortByName (presets);
    return presets;
}

const std::vector<EqPreset>& userEqPresets (bool reload)
{
    // A reload assigns into this same vector, so pointers to single presets must not be kept
    // across it. The separate flag lets an empty list count as loaded instead of being read again
    // on each call.
    static std::vector<EqPreset> presets;
    static bool loaded = false;
    if (reload || ! loaded)
    {
        presets = readEqPresets();
        loaded = true;
    }
    return presets;
}

EqPresetSave saveEqPreset (const juce::String& typedName, const Eq& eq)
{
    EqPresetSave result;
    result.name = typedName.trim();
    // The outcome is still blankName here, from its default.
    if (result.name.isEmpty())
        return result;

    const auto folder = eqPresetFolder();
    // Read from disk rather than taken from the cache, so that files added or removed since the
    // last load count in the checks below.
    const auto existing = readEqPresets();
    // True only for a file that holds a readable preset under another name, since two preset names
    // may come to one file name. A file already holding this preset name does not count and may be
    // overwritten.
    const auto holdsOtherPreset = [&] (const juce::File& file) {
        return std::any_of (existing.begin(), existing.end(),
                            [&] (const EqPreset& p) { return p.file == file && p.name != result.name; });
    };
    result.file = presetfiles::fileToSave (folder, presetfiles::legalFileName (result.name, "EQ preset"), extension,
                                           holdsOtherPreset);
    int error = 0;
    const bool ok = presetfiles::writeDocument (presetTree (result.name, eq), result.file, &error);
    // More than one file can carry the same preset name, for instance after a file was copied by
    // hand. The comparison with result.file spares the one just written.
    if (ok)
        for (const auto& old : existing)
            if (old.name == result.name && old.file != result.file)
                presetfiles::removeFile (old.file);

    // Logged ahead of the branch so that both outcomes leave a record.
    logSave (ok);
    if (! ok)
    {
        result.outcome = EqPresetSave::Outcome::failed;
        result.message = presetfiles::saveFailedMessage (result.file, error);
        return result;
    }
    // Reloading has to follow the deletions, so that the cached list holds the new file and not
    // the removed ones.
    userEqPresets (true);
    result.outcome = EqPresetSave::Outcome::saved;
    result.message = "Saved as \"" + result.name + "\"";
    return result;
}

} // namespace rev
