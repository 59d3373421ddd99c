/*
 * Takes a song through the whole editor: import, processing by a fake engine, a room turned on for
 * one part, its shaping, the panel's sections and finally an undo. The engine is a shell script
 * that copies the song into the files of each part, so the results are known and quick to make.
 * Import, processing and shaping finish in the background, so the message loop is pumped until the
 * state wanted next appears. The panel's timer callback is called by hand where its display has to
 * catch up with the scene.
 */
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/UiEvents.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "tools/roompackmaker/PackMaker.h"
#include "ui/SonavelEditorContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{
const std::vector<std::string> packRooms = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall" };

// Builds and loads the pack once per process, and later calls return the first result. The folder
// is created first, since the pack file is written into it.
bool makeDemoPack()
{
    static const bool made = [] {
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 0, packRooms, 2 }, rev::IrLibrary::packPath().string());
        return rev::IrLibrary::instance().loadPack();
    }();
    return made;
}

/** An engine that gives every part the song as its dry sound and as its recorded room. */
juce::String copyingEngine()
{
    return "for k in vocals drums bass guitar piano other; do\n"
           "  cp \"$out/source.wav\" \"$out/dry_$k.wav\"; cp \"$out/source.wav\" \"$out/room_$k.wav\"\n"
           "done\n"
           "echo '{\"mode\": \"mix\", \"strength\": \"high\"}' > \"$out/meta.json\"\n"
           "echo '{\"event\": \"done\"}'\n";
}
} // namespace

TEST (SpacePanelStandalone, ARoomTurnedOnIsShapedShownAndUndoneFromTheEditor)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (makeDemoPack());
    testsupport::TemporaryFolder folder;
    testsupport::ScopedEnvironment environment;
    testsupport::FakeEngine engine (juce::File (folder.path()).getChildFile ("engine"), copyingEngine());
    // Set before the processor is made, so that it finds the fake engine from the start. The
    // scoped environment must outlive the processing below.
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    auto processor = processortest::makeProcessor (true);
    // The factory has to be known before the editor is asked for. The test then owns the editor,
    // and the references to its model, content and panel are valid until it is destroyed.
    SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
    std::unique_ptr<SonavelEditor> editor (dynamic_cast<SonavelEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    processor->prepareToPlay (48000.0, 512);
    auto& model = editor->getModel();
    auto& content = editor->getContent();
    auto& panel = content.spacePanel;

    const auto song = juce::File (folder.path()).getChildFile ("song.wav");
    // 88200 values at a rate of 22050, which is four seconds for one channel.
    testsupport::writeWav (song.getFullPathName().toStdString(), testsupport::ResultFolder::noiseFor ("song", 22050 * 4), 22050);
    model.importFile (song);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model.getStatus().state == rev::ui::Model::readyToProcess; }, 20000))
        << model.getStatus().errorText;
    // As a user would: the standalone's process panel asks first, so that it cannot open over the views later.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return content.processPanel.isVisible(); }));
    model.process (model.getProcessAllOptions());
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model.getStatus().state == rev::ui::Model::processed; }, 30000))
        << model.getStatus().errorText;
    content.processPanel.setVisible (false);

    constexpr int part = 0;
    editor->selectPart (part);
    EXPECT_EQ (panel.getPart(), part);
    uitest::click (panel, panel.getNameBox().getCentre().toFloat());
    ASSERT_TRUE (content.roomBrowser.isVisible()) << "the name box opens the browser";
    EXPECT_EQ (content.roomBrowser.getPart(), part);
    content.roomBrowser.close (false);

    // Leaves the part without a room, so that the button has to choose one. The history is counted
    // after this, so that a step made by the clearing itself would not count as the button's.
    model.setPartRoom (part, {});
    auto& history = *model.getUndoHistory();
    const auto steps = history.getEntries().size();
    panel.roomOnButton.onClick();
    // Which of the three rooms is chosen is left open; it just has to come from the demo pack.
    const auto room = processor->scene.roomId (part);
    EXPECT_TRUE (std::find (packRooms.begin(), packRooms.end(), room.toStdString()) != packRooms.end()) << room;
    EXPECT_EQ (processortest::partValue (*processor, part, rev::PartRow::roomOn), 1.0f);
    // Choosing the room and switching it on are one history entry, so the single undo further down
    // takes back both.
    ASSERT_EQ (history.getEntries().size(), steps + 1);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return model.getRoomIr (part) != nullptr; }, 10000)) << "the room is shaped";
    panel.timerCallback();
    EXPECT_TRUE (panel.roomOnButton.getToggleState());

    const std::pair<int, const char*> sections[] { { 0, "eq" }, { 1, "transients" }, { 2, "reverb" }, { 3, "reverbeq" } };
    for (const auto& [section, name] : sections)
    {
        panel.showSection (section);
        frametest::pumpFor (120);
        uitest::paintToPng (content, std::string ("editor-spacepanel-") + name);
    }
    panel.showSection (2);
    content.setWide (true);
    content.setBounds (0, 0, 1772, 640);
    frametest::pumpFor (120);
    uitest::paintToPng (content, "editor-spacepanel-wide");
    // The content was given its wide bounds directly, so the editor is asked to lay it out again
    // at its own size.
    content.setWide (false);
    editor->resized();

    // The scene changes at once, but the button and the title follow with the panel's timer
    // callback.
    editor->undoRedo (false);
    EXPECT_EQ (processor->scene.roomId (part), "");
    panel.timerCallback();
    EXPECT_FALSE (panel.roomOnButton.getToggleState()) << "the panel follows the undo within one tick";
    EXPECT_EQ (panel.headerTexts().title, "Choose a room");
    // The editor goes first because it was built on the processor, which is still needed to cancel
    // the session.
    editor = nullptr;
    processor->session.cancel();
}
