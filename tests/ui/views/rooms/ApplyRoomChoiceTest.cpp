/*
 * Applies room and preset choices to one part of a fake model and checks what changes in the scene
 * and in the undo history. The main test runs a table of cases: each prepares a fresh model
 * through its scene, applies one id, then checks the scene and the number of undo steps. Presets
 * and settings live outside the model, so the test empties the preset folder first and sets the
 * keep option for each case. Two smaller tests cover a model without a scene and the undo of a
 * preset name change.
 */
#include "app/SettingsFile.h"
#include "processor/UndoHistory.h"
#include "rooms/RoomPreset.h"
#include "scene/PartParam.h"
#include "tests/ui/views/rooms/RoomBrowserFixture.h"
#include "tests/ui/support/FakeModel.h"
#include "ui/views/rooms/ApplyRoomChoice.h"
#include "ui/views/rooms/SetPresetNameWithUndo.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using rev::PartRow;
using uitest::FakeModel;

// The rows a room change puts back to their defaults. Mix is not among them because it has a rule
// of its own: a mix of exactly 0 is raised to a value that depends on the part.
constexpr int reverbRows[] { PartRow::preDelay, PartRow::size, PartRow::decay, PartRow::length, PartRow::attack, PartRow::earlyLate,
                             PartRow::damping, PartRow::lowDecay, PartRow::width, PartRow::duck, PartRow::reverse };

float valueOf (FakeModel& m, int part, int row)
{
    return m.scene.values[(size_t) part][(size_t) row].load();
}

float defaultOf (int row)
{
    return rev::kPartParams[(size_t) row].defaultValue;
}

/** Every reverb row off its default (decay at `decay`). */
void moveReverbRows (FakeModel& m, int part, float decay)
{
    // Each value must lie further from its default than the row's tolerance, or a reset that never
    // happened would go unnoticed. Decay is a parameter because the cases place it on both sides
    // of its tolerance.
    const std::pair<int, float> values[] { { PartRow::preDelay, 40.0f }, { PartRow::size, 130.0f }, { PartRow::decay, decay },
                                           { PartRow::length, 70.0f },   { PartRow::attack, 12.0f }, { PartRow::earlyLate, -30.0f },
                                           { PartRow::damping, 25.0f },  { PartRow::lowDecay, 80.0f }, { PartRow::width, 150.0f },
                                           { PartRow::duck, 20.0f },     { PartRow::reverse, 1.0f } };
    for (const auto& [row, value] : values)
        m.scene.setValue (part, row, value);
}

void clearPresets()
{
    for (const auto& file : rev::roomPresetFolder().findChildFiles (juce::File::findFiles, false, "*"))
        file.deleteFile();
    // The reload follows the deletions, so that no preset read earlier can still be found by name.
    rev::reloadRoomPresets();
}
} // namespace

