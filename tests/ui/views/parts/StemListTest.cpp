/*
 * Drives the StemList view without opening a window and compares its layout, texts, meters,
 * pictures and edits with exact values. Tests on StemListTest script a FakeModel, get the list
 * from a lazily creating accessor, call tick() where the list has to take a change over, and then
 * read getters, painted pixels or recorded repaint areas. Tests on StemListEdits send mouse events
 * to a list on a real processor and read back parameter values, the undo position and gesture
 * counts. Both fixtures depend on member order: the display variable is set before JUCE starts,
 * and the view is destroyed before the model it refers to.
 */
#include "processor/UndoHistory.h"
#include "roomengine/ShapedIr.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/ProcessorModel.h"
#include "ui/look/Palette.h"
#include "ui/views/parts/StemList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <random>

namespace
{
using rev::PartRow;
using rev::ui::Palette;
using rev::ui::StemList;
using rev::ui::StemRow;

constexpr int listWidth = 352;
// Gives rows of (600 - 42) / 6 = 93 px, a division without remainder, which the layout checks
// repeat.
constexpr int listHeight = 600;
constexpr int rate = 22050;
// Also the length that playhead shares are measured against: 2 s is a share of 0.25, 4 s is 0.5,
// and 9 s lies past the end.
constexpr int seconds = 8;

// Serves both as the selection handed to the pack maker and as the ids that processed() gives out
// by part % 5, so part 5 gets the same room as part 0.
const std::vector<std::string> packRooms = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall",
                                             "Halls/Grand Hall", "Special FX/Reverse Hall" };

/** The room pack the rows find their rooms in, made once per test process before the library first
    looks for it. */
void makeRoomPack()
{
    // A static local is initialised once per process, so later fixtures just check the stored
    // outcome again. If the pack could not be loaded, every test that calls this reports it.
    static const bool made = []
    {
        // The pack's folder may not exist yet. create_directories accepts one that is already
        // there.
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 0, packRooms, 2 }, rev::IrLibrary::packPath().string());
        return rev::IrLibrary::instance().loadPack();
    }();
    // ASSERT_TRUE needs a function returning void, which is why this check sits here and not in
    // the fixtures' constructors.
    ASSERT_TRUE (made);
}

/** The list is painted into images only: no display is needed, and none is opened, so that another
    program's X server coming or going on this machine cannot end the test process. */
struct WithoutDisplay
{
    // The final 1 replaces a DISPLAY that is already set. This has to run before
    // ScopedJuceInitialiser_GUI, so the fixtures declare this struct as their first member.
    // Nothing restores the variable afterwards.
    WithoutDisplay() { setenv ("DISPLAY", ":not-a-display", 1); }
};

/** Noise whose level follows a rhythm of its own per part, so the pictures differ from row to row. */
testsupport::Channels partSignal (int part, int frames, float gain)
{
    // A fixed seed per part gives the same samples on each run, and different parts get different
    // noise.
    std::mt19937 random (static_cast<unsigned> (part + 1));
    std::normal_distribution<float> noise (0.0f, 1.0f);
    testsupport::Channels channels (2, std::vector<float> (static_cast<size_t> (frames)));
    for (int f = 0; f < frames; ++f)
    {
        const double t = static_cast<double> (f) / rate;
        double level = 0.0;
        switch (part)
        {
            // Sounds for 1.4 s of each 2 s with a level swinging between 0 and 1, then drops to
            // 0.02 for the remaining 0.6 s.
            case 0: level = std::fmod (t, 2.0) < 1.4 ? 0.5 + 0.5 * std::sin (t * 5.0) : 0.02; break; // phrases
            // Restarts twice a second at 1 and has decayed to about exp (-6) = 0.0025 just before
            // the next beat.
            case 1: level = std::exp (-std::fmod (t, 0.5) * 12.0); break;                          // beats
            case 2: level = 0.6 + 0.3 * std::sin (t * 1.3); break;                                  // steady
            case 3: level = std::fmod (t, 4.0) < 2.0 ? 0.7 : 0.15; break;                           // sections
            case 4: level = std::exp (-std::fmod (t, 1.0) * 3.0); break;                            // chords
            default: level = 0.3 * (1.0 + std::sin (t * 0.7)); break;
        }
        // The channels share the level but draw their own noise values, so left and right are not
        // identical. At level 1 and gain 1 the standard deviation is 0.25, which keeps samples up
        // to four deviations within full scale.
        for (auto& channel : channels)
            channel[static_cast<size_t> (f)] = static_cast<float> (level) * gain * 0.25f * noise (random);
    }
    return channels;
}

/** A result folder with the given parts (each with a dry signal and a fainter recorded room), a rest
    and a meta.json; `single` marks a whole-track result. */
std::shared_ptr<rev::StemSource> makeResult (const std::string& folder, const std::vector<int>& parts, bool single = false)
{
    const int frames = seconds * rate;
    testsupport::ResultFolder result (folder);
    result.source (rate, frames).rest (rate, frames).meta (single ? R"({"mode":"single"})" : R"({"mode":"mix"})");
    for (const int part : parts)
    {
        // The file names are built from the part's stem key. A part left out of `parts` gets no
        // files, and that is how the tests make a result in which a part is missing.
        const std::string key = rev::kStemKeys[static_cast<size_t> (part)].key;
        result.wav ("dry_" + key + ".wav", partSignal (part, frames, 1.0f), rate);
        // Adding 7 picks another seed and, since 7 and above fall into the default case, the slow
        // swell as level. The room therefore never copies the dry signal's rhythm or noise.
        result.wav ("room_" + key + ".wav", partSignal (part + 7, frames, 0.3f), rate);
    }
    juce::String error;
    auto source = rev::StemSource::loadResults (juce::File (folder), error);
    // ADD_FAILURE marks the test as failed without leaving the function, so the caller still
    // receives the null source.
    if (source == nullptr)
        ADD_FAILURE() << error;
    return source;
}

