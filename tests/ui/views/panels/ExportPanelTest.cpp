#include "ui/views/panels/ExportPanel.h"

#include "processor/Exporter.h"
#include "scene/PartParam.h"
#include "telemetry/ErrorReport.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/processor/ExportRooms.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/OrdinaryFileRights.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/ExportFiles.h"
#include "tests/ui/views/panels/PanelTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/look/LookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace
{
using rev::ui::ExportPanel;

constexpr int kRate = exporttest::roomRate;
constexpr std::int64_t kFrames = 20000;   // about two and a half blocks
constexpr const char* kRoomA = exporttest::roomA;
constexpr const char* kRoomB = exporttest::roomB;

// The pack of the rooms, for every test of the program.
class RoomPack : public ::testing::Environment
{
public:
    // googletest runs this once before the first test, so every Rig can name the two rooms without
    // installing them itself.
    void SetUp() override { exporttest::installRooms(); }
};

// Registration has to happen before the tests run, and initialising a namespace-scope constant
// does that without a main() of its own. googletest takes ownership of the object, so nothing here
// may delete it.
const auto* const roomPack = ::testing::AddGlobalTestEnvironment (new RoomPack);

using exporttest::expectedTail;

/** The panel read as a person reads it, over the whole editor content in the normal layout (which
    the letterbox layout scales) and in the wide one: nothing drawn over anything else, every text
    whole, and the outcome line (or progress bar) clear of every pill. */
void expectLegibleInEveryLayout (ExportPanel& panel, const std::string& state)
{
    // The size is put back at the end because callers go on clicking and comparing positions that
    // belong to the layout they had before.
    const auto bounds = panel.getBounds();
    const struct
    {
        const char* name;
        int width, height;
    } layouts[] = { { "normal and letterbox", 1240, 818 }, { "wide", 1772, 480 } };
    for (const auto& layout : layouts)
    {
        panel.setBounds (0, 0, layout.width, layout.height);
        uitest::expectLegibleLayout (panel, "export panel, " + state + ", " + layout.name);
        // The area is grown by one pixel because rectangles that only share an edge do not count
        // as intersecting: a pill directly against the outcome line fails too, while one pixel of
        // space passes.
        for (auto* pill : { &panel.getChooseFolderButton(), &panel.getExportButton(), &panel.getCloseButton(), &panel.getRevealButton() })
            EXPECT_FALSE (panel.getOutcomeArea().expanded (1).intersects (pill->getBounds()))
                << state << ", " << layout.name << ": the outcome line meets \"" << pill->getButtonText() << "\"";
    }
    panel.setBounds (bounds);
}

struct WavFacts
{
    // The start value of -1 equals no real length, so a file that could not be read also fails the
    // caller's comparison of frames.
    std::int64_t frames = -1;
    int bits = 0;
    juce::AudioBuffer<float> audio;
};

WavFacts readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    // createInputStream() gives null when the file cannot be opened, and that case must not reach
    // the WAV format. Once released, the stream belongs to the reader, or is deleted by
    // createReaderFor() when the header is not accepted, because of the true argument.
    std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
    if (reader == nullptr)
    {
        // The failure is recorded without ending the test, as a function that returns a value
        // cannot use an ASSERT. The caller gets empty facts and goes on.
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }
    WavFacts facts { reader->lengthInSamples, (int) reader->bitsPerSample, {} };
    // The whole file is held in memory at once, with its length narrowed to int. That suits these
    // short exports but not files of arbitrary length.
    facts.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&facts.audio, 0, facts.audio.getNumSamples(), 0, true, true);
    return facts;
}

std::vector<juce::String> namesIn (const juce::File& folder)
{
    // Folders are left out and hidden files are kept, so a forgotten side file shows up while a
    // folder that blocks a name does not. A folder that does not exist gives an empty list.
    std::vector<juce::String> names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        names.push_back (f.getFileName());
    // The order in which a directory is listed is not defined, so the names are sorted and the
    // expected lists have to be written in the same order.
    std::sort (names.begin(), names.end());
    return names;
}

/** An export panel over a FakeModel whose status holds a processed result of three parts (vocals,
    drums, bass; or the parts named) of kFrames at kRate, named "Song"; vocals and drums have rooms,
    the others none. The
    panel is open, exports into `exportFolder`, and notes the folders it is asked to open. */
struct Rig
{
    // The order matters: the result is on disk before it is loaded, the model is complete before
    // the panel opens on it, and the export folder is chosen before open(), so no test writes to
    // the default music folder by accident.
    explicit Rig (std::initializer_list<const char*> partKeys = { "vocals", "drums", "bass" })
    {
        testsupport::ResultFolder result (resultFolder.getFullPathName().toStdString());
        result.source (kRate, kFrames);
        for (const auto* key : partKeys)
            result.part (key, kRate, kFrames);
        result.meta ("{}");
        juce::String error;
        model.status.source = rev::StemSource::loadResults (resultFolder, error);
        EXPECT_NE (model.status.source, nullptr) << error;
        model.status.state = rev::ui::Model::processed;
        model.status.sourceName = "Song";
        model.scene.setRoomId (0, kRoomA);
        model.scene.setRoomId (1, kRoomB);
        // This covers every stem the program knows, not just the parts with files. Tests that
        // compare lengths or levels therefore start from the same mix and original-room values for
        // each part.
        for (int p = 0; p < rev::kStemCount; ++p)
        {
            model.scene.setValue (p, rev::PartRow::mix, 50);
            model.scene.setValue (p, rev::PartRow::origRoom, 0);
        }
        panel.setSize (1240, 818);
        // The callback keeps a pointer to this Rig, as does the one set in choose(), so a Rig must
        // stay where it was built and not be copied or moved. Returning true tells the panel that
        // the folder opened.
        panel.openFolder = [this] (const juce::String& path)
        {
            opened.push_back (path);
            return true;
        };
        choose (exportFolder);
        panel.open();
    }

