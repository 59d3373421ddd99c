/*
 * Exercises the state of a whole scene: mix values, rooms, presets, switches and two EQs per part,
 * each change of which is tallied in counters. Most tests follow one path: set up a scene, write
 * it to a tree, perhaps edit that tree, read it back and compare values and counters. The counters
 * matter as much as the values, because they tell which part needs its room or EQ rebuilt, and a
 * read that changes nothing must leave them still. The last tests cover the audio side, which
 * keeps its own EQ copy and refreshes it without waiting or allocating.
 */
#include "scene/SourceScene.h"

#include "scene/EqValueTree.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>

namespace
{
using rev::Eq;
using rev::EqBand;
using rev::EqType;
using rev::PartRow;
using rev::SourceScene;

constexpr int vocals = 0;
constexpr int drums = 1;

// Fills EqBand by position, so reordering its fields would silently change what these arguments
// set.
EqBand band (EqType type, float freq, float gain, float q, int slope)
{
    return { true, true, type, freq, gain, q, slope, 0 };
}

// Slots without a band keep the value they have in a flat Eq {}, so results can be compared with
// ==. The caller must not pass more bands than an Eq has slots.
Eq eqOf (std::initializer_list<EqBand> bands)
{
    Eq eq {};
    size_t slot = 0;
    for (const auto& b : bands)
        eq[slot++] = b;
    return eq;
}

float value (const SourceScene& scene, int part, int row)
{
    return scene.values[static_cast<size_t> (part)][static_cast<size_t> (row)].load();
}

/** Every counter of a scene, to compare before and after. */
struct Counters
{
    int changes = 0;
    std::array<int, rev::kStemCount> room {}, roomEq {}, partEq {};

    // Reads the counters one after another, so the snapshot is only consistent while no other
    // thread changes the scene.
    explicit Counters (const SourceScene& s) : changes (s.changeCount.load())
    {
        for (size_t p = 0; p < rev::kStemCount; ++p)
        {
            room[p] = s.roomVersion[p].load();
            roomEq[p] = s.roomEqVersion[p].load();
            partEq[p] = s.partEqVersion[p].load();
        }
    }
};

/** A scene whose vocals part holds a room, a preset, both EQs and a changed row. */
void fillVocals (SourceScene& scene)
{
    scene.setRoomId (vocals, "Plates/Vocal Plate");
    scene.setPresetName (vocals, "Bright (User)");
    scene.setValue (vocals, PartRow::size, 150.0f);
    // The high shelf in slot 0 is the marker by which the legacy EQ cases below see that the room
    // EQ was kept.
    scene.setRoomEq (vocals, eqOf ({ band (EqType::highShelf, 5000.0f, -3.0f, 0.7f, 24) }));
    scene.setPartEq (vocals, eqOf ({ band (EqType::bell, 300.0f, 2.0f, 1.4f, 24) }));
}

juce::ValueTree stemOf (const juce::ValueTree& scene, const char* key)
{
    // The returned tree shares its data with the scene tree, so setting a property on it edits the
    // scene tree itself. If no child has the key, the result is an invalid tree.
    return scene.getChildWithProperty ("key", key);
}

/** Asserts that every field of two scenes holds the same value (counters aside). */
void expectSameScene (const SourceScene& a, const SourceScene& b)
{
    // Floats are compared exactly here and below: a float stored as a double and read back must be
    // the same float.
    EXPECT_EQ (a.roomsMix.load(), b.roomsMix.load());
    EXPECT_EQ (a.roomsOn.load(), b.roomsOn.load());
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        SCOPED_TRACE (p);
        const auto i = static_cast<size_t> (p);
        for (int row = 0; row < rev::kPartParamCount; ++row)
            EXPECT_EQ (value (a, p, row), value (b, p, row)) << rev::kPartParams[static_cast<size_t> (row)].idSuffix;
        EXPECT_EQ (a.roomId (p), b.roomId (p));
        EXPECT_EQ (a.presetName (p), b.presetName (p));
        EXPECT_EQ (a.roomEqCopy (p), b.roomEqCopy (p));
        EXPECT_EQ (a.partEqCopy (p), b.partEqCopy (p));
        EXPECT_EQ (a.roomEqOn[i].load(), b.roomEqOn[i].load());
        EXPECT_EQ (a.partEqOn[i].load(), b.partEqOn[i].load());
        EXPECT_EQ (a.shaperOn[i].load(), b.shaperOn[i].load());
    }
}
} // namespace

