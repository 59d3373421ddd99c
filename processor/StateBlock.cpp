/*
 * Turns the scene and the session into value trees for the saved state, and applies the scene's
 * trees again on loading. Entries are tied to a part by its key, not by their position, so the
 * order of children matters only when two name the same part: the last one wins. Every apply
 * method walks all parts and sets each of them, with defaults where the tree is silent, so nothing
 * of the previous scene survives a load. readBlock stands before all this and lets only bounded
 * XML reach the framework's parser.
 */
#include "processor/StateBlock.h"

#include "app/BoundedXmlReader.h"
#include "app/OutsideNumber.h"
#include "processor/SonavelProcessor.h"
#include "scene/EqValueTree.h"
#include "scene/LegacyRoomEq.h"
#include "scene/SourceScene.h"
#include "session/Session.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <string_view>

namespace rev
{
namespace
{
const juce::Identifier roomsTag { "ROOMS" };
const juce::Identifier eqsTag { "EQS" };
const juce::Identifier partEqsTag { "PARTEQS" };
const juce::Identifier paramsTag { "PARAMS" };
const juce::Identifier sessionTag { "SESSION" };
const juce::Identifier takeTag { "TAKE" };
const juce::Identifier resultTag { "RESULT" };
const juce::Identifier stemKey { "stem" };
const juce::Identifier onKey { "on" };
const juce::Identifier shaperOnKey { "shaperOn" };

// Indexes the key table unchecked: part must lie from 0 to kStemCount - 1.
const char* partKey (int part)
{
    return kStemKeys[static_cast<size_t> (part)].key;
}

juce::Identifier presetKey (int part)
{
    return juce::String (partKey (part)) + "_preset";
}

// The part's key and switch are added as properties of the EQ's own tree, so one child carries all
// that PartEqState::lastMatch reads back.
juce::ValueTree eqTreeOfPart (const Eq& eq, int part, bool on)
{
    auto tree = eqToValueTree (eq);
    tree.setProperty (stemKey, partKey (part), nullptr);
    tree.setProperty (onKey, on, nullptr);
    return tree;
}

/** One part's EQ and switches as a state's trees give them: defaults, then every child whose "stem"
    is the part key, in order. */
struct PartEqState
{
    Eq bands {};
    bool on = true;
    bool shaperOn = true;