    /** Chooses `folder` through "Choose folder" (an empty file cancels the choice). */
    void choose (const juce::File& folder)
    {
        // The answer is given inside the call, unlike a real dialog's, so the panel has its new
        // folder when choose() returns. The folder is captured by value because the callback stays
        // installed after that.
        panel.chooseFolder = [this, folder] (const juce::File& start, std::function<void (const juce::File&)> chosen)
        {
            chooserStarts.push_back (start);
            chosen (folder);
        };
        clickCentre (panel.getChooseFolderButton());
    }

    void clickCentre (juce::Component& child) { uitest::click (panel, child.getBounds().getCentre().toFloat()); }
    void clickRow (int row) { uitest::click (panel, panel.getRows()[(size_t) row].bounds.getCentre().toFloat()); }
    // The point lies 20 pixels beyond the bottom right corner of the box in both directions, so it
    // is still on the panel but off the box.
    juce::Point<float> outsideTheBox() const { return panel.getBoxBounds().getBottomRight().toFloat() + juce::Point<float> (20, 20); }

    /** Clicks rows so that exactly `checked` are ticked. */
    void checkRows (std::initializer_list<int> checked)
    {
        // A click toggles, so only rows in the wrong state are clicked. From a fresh Rig, where
        // just the full mix is ticked, asking for dry parts and original rooms takes three clicks:
        // one to clear the full mix and two to tick the others.
        for (int row = 0; row < ExportPanel::rowCount; ++row)
        {
            const bool wanted = std::find (checked.begin(), checked.end(), row) != checked.end();
            if (panel.getRows()[(size_t) row].checked != wanted)
                clickRow (row);
        }
    }

    /** Presses Export once the timer has caught up with the last export, and runs the message loop
        until the outcome shows. */
    bool exportToEnd()
    {
        // After an export the pill stays disabled until a tick sees that nothing runs any more,
        // and a press on a disabled pill starts nothing. Without this call a second export in the
        // same Rig would wait for an outcome that never comes.
        panel.timerCallback();
        clickCentre (panel.getExportButton());
        // Any outcome ends the wait, a failure as much as a success, so a true result only says
        // that the export is over. The caller has to check the message itself.
        return frametest::pumpUntil ([this] { return panel.getMessage().isNotEmpty(); }, 60000);
    }

    // Members are built from top to bottom and destroyed in reverse. The two folders need the path
    // of temp, and the panel refers to the model, so the panel has to go before the model and the
    // temporary folder last.
    testsupport::TemporaryFolder temp;
    juce::File resultFolder { juce::String (temp.path()) + "/result" };
    juce::File exportFolder { juce::String (temp.path()) + "/export" };
    uitest::FakeModel model;
    ExportPanel panel { model };
    std::vector<juce::String> opened;
    // Entry 0 comes from the constructor's own choose(), so the first choice a test makes is entry
    // 1.
    std::vector<juce::File> chooserStarts;
};

struct ExportPanelTest : ::testing::Test
{
    // A code is reported once per process: each test starts with none reported, also after the
    // tests before it in the same process.
    ExportPanelTest()
    {
        rev::telem::resetReportedCodesForTesting();
        rev::telem::setErrorReportSinkForTesting ([this] (const rev::telem::ErrorReport& report) { reports.push_back (report); });
    }
    // The sink holds a pointer to this fixture. It is cleared here so that a report made after the
    // test does not write into a destroyed vector.
    ~ExportPanelTest() override { rev::telem::setErrorReportSinkForTesting ({}); }

    // The check sits in SetUp because googletest leaves out the test body when SetUp skips.
    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }

    std::vector<rev::telem::ErrorReport> reports;
};

// ---- rows, buttons and the folder ---------------------------------------------------------------

TEST_F (ExportPanelTest, RowsToggleInsideTheBoxAndExportIsEnabledWithinATickExactlyWhenOneIsChecked)
{
    Rig rig;
    auto& p = rig.panel;
    // Only the first row, the full mix, is ticked in a new panel. Tests that press Export without
    // touching the rows rely on this to get exactly one file.
    const std::vector<bool> atStart { true, false, false, false, false };
    for (int row = 0; row < ExportPanel::rowCount; ++row)
        EXPECT_EQ (p.getRows()[(size_t) row].checked, atStart[(size_t) row]) << row;
    EXPECT_EQ (p.getFormatSwitch().selected, 0);
    EXPECT_FALSE (p.getRevealButton().isVisible());
    // Rows are 40 pixels high at a pitch of 42, which leaves two free pixels between neighbours:
    // row 0 covers 258 to 298 and row 1 starts at 300.
    for (int row = 0; row < ExportPanel::rowCount; ++row)
        EXPECT_EQ (p.getRows()[(size_t) row].bounds, juce::Rectangle<int> (372, 258 + 42 * row, 496, 40)) << row;
    EXPECT_EQ (p.getFormatSwitch().getBounds(), juce::Rectangle<int> (372, 478, 300, 32));
    EXPECT_EQ (p.getChooseFolderButton().getPosition(), juce::Point<int> (372, 522));
    EXPECT_EQ (p.getChooseFolderButton().getWidth(), p.getChooseFolderButton().preferredWidth() + 8);
    EXPECT_EQ (p.getOutcomeArea(), juce::Rectangle<int> (372, 562, 496, 24));
    EXPECT_EQ (p.getExportButton().getBounds(), juce::Rectangle<int> (744, 596, 124, 34));
    EXPECT_EQ (p.getCloseButton().getBounds(), juce::Rectangle<int> (644, 596, 92, 34));
    EXPECT_EQ (p.getRevealButton().getBounds(), juce::Rectangle<int> (372, 596, p.getRevealButton().preferredWidth(), 34));
    expectLegibleInEveryLayout (p, "idle");
    {
        paneltest::Backdrop backdrop (p);
        uitest::paintToPng (backdrop, "export-panel-idle");
    }

    rig.clickRow (ExportPanel::fullMix);
    EXPECT_FALSE (p.getRows()[ExportPanel::fullMix].checked);
    EXPECT_TRUE (p.getExportButton().isEnabled()) << "until the next tick";
    // The click changed the row but not the pill, which is brought up to date by this tick.
    p.timerCallback();
    EXPECT_FALSE (p.getExportButton().isEnabled());
    // With no row ticked the pill is disabled, and a press on it must not create an exporter.
    rig.clickCentre (p.getExportButton());
    EXPECT_EQ (p.getExporter(), nullptr);

    // The press lands 300 pixels to the right and 3 above the lower edge, far from the row's
    // centre, to show that the row toggles over its whole area.
    uitest::click (p, p.getRows()[ExportPanel::originalRooms].bounds.getBottomLeft().toFloat() + juce::Point<float> (300, -3));
    EXPECT_TRUE (p.getRows()[ExportPanel::originalRooms].checked);
    p.timerCallback();
    EXPECT_TRUE (p.getExportButton().isEnabled());
    EXPECT_EQ (p.getExportButton().getButtonText(), "Export");
    EXPECT_EQ (p.getCloseButton().getButtonText(), "Close");

    // Between two rows and inside the box: nothing; outside the box: the panel hides, and its timer
    // stops on the next tick.
    uitest::click (p, p.getRows()[0].bounds.getBottomLeft().toFloat() + juce::Point<float> (100, 1));
    // That press was at y = 299, one pixel below row 0 and one above row 1. It must neither tick a
    // row nor count as a press outside the box.
    EXPECT_EQ (p.getRows()[0].checked, false);
    EXPECT_TRUE (p.isVisible());
    uitest::click (p, rig.outsideTheBox());
    EXPECT_FALSE (p.isVisible());
    p.timerCallback();
    EXPECT_FALSE (p.isTimerRunning());

    p.open();
    rig.clickCentre (p.getCloseButton());
    EXPECT_FALSE (p.isVisible()) << "Close hides the panel when nothing runs";
}