TEST (SourceScene, InitGivesTheRowDefaultsFlatEqsSwitchesOnAndNoRooms)
{
    const SourceScene scene;
    EXPECT_EQ (scene.roomsMix.load(), 1.0f);
    EXPECT_TRUE (scene.roomsOn.load());
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        // This includes mix, which starts at the table's 10 for every part; the per-part mixes
        // arrive only with a reset that asks for default rooms.
        for (const auto& row : rev::kPartParams)
            EXPECT_EQ (value (scene, p, static_cast<int> (row.index)), row.defaultValue);
        EXPECT_TRUE (scene.roomId (p).isEmpty());
        EXPECT_EQ (scene.roomEqCopy (p), Eq {});
        EXPECT_TRUE (scene.shaperOn[static_cast<size_t> (p)].load());
    }
}

// How reading an edited "SCENE" tree changes a scene that held the unedited tree: which counters move
// (vocals is the part under test) and what the scene holds afterwards.
TEST (SourceScene, ApplyTreeChangesAndCountsOnlyWhatDiffers)
{
    // Expected counter steps. `changes` moves once for each differing value, whatever its kind.
    // `room` moves only for what needs a new impulse response, such as the room id or size, and
    // not for mix. The two EQ counters move when their own EQ differs.
    struct Delta { int changes, room, roomEq, partEq; };
    struct Case
    {
        const char* name;
        std::function<void (SourceScene&)> prepare;  // runs before the tree is taken
        std::function<void (juce::ValueTree&)> edit;
        Delta delta;
        std::function<void (const SourceScene&)> check;
    };
    const auto none = [] (SourceScene&) {};
    const auto same = [] (const SourceScene&) {};
    const Case cases[] = {
        { "the scene's own tree", none, [] (juce::ValueTree&) {}, { 0, 0, 0, 0 }, same },
        { "another root", none,
          [] (juce::ValueTree& t) {
              // A tree's type cannot be changed, so the content is copied under another root name.
              // The two edits would be visible if the tree were read, so unmoved counters prove
              // that it was ignored as a whole.
              juce::ValueTree other ("SCENES");
              other.copyPropertiesAndChildrenFrom (t, nullptr);
              other.setProperty ("roomsMix", 0.5, nullptr);
              stemOf (other, "vocals").setProperty ("ir", "Halls/Vast Hall", nullptr);
              // `t` refers to the caller's variable, so this hands the new tree to applyTree.
              t = other;
          },
          { 0, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_EQ (s.roomId (vocals), "Plates/Vocal Plate"); } },
        { "roomsMix 3.5", none, [] (juce::ValueTree& t) { t.setProperty ("roomsMix", 3.5, nullptr); },
          { 1, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_EQ (s.roomsMix.load(), 2.0f); } },
        { "roomsMix -1", none, [] (juce::ValueTree& t) { t.setProperty ("roomsMix", -1.0, nullptr); },
          { 1, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_EQ (s.roomsMix.load(), 0.0f); } },
        { "roomsMix with an exponent too long for an int keeps the default", none,
          [] (juce::ValueTree& t) { t.setProperty ("roomsMix", "-1e4294967297", nullptr); },
          { 0, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_EQ (s.roomsMix.load(), 1.0f); } },
        { "roomsOn false", none, [] (juce::ValueTree& t) { t.setProperty ("roomsOn", false, nullptr); },
          { 1, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_FALSE (s.roomsOn.load()); } },
        { "rows beyond their ranges", none,
          [] (juce::ValueTree& t) {
              // Both values are clamped to their row's range, 900 to 200 and -100 to -60, and not
              // rejected. That makes two changes, but only size reshapes the impulse response, so
              // the room counter moves once.
              stemOf (t, "vocals").setProperty ("size", 900.0, nullptr);
              stemOf (t, "vocals").setProperty ("level", -100.0, nullptr);
          },
          { 2, 1, 0, 0 },
          [] (const SourceScene& s) {
              EXPECT_EQ (value (s, vocals, PartRow::size), 200.0f);
              EXPECT_EQ (value (s, vocals, PartRow::level), -60.0f);
          } },
        { "a STEM keyed strings", none,
          [] (juce::ValueTree& t) {
              juce::ValueTree strings ("STEM");
              strings.setProperty ("key", "strings", nullptr);
              strings.setProperty ("ir", "Halls/Vast Hall", nullptr);
              strings.setProperty ("mix", 90.0, nullptr);
              // Added in front, so every real STEM moves down by one. Parts must be matched by
              // key; matching by position would give these values to vocals.
              t.addChild (strings, 0, nullptr);
              // The one expected change. It shows that an unknown STEM does not stop the ones
              // after it from being read.
              stemOf (t, "drums").setProperty ("mix", 50.0, nullptr);
          },
          { 1, 0, 0, 0 },
          [] (const SourceScene& s) {
              EXPECT_EQ (value (s, drums, PartRow::mix), 50.0f);
              for (int p = 0; p < rev::kStemCount; ++p)
                  EXPECT_NE (s.roomId (p), "Halls/Vast Hall");
          } },
        { "a STEM without ir", none, [] (juce::ValueTree& t) { stemOf (t, "vocals").removeProperty ("ir", nullptr); },
          { 1, 1, 0, 0 }, [] (const SourceScene& s) { EXPECT_TRUE (s.roomId (vocals).isEmpty()); } },
        { "a STEM without preset", none, [] (juce::ValueTree& t) { stemOf (t, "vocals").removeProperty ("preset", nullptr); },
          { 1, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_TRUE (s.presetName (vocals).isEmpty()); } },
        { "a switch off", none, [] (juce::ValueTree& t) { stemOf (t, "vocals").setProperty ("shaperOn", false, nullptr); },
          { 1, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_FALSE (s.shaperOn[vocals].load()); } },
        { "a STEM without PARTEQ", none,
          [] (juce::ValueTree& t) {
              auto stem = stemOf (t, "vocals");
              // A missing PARTEQ reads as a flat EQ. A missing EQ child is treated differently, as
              // the next cases show, since older properties may stand in for it.
              stem.removeChild (stem.getChildWithName ("PARTEQ"), nullptr);
          },
          { 1, 0, 0, 1 }, [] (const SourceScene& s) { EXPECT_EQ (s.partEqCopy (vocals), Eq {}); } },
        { "no EQ, legacy values at their defaults", none,
          [] (juce::ValueTree& t) {
              auto stem = stemOf (t, "vocals");
              // Without the EQ child the legacy properties decide. With these at their defaults
              // the room EQ the scene already holds is kept, not flattened.
              stem.removeChild (stem.getChildWithName ("EQ"), nullptr);
              stem.setProperty ("lowcut", 20.0, nullptr);
              stem.setProperty ("exdepth", 0.0, nullptr);
          },
          { 0, 0, 0, 0 },
          [] (const SourceScene& s) { EXPECT_EQ (s.roomEqCopy (vocals)[0].type, EqType::highShelf); } },
        { "no EQ, a legacy lowcut with an exponent too long for an int reads as its default", none,
          [] (juce::ValueTree& t) {
              auto stem = stemOf (t, "vocals");
              stem.removeChild (stem.getChildWithName ("EQ"), nullptr);
              // The exponent is 2^32 + 1. Wrapped to 32 bits it would be 1, and the text would
              // read as 8e1 = 80, the very cutoff that the next case turns into a low cut. Reading
              // it as the default keeps the held EQ instead.
              stem.setProperty ("lowcut", "8e4294967297", nullptr);
              stem.setProperty ("exdepth", 0.0, nullptr);
          },
          { 0, 0, 0, 0 },
          [] (const SourceScene& s) { EXPECT_EQ (s.roomEqCopy (vocals)[0].type, EqType::highShelf); } },
        { "no EQ, legacy lowcut 80", none,
          [] (juce::ValueTree& t) {
              auto stem = stemOf (t, "vocals");
              stem.removeChild (stem.getChildWithName ("EQ"), nullptr);
              // A cutoff off its default replaces the whole room EQ with one low cut band, so the
              // high shelf must be gone. Only the room EQ counter moves with the change, because
              // no new impulse response is needed.
              stem.setProperty ("lowcut", 80.0, nullptr);
          },
          { 1, 0, 1, 0 },
          [] (const SourceScene& s) { EXPECT_EQ (s.roomEqCopy (vocals), eqOf ({ band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 12) })); } },
        { "mix changed", none, [] (juce::ValueTree& t) { stemOf (t, "vocals").setProperty ("mix", 30.0, nullptr); },
          { 1, 0, 0, 0 }, [] (const SourceScene& s) { EXPECT_EQ (value (s, vocals, PartRow::mix), 30.0f); } },
        { "size changed", none, [] (juce::ValueTree& t) { stemOf (t, "vocals").setProperty ("size", 120.0, nullptr); },
          { 1, 1, 0, 0 }, [] (const SourceScene& s) { EXPECT_EQ (value (s, vocals, PartRow::size), 120.0f); } },
        { "a NaN gain in the scene's own tree reads back as 0 dB",
          [] (SourceScene& s) {
              auto eq = s.roomEqCopy (vocals);
              // NaN never equals anything, itself included. Reading it back as 0 dB gives the
              // scene a finite value, and that repair counts as one room EQ change even though
              // nobody edited the tree.
              eq[0].gain = std::numeric_limits<float>::quiet_NaN();
              s.setRoomEq (vocals, eq);
          },
          [] (juce::ValueTree&) {}, { 1, 0, 1, 0 },
          [] (const SourceScene& s) { EXPECT_EQ (s.roomEqCopy (vocals)[0].gain, 0.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SourceScene scene;
        fillVocals (scene);
        c.prepare (scene);
        // The order matters: the tree is taken after `prepare`, and the counters only after the
        // edit, so the steps made by fillVocals and `prepare` stay out of the differences.
        auto tree = scene.toTree();
        c.edit (tree);
        const Counters before (scene);
        scene.applyTree (tree);
        const Counters after (scene);
        EXPECT_EQ (after.changes - before.changes, c.delta.changes);
        EXPECT_EQ (after.room[vocals] - before.room[vocals], c.delta.room);
        EXPECT_EQ (after.roomEq[vocals] - before.roomEq[vocals], c.delta.roomEq);
        EXPECT_EQ (after.partEq[vocals] - before.partEq[vocals], c.delta.partEq);
        // No case may touch another part's room, not even the one that edits drums, since mix does
        // not reshape.
        for (int p = 1; p < rev::kStemCount; ++p)
            EXPECT_EQ (after.room[static_cast<size_t> (p)], before.room[static_cast<size_t> (p)]);
        c.check (scene);
    }
}

TEST (SourceScene, TreeWrittenAndReadIntoAFreshSceneGivesAnEqualScene)
{
    SourceScene edited;
    fillVocals (edited);
    edited.setRoomId (drums, "file:/tmp/My Room.wav");
    // Values off their defaults in rows and parts other than vocals, so that a row or part mixed
    // up on the way would show.
    edited.setValue (drums, PartRow::earlyLate, -35.5f);
    edited.setValue (5, PartRow::tSustain, 12.25f);
    edited.setRoomEqOn (2, false);
    edited.setPartEqOn (3, false);
    edited.setShaperOn (4, false);
    edited.setRoomsMix (1.37f);
    edited.setRoomsOn (false);
    Eq eight {};
    // Fills every slot with a different frequency, 100, 200, 300 and so on, so a lost or swapped
    // slot is noticed. The band types start again after six.
    for (size_t i = 0; i < eight.size(); ++i)
        eight[i] = band (static_cast<EqType> (i % 6), 100.0f * static_cast<float> (i + 1), -1.5f, 0.9f, 48);
    edited.setPartEq (5, eight);

    const auto tree = edited.toTree();
    EXPECT_EQ (static_cast<int> (tree.getProperty ("version")), 1);
    // Drums has no preset and its room EQ switch was never turned off, so neither is written. The
    // comparison below therefore also checks that an absent property reads as its default, while
    // part 2's switch, which is off, must survive the trip.
    EXPECT_FALSE (stemOf (tree, "drums").hasProperty ("preset"));
    EXPECT_FALSE (stemOf (tree, "drums").hasProperty ("roomEqOn"));

    SourceScene fresh;
    fresh.applyTree (tree);
    expectSameScene (edited, fresh);
}

TEST (SourceScene, ResetPartPutsTheRoomAndMixOfTheChosenDefaults)
{
    struct Case { const char* name; int part; SourceScene::WithDefaultRoom with; const char* room; float mix; };
    // Asking for the default room also selects the mix that belongs to the part: vocals gets 11
    // instead of the table's 10, and drums gets 3.
    const Case cases[] = {
        { "vocals without default room", vocals, SourceScene::WithDefaultRoom::no, "", 10.0f },
        { "vocals with default room", vocals, SourceScene::WithDefaultRoom::yes, "Plates/Vocal Plate", 11.0f },
        { "drums with default room", drums, SourceScene::WithDefaultRoom::yes, "Rooms/Drum Room", 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SourceScene scene;
        fillVocals (scene);
        // Vocals already holds its default room, so this other room on drums is what shows a room
        // being replaced by the default one.
        scene.setRoomId (drums, "Halls/Vast Hall");
        scene.setShaperOn (c.part, false);
        const Counters before (scene);
        scene.resetPart (c.part, c.with);
        EXPECT_EQ (scene.roomId (c.part), c.room);
        EXPECT_EQ (value (scene, c.part, PartRow::mix), c.mix);
        EXPECT_EQ (value (scene, c.part, PartRow::size), 100.0f);
        EXPECT_EQ (scene.roomEqCopy (c.part), Eq {});
        EXPECT_EQ (scene.partEqCopy (c.part), Eq {});
        EXPECT_TRUE (scene.presetName (c.part).isEmpty());
        EXPECT_TRUE (scene.shaperOn[static_cast<size_t> (c.part)].load());
        // Only asks for some increase, because the number of steps depends on how many values
        // differed.
        EXPECT_GT (Counters (scene).changes, before.changes);
    }
}

TEST (SourceScene, ResettingAPartThatHoldsItsDefaultsRebuildsNothing)
{
    SourceScene scene;
    // A new scene already equals the defaults without rooms, so this reset must not count a single
    // change.
    const Counters fresh (scene);
    scene.resetAll (SourceScene::WithDefaultRoom::no);
    EXPECT_EQ (Counters (scene).changes, fresh.changes);

    scene.resetAll (SourceScene::WithDefaultRoom::yes);
    // Taken after the first reset with rooms, which does change things. Only the repeat is
    // measured, and only by the counters that tell of rebuilds.
    const Counters before (scene);
    scene.resetAll (SourceScene::WithDefaultRoom::yes);
    const Counters after (scene);
    EXPECT_EQ (after.room, before.room);
    EXPECT_EQ (after.roomEq, before.roomEq);
    EXPECT_EQ (after.partEq, before.partEq);
}

TEST (SourceScene, AudioThreadKeepsItsEqCopyWhileTheLockIsBusyAndCopiesOnTheNextTry)
{
    SourceScene scene;
    SourceScene::EqCopy copy;
    // A new EqCopy counts as never filled, so the first refresh succeeds even though the scene was
    // not edited.
    ASSERT_TRUE (scene.refreshRoomEq (vocals, copy));
    EXPECT_FALSE (scene.refreshRoomEq (vocals, copy)) << "nothing changed";

    const auto lowCut = eqOf ({ band (EqType::lowCut, 120.0f, 0.0f, 0.7071f, 24) });
    scene.setRoomEq (vocals, lowCut);

    // The try runs on another thread because a re-entrant lock would let its holder in again.
    // get() waits for the result, so `copy` is never used by two threads at once. A refresh that
    // waited for the lock would hang here while the test holds it.
    const auto refreshOnAnotherThread = [&] {
        return std::async (std::launch::async, [&] { return scene.refreshRoomEq (vocals, copy); }).get();
    };
    scene.lock.enter();
    // The result is kept and checked only after the lock is released.
    const bool tookWhileBusy = refreshOnAnotherThread();
    scene.lock.exit();
    EXPECT_FALSE (tookWhileBusy);
    EXPECT_EQ (copy.bands, Eq {}) << "the previous copy stays";

    // A failed try must not mark the new EQ as seen; otherwise this call would find nothing to do
    // and the low cut would never reach the copy.
    EXPECT_TRUE (refreshOnAnotherThread());
    EXPECT_EQ (copy.bands, lowCut);
}

TEST (SourceScene, RefreshingAnEqCopyAllocatesNothing)
{
    SourceScene scene;
    scene.setPartEq (drums, eqOf ({ band (EqType::bell, 800.0f, 3.0f, 2.0f, 24) }));
    SourceScene::EqCopy copy;
    // Created last, so that allocations made while setting up the scene and its EQ come before it.
    testsupport::AllocationCounter counter;
    // Must return true: a refresh that found nothing new would copy no bands, and the count of 0
    // would prove little.
    EXPECT_TRUE (scene.refreshPartEq (drums, copy));
    EXPECT_EQ (counter.count(), 0u);
}
