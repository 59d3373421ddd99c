/*
 * Keeps a list of before-and-after scene snapshots and a position that splits the applied entries
 * from those that can be redone. begin() fills the shared `before` snapshot; record() diffs the
 * scene against it and either folds the result into the last entry or appends a new one. undo()
 * and redo() write one side of an entry back and move the position by one. Each of these four
 * first compares the clear counter with the last count seen, so a request from another thread
 * never touches the entries directly.
 */
#include "processor/UndoHistory.h"

#include "processor/UndoTarget.h"
#include "scene/SourceScene.h"

#include <algorithm>

namespace rev
{
namespace
{
double monotonicMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool isEqKind (const UndoChange& change)
{
    return change.kind == UndoChange::roomEq || change.kind == UndoChange::partEq;
}

juce::String rowStepName (int row, float value)
{
    const auto& param = partParam (row);
    const bool on = isSwitchOn (value);
    // The room switch has its own wording, so it is tested before the general on/off rows.
    if (row == PartRow::roomOn)
        return on ? "turning the room on" : "turning the room off";
    if (param.valueKind == ParamKind::OnOff)
        return juce::String (param.displayName) + (on ? " on" : " off");
    return juce::String (param.displayName) + " change";
}
} // namespace

// A room id or preset name decides the name whatever else changed with it. Two rows, or one row
// together with an EQ, fall through to "changes".
juce::String undoStepName (const std::vector<UndoChange>& changes, const UndoSnapshot& after)
{
    const auto has = [&changes] (auto predicate) { return std::any_of (changes.begin(), changes.end(), predicate); };
    if (has ([] (const UndoChange& c) { return c.kind == UndoChange::roomId || c.kind == UndoChange::presetName; }))
        return "room change";
    const auto rows = std::count_if (changes.begin(), changes.end(), [] (const UndoChange& c) { return c.isRow(); });
    const bool eq = has (isEqKind);
    if (rows == 0 && eq)
        return "EQ change";
    if (rows == 1 && ! eq)
    {
        const auto& change = *std::find_if (changes.begin(), changes.end(), [] (const UndoChange& c) { return c.isRow(); });
        return rowStepName (change.kind, after.values[static_cast<size_t> (change.part)][static_cast<size_t> (change.kind)]);
    }
    return "changes";
}

UndoHistory::UndoHistory (Clock clockToUse)
{
    setClock (std::move (clockToUse));
}

void UndoHistory::setClock (Clock clockToUse)
{
    // Calling an empty std::function throws, so an empty clock is replaced here and later calls
    // need no check.
    clock = clockToUse ? std::move (clockToUse) : Clock (monotonicMs);
}

// Several requests since the last look count as one clear. The caller picks the depth left behind:
// begin() needs 1 for the step it is opening, the others pass 0, which also discards a step that
// was open.
bool UndoHistory::clearIfAsked (int depthAfterClear)
{
    const int wanted = generation.load (std::memory_order_acquire);
    if (wanted == seenGeneration)
        return false;
    seenGeneration = wanted;
    entries.clear();
    position = 0;
    depth = depthAfterClear;
    mergeOpen = false;
    return true;
}

void UndoHistory::begin (const SourceScene& scene, const juce::String& name, bool canMerge)
{
    // After a clear the depth is already 1 and must not be incremented again; this begin then
    // counts as the outermost, even if it was nested.
    if (! clearIfAsked (1) && depth++ > 0)
        return;
    UndoSnapshot::capture (before, scene);
    stepName = name;
    mergeable = canMerge;
    beginTime = clock();
}

void UndoHistory::record (const SourceScene& scene)
{
    // The zero test comes before the decrement, so an unmatched record cannot drive the depth
    // negative.
    if (clearIfAsked (0) || depth == 0 || --depth > 0)
        return;
    UndoSnapshot now;
    UndoSnapshot::capture (now, scene);
    auto changes = diffSnapshots (before, now);
    if (changes.empty())
        return;
    const auto name = stepName.isNotEmpty() ? stepName : undoStepName (changes, now);
    const double time = clock();
    if (! mergeIntoLast (name, now, changes, time))
        append (name, std::move (now), std::move (changes), time);
}

void UndoHistory::closeOpenStep (const SourceScene& scene)
{
    // Leaves one level, so the single decrement in record() reaches zero however many begins are
    // outstanding.
    depth = 1;
    record (scene);
}

bool UndoHistory::mergeIntoLast (const juce::String& name, const UndoSnapshot& now, const std::vector<UndoChange>& changes,
                                 double time)
{
    // After an undo the last entry is not applied, so it must not absorb a new edit.
    if (! mergeable || ! mergeOpen || position != entryCount())
        return false;
    auto& last = entries.back();
    // The lists hold part and kind, not values, so repeated moves of one control match. A gap of
    // exactly 800 ms is already too long.
    if (! last.mergeable || last.changes != changes || last.name != name || ! (time - last.time < kMergeWindowMs))
        return false;
    // `last.before` stays, so one undo goes back past all merged steps. The time moves along:
    // closes at 1000, 1700 and 2400 ms can all fold together, each gap being 700 ms.
    last.after = now;
    last.time = time;
    last.changes = diffSnapshots (last.before, last.after);
    if (last.changes.empty())
    {
        // The values are back where they began. Closing the merge keeps the next step from folding
        // into the older entry now at the end.
        entries.pop_back();
        position = entryCount();
        mergeOpen = false;
    }
    return true;
}

void UndoHistory::append (const juce::String& name, UndoSnapshot&& now, std::vector<UndoChange>&& changes, double time)
{
    // A new edit drops whatever could be redone. At 500 entries, all applied, the push makes 501,
    // the oldest goes and the position stays 500.
    entries.erase (entries.begin() + position, entries.end());
    entries.push_back ({ name, before, std::move (now), std::move (changes), mergeable, time });
    if (entryCount() > kMaxEntries)
        entries.erase (entries.begin());
    position = entryCount();
    mergeOpen = true;
}

std::vector<UndoChange> UndoHistory::undo (UndoTarget& target)
{
    if (clearIfAsked (0) || depth > 0 || position == 0)
        return {};
    // The position counts applied entries: at 3, undo restores entries[2].before, while redo would
    // restore entries[3].after.
    const auto& entry = entries[static_cast<size_t> (position - 1)];
    restore (entry.before, entry.changes, target);
    --position;
    mergeOpen = false;
    return entry.changes;
}

std::vector<UndoChange> UndoHistory::redo (UndoTarget& target)
{
    if (clearIfAsked (0) || depth > 0 || position == entryCount())
        return {};
    const auto& entry = entries[static_cast<size_t> (position)];
    restore (entry.after, entry.changes, target);
    ++position;
    mergeOpen = false;
    return entry.changes;
}

void UndoHistory::restore (const UndoSnapshot& snapshot, const std::vector<UndoChange>& changes, UndoTarget& target)
{
    for (const auto& change : changes)
    {
        // The clamp keeps the index inside the snapshot's arrays.
        const auto part = static_cast<size_t> (std::clamp (change.part, 0, kStemCount - 1));
        const int p = static_cast<int> (part);
        if (change.isRow())
            target.setPartParamAsGesture (p, change.kind, snapshot.values[part][static_cast<size_t> (change.kind)]);
        else if (change.kind == UndoChange::roomId)
            target.setPartRoom (p, snapshot.roomIds[part]);
        else if (change.kind == UndoChange::roomEq)
            target.setPartEq (p, snapshot.roomEq[part], WhichEq::room);
        else if (change.kind == UndoChange::partEq)
            target.setPartEq (p, snapshot.partEq[part], WhichEq::part);
        else if (change.kind == UndoChange::presetName)
            target.setPartPresetName (p, snapshot.presetNames[part]);
    }
}

double UndoHistory::openStepAgeMs() const
{
    return depth > 0 ? clock() - beginTime : 0.0;
}

juce::String UndoHistory::undoName() const
{
    // canUndo() guarantees a position of at least 1, so the index cannot fall below zero.
    return canUndo() ? entries[static_cast<size_t> (position - 1)].name : juce::String();
}

juce::String UndoHistory::redoName() const
{
    return canRedo() ? entries[static_cast<size_t> (position)].name : juce::String();
}

} // namespace rev