TEST_F (ExportPanelTest, TheFolderStartsInTheMusicFolderAndACancelledChoiceKeepsIt)
{
    {
        // A bare panel is used because Rig chooses a folder while it is built, which would hide
        // the default.
        uitest::FakeModel model;
        ExportPanel panel (model);
        const auto music = juce::File ("~/Music").getChildFile ("Sonavel Exports");
        EXPECT_EQ (panel.getFolder(), music) << "no user-dirs.dirs in the test's home: ~/Music";
        EXPECT_EQ (ExportPanel::defaultFolder(), music);
    }
    Rig rig;
    EXPECT_EQ (rig.panel.getFolder(), rig.exportFolder);
    const juce::File other (juce::String (rig.temp.path()) + "/other");
    rig.choose (other);
    EXPECT_EQ (rig.panel.getFolder(), other);
    rig.choose (juce::File());
    EXPECT_EQ (rig.panel.getFolder(), other) << "a cancelled dialog changes nothing";
    // The three starts are the choice in Rig's constructor, the one of the other folder and the
    // cancelled one. The cancelled dialog was opened too, so it is counted.
    ASSERT_EQ (rig.chooserStarts.size(), 3u);
    EXPECT_EQ (rig.chooserStarts[1], rig.exportFolder) << "the dialog starts at the current folder";
    EXPECT_EQ (rig.chooserStarts[2], other);
}

// The music folder comes from the guarded reader of the user's folders file, in the configuration
// folder first, then in HOME's .config; a FIFO there does not stop the panel from being built.
TEST_F (ExportPanelTest, TheMusicFolderComesFromTheUsersFoldersFileWhereverItLies)
{
    const std::filesystem::path home = juce::File ("~").getFullPathName().toStdString();
    const std::filesystem::path config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}).toStdString();
    ASSERT_FALSE (config.empty());
    // If both paths were the same, the first two cases would test one location twice and the
    // search order would go unchecked.
    ASSERT_NE (config, home / ".config");
    struct Case { const char* name; std::filesystem::path at; bool fifo; const char* expected; };
    const Case cases[] = {
        { "in XDG_CONFIG_HOME", config / "user-dirs.dirs", false, "~/Musik/Sonavel Exports" },
        { "in HOME's .config", home / ".config/user-dirs.dirs", false, "~/Musik/Sonavel Exports" },
        { "a FIFO in HOME's .config", home / ".config/user-dirs.dirs", true, "~/Music/Sonavel Exports" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::filesystem::create_directories (c.at.parent_path());
        // Opening a FIFO for reading normally blocks until someone opens it for writing. No one
        // does here, so a plain read of the file would hang the constructor instead of falling
        // back to ~/Music.
        if (c.fifo)
            ASSERT_EQ (::mkfifo (c.at.c_str(), 0644), 0);
        else
            std::ofstream (c.at) << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
        // A new model and panel are built for each case, since the default folder is worked out
        // when the panel is constructed.
        uitest::FakeModel model;
        ExportPanel panel (model);
        EXPECT_EQ (panel.getFolder(), juce::File (c.expected));
        // The file must go before the next case. The one in the configuration folder would
        // otherwise answer for the second case, and mkfifo() would fail in the third because the
        // name is taken.
        std::filesystem::remove (c.at);
    }
}

// ---- exports ------------------------------------------------------------------------------------