/** A room of `lengthSeconds`: decaying noise, `predelayMs` late. */
std::shared_ptr<const rev::ShapedIr> decayingRoom (double lengthSeconds, double predelayMs = 0.0)
{
    auto ir = std::make_shared<rev::ShapedIr>();
    const int frames = static_cast<int> (lengthSeconds * rate);
    ir->samples.setSize (2, frames);
    ir->samples.clear();
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    // Frames before this one keep the zeros from clear(). A predelay of 40 ms at 22050 Hz leaves
    // about 882 silent frames.
    const int start = static_cast<int> (predelayMs * 0.001 * rate);
    // The factor exp (-6.9) is about 0.001, so without a predelay the noise falls by 60 dB over
    // the room's length. With a predelay the decay is cut off a little earlier, because it is
    // still scaled by the full frame count.
    for (int channel = 0; channel < 2; ++channel)
        for (int f = start; f < frames; ++f)
            ir->samples.setSample (channel, f, noise (random) * std::exp (-6.9f * static_cast<float> (f - start) / frames));
    ir->sampleRate = rate;
    ir->duration = static_cast<float> (lengthSeconds);
    return ir;
}

/** A scripted Studio model of the standalone application, its list and, when asked, a processed result. */
class StemListTest : public ::testing::Test
{
protected:
    StemListTest()
    {
        makeRoomPack();
        model.standalone = true;
        model.processPanel = true;
        model.mixParts = true;
    }

    // Puts a freshly written result into the model and gives each listed part a room id and an
    // impulse response. Rooms of unlisted parts stay as an earlier call left them. The list has to
    // tick, or be created afterwards, to follow the change.
    void processed (const std::vector<int>& parts, bool single = false)
    {
        // The counter gives each call its own folder, so a second result in the same test never
        // mixes with files of the first.
        model.status.source = makeResult (folder.path() + "/result" + std::to_string (++results), parts, single);
        model.status.state = rev::ui::Model::processed;
        for (const int part : parts)
        {
            model.scene.setRoomId (part, juce::String (packRooms[static_cast<size_t> (part) % packRooms.size()]));
            // The length grows with the part, from 0.4 s for part 0 to 2.9 s for part 5, so the
            // rooms differ between rows.
            model.roomIrs[static_cast<size_t> (part)] = decayingRoom (0.4 + 0.5 * part);
        }
    }

    // Creates the view on first use, so a test can set up the model before the list sees it. Later
    // calls return the same view until a test resets `view`.
    StemList& list()
    {
        if (view == nullptr)
        {
            view = std::make_unique<StemList> (model);
            view->setSize (listWidth, listHeight);
        }
        return *view;
    }

    // Members are built in this order and destroyed in reverse. The display variable must be set
    // before JUCE starts, and the view must go before the model it holds and before JUCE shuts
    // down.
    WithoutDisplay withoutDisplay;
    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::TemporaryFolder folder;
    uitest::FakeModel model;
    std::unique_ptr<StemList> view;
    int results = 0;
};

// Turns the list's six flags into ascending part indices, so an expectation can be written as { 1,
// 3, 5 } and a failure prints readable numbers.
std::vector<int> shownOf (StemList& list)
{
    std::vector<int> parts;
    for (int part = 0; part < 6; ++part)
        if (list.getShownParts()[static_cast<size_t> (part)])
            parts.push_back (part);
    return parts;
}

// ---------------------------------------------------------------------------------------------------
// Layout and states

