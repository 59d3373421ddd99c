#pragma once

#include "processor/UndoSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

namespace rev
{

struct SourceScene;
class UndoTarget;

/** The undo history of one scene. An edit is a step: begin() captures the scene, the edit changes
    it, record() captures it again and keeps what differs as an entry named after the change ("Level
    change", "Mute on", "room change", "EQ change", "changes", or the name given to begin). Steps
    nest: only the outermost begin/record pair counts. A mergeable step that repeats the last entry's
    changes within 800 ms is folded into it (and an entry whose repeats cancel out disappears). At
    most 500 entries are kept, the oldest dropped first. Undo and redo put the listed changes back
    through an UndoTarget, so parameters reach the host like any other edit; they open no step.

    Message thread only, except requestClear(), which any thread may call: the history empties at
    its next begin, record, undo or redo. The history takes no lock of its own; it copies the
    scene's strings and EQs under the scene's lock. */
class UndoHistory
{
public:
    struct Entry
    {
        juce::String name;
        UndoSnapshot before;               // the scene when the step opened
        UndoSnapshot after;                // the scene when the step last closed
        std::vector<UndoChange> changes;   // never empty
        bool mergeable = false;
        double time = 0.0;                 // milliseconds of the last close
    };

    static constexpr int kMaxEntries = 500;
    static constexpr double kMergeWindowMs = 800.0;
    /** The editor closes a step left open longer than this (closeOpenStep). */
    static constexpr double kStaleStepMs = 2000.0;

    /** Milliseconds of a monotonic clock. */
    using Clock = std::function<double()>;

    /** A history timed by the system's monotonic high-resolution clock, or by `clock`. */
    explicit UndoHistory (Clock clock = {});

    /** Times the history by `clock` from now on (the system's clock when empty). */
    void setClock (Clock clock);

    /** Opens a step (captures `scene`), or only counts when a step is already open: an inner
        step's name and flag are ignored. An empty name names the step from its changes. */
    void begin (const SourceScene& scene, const juce::String& name, bool mergeable);

    /** Closes a step; when the outermost closes, records what changed since it opened (nothing
        when nothing did). Without an open step it does nothing. */
    void record (const SourceScene& scene);

    /** Forces an open step closed however deeply it is nested, recording it: for a step that was
        abandoned (the editor's stale-step timer and destruction, a view model leaving its scene). */
    void closeOpenStep (const SourceScene& scene);

    /** Steps back or forward, restoring through `target`. Nothing happens while a step is open or
        at the ends. Returns the restored change list (empty when nothing happened), so that the
        caller can show the part it touched. */
    std::vector<UndoChange> undo (UndoTarget& target);
    std::vector<UndoChange> redo (UndoTarget& target);

    /** Applies each listed change from `snapshot` through `target`, in list order: rows as one
        gesture each, then room ids, EQs and preset names. Opens no step. */
    static void restore (const UndoSnapshot& snapshot, const std::vector<UndoChange>& changes, UndoTarget& target);

    /** Empties the history at its next use (a saved state was loaded). Any thread. */
    void requestClear() noexcept { generation.fetch_add (1, std::memory_order_acq_rel); }

    bool isStepOpen() const noexcept { return depth > 0; }
    /** How long the open step has been open, in milliseconds; 0 when none is. */
    double openStepAgeMs() const;

    bool canUndo() const noexcept { return ! clearPending() && depth == 0 && position > 0; }
    bool canRedo() const noexcept { return ! clearPending() && depth == 0 && position < entryCount(); }
    /** The names shown after "Undo " and "Redo "; empty when there is nothing to undo or redo. */
    juce::String undoName() const;
    juce::String redoName() const;

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    /** How many entries are applied; entries from here on can be redone. */
    int getPosition() const noexcept { return position; }

private:
    bool clearPending() const noexcept { return generation.load (std::memory_order_acquire) != seenGeneration; }
    bool clearIfAsked (int depthAfterClear);
    int entryCount() const noexcept { return static_cast<int> (entries.size()); }
    bool mergeIntoLast (const juce::String& name, const UndoSnapshot& now, const std::vector<UndoChange>& changes, double time);
    void append (const juce::String& name, UndoSnapshot&& now, std::vector<UndoChange>&& changes, double time);

    Clock clock;
    std::vector<Entry> entries;    // oldest first
    int position = 0;
    int depth = 0;                 // opened steps not yet closed
    UndoSnapshot before;           // the scene when the outermost open step opened
    juce::String stepName;
    bool mergeable = false;
    double beginTime = 0.0;
    bool mergeOpen = false;        // the last entry may still take a merge
    // Bumped by the state loader on the host's thread, read here on the message thread.
    std::atomic<int> generation { 0 };
    int seenGeneration = 0;
};

/** The name a step gets from its change list, read against the scene as it is after the step. */
juce::String undoStepName (const std::vector<UndoChange>& changes, const UndoSnapshot& after);

} // namespace rev
