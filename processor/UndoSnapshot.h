#pragma once

#include "scene/EqBand.h"
#include "scene/PartParam.h"
#include "scene/StemKey.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rev
{

struct SourceScene;

/** A copy of the part of a scene that undo covers: every part's nineteen values, room id, room EQ,
    part EQ and preset name. The rooms mix, the rooms-on switch and the EQ and shaper switches are
    not in it, so they never make an undo step. A plain record; copying it does not touch the scene. */
struct UndoSnapshot
{
    std::array<std::array<float, kPartParamCount>, kStemCount> values {};  // all 0 in a new snapshot
    std::array<juce::String, kStemCount> roomIds;
    std::array<Eq, kStemCount> roomEq {};  // flat EQs in a new snapshot
    std::array<Eq, kStemCount> partEq {};
    std::array<juce::String, kStemCount> presetNames;

    /** Copies the scene into `snapshot`: the values as they stand (no lock), then each part's room
        id, room EQ, part EQ and preset name, each under the scene's lock held for that one copy.
        Message thread; allocates (the strings). */
    static void capture (UndoSnapshot& snapshot, const SourceScene& scene);
};

/** One item of a change list: what of which part differs between two snapshots. */
struct UndoChange
{
    // Kinds 0..18 are the rows of rev::kPartParams; then:
    static constexpr int32_t roomId = 19;
    static constexpr int32_t roomEq = 20;
    static constexpr int32_t partEq = 21;
    static constexpr int32_t presetName = 22;

    int32_t part = 0;  // 0..5
    int32_t kind = 0;

    bool isRow() const noexcept { return kind >= 0 && kind < kPartParamCount; }
    bool operator== (const UndoChange&) const = default;
};

/** What differs from `before` to `after`, part by part: the room id, rows 0 and 1, rows 3 to 18
    (row 2, "Solo", is never compared), the room EQ, the part EQ, the preset name. Values differ
    when unequal or when either is a NaN; EQs by exact band equality; strings exactly. */
std::vector<UndoChange> diffSnapshots (const UndoSnapshot& before, const UndoSnapshot& after);

} // namespace rev