TEST_F (StemListTest, ShownPartsHeaderAndRowsFollowTheModel)
{
    struct Case
    {
        const char* name;
        std::vector<int> processedParts; // empty: nothing processed
        bool single;
        bool standalone;                 // false: a plug-in (no process panel, no mixing)
        bool live;
        std::vector<int> shown;
        const char* title;
        bool roomControls;
        const char* firstName;
        bool footer;
    };
    // Across these cases the title is "Parts" when more than one row is shown, the footer appears
    // when fewer than six are, and the room controls need the standalone application with more
    // than one row.
    const Case cases[] = {
        { "standalone before processing: all six", {}, false, true, false, { 0, 1, 2, 3, 4, 5 }, "Parts", true, "Vocals", false },
        { "six processed parts", { 0, 1, 2, 3, 4, 5 }, false, true, false, { 0, 1, 2, 3, 4, 5 }, "Parts", true, "Vocals", false },
        { "four processed parts: footer", { 0, 1, 2, 5 }, false, true, false, { 0, 1, 2, 5 }, "Parts", true, "Vocals", true },
        { "one processed part: no room controls", { 2 }, false, true, false, { 2 }, "Part", false, "Bass", true },
        { "single-track result: Track", { 3 }, true, true, false, { 3 }, "Part", false, "Track", true },
        { "plug-in: no room controls", { 0, 1, 2, 3, 4, 5 }, false, false, false, { 0, 1, 2, 3, 4, 5 }, "Parts", false, "Vocals", false },
        { "plug-in before processing: the track's kind", {}, false, false, false, { 1 }, "Part", false, "Track", true },
        { "Live: one row named Track", { 0, 1, 2, 3, 4, 5 }, false, true, true, { 1 }, "Part", false, "Track", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Drops the previous case's result. Without this the cases with no processed parts would
        // still see it.
        model.status = {};
        if (! c.processedParts.empty())
            processed (c.processedParts, c.single);
        model.standalone = c.standalone;
        model.processPanel = c.standalone;
        model.mixParts = c.standalone;
        model.mode = c.live ? rev::ui::Model::modeLive : rev::ui::Model::modeStudio;
        rev::ProcessOptions options;
        // Part 1 is the kind chosen for the track, which is why the plug-in before processing and
        // Live both expect { 1 } as their single row.
        options.stem = 1;
        model.options = options;
        // Makes list() build a new view from the model as it is now, so no case depends on what an
        // earlier one left in the list.
        view.reset();
        auto& parts = list();

        EXPECT_EQ (shownOf (parts), c.shown);
        EXPECT_EQ (parts.headerTitle(), c.title);
        EXPECT_EQ (parts.hasRoomControls(), c.roomControls);
        EXPECT_EQ (parts.getRow (c.shown[0]).displayName(), c.firstName);
        EXPECT_EQ (! parts.getFooterBounds().isEmpty(), c.footer);
        // The height is always a sixth of the space, however many rows are shown. The 42 px kept
        // back are the 34 px above the first row and 8 px below the last: 34 + 6 * 93 + 8 = 600.
        const int rowHeight = (listHeight - 42) / 6;
        int y = 34;
        for (int part = 0; part < 6; ++part)
        {
            auto& row = parts.getRow (part);
            const bool isShown = std::find (c.shown.begin(), c.shown.end(), part) != c.shown.end();
            EXPECT_EQ (row.isVisible(), isShown) << part;
            // A hidden part takes no space, as y moves on for shown rows alone. With parts 0, 1, 2
            // and 5 shown, part 5 sits directly under part 2 at y = 34 + 3 * 93 = 313.
            if (! isShown)
                continue;
            EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, y, listWidth, rowHeight)) << part;
            y += rowHeight;
        }
        if (c.footer)
        {
            // y now stands at the bottom of the last shown row. For four rows that is 406, so the
            // footer starts at 414 and is 44 px high, in a 60 px band with 8 px kept free above
            // and below.
            EXPECT_EQ (parts.getFooterBounds(), juce::Rectangle<int> (26, y + 8, listWidth - 52, 60 - 16));
        }
        if (c.roomControls)
        {
            // At a width of 352 the label covers x 200 to 264, the switch 266 to 288 and the mix
            // value 288 to 328, which leaves a 24 px margin on the right.
            EXPECT_EQ (parts.getLabelBounds(), juce::Rectangle<int> (listWidth - 152, 0, 64, 36));
            EXPECT_EQ (parts.getSwitchBounds(), juce::Rectangle<int> (listWidth - 86, 0, 22, 36));
            EXPECT_EQ (parts.getMixBounds(), juce::Rectangle<int> (listWidth - 64, 0, 40, 36));
        }
    }
}

TEST_F (StemListTest, RowRectanglesForAWideRow)
{
    auto& row = list().getRow (0);
    const int w = listWidth;
    // For w = 352, solo covers x 304 to 328 and mute 274 to 298. Below them the picture runs from
    // 18 to 254 and the level from 264 to 328, so level and solo end on the same right edge.
    EXPECT_EQ (row.getSoloBounds(), juce::Rectangle<int> (w - 48, 12, 24, 20));
    EXPECT_EQ (row.getMuteBounds(), juce::Rectangle<int> (w - 78, 12, 24, 20));
    EXPECT_EQ (row.getNameBounds(), juce::Rectangle<int> (18, 12, w - 96, 20));
    EXPECT_EQ (row.getLine2Bounds(), juce::Rectangle<int> (18, 38, w - 42, 18));
    EXPECT_EQ (row.getLevelBounds(), juce::Rectangle<int> (w - 88, 62, 64, 16));
    EXPECT_EQ (row.getPictureBounds(), juce::Rectangle<int> (18, 62, w - 116, 16));
    // Hit zones: buttons grown by 2, the level by 2 sideways and 4 up and down.
    EXPECT_EQ (row.zoneAt ({ w - 79, 11 }), StemRow::mute);
    // Solo grown by 2 covers x 302 to 330 and y 10 to 34, so (329, 33) is its last pixel in both
    // directions.
    EXPECT_EQ (row.zoneAt ({ w - 23, 33 }), StemRow::solo);
    // One pixel further, x = 330 is the right edge itself, which a rectangle does not contain.
    EXPECT_EQ (row.zoneAt ({ w - 22, 33 }), StemRow::none);
    // The level grown by 2 and 4 starts at (262, 58): x = 262 with y = 59 is just inside, and y =
    // 57 in the next check is just above.
    EXPECT_EQ (row.zoneAt ({ w - 90, 59 }), StemRow::level);
    EXPECT_EQ (row.zoneAt ({ w - 90, 57 }), StemRow::none);
    // This point lies on the picture, which has no hit zone of its own.
    EXPECT_EQ (row.zoneAt ({ 100, 70 }), StemRow::none);
}