TEST_F (ExportPanelTest, ASuccessfulExportShowsItsCountAndRevealsTheFolderOfItsFiles)
{
    // The files and withTail lists run in parallel, so both must have the same length and order.
    // Format is the index of the segment in the format switch: 0 gives 24-bit files and 1 gives
    // 32-bit float.
    struct Case
    {
        const char* name;
        std::initializer_list<int> rows;
        juce::String sourceName;
        int format;
        std::vector<juce::String> files;   // sorted
        std::vector<bool> withTail;        // per file: the track's length plus the rooms' tail
        const char* record;                // the exporter's start record: the kinds, float, ranges
    };
    const Case cases[] = {
        { "the full mix and the parts in 24 bits", { ExportPanel::fullMix, ExportPanel::parts }, "Song", 0,
          { "Song Bass.wav", "Song Drums.wav", "Song Sonavel mix.wav", "Song Vocals.wav" }, { true, true, true, true },
          "D 0x0401 1 1 0 0 0 0 2" },
        { "dry parts and original rooms of a nameless source in float", { ExportPanel::dryParts, ExportPanel::originalRooms },
          "", 1,
          { "Sonavel Bass dry.wav", "Sonavel Bass original room.wav", "Sonavel Drums dry.wav", "Sonavel Drums original room.wav",
            "Sonavel Vocals dry.wav", "Sonavel Vocals original room.wav" },
          { false, false, false, false, false, false }, "D 0x0401 0 0 1 0 1 1 2" },
        { "new rooms only where a part has a room", { ExportPanel::newRooms }, "Song", 0,
          { "Song Drums new room.wav", "Song Vocals new room.wav" }, { true, true }, "D 0x0401 0 0 0 1 0 0 2" },
        { "no row: nothing written", {}, "Song", 0, {}, {}, "D 0x0401 0 0 0 0 0 0 2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.model.status.sourceName = c.sourceName;
        // Two ranges are set so that the last number of each expected record is 2. The five
        // numbers before the float flag are the row kinds from the full mix to the original rooms,
        // so "0 0 1 0 1 1 2" reads as dry parts, original rooms, float, two ranges.
        rig.model.processedRanges = rev::ui::Model::Ranges { { 0.0, 0.1 }, { 0.2, 0.3 } };
        rig.checkRows (c.rows);
        if (c.format == 1)
            uitest::click (rig.panel, paneltest::segmentCentre (rig.panel.getFormatSwitch(), 1));
        if (c.files.empty())
            rig.panel.start();   // the disabled pill would not press
        else
            rig.clickCentre (rig.panel.getExportButton());
        ASSERT_TRUE (frametest::pumpUntil ([&] { return rig.panel.getMessage().isNotEmpty(); }, 60000));

        const auto path = rig.exportFolder.getFullPathName();
        EXPECT_EQ (rig.panel.getMessage(),
                   juce::String ((int) c.files.size()) + (c.files.size() == 1 ? " file" : " files") + " saved to " + path);
        EXPECT_EQ (namesIn (rig.exportFolder), c.files);
        EXPECT_EQ (rig.panel.getExportedFiles().size(), (int) c.files.size());
        EXPECT_EQ (rig.panel.getRevealButton().isVisible(), ! c.files.empty());
        EXPECT_TRUE (reports.empty());
        const auto starts = roomtests::recordLines (rev::Exporter::startRecord);
        // Records of earlier exports may still be in the list, so only the last line is compared
        // with this case.
        ASSERT_FALSE (starts.empty());
        EXPECT_EQ (starts.back(), c.record);

        // The tail depends on the rooms in the scene, so it is computed from this Rig's model
        // rather than written as a number. A run without files has nothing to measure.
        const auto tail = c.files.empty() ? 0 : expectedTail (rig.model.scene);
        for (size_t i = 0; i < c.files.size(); ++i)
        {
            SCOPED_TRACE (c.files[i]);
            const auto wav = readWav (rig.exportFolder.getChildFile (c.files[i]));
            // Files that go through a new room are longer than the track by the tail, so its decay
            // is not cut off. Dry and original-room files end at exactly 20000 frames.
            EXPECT_EQ (wav.frames, kFrames + (c.withTail[i] ? tail : 0));
            EXPECT_EQ (wav.bits, c.format == 1 ? 32 : 24);
        }

        if (! c.files.empty())
        {
            // The outcome is already set, but the Close pill may still say Cancel until this tick.
            rig.panel.timerCallback();
            EXPECT_EQ (rig.panel.getCloseButton().getButtonText(), "Close");
            // Only the first case has four files, so the picture is painted once and later cases
            // do not overwrite it.
            if (c.files.size() == 4)
            {
                expectLegibleInEveryLayout (rig.panel, "after an export");
                paneltest::Backdrop backdrop (rig.panel);
                uitest::paintToPng (backdrop, "export-panel-success");
            }
            rig.clickCentre (rig.panel.getRevealButton());
            EXPECT_EQ (rig.opened, std::vector<juce::String> { rig.panel.getExportedFiles().getFirst().getParentDirectory().getFullPathName() });
            EXPECT_EQ (rig.opened.front(), path);
        }

        // Opening again shows no old outcome.
        rig.panel.setVisible (false);
        rig.panel.open();
        EXPECT_EQ (rig.panel.getMessage(), "");
        EXPECT_FALSE (rig.panel.getRevealButton().isVisible());
    }
}

TEST_F (ExportPanelTest, ShowInFolderSaysWhenTheFolderDidNotOpen)
{
    Rig rig;
    ASSERT_TRUE (rig.exportToEnd());
    ASSERT_TRUE (rig.panel.getRevealButton().isVisible()) << rig.panel.getMessage();
    // The opener is replaced only after the export, so the export itself succeeds and the failure
    // can come from nothing but the press on the reveal pill.
    rig.panel.openFolder = [] (const juce::String&) { return false; };
    rig.panel.timerCallback();

    rig.clickCentre (rig.panel.getRevealButton());

    const juce::String message ("Couldn't open the folder. (error 207)");
    EXPECT_EQ (rig.panel.getMessage(), message);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].message, message.toStdString());
    expectLegibleInEveryLayout (rig.panel, "a folder that did not open");
    paneltest::Backdrop backdrop (rig.panel);
    uitest::paintToPng (backdrop, "export-panel-folder-not-opened");
}

TEST_F (ExportPanelTest, TheOutputLevelOfTheModelReachesTheExport)
{
    Rig rig;
    const juce::File loud (juce::String (rig.temp.path()) + "/loud");
    const juce::File quiet (juce::String (rig.temp.path()) + "/quiet");
    // Float files store the samples without rounding or clipping them to an integer range, so the
    // two exports can be compared by a plain factor.
    uitest::click (rig.panel, paneltest::segmentCentre (rig.panel.getFormatSwitch(), 1));
    rig.choose (loud);
    ASSERT_TRUE (rig.exportToEnd());
    // The gain changes between two exports of one panel, so the second one has to read it from the
    // model afresh.
    rig.model.outputGainDb = -12.0f;
    rig.choose (quiet);
    ASSERT_TRUE (rig.exportToEnd());

    const auto a = readWav (loud.getChildFile ("Song Sonavel mix.wav"));
    const auto b = readWav (quiet.getChildFile ("Song Sonavel mix.wav"));
    ASSERT_EQ (a.frames, b.frames);
    // -12 dB is a factor of about 0.251, so a sample of 0.4 in the loud file should be about
    // 0.1005 in the quiet one.
    const float factor = juce::Decibels::decibelsToGain (-12.0f);
    float largest = 0.0f, loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < (int) a.frames; ++k)
        {
            largest = std::max (largest, std::abs (b.audio.getSample (ch, k) - factor * a.audio.getSample (ch, k)));
            loudest = std::max (loudest, std::abs (a.audio.getSample (ch, k)));
        }
    // Two silent files would satisfy the difference check below for any gain, so the loud one must
    // contain a real signal.
    EXPECT_GT (loudest, 0.05f);
    EXPECT_LT (largest, 1e-5f);
}

