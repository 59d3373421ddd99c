#pragma once

#include "scene/EqBand.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace rev
{

class Session;
struct SourceScene;

/** The scene's and the session's share of the processor's saved state: the children of the
    "SONAVEL" tree that hold each part's room and room preset ("ROOMS"), its room EQ ("EQS") and its
    part EQ with the shaper switch ("PARTEQS"), and the session ("SESSION"). The parameters and the
    block around the tree belong to the processor.

    Writers copy each string and EQ out of the scene under its lock; readers go through the scene's
    setters, so only what differs is stored and counted. Any thread. */
struct StateBlock
{
    /** The tree that a state block holds (the framework's binary XML block: "VC2!", the text length,
        the XML text), read as the framework reads it, but only within bounds that leave room for
        everything the processor writes: at most maxBlockBytes, the XML nested at most maxNesting
        elements deep (the processor writes four) and without a processing instruction inside an
        element (BoundedXmlReader). Outside them, and when the block does not parse, an invalid tree:
        a corrupt block from a host's project never reaches what the framework's reader can't take. */
    static juce::ValueTree readBlock (const void* data, int sizeInBytes);

    static constexpr int maxBlockBytes = 16 * 1024 * 1024;
    static constexpr int maxNesting = 16;

    /** Per part in part order the room id under the part key (always, empty when there is no room)
        and the room preset name under the part key and "_preset" (only when there is one). */
    static juce::ValueTree roomsTree (const SourceScene& scene);

    /** Per part in part order the room EQ's "EQ" tree with "stem" (the part key) and "on". */
    static juce::ValueTree roomEqsTree (const SourceScene& scene);

    /** Per part in part order the part EQ's "EQ" tree with "stem", "on" and "shaperOn". */
    static juce::ValueTree partEqsTree (const SourceScene& scene);

    /** "name", "options" and "quality" ("best" in Studio mode, else "realtime"); a standalone session
        adds its "folder" and "original", a capture session its "instance" and a "TAKE" per take with
        a "RESULT" per result in the order of their options texts. The fields are read as they are,
        without a lock. */
    static juce::ValueTree sessionTree (const Session& session);

    /** Each part's room EQ as the state `root` says: the bands of the last "EQS" child whose "stem"
        is exactly the part key, with its "on" (on when absent); without "EQS" the bands that the old
        per-part EQ parameters in "PARAMS" stand for; default bands, switched on, where neither gives
        any. */
    static void applyRoomEqs (SourceScene& scene, const juce::ValueTree& root);

    /** Each part's part EQ, its switch and the shaper switch from the last child of `partEqs` whose
        "stem" is the part key (the switches on when absent); default bands, both switches on, for a
        part that has none. */
    static void applyPartEqs (SourceScene& scene, const juce::ValueTree& partEqs);

    /** Each part's room id and preset name from `rooms`; a missing attribute (or a missing tree)
        clears them. */
    static void applyRooms (SourceScene& scene, const juce::ValueTree& rooms);

    /** The room EQ that a part's old EQ parameters in `params` ("<key>_lowcut", "_highcut",
        "_lowshelf", "_highshelf", "_exlow", "_exhigh", "_exdepth") stand for; nothing when they ask for
        no band. */
    static std::optional<Eq> legacyRoomEq (const juce::ValueTree& params, int part);
};

} // namespace rev