TEST_F (StemListTest, RoomLineTellsWhyThereIsNoRoom)
{
    struct Case { const char* name; bool withResult; int part; const char* roomId; bool hasRoom; const char* text; };
    const Case cases[] = {
        { "nothing processed", false, 0, "", false, "Not processed yet" },
        { "processed part without a room", true, 0, "", false, "No new room" },
        { "processed part, unknown room", true, 0, "Halls/Nowhere", false, "No new room" },
        { "part missing from the result", true, 3, "", false, "Not in this song" },
        { "a room from the pack", true, 1, "Halls/Concert Hall", true, "Concert Hall" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.status = {};
        if (c.withResult)
            processed ({ 0, 1, 2 });
        // Has to come after processed(), which would otherwise overwrite the case's room id with
        // one from the pack.
        model.scene.setRoomId (c.part, c.roomId);
        // The view stays the same through all cases and is not ticked, so the line must be worked
        // out from the model each time it is asked for.
        const auto line = list().getRow (c.part).roomLine();
        EXPECT_EQ (line.room != nullptr, c.hasRoom);
        EXPECT_EQ (line.name, c.text);
    }
}

TEST_F (StemListTest, RoomLineShowsMixOffAndSilence)
{
    processed ({ 0, 1, 2, 3, 4, 5 });
    struct Case { const char* name; float mute, soloOther, roomOn; bool allOn; juce::uint32 colour; float strength, emphasis; const char* value; };
    // Being silent (muted, or another part soloed) takes away colour and emphasis but keeps the
    // strength and the value. A room that is off also lowers the strength to 0.5 and replaces the
    // value with "Off".
    const Case cases[] = {
        { "playing", 0, 0, 1, true, Palette::accent, 0.95f, 1.0f, "30%" },
        { "muted", 1, 0, 1, true, Palette::textMuted, 0.95f, 0.0f, "30%" },
        { "another part soloed", 0, 1, 1, true, Palette::textMuted, 0.95f, 0.0f, "30%" },
        { "its room off", 0, 0, 0, true, Palette::textMuted, 0.5f, 0.0f, "Off" },
        { "all rooms off", 0, 0, 1, false, Palette::textMuted, 0.5f, 0.0f, "Off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every value is set in each case because the scene keeps what the previous case wrote.
        model.scene.setValue (1, PartRow::mix, 30.0f);
        model.scene.setValue (1, PartRow::mute, c.mute);
        model.scene.setValue (4, PartRow::solo, c.soloOther);
        model.scene.setValue (1, PartRow::roomOn, c.roomOn);
        model.scene.setRoomsOn (c.allOn);
        const auto line = list().getRow (1).roomLine();
        ASSERT_NE (line.room, nullptr);
        EXPECT_EQ (line.curveColour, c.colour);
        EXPECT_EQ (line.strength, c.strength);
        EXPECT_EQ (line.emphasis, c.emphasis);
        EXPECT_EQ (line.value, c.value);
    }
}

/** The summed difference of the picture's pixels from the well behind it, over the row's picture. */
double pictureInk (StemRow& row)
{
    // Scale 1 makes one image pixel match one unit of the row, so the picture's bounds can be used
    // directly as pixel coordinates.
    const auto image = uitest::paintAt (row, 1.0f);
    const auto area = row.getPictureBounds();
    const auto well = juce::Colour (Palette::well);
    double ink = 0.0;
    // Leaves out 3 columns at each side, so 230 of the 236 columns count for the test's row width.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX() + 3; x < area.getRight() - 3; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Pixels that show the plain well add 0, so the sum grows in proportion to the opacity
            // of what is drawn over it.
            ink += (pixel.getRed() - well.getRed()) + (pixel.getGreen() - well.getGreen()) + (pixel.getBlue() - well.getBlue());
        }
    return ink;
}

TEST_F (StemListTest, AMutedPartsPictureIsDrawnAtAThirdOfItsStrength)
{
    processed ({ 0, 1, 2, 3, 4, 5 });
    auto& row = list().getRow (2);
    // Painting comes before the hasPicture() check because a paint is what builds the picture.
    const auto heard = pictureInk (row);
    ASSERT_TRUE (row.hasPicture());
    // Guards the ratio below: an almost empty picture would make the division meaningless.
    EXPECT_GT (heard, 1000.0);
    model.scene.setValue (2, PartRow::mute, 1.0f);
    list().tick();
    const auto muted = pictureInk (row);
    // Blending at 35 % opacity scales each pixel's distance from the well by 0.35, so the ratio of
    // the sums shows the opacity. The tolerance leaves room for rounding to 8-bit colour.
    EXPECT_NEAR (muted / heard, 0.35, 0.02);
}

TEST_F (StemListTest, PicturesOnlyForProcessedPartsAndRebuiltOnChange)
{
    processed ({ 0, 2 });
    model.processPanel = true;
    auto& parts = list();
    parts.tick();
    uitest::paintAt (parts, 1.0f);
    EXPECT_TRUE (parts.getRow (0).hasPicture());
    EXPECT_FALSE (parts.getRow (1).hasPicture());

    // A new room object makes the picture stale; the next paint builds it with the room in it.
    auto& row = parts.getRow (0);
    // Measured with the 0.4 s room that processed() gave part 0. The 3 s room at full mix set next
    // must change the drawing, and any difference is enough for the check.
    const auto before = pictureInk (row);
    model.scene.setValue (0, PartRow::mix, 100.0f);
    model.roomIrs[0] = decayingRoom (3.0);
    parts.tick();
    const auto after = pictureInk (row);
    EXPECT_NE (before, after);
}

TEST_F (StemListTest, TheCurrentPartLosingItsRowSelectsTheLowestShownPart)
{
    std::vector<int> asked;
    auto& parts = list();
    // Stands in for the owner of the list and just notes the request. It does not call
    // setCurrentPart(), so the test can tell asking from selecting.
    parts.onSelectPart = [&asked] (int part) { asked.push_back (part); };
    parts.setCurrentPart (4);
    parts.tick();
    EXPECT_TRUE (asked.empty()); // all six shown before processing

    processed ({ 1, 3, 5 });
    parts.tick();
    // Part 4 was current and has no row any more, so exactly one request follows, for part 1, the
    // lowest part still shown.
    EXPECT_EQ (shownOf (parts), (std::vector<int> { 1, 3, 5 }));
    EXPECT_EQ (asked, std::vector<int> { 1 });

    // A press on a row asks for its part; the list never selects by itself.
    asked.clear();
    parts.setCurrentPart (1);
    // Row 3 is the second shown row, at y = 34 + 93 = 127, so the click lands at y = 147. At x =
    // 100 it hits the name and stays clear of the mute and solo zones.
    uitest::click (parts, { 100.0f, static_cast<float> (parts.getRow (3).getY() + 20) });
    EXPECT_EQ (asked, std::vector<int> { 3 });
    // Passes as long as rows 1 and 3 are not both selected at once.
    EXPECT_TRUE (parts.getRow (1).isSelected() == false || parts.getRow (3).isSelected() == false);
}

/** Records what a component asks to repaint, in its own coordinates. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    /** What a repaint of the whole component records. */
    static inline const juce::Rectangle<int> whole { 0, 0, 100000, 100000 };
    bool invalidateAll() override { areas.push_back (whole); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}
    std::vector<juce::Rectangle<int>> areas;
};

