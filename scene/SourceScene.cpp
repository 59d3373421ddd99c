/*
 * Keeps per-part settings behind setters that share one pattern: check the part, compare, store,
 * then bump the counters, so a value equal to the stored one is not counted. Numbers and switches
 * are atomics; strings and EQs go through the setLocked and copyLocked helpers under one spin
 * lock, which the refresh methods only try. Resets and applyTree are built from these setters, so
 * other threads see their changes one field at a time. toTree writes the layout that applyTree
 * reads.
 */
#include "scene/SourceScene.h"

#include "app/OutsideNumber.h"
#include "scene/EqValueTree.h"
#include "scene/LegacyRoomEq.h"
#include "scene/RoomChoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rev
{
namespace
{
// These names form the saved layout: toTree and applyTree must use the same ones, or stored
// settings are not found again.
const juce::Identifier sceneTag { "SCENE" };
const juce::Identifier stemTag { "STEM" };
const juce::Identifier eqTag { "EQ" };
const juce::Identifier partEqTag { "PARTEQ" };
const juce::Identifier versionKey { "version" };
const juce::Identifier roomsMixKey { "roomsMix" };
const juce::Identifier roomsOnKey { "roomsOn" };
const juce::Identifier keyKey { "key" };
const juce::Identifier irKey { "ir" };
const juce::Identifier presetKey { "preset" };
const juce::Identifier roomEqOnKey { "roomEqOn" };
const juce::Identifier partEqOnKey { "partEqOn" };
const juce::Identifier shaperOnKey { "shaperOn" };

bool isPart (int part) { return part >= 0 && part < kStemCount; }

size_t index (int part) { return static_cast<size_t> (part); }

// The NaN test is needed because std::clamp lets a NaN through, and a stored NaN would never
// compare equal, making each later set count as a change.
float clampToRow (const PartParam& row, float value)
{
    if (std::isnan (value))
        return std::clamp (row.defaultValue, row.minimum, row.maximum);
    return std::clamp (value, row.minimum, row.maximum);
}

// Matches the key exactly, including case. The -1 for an unknown key is rejected by applyStem's
// part check.
int partOfKey (const juce::String& key)
{
    for (int part = 0; part < kStemCount; ++part)
        if (key == kStemKeys[index (part)].key)
            return part;
    return -1;
}
} // namespace

SourceScene::SourceScene()
{
    init();
}

void SourceScene::init()
{
    for (auto& part : values)
        for (auto& value : part)
            value.store (0.0f);
    for (auto* counters : { &roomVersion, &roomEqVersion, &partEqVersion })
        for (auto& counter : *counters)
            counter.store (0);
    changeCount.store (0);
    roomsMix.store (1.0f);
    roomsOn.store (true);
    {
        // The scope ends before resetAll, whose setters take this lock again; a SpinLock is not
        // re-entrant, so holding it longer would hang.
        const juce::SpinLock::ScopedLockType held (lock);
        roomIds.fill ({});
        presetNames.fill ({});
        roomEq.fill (Eq {});
        partEq.fill (Eq {});
    }
    for (auto* switches : { &roomEqOn, &partEqOn, &shaperOn })
        for (auto& on : *switches)
            on.store (false);
    // The counters do not end at 0: turning on three switches for six parts alone adds 18 to
    // changeCount.
    resetAll (WithDefaultRoom::no);
}

void SourceScene::resetPart (int part, WithDefaultRoom withDefaultRoom)
{
    if (! isPart (part))
        return;
    // Runs before the room is chosen, because it also writes the mix row, which the default room's
    // mix must then replace. Until that happens, another thread can read the row's plain default.
    for (const auto& row : kPartParams)
        setValue (part, static_cast<int> (row.index), row.defaultValue);
    if (withDefaultRoom == WithDefaultRoom::yes)
    {
        const auto choice = partRoomDefaults (part);
        setRoomId (part, choice.room);
        // Only the mix is set here; unlike applyRoomChoice, this leaves PartRow::origRoom at its
        // row default.
        setValue (part, PartRow::mix, choice.room.isEmpty() ? 0.0f : choice.mix);
    }
    else
    {
        setRoomId (part, {});
    }
    setRoomEq (part, Eq {});
    setPartEq (part, Eq {});
    setRoomEqOn (part, true);
    setPartEqOn (part, true);
    setShaperOn (part, true);
    setPresetName (part, {});
}

void SourceScene::resetAll (WithDefaultRoom withDefaultRoom)
{
    for (int part = 0; part < kStemCount; ++part)
        resetPart (part, withDefaultRoom);
    setRoomsMix (1.0f);
    setRoomsOn (true);
}

bool SourceScene::setValue (int part, int row, float value)
{
    if (! isPart (part) || row < 0 || row >= kPartParamCount)
        return false;
    const auto& param = kPartParams[index (row)];
    // Clamped before comparing, so a row already at its maximum reports no change for a larger
    // value.
    const float target = clampToRow (param, value);
    auto& stored = values[index (part)][index (row)];
    if (stored.load (std::memory_order_relaxed) == target)
        return false;
    // Stored before the counters are bumped: a reader that saw the new version first could
    // remember it along with the old value and not look again.
    stored.store (target, std::memory_order_release);
    if (param.reshape)
        bump (roomVersion[index (part)]);
    bump (changeCount);
    return true;
}

bool SourceScene::setRoomId (int part, const juce::String& id)
{
    // An invalid part also returns here, before it could index roomVersion.
    if (! setLockedString (roomIds, part, id))
        return false;
    bump (roomVersion[index (part)]);
    bump (changeCount);
    return true;
}

bool SourceScene::setPresetName (int part, const juce::String& name)
{
    if (! setLockedString (presetNames, part, name))
        return false;
    // No roomVersion bump: the name does not affect the rendered room.
    bump (changeCount);
    return true;
}

bool SourceScene::setRoomEq (int part, const Eq& eq)
{
    return setLockedEq (roomEq, roomEqVersion, part, eq);
}

bool SourceScene::setPartEq (int part, const Eq& eq)
{
    return setLockedEq (partEq, partEqVersion, part, eq);
}

bool SourceScene::setRoomEqOn (int part, bool on) { return setSwitch (roomEqOn, part, on); }
bool SourceScene::setPartEqOn (int part, bool on) { return setSwitch (partEqOn, part, on); }
bool SourceScene::setShaperOn (int part, bool on) { return setSwitch (shaperOn, part, on); }

bool SourceScene::setRoomsMix (float mix)
{
    const float target = std::isnan (mix) ? 1.0f : std::clamp (mix, 0.0f, 2.0f);
    // Exchange reads and stores in one step, so when two threads set the same new mix, one of them
    // counts the change. Setting 3 while the mix is 2 clamps to 2 and changes nothing.
    const float old = roomsMix.exchange (target);
    if (old == target)  // a NaN stored before always counts as a change
        return false;
    bump (changeCount);
    return true;
}

bool SourceScene::setRoomsOn (bool on)
{
    if (roomsOn.exchange (on) == on)
        return false;
    bump (changeCount);
    return true;
}

juce::String SourceScene::roomId (int part) const { return copyLockedString (roomIds, part); }
juce::String SourceScene::presetName (int part) const { return copyLockedString (presetNames, part); }
Eq SourceScene::roomEqCopy (int part) const { return copyLockedEq (roomEq, part); }
Eq SourceScene::partEqCopy (int part) const { return copyLockedEq (partEq, part); }

bool SourceScene::refreshRoomEq (int part, EqCopy& copy) const noexcept
{
    return refreshEq (roomEq, roomEqVersion, part, copy);
}

bool SourceScene::refreshPartEq (int part, EqCopy& copy) const noexcept
{
    return refreshEq (partEq, partEqVersion, part, copy);
}

void SourceScene::applyTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (sceneTag))
        return;
    // A missing property falls back to mix 1 and rooms on, whatever the scene held before.
    setRoomsMix (static_cast<float> (OutsideNumber::toDouble (tree.getProperty (roomsMixKey), 1.0)));
    setRoomsOn (OutsideNumber::toBool (tree.getProperty (roomsOnKey), true));
    // Parts without a STEM child keep their settings. If a key occurs twice, the later child is
    // applied over the earlier one.
    for (const auto& stem : tree)
        applyStem (partOfKey (stem.getProperty (keyKey).toString()), stem);
}