TEST_F (ExportPanelTest, AnUnwritableFolderShowsThe403TextAndReportsItAtExport)
{
    Rig rig;
    // A folder cannot be made below a plain file, whatever rights the user has, so this failure
    // also occurs when the tests run as a privileged user.
    const juce::File plainFile (juce::String (rig.temp.path()) + "/a file");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    const auto folder = plainFile.getChildFile ("sub");
    // Choosing the folder reports nothing. The folder is first made at the export, which is where
    // the single report checked below comes from.
    rig.choose (folder);
    ASSERT_TRUE (rig.exportToEnd());

    const auto text = "Sonavel couldn't write the files to " + folder.getFullPathName()
                    + ": the folder couldn't be made (not a directory). (error 403)";
    EXPECT_EQ (rig.panel.getMessage(), text);
    EXPECT_FALSE (rig.panel.getRevealButton().isVisible());
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].code, 403);
    EXPECT_EQ (reports[0].place, "Export");
    EXPECT_EQ (reports[0].message, text.toStdString());
    ASSERT_FALSE (reports[0].tags.empty());
    EXPECT_EQ (reports[0].tags[0], (std::pair<std::string, std::string> ("where", "3")));
    rig.panel.timerCallback();
    // A failed export must leave the panel usable, so the user can choose another folder and try
    // again.
    EXPECT_TRUE (rig.panel.getExportButton().isEnabled());
    expectLegibleInEveryLayout (rig.panel, "after a failed export");
    paneltest::Backdrop backdrop (rig.panel);
    uitest::paintToPng (backdrop, "export-panel-failure");
}

// Files that cannot take their names (a folder stands under each): the outcome names them on two
// lines, its end and error number kept, nothing is saved, and the tooltip over the line holds it all.
TEST_F (ExportPanelTest, FilesThatCannotBeWrittenAreNamedInTheOutcomeAndItsTooltip)
{
    Rig rig;
    const juce::StringArray refused { "Song Sonavel mix.wav", "Song Vocals.wav", "Song Drums dry.wav", "Song Bass original room.wav" };
    // Creating a file called "inside" also creates its missing parent, which is a folder bearing
    // the exported file's name. The export then cannot put a file there.
    for (const auto& name : refused)
        ASSERT_TRUE (rig.exportFolder.getChildFile (name).getChildFile ("inside").create());
    // Three parts in these four kinds make ten files: one mix and three each of parts, dry parts
    // and original rooms. Only four names are blocked, yet none of the other six may remain,
    // because the export saves everything or nothing.
    rig.checkRows ({ ExportPanel::fullMix, ExportPanel::parts, ExportPanel::dryParts, ExportPanel::originalRooms });
    ASSERT_TRUE (rig.exportToEnd());

    const auto text = "Sonavel couldn't write the files to " + rig.exportFolder.getFullPathName() + ": \""
                    + refused.joinIntoString ("\", \"") + "\" (is a directory). No file was saved. (error 403)";
    EXPECT_EQ (rig.panel.getMessage(), text);
    EXPECT_TRUE (rig.panel.getExportedFiles().isEmpty());
    EXPECT_FALSE (rig.panel.getRevealButton().isVisible());
    EXPECT_EQ (namesIn (rig.exportFolder), std::vector<juce::String>()) << "no file saved, no side file left";
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].code, 403);

    EXPECT_EQ (rig.panel.tooltipAt (rig.panel.getOutcomeArea().getCentre()), text);
    EXPECT_EQ (rig.panel.tooltipAt (rig.panel.getBoxBounds().getPosition()), "") << "away from the outcome line";
    rig.panel.timerCallback();
    expectLegibleInEveryLayout (rig.panel, "after files could not be written");
    paneltest::Backdrop backdrop (rig.panel);
    uitest::paintToPng (backdrop, "export-panel-files-not-written");
}

/** The texts painted at scale 1 whose ink lies inside `area`, in the order painted, read as one. */
juce::String paintedIn (juce::Component& view, juce::Rectangle<int> area)
{
    // A text counts only if its ink is wholly inside the area. A line that runs over the edge is
    // dropped in full, so the caller sees it as missing words.
    juce::StringArray lines;
    for (const auto& t : uitest::paintedTexts (view, 1.0f))
        if (area.toFloat().contains (t.ink))
            lines.add (t.text);
    return lines.joinIntoString (" ");
}

/** A tooltip as the editor's look draws it for `tip` under the pointer in an editor of the design's size. */
struct Tooltip : juce::Component
{
    explicit Tooltip (const juce::String& text) : tip (text)
    {
        // The component takes the size the look asks for, so text that does not fit that size
        // shows up as a layout fault. Both members are built before this body runs, which box()
        // needs.
        setSize (box().getWidth(), box().getHeight());
    }
    juce::Rectangle<int> box() { return look.getTooltipBounds (tip, { 620, 400 }, { 0, 0, 1240, 818 }); }
    void paint (juce::Graphics& g) override { look.drawTooltip (g, tip, getWidth(), getHeight()); }

    juce::String tip;
    rev::ui::LookAndFeel look;
};