    static PartEqState lastMatch (const juce::ValueTree& list, int part)
    {
        PartEqState state;
        for (const auto& child : list)
        {
            if (child.getProperty (stemKey).toString() != partKey (part))
                continue;
            // A later match replaces the earlier one whole, not field by field: if the first child
            // says off and the second has no "on", the part ends up on.
            state.bands = eqFromValueTree (child);
            state.on = OutsideNumber::toBool (child.getProperty (onKey), true);
            state.shaperOn = OutsideNumber::toBool (child.getProperty (shaperOnKey), true);
        }
        return state;
    }
};
} // namespace

juce::ValueTree StateBlock::readBlock (const void* data, int sizeInBytes)
{
    // The text's place as the framework finds it: after the magic and the length, cut to the data.
    if (data == nullptr || sizeInBytes < 9 || sizeInBytes > maxBlockBytes)
        return {};
    // Eight bytes of header come before the text, with the length at offset 4 in little-endian
    // order; memcpy reads it whatever the alignment of the data.
    const auto* bytes = static_cast<const char*> (data);
    std::uint32_t length = 0;
    std::memcpy (&length, bytes + 4, sizeof length);
    length = juce::ByteOrder::swapIfBigEndian (length);
    // A header claiming 5000 bytes in a block of 1008 gives 1000, the bytes really there. A length
    // of zero, or one that turns negative as a signed number, leaves no text to check.
    const auto textBytes = std::min<std::int64_t> ((std::int32_t) length, sizeInBytes - 8);
    if (textBytes > 0 && ! BoundedXmlReader::isSafe ({ bytes + 8, (size_t) textBytes }, maxNesting))
        return {};
    // The magic isn't checked above; the framework does that and returns null for a foreign block,
    // which becomes an invalid tree.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::ValueTree StateBlock::roomsTree (const SourceScene& scene)
{
    juce::ValueTree rooms (roomsTag);
    for (int part = 0; part < kStemCount; ++part)
    {
        rooms.setProperty (partKey (part), scene.roomId (part), nullptr);
        const auto preset = scene.presetName (part);
        // Leaving the property out loses nothing: applyRooms reads a missing name as an empty one.
        if (preset.isNotEmpty())
            rooms.setProperty (presetKey (part), preset, nullptr);
    }
    return rooms;
}

juce::ValueTree StateBlock::roomEqsTree (const SourceScene& scene)
{
    juce::ValueTree eqs (eqsTag);
    for (int part = 0; part < kStemCount; ++part)
        eqs.appendChild (eqTreeOfPart (scene.roomEqCopy (part), part, scene.roomEqOn[static_cast<size_t> (part)].load()), nullptr);
    return eqs;
}

juce::ValueTree StateBlock::partEqsTree (const SourceScene& scene)
{
    juce::ValueTree eqs (partEqsTag);
    for (int part = 0; part < kStemCount; ++part)
    {
        auto tree = eqTreeOfPart (scene.partEqCopy (part), part, scene.partEqOn[static_cast<size_t> (part)].load());
        tree.setProperty (shaperOnKey, scene.shaperOn[static_cast<size_t> (part)].load(), nullptr);
        eqs.appendChild (tree, nullptr);
    }
    return eqs;
}

juce::ValueTree StateBlock::sessionTree (const Session& session)
{
    juce::ValueTree tree (sessionTag);
    tree.setProperty ("name", session.name, nullptr);
    tree.setProperty ("options", session.options.describe(), nullptr);
    // Any value of 0 or below is saved as "realtime", so the exact number isn't kept.
    tree.setProperty ("quality", session.quality > 0 ? "best" : "realtime", nullptr);
    // A standalone session ends here: neither its instance nor any takes are written.
    if (session.standalone)
    {
        tree.setProperty ("folder", session.folder.getFullPathName(), nullptr);
        tree.setProperty ("original", session.original.getFullPathName(), nullptr);
        return tree;
    }
    tree.setProperty ("instance", session.instance, nullptr);
    for (const auto& take : session.takes)
    {
        juce::ValueTree takeTree (takeTag);
        takeTree.setProperty ("recording", take.recording.getFullPathName(), nullptr);
        takeTree.setProperty ("start", take.start, nullptr);
        takeTree.setProperty ("rate", take.rate, nullptr);
        // juce::var takes 64-bit integers as juce::int64, so the cast picks that constructor and
        // keeps long takes whole.
        takeTree.setProperty ("length", static_cast<juce::int64> (take.length), nullptr);
        for (const auto& [options, folder] : take.results)
        {
            juce::ValueTree result (resultTag);
            result.setProperty ("options", options, nullptr);
            result.setProperty ("folder", folder, nullptr);
            takeTree.appendChild (result, nullptr);
        }
        tree.appendChild (takeTree, nullptr);
    }
    return tree;
}

void StateBlock::applyRoomEqs (SourceScene& scene, const juce::ValueTree& root)
{
    const auto eqs = root.getChildWithName (eqsTag);
    const auto params = root.getChildWithName (paramsTag);
    for (int part = 0; part < kStemCount; ++part)
    {
        // The outcome is worked out first and stored once, so that reading back what the scene
        // already holds counts no change.
        Eq bands {};
        bool on = true;
        // A valid "EQS" tree decides alone: a part missing from it gets default bands, switched
        // on, even if "PARAMS" holds old values for it.
        if (eqs.isValid())
        {
            const auto match = PartEqState::lastMatch (eqs, part);
            bands = match.bands;
            on = match.on;
        }
        else if (params.isValid())
        {
            // The old parameters have no switch, so the EQ stays on; when they ask for no band the
            // defaults above remain.
            if (const auto legacy = legacyRoomEq (params, part))
                bands = *legacy;
        }
        scene.setRoomEq (part, bands);
        scene.setRoomEqOn (part, on);
    }
}

void StateBlock::applyPartEqs (SourceScene& scene, const juce::ValueTree& partEqs)
{
    for (int part = 0; part < kStemCount; ++part)
    {
        // An invalid tree has no children, so a state without part EQs resets every part to
        // default bands with both switches on.
        const auto match = PartEqState::lastMatch (partEqs, part);
        scene.setPartEq (part, match.bands);
        scene.setPartEqOn (part, match.on);
        scene.setShaperOn (part, match.shaperOn);
    }
}

void StateBlock::applyRooms (SourceScene& scene, const juce::ValueTree& rooms)
{
    for (int part = 0; part < kStemCount; ++part)
    {
        // A property that isn't there reads as an empty string, and that is what clears the room
        // or the preset name.
        scene.setRoomId (part, rooms.getProperty (partKey (part)).toString());
        scene.setPresetName (part, rooms.getProperty (presetKey (part)).toString());
    }
}

std::optional<Eq> StateBlock::legacyRoomEq (const juce::ValueTree& params, int part)
{
    // Supplies the fallback for each parameter the state lacks, so a partly saved set is completed
    // with the old defaults.
    const LegacyRoomEq d;
    const auto read = [&] (const char* suffix, float fallback)
    {
        return SonavelProcessor::readParamChildren (params, part, suffix, fallback);
    };
    // The values are matched by position, not by name, so their order must follow the fields of
    // the argument's type.
    return convertLegacyRoomEq ({ read ("lowcut", d.lowCut), read ("highcut", d.highCut),
                                  read ("lowshelf", d.lowShelf), read ("highshelf", d.highShelf),
                                  read ("exlow", d.exLow), read ("exhigh", d.exHigh),
                                  read ("exdepth", d.exDepth) });
}

} // namespace rev