void SourceScene::applyStem (int part, const juce::ValueTree& stem)
{
    if (! isPart (part))
        return;
    // A missing property reads as an empty string, so it clears the room; the preset name works
    // the same way.
    setRoomId (part, stem.getProperty (irKey).toString());
    setPresetName (part, stem.getProperty (presetKey).toString());
    setRoomEqOn (part, OutsideNumber::toBool (stem.getProperty (roomEqOnKey), true));
    setPartEqOn (part, OutsideNumber::toBool (stem.getProperty (partEqOnKey), true));
    setShaperOn (part, OutsideNumber::toBool (stem.getProperty (shaperOnKey), true));
    // Rows absent from the tree keep their current value, unlike the room and switches above.
    for (const auto& row : kPartParams)
        if (stem.hasProperty (row.idSuffix))
            setValue (part, static_cast<int> (row.index),
                      static_cast<float> (OutsideNumber::toDouble (stem.getProperty (row.idSuffix), 0.0)));

    // A current EQ child wins over the legacy properties. When neither yields an EQ, the room EQ
    // stays as it is.
    const auto eqChild = stem.getChildWithName (eqTag);
    if (eqChild.isValid())
        setRoomEq (part, eqFromValueTree (eqChild));
    else if (const auto legacy = convertLegacyRoomEq (LegacyRoomEq::fromProperties (stem)))
        setRoomEq (part, *legacy);

    // Set in every case: without a PARTEQ child, eqFromValueTree is given an invalid tree and its
    // result is used.
    setPartEq (part, eqFromValueTree (stem.getChildWithName (partEqTag).getChildWithName (eqTag)));
}