TEST_F (StemListTest, MetersFallAndRepaintOnlyTheirStrip)
{
    processed ({ 0, 1, 2, 3, 4, 5 });
    auto& parts = list();
    parts.tick(); // takes the stamp and the rooms
    auto& row = parts.getRow (2);
    // The row takes ownership in setCachedComponentImage(), so the raw pointer is valid until the
    // image is replaced at the end of the test.
    auto* recorder = new RepaintRecorder();
    row.setCachedComponentImage (recorder);
    recorder->areas.clear();

    // The first number drives the bar and the third the marker. Both rise to a new peak in a
    // single tick.
    model.partLevels[2] = { 0.5f, 0.0f, 0.25f };
    parts.tick();
    EXPECT_FLOAT_EQ (row.getMeterBar(), 0.5f);
    EXPECT_FLOAT_EQ (row.getMeterMarker(), 0.25f);
    parts.tick();
    // No new peaks were set, so the tick multiplies both by 0.86: the bar falls from 0.5 to 0.43
    // and the marker from 0.25 to 0.215.
    EXPECT_FLOAT_EQ (row.getMeterBar(), 0.5f * 0.86f);
    EXPECT_FLOAT_EQ (row.getMeterMarker(), 0.25f * 0.86f);
    model.partLevels[2] = { 0.1f, 0.0f, 0.9f };
    parts.tick();
    // The two move independently: 0.1 is below the falling bar's 0.37, so the bar goes on falling,
    // while 0.9 lifts the marker at once.
    EXPECT_FLOAT_EQ (row.getMeterBar(), 0.5f * 0.86f * 0.86f);
    EXPECT_FLOAT_EQ (row.getMeterMarker(), 0.9f);

    const juce::Rectangle<int> strip (listWidth - 18, 0, 18, row.getHeight());
    // Three ticks moved the meter, and each asked for one repaint that covers bar and marker
    // together.
    ASSERT_EQ (recorder->areas.size(), 3u);
    for (const auto& area : recorder->areas)
        EXPECT_EQ (area, strip);

    // Quiet meters fall to rest and then stop repainting.
    recorder->areas.clear();
    model.partLevels[2] = { 0.0f, 0.0f, 0.0f };
    // The marker starts highest, at 0.9, and needs 46 ticks to fall below 0.001, so 60 are enough
    // for both to reach rest.
    for (int tick = 0; tick < 60; ++tick)
        parts.tick();
    const auto repaints = recorder->areas.size();
    parts.tick();
    EXPECT_EQ (recorder->areas.size(), repaints);
    EXPECT_EQ (row.getMeterBar(), 0.0f);
    EXPECT_EQ (row.getMeterMarker(), 0.0f);

    // While playing only the playhead line's old and new places are repainted, once it moved.
    recorder->areas.clear();
    model.playing = true;
    model.playheadSeconds = 2.0;
    // There was no line before, so this tick repaints the new place alone. 2 s of 8 s puts it at x
    // = 18 + 236 / 4 = 77.
    parts.tick();
    const auto picture = row.getPictureBounds();
    ASSERT_EQ (recorder->areas.size(), 1u);
    const auto line = recorder->areas[0];
    EXPECT_TRUE (line.contains (picture.getX() + picture.getWidth() / 4, picture.getCentreY())) << "a quarter into the part";
    EXPECT_LE (line.getWidth(), 3);
    EXPECT_EQ (line.getY(), picture.getY() - 2);
    EXPECT_EQ (line.getHeight(), picture.getHeight() + 4);
    EXPECT_EQ (line, row.playheadArea (0.25));
    // 0.001 s of 8 s moves the line by about 0.03 px on the 236 px wide picture, too little to be
    // worth a repaint.
    model.playheadSeconds += 0.001;  // under a quarter of a pixel
    parts.tick();
    EXPECT_EQ (recorder->areas.size(), 1u);
    model.playheadSeconds = 4.0;
    parts.tick();
    // The first entry is the one from before. The move to 4 s adds the line's old place, to erase
    // it, and then its new place.
    EXPECT_EQ (recorder->areas, (std::vector<juce::Rectangle<int>> { row.playheadArea (0.25), row.playheadArea (0.25),
                                                                     row.playheadArea (0.5) }));
    model.playheadSeconds = 9.0;  // past the end
    parts.tick();
    // At 9 s there is no line to draw, so the last repaint erases the old one, and a share of -1
    // stands for no playhead.
    EXPECT_EQ (recorder->areas.back(), row.playheadArea (0.5));
    EXPECT_EQ (row.getPlayheadShare(), -1.0);
    // Deletes the recorder, so it must come after the last use of `recorder`.
    row.setCachedComponentImage (nullptr);
}

