/*
 * Copies the undoable state of a scene into plain arrays, and lists which items differ between two
 * such copies. A change carries only its part and kind; the values stay in the snapshots, where
 * undo and redo look them up.
 */
#include "processor/UndoSnapshot.h"

#include "scene/SourceScene.h"

namespace rev
{
namespace
{
bool valuesDiffer (float a, float b) noexcept
{
    return ! (a == b);  // also true when either is a NaN
}
} // namespace

void UndoSnapshot::capture (UndoSnapshot& snapshot, const SourceScene& scene)
{
    // Each load is atomic by itself but not ordered with the others, so values written meanwhile
    // by another thread may appear old and new side by side.
    for (size_t part = 0; part < kStemCount; ++part)
        for (size_t row = 0; row < kPartParamCount; ++row)
            snapshot.values[part][row] = scene.values[part][row].load (std::memory_order_relaxed);
    for (int part = 0; part < kStemCount; ++part)
    {
        const auto p = static_cast<size_t> (part);
        snapshot.roomIds[p] = scene.roomId (part);
        snapshot.roomEq[p] = scene.roomEqCopy (part);
        snapshot.partEq[p] = scene.partEqCopy (part);
        snapshot.presetNames[p] = scene.presetName (part);
    }
}

std::vector<UndoChange> diffSnapshots (const UndoSnapshot& before, const UndoSnapshot& after)
{
    std::vector<UndoChange> changes;
    // The fixed order lets two lists be compared item by item, as merging does.
    for (int32_t part = 0; part < kStemCount; ++part)
    {
        const auto p = static_cast<size_t> (part);
        if (before.roomIds[p] != after.roomIds[p])
            changes.push_back ({ part, UndoChange::roomId });
        for (int32_t row = 0; row < kPartParamCount; ++row)
        {
            const auto r = static_cast<size_t> (row);
            // A step that only toggles solo gives an empty list, and so no entry.
            if (row != PartRow::solo && valuesDiffer (before.values[p][r], after.values[p][r]))
                changes.push_back ({ part, row });
        }
        if (before.roomEq[p] != after.roomEq[p])
            changes.push_back ({ part, UndoChange::roomEq });
        if (before.partEq[p] != after.partEq[p])
            changes.push_back ({ part, UndoChange::partEq });
        if (before.presetNames[p] != after.presetNames[p])
            changes.push_back ({ part, UndoChange::presetName });
    }
    return changes;
}

} // namespace rev