juce::ValueTree SourceScene::toTree() const
{
    juce::ValueTree tree (sceneTag);
    tree.setProperty (versionKey, 1, nullptr);
    // Each float fits a double exactly, so saving itself loses no precision.
    tree.setProperty (roomsMixKey, static_cast<double> (roomsMix.load()), nullptr);
    tree.setProperty (roomsOnKey, roomsOn.load(), nullptr);
    for (int part = 0; part < kStemCount; ++part)
    {
        const auto p = index (part);
        juce::ValueTree stem (stemTag);
        stem.setProperty (keyKey, kStemKeys[p].key, nullptr);
        stem.setProperty (irKey, roomId (part), nullptr);
        if (const auto preset = presetName (part); preset.isNotEmpty())
            stem.setProperty (presetKey, preset, nullptr);
        // Switches are written only when off, which is why applyStem reads a missing one as on.
        if (! roomEqOn[p].load())
            stem.setProperty (roomEqOnKey, false, nullptr);
        if (! partEqOn[p].load())
            stem.setProperty (partEqOnKey, false, nullptr);
        if (! shaperOn[p].load())
            stem.setProperty (shaperOnKey, false, nullptr);
        for (const auto& row : kPartParams)
            stem.setProperty (row.idSuffix, static_cast<double> (values[p][static_cast<size_t> (row.index)].load()), nullptr);
        stem.appendChild (eqToValueTree (roomEqCopy (part)), nullptr);
        // Both EQs use the same tag, so the part EQ gets its own wrapper; as a direct child it
        // could be mistaken for the room EQ.
        juce::ValueTree partEqNode (partEqTag);
        partEqNode.appendChild (eqToValueTree (partEqCopy (part)), nullptr);
        stem.appendChild (partEqNode, nullptr);
        tree.appendChild (stem, nullptr);
    }
    return tree;
}

bool SourceScene::setLockedString (std::array<juce::String, kStemCount>& strings, int part, const juce::String& text)
{
    if (! isPart (part))
        return false;
    // The old string is released outside the lock.
    juce::String old;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        if (strings[index (part)] == text)
            return false;
        // Moving the old text out keeps a possible memory release from prolonging the lock, during
        // which the audio thread's tryEnter would fail.
        old = std::exchange (strings[index (part)], text);
    }
    return true;
}

bool SourceScene::setLockedEq (std::array<Eq, kStemCount>& eqs, std::array<std::atomic<std::int32_t>, kStemCount>& versions,
                               int part, const Eq& eq)
{
    if (! isPart (part))
        return false;
    {
        const juce::SpinLock::ScopedLockType held (lock);
        if (eqs[index (part)] == eq)
            return false;
        eqs[index (part)] = eq;
    }
    // Bumped only after the bands are in place, so a reader that sees the new version cannot pair
    // it with the old bands.
    bump (versions[index (part)]);
    bump (changeCount);
    return true;
}

bool SourceScene::setSwitch (std::array<std::atomic<bool>, kStemCount>& switches, int part, bool on)
{
    // The part check must come first, since the exchange indexes the array.
    if (! isPart (part) || switches[index (part)].exchange (on) == on)
        return false;
    bump (changeCount);
    return true;
}

juce::String SourceScene::copyLockedString (const std::array<juce::String, kStemCount>& strings, int part) const
{
    if (! isPart (part))
        return {};
    const juce::SpinLock::ScopedLockType held (lock);
    // The return value is copied before `held` is destroyed, so the copy is made under the lock.
    return strings[index (part)];
}

Eq SourceScene::copyLockedEq (const std::array<Eq, kStemCount>& eqs, int part) const
{
    if (! isPart (part))
        return {};
    const juce::SpinLock::ScopedLockType held (lock);
    return eqs[index (part)];
}

bool SourceScene::refreshEq (const std::array<Eq, kStemCount>& eqs,
                             const std::array<std::atomic<std::int32_t>, kStemCount>& versions,
                             int part, EqCopy& copy) const noexcept
{
    if (! isPart (part))
        return false;
    // The version is read before the bands: a writer that changes them meanwhile bumps it afterwards,
    // so the next block copies again.
    const auto version = versions[index (part)].load (std::memory_order_acquire);
    // `taken` is needed because a new copy has version 0, which would match a counter still at 0
    // and skip the first copy.
    if (copy.taken && copy.version == version)
        return false;
    // False means either unchanged or busy; in both cases the caller goes on with the bands it
    // has.
    if (! lock.tryEnter())
        return false;
    // The lock is released by hand, so no return may be added between here and exit.
    copy.bands = eqs[index (part)];
    lock.exit();
    // Remembers the version read earlier, not the current one. If 4 was read and a writer then
    // stores bands and bumps to 5, the new bands are filed under 4 and the next call copies once
    // more, which is harmless.
    copy.version = version;
    copy.taken = true;
    return true;
}

} // namespace rev