TEST_F (StemListTest, AStoppedMeterFallsToRestAtItsFloor)
{
    processed ({ 0, 1, 2, 3, 4, 5 });
    auto& parts = list();
    parts.tick();
    auto& row = parts.getRow (1);
    auto* recorder = new RepaintRecorder();
    row.setCachedComponentImage (recorder);
    struct Case { const char* name; float peak; };
    const Case cases[] = { { "loud", 0.9f }, { "quiet, below -37 dB", 0.02f }, { "just above the floor", 0.0015f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.partLevels[1] = { c.peak, 0.0f, c.peak };
        parts.tick();
        ASSERT_EQ (row.getMeterBar(), c.peak);
        // The transport stopped: no peaks come any more. Falling by 0.86 a tick, the meter passes
        // its floor (-60 dB) after this many ticks.
        const int fallTicks = static_cast<int> (std::ceil (std::log (0.001 / c.peak) / std::log (0.86)));
        // Cleared after the tick that raised the meter, so the count covers the fall alone.
        recorder->areas.clear();
        int ticks = 0;
        // The limit on ticks ends the loop even if the meter never reaches zero, so such an error
        // shows up as a failed check instead of a hang.
        while ((row.getMeterBar() > 0.0f || row.getMeterMarker() > 0.0f) && ticks <= fallTicks + 1)
        {
            parts.tick();
            ++ticks;
        }
        EXPECT_EQ (row.getMeterBar(), 0.0f);
        EXPECT_EQ (row.getMeterMarker(), 0.0f);
        EXPECT_LE (ticks, fallTicks + 1);
        EXPECT_EQ (static_cast<int> (recorder->areas.size()), ticks) << "each step is drawn, the last one empties the strip";
        for (int tick = 0; tick < 5; ++tick)
            parts.tick();
        EXPECT_EQ (static_cast<int> (recorder->areas.size()), ticks) << "at rest the meter repaints nothing";
    }
    row.setCachedComponentImage (nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Edits on a real standalone processor

/** Counts the gestures that reach the host. */
struct Gestures : juce::AudioProcessorListener
{
    // Registers itself for its whole lifetime. The processor must outlive it because the
    // destructor calls removeListener() on it.
    explicit Gestures (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~Gestures() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    juce::AudioProcessor& processor;
    int begins = 0, ends = 0;
};

class StemListEdits : public ::testing::Test
{
protected:
    StemListEdits()
    {
        makeRoomPack();
        list.setSize (listWidth, listHeight);
    }

    // Reads the parameter from the processor and not from the model, so an edit counts when it has
    // really arrived there.
    float value (int part, int row) { return processortest::partValue (*processor, part, row); }
    // The position in the undo history. The tests compare it before and after an edit, so steps
    // left by setup calls do not matter.
    int steps() { return model.getUndoHistory()->getPosition(); }
    juce::String lastStep() { return model.getUndoHistory()->undoName(); }

    /** A point of row `part`'s rectangle, in the list's coordinates. */
    juce::Point<float> at (int part, juce::Rectangle<int> (StemRow::*area) () const noexcept)
    {
        // Takes the rectangle's getter as a member pointer, so a test names the control it aims
        // at. For part 1's level the centre (296, 70) within the row plus the row's position (0,
        // 127) gives (296, 197).
        auto& row = list.getRow (part);
        return (row.*area)().getCentre().toFloat() + row.getPosition().toFloat();
    }
    juce::Point<float> mixValue() { return list.getMixBounds().getCentre().toFloat(); }

    // The order matters here too: the processor comes before the model, the listener and the list
    // that use it. In reverse, the list is destroyed first and the listener is removed while the
    // processor still exists.
    WithoutDisplay withoutDisplay;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<SonavelProcessor> processor = processortest::makeProcessor (true);
    rev::ui::ProcessorModel model { *processor };
    Gestures gestures { *processor };
    StemList list { model };
};

TEST_F (StemListEdits, AltClickMutesOrSolosEveryPartInOneStep)
{
    ASSERT_EQ (shownOf (list), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    ASSERT_NE (model.getUndoHistory(), nullptr);
    // The history keeps no solo changes (solo is a listening aid, not an edit), so "Solo all" opens
    // a step that records nothing.
    struct Case { const char* name; int row; int clickedPart; const char* stepName; int stepsMade; };
    // The order of the cases matters. Solo changes leave no step, so during the second case the
    // newest step is still one from the first, and its name must remain "Mute on".
    const Case cases[] = {
        { "mute on", PartRow::mute, 2, "Mute all", 1 },
        { "solo on", PartRow::solo, 5, "Mute on", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Part 0 starts the other way round: the clicked part's value decides.
        model.setPartParamAsGesture (0, c.row, 1.0f);
        const auto button = c.row == PartRow::mute ? &StemRow::getMuteBounds : &StemRow::getSoloBounds;
        // The clicked part starts at 0, so the first click sets all six to 1 and the second sets
        // them back to 0. If part 0 decided instead, the first click would already give 0.
        for (const float expected : { 1.0f, 0.0f })
        {
            const int before = steps();
            uitest::click (list, at (c.clickedPart, button), uitest::option);
            EXPECT_EQ (steps(), before + c.stepsMade);
            EXPECT_EQ (lastStep(), c.stepName);
            for (int part = 0; part < 6; ++part)
                EXPECT_EQ (value (part, c.row), expected) << part;
        }
        // Without the option key only the clicked part changes, one step.
        const int before = steps();
        // The alt-clicks left all parts at 0, so this click turns the clicked part on and the
        // others must stay at 0.
        uitest::click (list, at (c.clickedPart, button));
        EXPECT_EQ (steps(), before + c.stepsMade);
        EXPECT_EQ (value (c.clickedPart, c.row), 1.0f);
        // Samples one part that was not clicked: part 3 when part 2 was, part 4 when part 5 was.
        EXPECT_EQ (value (c.clickedPart == 2 ? 3 : 4, c.row), 0.0f);
        model.setPartParamAsGesture (c.clickedPart, c.row, 0.0f);
    }
}

TEST_F (StemListEdits, LevelDragsAndDoubleClickAreOneStepEach)
{
    struct Case { const char* name; juce::Point<float> move; int keys; float addedDb; };
    // A pixel is worth 0.12 dB, or 0.02 dB with Shift. Up and right raise the level, down lowers
    // it.
    const Case cases[] = {
        { "10 px up", { 0.0f, -10.0f }, uitest::noKeys, 1.2f },
        { "10 px right", { 10.0f, 0.0f }, uitest::noKeys, 1.2f },
        { "10 px up with Shift", { 0.0f, -10.0f }, uitest::shift, 0.2f },
        { "10 px down", { 0.0f, 10.0f }, uitest::noKeys, -1.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sets the start value before the counts are taken, so whatever this gesture adds is not
        // charged to the drag.
        model.setPartParamAsGesture (1, PartRow::level, -3.0f);
        const int before = steps();
        const int begins = gestures.begins;
        const auto from = at (1, &StemRow::getLevelBounds);
        uitest::drag (list, from, from + c.move, c.keys);
        EXPECT_NEAR (value (1, PartRow::level), -3.0f + c.addedDb, 1.0e-3f);
        // All mouse moves of one drag must fall within one begin and end pair, so that a single
        // undo takes the whole drag back.
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (gestures.begins, begins + 1);
        EXPECT_EQ (gestures.ends, gestures.begins);
    }
    const int before = steps();
    // The last case left the level at -4.2 dB, so returning to 0 dB is a real change and makes one
    // step.
    uitest::doubleClick (list, at (1, &StemRow::getLevelBounds));
    EXPECT_EQ (value (1, PartRow::level), 0.0f);
    EXPECT_EQ (steps(), before + 1);
}

TEST_F (StemListEdits, RoomsMixDragsSnapAndClampWithoutUndoSteps)
{
    ASSERT_TRUE (list.hasRoomControls());
    struct Case { const char* name; float start; float up; int keys; float expected; };
    // A pixel is worth 0.5 %, or 0.1 % with Shift. 17 px down from 110 % would give 101.5 %, which
    // snaps to 100 %, while the Shift case ends on that same 101.5 % and keeps it. The last two
    // would reach 300 % and -100 % without the limits.
    const Case cases[] = {
        { "20 px up from 100 %", 1.0f, 20.0f, uitest::noKeys, 1.1f },
        { "near 100 % snaps", 1.1f, -17.0f, uitest::noKeys, 1.0f },
        { "with Shift it does not", 1.0f, 15.0f, uitest::shift, 1.015f },
        { "never above 200 %", 1.5f, 300.0f, uitest::noKeys, 2.0f },
        { "never below 0 %", 0.5f, -300.0f, uitest::noKeys, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.setRoomsMix (c.start);
        const int before = steps();
        const int begins = gestures.begins;
        // `up` is negated because y grows downwards.
        uitest::drag (list, mixValue(), mixValue() + juce::Point<float> (0.0f, -c.up), c.keys);
        EXPECT_NEAR (model.getRoomsMix(), c.expected, 1.0e-4f);
        // A snapped value has to be exactly 1, which the tolerance above would not prove.
        if (c.expected == 1.0f)
        {
            EXPECT_EQ (model.getRoomsMix(), 1.0f);
        }
        // The rooms mix is no undo step, yet the drag still sends a complete gesture to the host.
        EXPECT_EQ (steps(), before);
        EXPECT_EQ (gestures.begins, begins + 1);
        EXPECT_EQ (gestures.ends, gestures.begins);
    }
    model.setRoomsMix (1.0f);
    uitest::wheel (list, mixValue(), 0.5f);
    // A wheel movement of 0.5 adds 5 %, beyond the reach of the snapping.
    EXPECT_NEAR (model.getRoomsMix(), 1.05f, 1.0e-4f);
    EXPECT_EQ (list.roomsMixText(), "105%");
}

TEST_F (StemListEdits, WithAllRoomsOffTheMixReadsOffAndOnlyDoubleClickActs)
{
    model.setRoomsMix (1.5f);
    uitest::click (list, list.getSwitchBounds().getCentre().toFloat());
    ASSERT_FALSE (model.getRoomsOn());
    EXPECT_EQ (list.roomsMixText(), "Off");

    // While the rooms are off, dragging and the wheel must leave the hidden 150 % untouched.
    uitest::drag (list, mixValue(), mixValue() + juce::Point<float> (0.0f, -20.0f));
    uitest::wheel (list, mixValue(), 0.5f);
    EXPECT_NEAR (model.getRoomsMix(), 1.5f, 1.0e-4f);

    const int before = steps();
    uitest::doubleClick (list, mixValue());
    // The reset takes effect although the text still reads "Off". It becomes visible as "100%"
    // once the switch is on again.
    EXPECT_EQ (model.getRoomsMix(), 1.0f);
    EXPECT_EQ (steps(), before);

    uitest::click (list, list.getSwitchBounds().getCentre().toFloat());
    EXPECT_TRUE (model.getRoomsOn());
    EXPECT_EQ (list.roomsMixText(), "100%");
}

// ---------------------------------------------------------------------------------------------------
// Pictures

TEST_F (StemListTest, PicturesOfTheListInItsStates)
{
    processed ({ 0, 1, 2, 3, 4, 5 });
    model.scene.setValue (0, PartRow::preDelay, 40.0f);
    model.scene.setValue (1, PartRow::level, -4.5f);
    model.scene.setValue (3, PartRow::mix, 70.0f);
    model.scene.setRoomId (5, "");
    // Part 5 gets neither a room id nor an impulse response, so one row shows the state of a
    // processed part without a room.
    model.roomIrs[5] = nullptr;
    model.playheadSeconds = 3.1;
    auto& parts = list();
    parts.getRow (0).setSelected (false);
    parts.getRow (1).setSelected (true);
    parts.setCurrentPart (1);
    model.partLevels[0] = { 0.7f, 0.0f, 0.3f };
    model.partLevels[1] = { 0.2f, 0.0f, 0.05f };
    model.partLevels[3] = { 0.9f, 0.0f, 0.6f };
    parts.tick();
    // The pointer over Bass's mute button; the header's mix value shows its hover in another picture.
    auto& bass = parts.getRow (2);
    // The row's position is added because the event is sent to the list and needs the list's
    // coordinates.
    uitest::mouseMove (parts, bass.getMuteBounds().getCentre().toFloat() + bass.getPosition().toFloat());
    EXPECT_TRUE (uitest::paintToPng (parts, "partslist-six-parts").existsAsFile());
    uitest::expectLegibleLayout (parts, "partslist-six-parts");

    // These changes add to the ones above. Part 4 is soloed with its room off, so the picture
    // shows a heard part without its room next to silent ones.
    model.scene.setValue (2, PartRow::mute, 1.0f);
    model.scene.setValue (4, PartRow::solo, 1.0f);
    model.scene.setValue (4, PartRow::roomOn, 0.0f);
    parts.tick();
    EXPECT_TRUE (uitest::paintToPng (parts, "partslist-muted-soloed-room-off").existsAsFile());
    uitest::expectLegibleLayout (parts, "partslist-muted-soloed-room-off");

    // Tells the row directly that the pointer has left, so the mute button's hover does not carry
    // over into the next picture.
    bass.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, &bass, &bass, juce::Time(), {}, juce::Time(), 1, false));
    model.roomsOn = false;
    // The model and its scene each hold this flag here, so both are set to keep them in agreement.
    model.scene.setRoomsOn (false);
    model.roomsMix = 1.25f;
    parts.tick();
    uitest::mouseMove (parts, parts.getSwitchBounds().getCentre().toFloat());
    EXPECT_TRUE (uitest::paintToPng (parts, "partslist-all-rooms-off").existsAsFile());
    uitest::expectLegibleLayout (parts, "partslist-all-rooms-off");

    // Replaces the result under the existing list, so the next tick has to hide three rows and
    // make room for the footer at y = 34 + 3 * 93 + 8 = 321.
    processed ({ 0, 1, 4 });
    parts.tick();
    EXPECT_TRUE (uitest::paintToPng (parts, "partslist-three-parts-footer").existsAsFile());
    uitest::expectLegibleLayout (parts, "partslist-three-parts-footer");
}

} // namespace
