#pragma once

#include "scene/EqBand.h"
#include "scene/PartParam.h"
#include "scene/StemKey.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace rev
{

/** Everything the user sets up for the six parts of one piece of audio: per part its room (an IR
    identifier), the room preset it came from, the nineteen part parameter values, a room EQ and a
    part EQ, and the room-EQ, part-EQ and shaper switches; for all parts the rooms mix and the
    rooms-on switch. The room engine, the impulse-response render thread and the views all read their
    settings from here.

    Threads:
    - Writers (the message thread; for `values`, `roomsMix` and `roomsOn` also the host's parameter
      threads) go through the setters. Strings and EQs change under `lock`; every other field is one
      word stored atomically. A counter is bumped after the change it announces has been stored and
      the lock released.
    - The render thread compares `roomVersion` with the number it remembers and, when it differs,
      copies the room id with roomId() (which enters the lock) and reads the shape rows plainly.
    - The audio thread reads `values`, the switches, `roomsMix` and `roomsOn` as single words, and
      refreshes its EQ copies with refreshRoomEq() and refreshPartEq(), which never wait.
    Nobody holds `lock` for anything but copying one string or one EQ, and nobody takes it twice.

    Counters only ever grow by one per change and are compared for inequality, so wrapping is
    harmless. The record is fixed in size: no reader allocates, except to copy a string. */
struct SourceScene
{
    using PartValues = std::array<std::atomic<float>, kPartParamCount>;

    std::array<PartValues, kStemCount> values;           // rows in kPartParams order
    std::array<std::atomic<std::int32_t>, kStemCount> roomVersion;   // room id or a reshape row changed
    std::array<std::atomic<std::int32_t>, kStemCount> roomEqVersion;
    std::array<std::atomic<std::int32_t>, kStemCount> partEqVersion;
    std::atomic<std::int32_t> changeCount { 0 };          // any change of any field
    std::atomic<float> roomsMix { 1.0f };                 // factor on every part's room mix, 0..2
    std::atomic<bool> roomsOn { true };
    std::array<juce::String, kStemCount> roomIds;         // empty: no room
    std::array<juce::String, kStemCount> presetNames;     // empty: none
    std::array<Eq, kStemCount> roomEq;                    // on the signal that feeds the new room
    std::array<Eq, kStemCount> partEq;                    // on the part itself, ahead of the shaper
    std::array<std::atomic<bool>, kStemCount> roomEqOn;
    std::array<std::atomic<bool>, kStemCount> partEqOn;
    std::array<std::atomic<bool>, kStemCount> shaperOn;
    mutable juce::SpinLock lock;                          // guards roomIds, presetNames, roomEq, partEq

    /** An initialised scene (init()). */
    SourceScene();
    SourceScene (const SourceScene&) = delete;
    SourceScene& operator= (const SourceScene&) = delete;

    /** Zeroes the values and counters, empties strings, flattens EQs and clears switches, then
        resetAll (WithDefaultRoom::no). Message thread; not while other threads read the scene. */
    void init();

    enum class WithDefaultRoom { no, yes };

    /** Puts one part (0..5) back to its defaults: the rows' defaults, no room or the part's default
        room with its mix, flat EQs, switches on and no preset name. Message thread. */
    void resetPart (int part, WithDefaultRoom withDefaultRoom);

    /** resetPart for every part, then rooms mix 1 and rooms on. Message thread. */
    void resetAll (WithDefaultRoom withDefaultRoom);

    /** Reads a "SCENE" tree into the scene, changing (and counting) only what differs. A tree that is
        invalid or of another type changes nothing; "STEM" children with an unknown "key" are
        skipped. Message thread. */
    void applyTree (const juce::ValueTree& tree);

    /** The scene as a "SCENE" tree; the scene does not change. Message thread. */
    juce::ValueTree toTree() const;

    // Setters: each stores only a changed value and then bumps the counters it announces. They
    // return true when something changed. A part index outside 0..5 changes nothing.

    /** Row value, clamped to the row's range (a NaN reads as the row's default). Bumps the part's
        roomVersion for a reshape row. Any thread (single word). */
    bool setValue (int part, int row, float value);
    /** Bumps the part's roomVersion. Message thread. */
    bool setRoomId (int part, const juce::String& id);
    bool setPresetName (int part, const juce::String& name);
    /** Exact comparison (a NaN gain counts as a change); bumps the matching EQ version. */
    bool setRoomEq (int part, const Eq& eq);
    bool setPartEq (int part, const Eq& eq);
    bool setRoomEqOn (int part, bool on);
    bool setPartEqOn (int part, bool on);
    bool setShaperOn (int part, bool on);
    /** Clamped to 0..2 (a NaN reads as 1). Any thread. */
    bool setRoomsMix (float mix);
    bool setRoomsOn (bool on);

    // Copies taken under the lock (entering it, so not on the audio thread).
    juce::String roomId (int part) const;
    juce::String presetName (int part) const;
    Eq roomEqCopy (int part) const;
    Eq partEqCopy (int part) const;

    /** The audio thread's copy of one EQ and the version it came from. */
    struct EqCopy
    {
        Eq bands {};
        std::int32_t version = 0;
        bool taken = false;  // bands hold a copy of the scene's EQ
    };

    /** Audio thread: when the part's EQ version differs from the copy's (or nothing was taken yet),
        tries the lock once; when it gets it, copies the bands and remembers the version and returns
        true. A busy lock leaves the copy as it was, to be tried again on the next block. Never waits,
        allocates or throws. */
    bool refreshRoomEq (int part, EqCopy& copy) const noexcept;
    bool refreshPartEq (int part, EqCopy& copy) const noexcept;

private:
    bool setLockedString (std::array<juce::String, kStemCount>& strings, int part, const juce::String& text);
    bool setLockedEq (std::array<Eq, kStemCount>& eqs, std::array<std::atomic<std::int32_t>, kStemCount>& versions,
                      int part, const Eq& eq);
    bool setSwitch (std::array<std::atomic<bool>, kStemCount>& switches, int part, bool on);
    juce::String copyLockedString (const std::array<juce::String, kStemCount>& strings, int part) const;
    Eq copyLockedEq (const std::array<Eq, kStemCount>& eqs, int part) const;
    bool refreshEq (const std::array<Eq, kStemCount>& eqs, const std::array<std::atomic<std::int32_t>, kStemCount>& versions,
                    int part, EqCopy& copy) const noexcept;
    void applyStem (int part, const juce::ValueTree& stem);
    void bump (std::atomic<std::int32_t>& counter) { counter.fetch_add (1, std::memory_order_acq_rel); }
};

} // namespace rev