TEST (ApplyRoomChoice, ChangesTheRoomAndWhatARoomChangeResets)
{
    clearPresets();
    rev::RoomPreset preset;
    preset.name = "Big Vocal";
    preset.room = "Halls/Grand Hall";
    // Decay stands here twice, 150 and then 180, and the preset case expects 180. PreDelay and
    // damping are left out so that the case can show them going to their defaults.
    preset.params = { { PartRow::decay, 150.0f }, { PartRow::size, 120.0f }, { PartRow::decay, 180.0f }, { PartRow::width, 50.0f } };
    preset.roomEq = browsertest::oneBandEq (250.0f, 3.0f);
    preset.partEq = browsertest::oneBandEq (6000.0f, -2.0f);
    preset.tattack = 30.0f;
    preset.tsustain = -20.0f;
    ASSERT_TRUE (rev::writeRoomPreset (preset));

    struct Case
    {
        const char* name;
        int part;
        bool keepSettings;
        // Writes to the scene directly, which adds no undo step, so the count in `steps` belongs
        // to the choice alone.
        std::function<void (FakeModel&)> before;
        juce::String id;
        std::function<void (FakeModel&)> check;
        // 0 when the choice changes nothing, otherwise 1, however many values it changes.
        size_t steps;
        // nullptr leaves the step's name unchecked.
        const char* stepName;
    };
    const Case cases[] = {
        { "the same room again resets nothing and keeps the preset name", 0, false,
          [] (FakeModel& m) { m.scene.setRoomId (0, "Halls/Cathedral"); m.scene.setPresetName (0, "Mine"); moveReverbRows (m, 0, 150.0f); },
          "Halls/Cathedral",
          [] (FakeModel& m) {
              // The part already has this room, so the name and the moved rows survive although
              // keepSettings is off.
              EXPECT_EQ (m.scene.presetName (0), "Mine");
              EXPECT_EQ (valueOf (m, 0, PartRow::decay), 150.0f);
              EXPECT_EQ (valueOf (m, 0, PartRow::size), 130.0f);
          },
          0, "" },
        { "a new room resets the reverb rows beyond their tolerance", 0, false,
          [] (FakeModel& m) { m.scene.setRoomId (0, "Halls/Cathedral"); m.scene.setPresetName (0, "Mine"); moveReverbRows (m, 0, 100.03f); },
          "Plates/Vocal Plate",
          [] (FakeModel& m) {
              EXPECT_EQ (m.scene.roomId (0), "Plates/Vocal Plate");
              EXPECT_EQ (m.scene.presetName (0), "");
              // The default is 100, so 100.03 is 0.03 away and is left as it is. The 100.05 of the
              // next case is 0.05 away and goes back to 100.
              EXPECT_EQ (valueOf (m, 0, PartRow::decay), 100.03f) << "within the tolerance of 0.0375";
              for (const int row : reverbRows)
              {
                  if (row == PartRow::decay)
                      continue;
                  EXPECT_EQ (valueOf (m, 0, row), defaultOf (row)) << rev::kPartParams[(size_t) row].idSuffix;
              }
          },
          1, "room change" },
        { "decay 100.05 is beyond the tolerance", 0, false,
          [] (FakeModel& m) { m.scene.setRoomId (0, "Halls/Cathedral"); moveReverbRows (m, 0, 100.05f); }, "Plates/Vocal Plate",
          [] (FakeModel& m) { EXPECT_EQ (valueOf (m, 0, PartRow::decay), 100.0f); }, 1, nullptr },
        { "keepReverbSettings keeps them", 0, true,
          [] (FakeModel& m) { m.scene.setRoomId (0, "Halls/Cathedral"); m.scene.setPresetName (0, "Mine"); moveReverbRows (m, 0, 150.0f); },
          "Plates/Vocal Plate",
          [] (FakeModel& m) {
              // The setting protects the rows but not the preset name, which is emptied as in any
              // change to another room.
              EXPECT_EQ (valueOf (m, 0, PartRow::decay), 150.0f);
              EXPECT_EQ (valueOf (m, 0, PartRow::preDelay), 40.0f);
              EXPECT_EQ (m.scene.presetName (0), "");
          },
          1, nullptr },
        { "mix 0 on drums becomes the drums' 3", 1, false, [] (FakeModel& m) { m.scene.setValue (1, PartRow::mix, 0.0f); },
          "Rooms/Drum Room", [] (FakeModel& m) { EXPECT_EQ (valueOf (m, 1, PartRow::mix), 3.0f); }, 1, nullptr },
        { "mix 0 on vocals with their own room again becomes 11", 0, false,
          [] (FakeModel& m) { m.scene.setRoomId (0, "Halls/Cathedral"); m.scene.setValue (0, PartRow::mix, 0.0f); }, "Halls/Cathedral",
          [] (FakeModel& m) { EXPECT_EQ (valueOf (m, 0, PartRow::mix), 11.0f); }, 1, nullptr },
        { "mix 0.5 stays", 1, false, [] (FakeModel& m) { m.scene.setValue (1, PartRow::mix, 0.5f); }, "Rooms/Drum Room",
          [] (FakeModel& m) { EXPECT_EQ (valueOf (m, 1, PartRow::mix), 0.5f); }, 1, nullptr },
        { "no room: nothing else changes", 2, false,
          [] (FakeModel& m) { m.scene.setRoomId (2, "Halls/Cathedral"); m.scene.setPresetName (2, "Mine"); m.scene.setValue (2, PartRow::mix, 0.0f); moveReverbRows (m, 2, 150.0f); },
          "",
          [] (FakeModel& m) {
              // An empty id takes the room away and stops there: the mix of 0 is not raised, as it
              // would be when a room is chosen.
              EXPECT_EQ (m.scene.roomId (2), "");
              EXPECT_EQ (m.scene.presetName (2), "Mine");
              EXPECT_EQ (valueOf (m, 2, PartRow::mix), 0.0f);
              EXPECT_EQ (valueOf (m, 2, PartRow::decay), 150.0f);
          },
          1, nullptr },
        { "a preset applies its rows, transients, EQs and name as one step", 3, false,
          [] (FakeModel& m) {
              // PreDelay and damping start off their defaults to show the reset, level and roomOn
              // hold values that must survive, and the mix of 0 must rise to this part's 7.
              m.scene.setRoomId (3, "Rooms/Drum Room");
              m.scene.setValue (3, PartRow::preDelay, 40.0f);
              m.scene.setValue (3, PartRow::damping, 30.0f);
              m.scene.setValue (3, PartRow::level, -5.0f);
              m.scene.setValue (3, PartRow::roomOn, 0.0f);
              m.scene.setValue (3, PartRow::mix, 0.0f);
          },
          "preset:Big Vocal",
          [] (FakeModel& m) {
              EXPECT_EQ (m.scene.roomId (3), "Halls/Grand Hall");
              EXPECT_EQ (valueOf (m, 3, PartRow::decay), 180.0f) << "the row's last entry counts";
              EXPECT_EQ (valueOf (m, 3, PartRow::size), 120.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::width), 50.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::preDelay), 0.0f) << "a row the preset lacks takes its default";
              EXPECT_EQ (valueOf (m, 3, PartRow::damping), 0.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::tAttack), 30.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::tSustain), -20.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::mix), 7.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::level), -5.0f);
              EXPECT_EQ (valueOf (m, 3, PartRow::roomOn), 0.0f);
              EXPECT_TRUE (m.scene.roomEqCopy (3) == browsertest::oneBandEq (250.0f, 3.0f));
              EXPECT_TRUE (m.scene.partEqCopy (3) == browsertest::oneBandEq (6000.0f, -2.0f));
              EXPECT_EQ (m.scene.presetName (3), "Big Vocal");
          },
          1, "preset" },
        { "a preset that does not exist changes nothing", 3, false, [] (FakeModel& m) { m.scene.setRoomId (3, "Rooms/Drum Room"); },
          "preset:Nobody", [] (FakeModel& m) { EXPECT_EQ (m.scene.roomId (3), "Rooms/Drum Room"); }, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The settings object is shared by the whole process, so each case writes the option,
        // false included, and inherits nothing from the one before.
        rev::SettingsFile::instance().setValue ("keepReverbSettings", c.keepSettings);
        FakeModel model;
        c.before (model);
        model.takeCalls();
        rev::ui::applyRoomChoice (model, c.part, c.id);
        c.check (model);
        // Opening and closing a step must pair up on each path, also where nothing changes.
        EXPECT_FALSE (model.history.isStepOpen());
        ASSERT_EQ (model.history.getEntries().size(), c.steps);
        if (c.stepName != nullptr && c.steps > 0)
        {
            EXPECT_EQ (model.history.getEntries().back().name, c.stepName);
        }
    }
    rev::SettingsFile::instance().setValue ("keepReverbSettings", false);
}

TEST (ApplyRoomChoice, WithoutASceneOnlyTheRoomIsStored)
{
    FakeModel model;
    model.withScene = false;
    // A mix of 0 would be raised if the scene were used, so it shows that this path leaves the mix
    // alone.
    model.scene.setValue (0, PartRow::mix, 0.0f);
    rev::ui::applyRoomChoice (model, 0, "Halls/Cathedral");
    // The whole list is compared, so one extra call on the model would fail the test.
    EXPECT_EQ (model.takeCalls(), std::vector<std::string> { "setPartRoom 0 Halls/Cathedral" });
    EXPECT_TRUE (model.history.getEntries().empty());
}

TEST (SetPresetNameWithUndo, IsOneStepThatUndoPutsBack)
{
    FakeModel model;
    model.scene.setPresetName (4, "Before");
    rev::ui::setPresetNameWithUndo (model, 4, "After");
    EXPECT_EQ (model.scene.presetName (4), "After");
    // Undo takes back the latest step, so going on makes sense only if the name change is that
    // single step.
    ASSERT_EQ (model.history.getEntries().size(), 1u);
    model.history.undo (model);
    EXPECT_EQ (model.scene.presetName (4), "Before");
}