// Twenty-five files that can't be written into a folder of the home folder: the outcome's two lines
// keep the folder as "~" with its own name, the first file, the reason and the error number; the
// tooltip over them shows the whole message, every name whole.
TEST_F (ExportPanelTest, TwentyFiveFilesNotWrittenLeaveTheFolderTheFirstFileAndTheErrorReadable)
{
    // Six parts in four kinds plus the mix make 6 x 4 + 1 = 25 files. New-room files are written
    // only for parts with a room, so the loop below gives every part one. With Rig's two rooms
    // there would be fewer.
    Rig rig ({ "vocals", "drums", "bass", "guitar", "piano", "other" });
    for (int p = 0; p < rev::kStemCount; ++p)
        rig.model.scene.setRoomId (p, p % 2 == 0 ? kRoomA : kRoomB);
    const juce::File locked ("~/Music/Locked Exports");
    ASSERT_TRUE (locked.createDirectory());
    // Reading and entering the folder stay allowed and only writing is taken away, so the folder
    // is found and the error arises for each file in it.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    rig.choose (locked);
    rig.checkRows ({ ExportPanel::fullMix, ExportPanel::parts, ExportPanel::dryParts, ExportPanel::newRooms, ExportPanel::originalRooms });
    {
        // Mode bits do not hold back a privileged user, who would write into the locked folder all
        // the same. The inner block limits the ordinary rights to the export, before the mode is
        // set back.
        const testsupport::OrdinaryFileRights rights;
        ASSERT_TRUE (rig.exportToEnd());
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);

    const auto files = uitest::allTwentyFiveExportFiles();
    const auto text = "Sonavel couldn't write the files to " + locked.getFullPathName() + ": \"" + files.joinIntoString ("\", \"")
                    + "\" (permission denied). No file was saved. (error 403)";
    // The checks of the shortened outcome and of the tooltip below both build on this full text,
    // so the test stops here if it differs.
    ASSERT_EQ (rig.panel.getMessage(), text);
    EXPECT_TRUE (namesIn (locked).empty());
    rig.panel.timerCallback();

    // The area is widened by four pixels above and below, because the ink of two lines may reach
    // slightly past it and such a line would otherwise be left out.
    const auto outcome = paintedIn (rig.panel, rig.panel.getOutcomeArea().expanded (0, 4));
    EXPECT_TRUE (outcome.startsWith ("Sonavel couldn't write the files to ~/Music/Locked Exports: \"Song Sonavel mix.wav\"")) << outcome;
    EXPECT_TRUE (outcome.endsWith ("(permission denied). No file was saved. (error 403)")) << outcome;
    expectLegibleInEveryLayout (rig.panel, "twenty-five files not written");
    {
        paneltest::Backdrop backdrop (rig.panel);
        uitest::paintToPng (backdrop, "export-panel-25-files-not-written");
    }

    ASSERT_EQ (rig.panel.tooltipAt (rig.panel.getOutcomeArea().getCentre()), text);
    Tooltip tooltip (text);
    EXPECT_EQ (paintedIn (tooltip, tooltip.getLocalBounds()), text) << "every word, each whole, in order";
    for (const auto& fault : uitest::layoutFaults (tooltip, 1.0f))
        ADD_FAILURE() << "the tooltip: " << fault;
    uitest::paintToPng (tooltip, "export-panel-25-files-not-written-tooltip");
}

/** The text the panel paints that starts with `start`, as painted at scale 1 (empty when none). */
uitest::DrawnText paintedText (ExportPanel& panel, const juce::String& start)
{
    for (const auto& text : uitest::paintedTexts (panel, 1.0f))
        if (text.text.startsWith (start))
            return text;
    // A missing text fails the test without stopping it, and the caller compares the empty result
    // that follows.
    ADD_FAILURE() << "no text starting \"" << start << "\"";
    return {};
}

// A long export folder, and one that can't be written, show the folder's own name and the
// message's error number whole at the default size: only the middle of a path gives way.
TEST_F (ExportPanelTest, LongFoldersKeepTheirOwnNameAndTheErrorNumberWhole)
{
    const juce::String ellipsis = juce::String::charToString (0x2026);
    const auto texts = [] (ExportPanel& panel) {
        juce::StringArray all;
        for (const auto& t : uitest::paintedTexts (panel, 1.0f))
            all.add (t.text);
        return all;
    };
    {
        Rig rig;
        rig.choose (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music/Sonavel Exports"));
        EXPECT_TRUE (texts (rig.panel).contains ("~/Music/Sonavel Exports")) << "the home folder shows as ~";
    }
    {
        Rig rig;
        // 75 characters, or as few more as the test's own folder allows: its length follows TMPDIR's.
        const juce::String own = rig.temp.path();
        // The name has 14 characters, so the base is cut to 61 to give 75 in all. With a temporary
        // folder of 70 characters the cut is at 72 instead, which keeps the slash and one more
        // character, so the result still lies inside that folder and is 86 long.
        const juce::String base = own + "/Albums/Recorded in the summer of the year before the last";
        const juce::String name = "/Final Exports";
        const auto folder = juce::File (base.substring (0, juce::jmax (75 - name.length(), own.length() + 2)) + name);
        ASSERT_GE (folder.getFullPathName().length(), 75);
        ASSERT_TRUE (folder.isAChildOf (juce::File (own)));
        rig.choose (folder);
        const auto shown = texts (rig.panel);
        EXPECT_TRUE (std::any_of (shown.begin(), shown.end(), [] (const auto& t) { return t.endsWith ("/Final Exports"); }))
            << "the folder row shows the folder's own name";
        rig.checkRows ({ ExportPanel::fullMix });
        ASSERT_TRUE (rig.exportToEnd());
        ASSERT_EQ (rig.panel.getMessage(), "1 file saved to " + folder.getFullPathName());
        rig.panel.timerCallback();
        const auto outcome = paintedText (rig.panel, "1 file saved to ").text;
        EXPECT_TRUE (outcome.endsWith ("/Final Exports")) << outcome;
        // The ellipsis proves that the path was shortened at all. Without it, the check of the
        // ending would also pass for a path that simply fitted.
        EXPECT_TRUE (outcome.contains (ellipsis)) << outcome;
        expectLegibleInEveryLayout (rig.panel, "a 75-character folder");
        paneltest::Backdrop backdrop (rig.panel);
        uitest::paintToPng (backdrop, "export-panel-long-folder");
    }
    {
        Rig rig;
        // As this is a plain file, the deep path below it can never be made, and the message has
        // to carry the long path as well as the reason.
        const juce::File plainFile (juce::String (rig.temp.path()) + "/devices");
        ASSERT_TRUE (plainFile.replaceWithText ("x"));
        const auto folder = plainFile.getChildFile ("pci0000:00/0000:00:1f.6/net/enp0s31f6/queues/rx-0/Sonavel Exports");
        rig.choose (folder);
        ASSERT_TRUE (rig.exportToEnd());
        ASSERT_EQ (rig.panel.getMessage(), "Sonavel couldn't write the files to " + folder.getFullPathName()
                                                + ": the folder couldn't be made (not a directory). (error 403)");
        rig.panel.timerCallback();
        // The message is longer than a line: its two lines, read as one.
        juce::StringArray lines;
        // Collecting starts at the message's first line and takes everything painted after it,
        // which may include texts of other controls. The checks below therefore look for parts of
        // the message and not for its end.
        for (const auto& t : uitest::paintedTexts (rig.panel, 1.0f))
            if (t.text.startsWith ("Sonavel couldn't write the files to ") || ! lines.isEmpty())
                lines.add (t.text);
        const auto outcome = lines.joinIntoString (" ");
        EXPECT_TRUE (outcome.contains ("/Sonavel Exports: ")) << outcome;
        EXPECT_TRUE (outcome.contains ("(not a directory). (error 403)")) << outcome;
        expectLegibleInEveryLayout (rig.panel, "a folder that can't be written");
        paneltest::Backdrop backdrop (rig.panel);
        uitest::paintToPng (backdrop, "export-panel-unwritable-long-folder");
    }
}

TEST_F (ExportPanelTest, DuringAnExportThePanelStaysOpenAndCloseReadsCancelAndStopsIt)
{
    Rig rig;
    auto& p = rig.panel;
    // Atomic because the exporter's thread sets it while the message thread polls it.
    std::atomic<bool> reached { false };
    // An export this short could finish before the clicks below, so the test stops it midway
    // through a hook. The hook is put on the exporter here, as the exporter does not exist until
    // Export is pressed.
    p.onExporterMadeForTesting = [&reached] (rev::Exporter& e)
    {
        // Holds the render before its second block until the run is asked to stop.
        e.onBlockForTesting = [&reached, exporter = &e] (int stage, std::int64_t frame)
        {
            // The first block and the other stages pass freely, so some progress has been made
            // when the render stops and the percentage is above 0.
            if (stage != 1 || frame == 0)
                return;
            reached = true;
            // Only a stop request ends this loop. The press on Cancel below is what lets the
            // exporter's thread go on.
            while (! exporter->threadShouldExit())
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        };
    };
    rig.checkRows ({ ExportPanel::fullMix, ExportPanel::parts });
    rig.clickCentre (p.getExportButton());
    ASSERT_TRUE (frametest::pumpUntil ([&] { return reached.load(); }, 60000));
    ASSERT_TRUE (p.isExporting());

    p.timerCallback();
    // The render is held, so the progress cannot move between the tick that wrote the label and
    // this reading, and the two can be compared exactly.
    const int percent = juce::roundToInt (100.0f * p.getExporter()->getProgress());
    EXPECT_GT (percent, 0);
    EXPECT_LT (percent, 100);
    EXPECT_EQ (p.getExportButton().getButtonText(), "Exporting " + juce::String (percent) + "%");
    EXPECT_FALSE (p.getExportButton().isEnabled());
    EXPECT_EQ (p.getCloseButton().getButtonText(), "Cancel");
    expectLegibleInEveryLayout (p, "exporting");
    const auto progress = paintedText (p, "Exporting ");
    EXPECT_GE (progress.contrast, rev::ui::LookAndFeel::minimumTextContrast) << "the progress is live text";
    {
        paneltest::Backdrop backdrop (p);
        uitest::paintToPng (backdrop, "export-panel-exporting");
    }

    uitest::click (p, rig.outsideTheBox());
    EXPECT_TRUE (p.isVisible()) << "a press outside does not close a running export";
    rig.clickRow (ExportPanel::newRooms);
    EXPECT_TRUE (p.getRows()[ExportPanel::newRooms].checked) << "rows still toggle";
    // Ticking a row normally enables Export on the next tick, but not while an export runs.
    p.timerCallback();
    EXPECT_FALSE (p.getExportButton().isEnabled());

    rig.clickCentre (p.getCloseButton());
    EXPECT_TRUE (p.isVisible()) << "Cancel stops the export, not the panel";
    // Cancel only asks the thread to stop. The outcome arrives through the message loop once the
    // render has left its loop.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return p.getMessage().isNotEmpty(); }, 20000));
    EXPECT_EQ (p.getMessage(), "Export canceled.");
    EXPECT_TRUE (reports.empty()) << "a cancel carries no error number";
    EXPECT_FALSE (p.getRevealButton().isVisible());
    // A cancelled export leaves neither finished files nor partly written ones behind.
    EXPECT_TRUE (namesIn (rig.exportFolder).empty());
    p.timerCallback();
    EXPECT_EQ (p.getCloseButton().getButtonText(), "Close");
    EXPECT_EQ (p.getExportButton().getButtonText(), "Export");
    EXPECT_TRUE (p.getExportButton().isEnabled());
}

TEST_F (ExportPanelTest, TheExportPillReadsItsProgressWholeAtEveryPercentageAndScale)
{
    Rig rig;
    auto& pill = rig.panel.getExportButton();
    for (int percent = 0; percent <= 100; ++percent)
    {
        // The pill is set directly, so all 101 labels can be checked without an export. The
        // fraction has to be rounded back to the percentage it came from, as a float cannot hold
        // most hundredths exactly.
        rig.panel.showPills (static_cast<float> (percent) / 100.0f);
        const juce::String label = "Exporting " + juce::String (percent) + "%";
        ASSERT_EQ (pill.getButtonText(), label);
        ASSERT_FALSE (pill.isEnabled());
        for (const float scale : { 1.0f, 1.5f, 2.0f })
        {
            const auto texts = uitest::paintedTexts (pill, scale);
            // Exactly one painted text means that the label was not broken into lines, also at
            // "Exporting 100%", its longest form.
            ASSERT_EQ (texts.size(), 1u) << label << " at scale " << scale;
            EXPECT_EQ (texts[0].text, label) << "at scale " << scale;
            for (const auto& fault : uitest::layoutFaults (pill, scale))
                ADD_FAILURE() << label << " at scale " << scale << ": " << fault;
        }
    }
    {
        paneltest::Backdrop backdrop (rig.panel);
        uitest::paintToPng (backdrop, "export-panel-exporting-100");
    }
    rig.panel.showPills (std::nullopt);
    EXPECT_EQ (pill.getButtonText(), "Export");
    EXPECT_TRUE (pill.isEnabled());
    EXPECT_GE (pill.icon, 0) << "the icon comes back once nothing runs";
}

TEST_F (ExportPanelTest, NothingStartsWithoutAProcessedResultOrAScene)
{
    // Each case takes away one thing the export needs. Rig provides all of them and has the full
    // mix ticked, so the missing one is the only reason why nothing starts.
    struct Case { const char* name; bool source, processed, scene; };
    const Case cases[] = {
        { "no source", false, false, true },
        { "a source without a result", true, false, true },
        { "no scene", true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (! c.source)
            rig.model.status.source = nullptr;
        else if (! c.processed)
            rig.model.status.source = std::make_shared<rev::StemSource>();
        rig.model.withScene = c.scene;
        rig.clickCentre (rig.panel.getExportButton());
        EXPECT_EQ (rig.panel.getExporter(), nullptr);
        EXPECT_EQ (rig.panel.getMessage(), "");
        // The folder is created by an export and not by choosing it, so its absence shows that no
        // export got as far as the disk.
        EXPECT_FALSE (rig.exportFolder.exists());
    }
}

TEST_F (ExportPanelTest, TheExportersSceneIsTheModelsValueForValueWithValuesClampedToTheirRows)
{
    Rig rig;
    auto& scene = rig.model.scene;
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        // The sum p + r modulo 3 picks the kind of value, so a parameter is above, below and
        // inside its row in three neighbouring parts. For a row from 0 to 100, part 1 and
        // parameter 1 give 0 + 100 * 2 / 8 = 25.
        for (int r = 0; r < rev::kPartParamCount; ++r)
        {
            const auto& row = rev::kPartParams[(size_t) r];
            // Beyond the row on either side, or inside it; stored as a host could leave it.
            const float value = (p + r) % 3 == 0 ? row.maximum + 50.0f
                              : (p + r) % 3 == 1 ? row.minimum - 50.0f
                                                 : row.minimum + (row.maximum - row.minimum) * (float) (p + 1) / 8.0f;
            // The value is stored straight into the field and not through setValue(), so that it
            // stays outside its row until the export copies the scene.
            scene.values[(size_t) p][(size_t) r].store (value);
        }
        scene.setRoomId (p, p % 2 == 0 ? kRoomA : kRoomB);
        scene.setPresetName (p, "Preset " + juce::String (p));
        // The values differ from part to part, 200 Hz for part 0 and 400 Hz for part 1, so a copy
        // that mixes up two parts does not compare equal.
        scene.setRoomEq (p, rev::Eq { rev::usedBand (rev::EqType::bell, 200.0f * (float) (p + 1), 3.0f, 1.0f, 24) });
        scene.setPartEq (p, rev::Eq { rev::usedBand (rev::EqType::highShelf, 5000.0f, -2.0f * (float) p, 0.7f, 24) });
        // The three switches follow different patterns over the parts. Part 0 has on, on, off and
        // part 2 has on, off, off, so a copy that confuses two of them fails for some part.
        scene.setRoomEqOn (p, p % 2 == 0);
        scene.setPartEqOn (p, p % 3 == 0);
        scene.setShaperOn (p, p % 2 == 1);
    }
    // This is above the allowed range as well. The copy is expected to hold the upper limit, 2.
    scene.roomsMix.store (5.0f);
    scene.setRoomsOn (false);

    rig.clickCentre (rig.panel.getExportButton());
    ASSERT_NE (rig.panel.getExporter(), nullptr);
    // The reference points into the exporter, so all comparisons are made before the message loop
    // is pumped at the end.
    const auto& copy = rig.panel.getExporter()->getScene();
    for (int p = 0; p < rev::kStemCount; ++p)
    {
        SCOPED_TRACE (p);
        for (int r = 0; r < rev::kPartParamCount; ++r)
        {
            const auto& row = rev::kPartParams[(size_t) r];
            // The expected value is worked out from what the model still holds, clamped to the
            // row: 150 in a row from 0 to 100 must arrive as 100, and a value inside the row must
            // arrive unchanged.
            EXPECT_EQ (copy.values[(size_t) p][(size_t) r].load(),
                       juce::jlimit (row.minimum, row.maximum, scene.values[(size_t) p][(size_t) r].load()))
                << row.idSuffix;
        }
        EXPECT_EQ (copy.roomId (p), scene.roomId (p));
        EXPECT_EQ (copy.presetName (p), scene.presetName (p));
        EXPECT_TRUE (copy.roomEqCopy (p) == scene.roomEqCopy (p));
        EXPECT_TRUE (copy.partEqCopy (p) == scene.partEqCopy (p));
        EXPECT_EQ (copy.roomEqOn[(size_t) p].load(), scene.roomEqOn[(size_t) p].load());
        EXPECT_EQ (copy.partEqOn[(size_t) p].load(), scene.partEqOn[(size_t) p].load());
        EXPECT_EQ (copy.shaperOn[(size_t) p].load(), scene.shaperOn[(size_t) p].load());
    }
    EXPECT_EQ (copy.roomsMix.load(), 2.0f);
    EXPECT_FALSE (copy.roomsOn.load());
    // The export is allowed to finish before Rig is destroyed, so its thread is not cut off while
    // it still uses the temporary folder.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return rig.panel.getMessage().isNotEmpty(); }, 60000));
}

} // namespace
