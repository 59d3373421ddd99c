/*
 * Drives the process panel with synthetic mouse events and checks its options, layout, texts,
 * estimate, repaints and calls to the model. Most tests build a Rig, which is a panel over a fake
 * model, fill in the model and then call open, because opening copies the choice from there. The
 * fixture clears the speed model that the whole process shares, and a stored speed must be written
 * before the next shared instance is made. One test uses a real processor and a scripted engine,
 * and follows a click through to the engine's command line. Options in braces are ordered single,
 * stem, parts, strength.
 */
#include "ui/views/panels/ProcessPanel.h"

#include "analysis/EngineSpeed.h"
#include "app/SettingsFile.h"
#include "session/StemSource.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/UiEvents.h"
#include "tests/ui/views/panels/PanelTestSupport.h"
#include "ui/ProcessorModel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using rev::ProcessOptions;
using rev::ui::ProcessPanel;

// The bounds expected in the layout test follow from this size. A card of 560 by 468 centred in
// 1240 by 818 starts at x = (1240 - 560) / 2 = 340 and y = (818 - 468) / 2 = 175.
constexpr int contentWidth = 1240;
constexpr int contentHeight = 818;

/** A processed result as the model's status shows it. */
std::shared_ptr<rev::StemSource> result (bool single, std::initializer_list<int> parts, int strength)
{
    auto source = std::make_shared<rev::StemSource>();
    source->single = single;
    for (int part : parts)
        source->present[(size_t) part] = true;
    // An empty list of parts leaves the source unprocessed, so a caller that wants a result has to
    // name at least one part.
    source->processed = parts.size() > 0;
    source->strength = strength;
    return source;
}

/** A source of `seconds` at 48 kHz without a result. */
std::shared_ptr<rev::StemSource> unprocessed (double seconds)
{
    auto source = std::make_shared<rev::StemSource>();
    source->sampleRate = 48000.0;
    // The length is in samples, not seconds: 120 s gives 120 * 48000 = 5760000. The cast drops a
    // fraction of a sample.
    source->length = static_cast<std::int64_t> (seconds * 48000.0);
    return source;
}

/** The speed model of a fast computer, stored where the shared speed model reads it; the next
    shared instance loads it. */
void storeMeasuredSpeed()
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference to the object and frees it with the last one, so there is
    // no delete here. The raw pointer stays usable below for as long as json lives.
    juce::var json (object);
    const std::pair<const char*, juce::var> fields[] = {
        { "stamp", "" },          { "device", "MTL" },        { "adapter", "" },           { "sepChunk", 588800 },
        { "sepHop", 441728 },     { "derChunk", 261120 },     { "derHop", 195968 },        { "sepLoad", 2.0 },
        { "sepWarmup", 0.5 },     { "derWarmup", 0.25 },      { "sepPerWindow", 0.5 },     { "derLoad", 1.0 },
        { "derPerWindow", 0.1 },  { "resamplePerMinute", 0.3 }, { "writePerPartMinute", 0.05 }, { "measurePerPart", 0.6 },
        { "launch", 0.4 },        { "silentMix", 0.12 },      { "silentSingle", 0.08 },    { "sepSustain", 0.0 },
        { "derSustain", 0.0 },    { "provisional", false },
    };
    for (const auto& [key, value] : fields)
        object->setProperty (key, value);
    object->setProperty ("runs", juce::Array<juce::var>());
    // This writes the setting only. A shared instance that already exists keeps what it has, so
    // callers release it before the next use.
    rev::SettingsFile::instance().setValue (rev::EngineSpeed::settingKey, juce::JSON::toString (json, true));
}

/** A panel over a FakeModel, sized as the editor's content. */
struct Rig
{
    // The default source is two minutes long and has no result, so opening falls back to the
    // model's options unless a test replaces the source before it calls open.
    Rig()
    {
        model.status.sourceName = "Song";
        model.status.source = unprocessed (120.0);
        panel.setSize (contentWidth, contentHeight);
    }

    // Reads the current layout, so ask while Full Mix is shown. In Single Track the chip bounds
    // are empty and their centre points at no chip.
    juce::Point<float> chipCentre (int i) const { return panel.getChipBounds (i).getCentre().toFloat(); }
    void clickSegment (rev::ui::Segmented& selector, int index) { uitest::click (panel, paneltest::segmentCentre (selector, index)); }
    void clickPill (juce::Component& pill) { uitest::click (panel, pill.getBounds().getCentre().toFloat()); }

    // Declared before the panel, which is built on it: members are destroyed in reverse order, so
    // the panel goes while its model is still there.
    uitest::FakeModel model;
    ProcessPanel panel { model };
};

// Gives each test a process without an engine variable or a measured speed. Both are shared by the
// whole process, so a value left by one test would change the estimate seen in the next.
struct ProcessPanelTest : ::testing::Test
{
    ProcessPanelTest()
    {
        environment.set ("SONAVEL_ENGINE", std::nullopt);
        // The setting goes before the instance is released, so the instance made next finds no
        // stored speed to load.
        rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);
        rev::EngineSpeed::releaseInstance();
    }
    ~ProcessPanelTest() override
    {
        // A measurement may still be running on the instance's thread, as in the estimate test, so
        // it is stopped before the instance is let go.
        rev::EngineSpeed::instance()->stop();
        rev::EngineSpeed::releaseInstance();
        rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);
    }

    // The check sits in SetUp because gtest leaves out the test body when SetUp skips.
    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }

    // Declared before the environment, so the folder is removed after the variables that may name
    // programs inside it have been put back.
    testsupport::TemporaryFolder home;
    testsupport::ScopedEnvironment environment;
};

// ---- opening --------------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, OpeningTakesTheResultsChoiceOrTheModelsOptionsAndAlwaysAllSixParts)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<rev::StemSource> source;
        ProcessOptions modelOptions;
        ProcessOptions expected;
    };
    // Where there is a processed result, mode and strength come from it, and a single result also
    // gives the part. In the second case parts 1, 4 and 2 give part 4 with strength 3, and the
    // model's part 0 and strength 2 are ignored. A mix result has no one part to offer, so the
    // model's 5 stays. The parts mask opens as 63, six set bits, even where the model holds 5, 7
    // or 0.
    const Case cases[] = {
        { "a single track treated as part 3", result (true, { 3 }, 1), { false, 0, 5, 2 }, { true, 3, 63, 1 } },
        { "a single result naming several parts takes the highest", result (true, { 1, 4, 2 }, 3), { false, 0, 63, 2 },
          { true, 4, 63, 3 } },
        { "a mix result keeps the model's part", result (false, { 0, 2 }, 0), { true, 5, 7, 3 }, { false, 5, 63, 0 } },
        { "no processed result keeps the model's options", unprocessed (10.0), { true, 2, 5, 3 }, { true, 2, 63, 3 } },
        { "no source at all", nullptr, { false, 1, 0, 0 }, { false, 1, 63, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case, so neither the options nor the recorded calls of one case reach
        // the next.
        Rig rig;
        rig.model.status.source = c.source;
        rig.model.options = c.modelOptions;
        rig.panel.open (ProcessPanel::reasonNewSource);

        const auto& o = rig.panel.getOptions();
        EXPECT_EQ (uitest::describe (o), uitest::describe (c.expected));
        EXPECT_TRUE (rig.panel.isVisible());
        EXPECT_TRUE (rig.panel.isTimerRunning());
        EXPECT_EQ (rig.panel.getOpenReason(), ProcessPanel::reasonNewSource);
        // Segment 0 is Full Mix and segment 1 is Single Track. The strength selector uses the
        // strength value itself as its index.
        EXPECT_EQ (rig.panel.getModeSelector().selected, c.expected.single ? 1 : 0);
        EXPECT_EQ (rig.panel.getStrengthSelector().selected, c.expected.strength);
        EXPECT_TRUE (rig.panel.getProcessButton().isEnabled());

        // Full Mix behind a single track: all six parts ticked.
        rig.clickSegment (rig.panel.getModeSelector(), 0);
        EXPECT_FALSE (rig.panel.getOptions().single);
        EXPECT_EQ (rig.panel.getOptions().parts, 63);
        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE (rig.panel.getChipBounds (i).isEmpty()) << i;
        EXPECT_TRUE (rig.model.takeCalls().empty()) << "opening and choosing call nothing";
    }
}

// ---- parts ----------------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, ChipsToggleTheirPartsAndProcessNeedsAtLeastOne)
{
    Rig rig;
    rig.panel.open (ProcessPanel::reasonProcessAgain);
    // The chips are switched off from the lowest bit up. After chip i the bits 0 to i are gone: (2
    // << i) - 1 is 1 for i = 0 and leaves 62, 7 for i = 2 and leaves 56, and 63 for i = 5 and
    // leaves 0. The button is checked before each click, while at least one part is still ticked.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (rig.panel.getProcessButton().isEnabled()) << i;
        uitest::click (rig.panel, rig.chipCentre (i));
        EXPECT_EQ (rig.panel.getOptions().parts, 63 & ~((2 << i) - 1)) << i;
    }
    EXPECT_FALSE (rig.panel.getProcessButton().isEnabled());
    const auto none = rig.panel.estimate();
    EXPECT_EQ (none.value, "Choose at least one part.");
    EXPECT_EQ (none.label, "") << "no label over the hint";

    // The pill is disabled here, so the click must neither hide the panel nor reach the model.
    rig.clickPill (rig.panel.getProcessButton());
    EXPECT_TRUE (rig.panel.isVisible());
    EXPECT_TRUE (rig.model.takeCalls().empty()) << "nothing to process";

    // Ticking a single chip again is enough to enable Process. Chip 2 alone is 1 << 2 = 4.
    uitest::click (rig.panel, rig.chipCentre (2));
    EXPECT_EQ (rig.panel.getOptions().parts, 4);
    EXPECT_TRUE (rig.panel.getProcessButton().isEnabled());
    EXPECT_NE (rig.panel.estimate().value, "Choose at least one part.");

    // A single track needs a part 0..5.
    struct CountCase { ProcessOptions options; int count; };
    // In single mode the count is 1 for a part from 0 to 5 and 0 otherwise, whatever the mask
    // holds. In a mix the part is ignored and only the low six bits count: 0x7f has seven bits set
    // and gives 6, 0x40 is bit 6 alone and gives 0, and 0x15 is bits 0, 2 and 4 and gives 3.
    const CountCase counts[] = { { { true, 5, 0, 2 }, 1 }, { { true, 6, 63, 2 }, 0 }, { { true, -1, 63, 2 }, 0 },
                                 { { false, 9, 0x7f, 2 }, 6 }, { { false, 0, 0x40, 2 }, 0 }, { { false, 0, 0x15, 2 }, 3 } };
    for (const auto& c : counts)
        EXPECT_EQ (ProcessPanel::chosenPartCount (c.options), c.count) << uitest::describe (c.options);
}

// Covers both ways to lose the hover: moving to a bare spot of the card, and switching to a mode
// that has no chips. The cursor has to follow, with the hand over a chip and the normal arrow
// elsewhere.
TEST_F (ProcessPanelTest, HoverFollowsTheChipsOfFullMixOnly)
{
    Rig rig;
    rig.panel.open (ProcessPanel::reasonProcessAgain);
    uitest::mouseMove (rig.panel, rig.chipCentre (4));
    EXPECT_EQ (rig.panel.getHoverChip(), 4);
    EXPECT_EQ (rig.panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    uitest::mouseMove (rig.panel, rig.panel.getCardBounds().getTopLeft().toFloat() + juce::Point<float> (5, 5));
    EXPECT_EQ (rig.panel.getHoverChip(), -1);
    EXPECT_EQ (rig.panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Taken before the switch, because the chip has no bounds afterwards. The test needs the spot
    // where the chip used to be.
    const auto chipFourAt = rig.chipCentre (4);
    rig.clickSegment (rig.panel.getModeSelector(), 1);
    uitest::mouseMove (rig.panel, chipFourAt);
    EXPECT_EQ (rig.panel.getHoverChip(), -1);
    uitest::click (rig.panel, chipFourAt);
    EXPECT_EQ (rig.panel.getOptions().parts, 63) << "no chips in Single Track";
}

// ---- layout ---------------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, SwitchingModesResizesTheCardAndMovesWhatLiesBelowTheModeSelector)
{
    Rig rig;
    rig.panel.open (ProcessPanel::reasonProcessAgain);
    auto& p = rig.panel;
    // Offsets are taken from the card's top, because the card itself moves when its height changes
    // and positions in the panel would mix the two movements.
    const auto below = [&p]
    {
        const auto top = p.getCardBounds().getY();
        return std::vector<int> { p.getStrengthSelector().getY() - top, p.getEstimateBounds().getY() - top,
                                  p.getCancelButton().getY() - top, p.getProcessButton().getY() - top };
    };

    ASSERT_FALSE (p.getOptions().single);
    EXPECT_EQ (p.getModeSelector().getTooltip(), "Full Mix splits a whole song into parts. Single Track treats the audio "
                                                  "as one part, like a vocal, a drum kit or a guitar.");
    EXPECT_EQ (p.getStrengthSelector().getTooltip(), "How much of the recorded reverb to remove.");
    EXPECT_EQ (p.getCardBounds(), juce::Rectangle<int> (340, 175, 560, 468));
    EXPECT_EQ (p.getModeSelector().getBounds(), juce::Rectangle<int> (372, 291, 264, 32));
    // Chip 5 lies 330 to the right of chip 0 and 36 below it. That fits three columns at a pitch
    // of 165, a chip of 157 and a gap of 8, in two rows.
    EXPECT_EQ (p.getChipBounds (0), juce::Rectangle<int> (372, 363, 157, 32));
    EXPECT_EQ (p.getChipBounds (5), juce::Rectangle<int> (702, 399, 157, 32));
    // Process ends at 744 + 124 = 868, which is 32 inside the card's right edge at 900. Cancel
    // ends at 736 and leaves 8 between the two.
    EXPECT_EQ (p.getProcessButton().getBounds(), juce::Rectangle<int> (744, 581, 124, 34));
    EXPECT_EQ (p.getCancelButton().getBounds(), juce::Rectangle<int> (644, 581, 92, 34));
    EXPECT_EQ (p.getEstimateBounds(), juce::Rectangle<int> (372, 581, 260, 34));
    const auto fullMix = below();
    const auto fullMixTop = p.getCardBounds().getY();
    const auto modeSelectorInCard = p.getModeSelector().getY() - fullMixTop;

    rig.clickSegment (p.getModeSelector(), 1);
    ASSERT_TRUE (p.getOptions().single);
    // Without the chips the card is 468 - 362 = 106 lower in height. Centring moves its top by
    // half of that: (818 - 362) / 2 = 228, and 228 - 175 = 53.
    EXPECT_EQ (p.getCardBounds().getHeight(), 362);
    EXPECT_EQ (p.getCardBounds().getY() - fullMixTop, 53) << "the card stays centred";
    EXPECT_EQ (p.getModeSelector().getY() - p.getCardBounds().getY(), modeSelectorInCard);
    const auto single = below();
    // What lies below the mode selector moves up by the same 106 inside the card, so the gaps
    // between these controls do not change.
    for (size_t i = 0; i < single.size(); ++i)
        EXPECT_EQ (fullMix[i] - single[i], 106) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (p.getChipBounds (i).isEmpty());

    rig.clickSegment (p.getModeSelector(), 0);
    EXPECT_EQ (p.getCardBounds(), juce::Rectangle<int> (340, 175, 560, 468));
    EXPECT_EQ (below(), fullMix);

    // An odd panel size rounds the card's corner towards zero.
    p.setSize (1001, 600);
    // Across, (1001 - 560) / 2 = 220.5 becomes 220. Down, (600 - 468) / 2 is exactly 66.
    EXPECT_EQ (p.getCardBounds(), juce::Rectangle<int> (220, 66, 560, 468));
}

// ---- closing --------------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, CancelAndPressesOutsideTheCardCloseAndDropANewSource)
{
    enum Action { cancelPill, veil, cardOffWidgets };
    struct Case { const char* name; int reason; Action action; bool closes; std::vector<std::string> calls; };
    // Cancel and the veil do the same thing. What differs is the reason the panel was opened for:
    // a new source is given up with resetSession, while after process again there is a session to
    // keep and no call is made.
    const Case cases[] = {
        { "Cancel after process again", ProcessPanel::reasonProcessAgain, cancelPill, true, {} },
        { "Cancel after a new source", ProcessPanel::reasonNewSource, cancelPill, true, { "resetSession" } },
        { "the veil after a new source", ProcessPanel::reasonNewSource, veil, true, { "resetSession" } },
        { "the veil after process again", ProcessPanel::reasonProcessAgain, veil, true, {} },
        { "inside the card off every widget", ProcessPanel::reasonNewSource, cardOffWidgets, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto& p = rig.panel;
        p.open (c.reason);
        const auto optionsBefore = uitest::describe (p.getOptions());
        const auto card = p.getCardBounds().toFloat();
        switch (c.action)
        {
            case cancelPill: rig.clickPill (p.getCancelButton()); break;
            // Left of the card and below it at once, so the point is on the veil whatever the
            // card's rounded corners cover.
            case veil: uitest::click (p, { card.getX() - 10.0f, card.getBottom() + 4.0f }); break;
            case cardOffWidgets:
                // Two points near opposite corners and one 6 above the first chip, so that bare
                // card beside a control is tried as well as the empty margins.
                for (const auto point : { card.getTopLeft() + juce::Point<float> (8, 8), card.getBottomRight() - juce::Point<float> (4, 4),
                                          juce::Point<float> (card.getX() + 200, (float) p.getChipBounds (0).getY() - 6) })
                    uitest::click (p, point);
                break;
        }
        EXPECT_EQ (p.isVisible(), ! c.closes);
        EXPECT_EQ (p.isTimerRunning(), ! c.closes);
        // Closing puts the reason back to process again. A panel left at new source could
        // otherwise drop the session on a later close.
        EXPECT_EQ (p.getOpenReason(), c.closes ? ProcessPanel::reasonProcessAgain : c.reason);
        EXPECT_EQ (rig.model.takeCalls(), c.calls);
        EXPECT_EQ (uitest::describe (p.getOptions()), optionsBefore);
    }
}

// The fake model writes a process call as mode, part, mask and strength. Part 1 comes from the
// model's options, since the default source has no result, while the two clicks supply single and
// strength 0.
TEST_F (ProcessPanelTest, ProcessHandsTheWorkingOptionsToTheModelAndHides)
{
    Rig rig;
    rig.model.options = ProcessOptions { false, 1, 63, 2 };
    auto& p = rig.panel;
    p.open (ProcessPanel::reasonNewSource);
    rig.clickSegment (p.getModeSelector(), 1);
    rig.clickSegment (p.getStrengthSelector(), 0);
    rig.clickPill (p.getProcessButton());
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "process single 1 63 0" });
    EXPECT_FALSE (p.isVisible());
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.getOpenReason(), ProcessPanel::reasonProcessAgain);

    // A cancelled choice does not carry over: opening reloads from the model.
    p.open (ProcessPanel::reasonProcessAgain);
    // The fake's own options are still the ones set at the top, so the panel shows those again and
    // not the single choice it sent.
    EXPECT_EQ (uitest::describe (p.getOptions()), "mix 1 63 2");
}

// ---- texts ----------------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, SourceLineAndStrengthDescriptions)
{
    struct LineCase { const char* name; double seconds; const char* line; };
    // Seconds are cut, not rounded: 125.9 gives 2:05 and 0.5 gives 0:00. Minutes run past an hour,
    // so 3600 is 60:00. A length of zero or less drops the time with its comma, and an empty name
    // is replaced by a general one.
    const LineCase lines[] = {
        { "Song", 125.9, "Song, 2:05" }, { "Song", 59.4, "Song, 0:59" }, { "Song", 0.0, "Song" },
        { "", 3600.0, "The audio, 60:00" }, { "", 0.0, "The audio" }, { "Song", -3.0, "Song" }, { "Song", 0.5, "Song, 0:00" },
    };
    for (const auto& c : lines)
        EXPECT_EQ (ProcessPanel::sourceLine (c.name, c.seconds), juce::String (c.line)) << c.seconds;

    struct StrengthCase { int strength; const char* line; };
    // A strength outside 0 to 3 gets the text of strength 2, tried here with 4 and -1.
    const StrengthCase strengths[] = {
        { 0, "Removes halls, plates and long rooms; keeps short rooms." },
        { 1, "Also removes medium rooms; keeps small rooms and ambience." },
        { 2, "Removes all reverb, including small drum rooms." },
        { 3, "Removes even more of a small room's ring. Drum hits can soften a little." },
        { 4, "Removes all reverb, including small drum rooms." },
        { -1, "Removes all reverb, including small drum rooms." },
    };
    for (const auto& c : strengths)
        EXPECT_EQ (ProcessPanel::strengthDescription (c.strength), juce::String (c.line)) << c.strength;
}

// ---- the estimate ---------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, TheEstimateFollowsTheSpeedModel)
{
    enum Speed { measured, measuring, unknown };
    struct Case { const char* name; Speed speed; ProcessOptions options; double seconds; const char* label; const char* value; };
    // The first value shows that the text is coarser than whole seconds, as 44.1 s reads as 45.
    // Where there is neither a speed nor a way to measure one, label and value are both empty
    // rather than a guess.
    const Case cases[] = {
        // 120 s at 48 kHz: 44.1 s for all six parts of a mix.
        { "a measured computer, all parts", measured, { false, 0, 63, 2 }, 120.0, "Estimated time", "45 seconds" },
        { "a measured computer, one part", measured, { true, 0, 63, 2 }, 120.0, "Estimated time", "10 seconds" },
        { "no audio length", measured, { false, 0, 63, 2 }, 0.0, "", "" },
        { "while measuring", measuring, { false, 0, 63, 2 }, 120.0, "Estimated time", "Measuring this computer's speed..." },
        { "no measurement and no engine", unknown, { false, 0, 63, 2 }, 120.0, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undoes the case before. The thread is stopped first because the measuring case leaves it
        // waiting on a slow engine, and the speed setting must be gone before instance is called
        // again.
        rev::EngineSpeed::instance()->stop();
        rev::EngineSpeed::releaseInstance();
        rev::SettingsFile::instance().removeValue (rev::EngineSpeed::settingKey);
        std::unique_ptr<testsupport::FakeEngine> engine;
        if (c.speed == measured)
            storeMeasuredSpeed();
        if (c.speed == measuring)
        {
            // The engine sleeps far longer than the checks below take, so the measurement is still
            // running when the estimate is read.
            engine = std::make_unique<testsupport::FakeEngine> (juce::File (home.path()).getChildFile (c.name), "sleep 20");
            environment.set ("SONAVEL_ENGINE", engine->program().getFullPathName().toStdString());
        }
        Rig rig;
        rig.model.status.source = c.seconds > 0.0 ? unprocessed (c.seconds) : nullptr;
        rig.model.options = c.options;
        rig.panel.open (ProcessPanel::reasonProcessAgain);
        // The thread runs in the measuring case alone: a stored speed needs no measurement, and
        // without an engine there is nothing to run.
        EXPECT_EQ (rev::EngineSpeed::instance()->isThreadRunning(), c.speed == measuring) << "open asks for a measurement";
        const auto shown = rig.panel.estimate();
        EXPECT_EQ (shown.label, juce::String (c.label));
        EXPECT_EQ (shown.value, juce::String (c.value));
        environment.set ("SONAVEL_ENGINE", std::nullopt);
    }
}

// Calls timerCallback by hand, so the check does not depend on when the real timer fires.
TEST_F (ProcessPanelTest, TheTimerRepaintsOnlyTheEstimateAndStopsOnceHidden)
{
    Rig rig;
    rig.panel.open (ProcessPanel::reasonProcessAgain);
    auto& areas = paneltest::RepaintRecorder::installOn (rig.panel);
    // Earlier repaints are dropped, so the size of the list counts those of the one callback that
    // follows.
    areas.areas.clear();
    rig.panel.timerCallback();
    ASSERT_EQ (areas.areas.size(), 1u);
    // The margin of 4 on each side turns the 260 by 34 estimate at (372, 581) into 268 by 42 at
    // (368, 577).
    EXPECT_EQ (areas.areas[0], rig.panel.getEstimateBounds().expanded (4));
    EXPECT_TRUE (rig.panel.isTimerRunning());

    // Near the panel's edge the area is clipped to the panel.
    rig.panel.setSize (560, 468);
    // Resizing asks for repaints of its own, so the list is emptied again before the second
    // callback.
    areas.areas.clear();
    rig.panel.timerCallback();
    ASSERT_EQ (areas.areas.size(), 1u);
    EXPECT_EQ (areas.areas[0], rig.panel.getEstimateBounds().expanded (4).getIntersection (rig.panel.getLocalBounds()));

    rig.panel.setVisible (false);
    // The callback itself notices that the panel is hidden and stops the timer, which also covers
    // a panel hidden without its own closing path.
    rig.panel.timerCallback();
    EXPECT_FALSE (rig.panel.isTimerRunning());
}

// ---- a real processor -----------------------------------------------------------------------------

TEST_F (ProcessPanelTest, OnAStandaloneProcessorProcessStartsTheAnalysisWithTheChosenOptions)
{
    // The scripted engine has to be in the environment before the processor is made and the song
    // imported, because both steps may start using it.
    testsupport::FakeEngine engine (juce::File (home.path()).getChildFile ("engine"), testsupport::FakeEngine::succeeding());
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
    auto processor = processortest::makeProcessor (true);
    rev::ui::ProcessorModel model (*processor);
    auto& session = processor->session;

    const auto song = juce::File (home.path()).getChildFile ("song.wav");
    // One second of stereo sound: 22050 samples in each channel at a rate of 22050.
    testsupport::writeWav (song.getFullPathName().toStdString(),
                           { testsupport::constant (22050, 0.1f), testsupport::constant (22050, -0.1f) }, 22050);
    model.importFile (song);
    // The import finishes on the message loop, so the test pumps messages while it waits instead
    // of sleeping.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return session.status.load() == rev::Session::takeReady; }, 20000))
        << session.errorText;
    ASSERT_TRUE (model.takeSourceReady());
    session.options = ProcessOptions { false, 1, 63, 2 };

    // Declared after the processor and its model, so it is destroyed before the two objects it
    // works on.
    ProcessPanel panel (model);
    panel.setSize (contentWidth, contentHeight);
    panel.open (ProcessPanel::reasonNewSource);
    EXPECT_TRUE (panel.getOptions().parts == 63 && panel.getOptions().stem == 1);
    uitest::click (panel, paneltest::segmentCentre (panel.getModeSelector(), 1));
    uitest::click (panel, paneltest::segmentCentre (panel.getStrengthSelector(), 0));
    uitest::click (panel, panel.getProcessButton().getBounds().getCentre().toFloat());
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (panel.isTimerRunning());

    // Picks out the call that carries an input file, since the engine may be started for other
    // purposes too. An empty array means that no such call has been made yet.
    const auto analysis = [&engine]
    {
        for (const auto& call : engine.calls())
            if (call.contains ("--input"))
                return call;
        return juce::StringArray();
    };
    ASSERT_TRUE (frametest::pumpUntil ([&] { return ! analysis().isEmpty(); }, 20000));
    const auto call = analysis().joinIntoString (" ");
    // These words show the numbers translated for the engine: part 1 is drums and strength 0 is
    // low.
    EXPECT_TRUE (call.contains ("--mode single --stem drums")) << call;
    EXPECT_TRUE (call.contains ("--strength low")) << call;
    EXPECT_TRUE (session.options.single);
    EXPECT_EQ (session.options.stem, 1);
    EXPECT_EQ (session.options.strength, 0);
    // Lets the run leave the processing state before the session is cancelled and the objects go.
    // How it ended is not checked, as the test is about what was sent.
    frametest::pumpUntil ([&] { return session.status.load() != rev::Session::processing; }, 20000);
    session.cancel();
}

// ---- pictures -------------------------------------------------------------------------------------

TEST_F (ProcessPanelTest, Pictures)
{
    // Stored first and released next, so the instance made by the panels loads the stored speed
    // and the pictures show the same estimate on each computer.
    storeMeasuredSpeed();
    rev::EngineSpeed::releaseInstance();
    struct Picture { const char* name; bool single; int mask; int hover; };
    // The mask 0b101011 has bits 2 and 4 clear, so those two chips are clicked off, and the hover
    // then rests on the unticked chip 2. The single track entry needs the full mask, because there
    // are no chips to click in that mode.
    const Picture pictures[] = {
        { "process-panel-full-mix", false, 0b101011, 2 },
        { "process-panel-single-track", true, 63, -1 },
        { "process-panel-no-part", false, 0, -1 },
    };
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        Rig rig;
        rig.model.status.sourceName = "Midnight Session (take 3)";
        rig.model.status.source = unprocessed (245.7);
        // Declared after the rig, so it is destroyed first and lets go of the panel it holds as a
        // child. It must be made before the panel opens, since it adds the panel without showing
        // it.
        paneltest::Backdrop backdrop (rig.panel);
        rig.panel.open (ProcessPanel::reasonNewSource);
        if (picture.single)
            rig.clickSegment (rig.panel.getModeSelector(), 1);
        for (int i = 0; i < 6; ++i)
            if ((picture.mask & (1 << i)) == 0)
                uitest::click (rig.panel, rig.chipCentre (i));
        if (picture.hover >= 0)
            uitest::mouseMove (rig.panel, rig.chipCentre (picture.hover));
        EXPECT_TRUE (uitest::paintToPng (backdrop, picture.name).existsAsFile());

        // The panel covers the editor content: in the normal layout (which the letterbox layout
        // scales) and in the wide one.
        const auto bounds = rig.panel.getBounds();
        for (const auto& [layout, size] : { std::pair<const char*, juce::Point<int>> { "normal and letterbox", { 1240, 818 } },
                                            std::pair<const char*, juce::Point<int>> { "wide", { 1772, 480 } } })
        {
            rig.panel.setBounds (0, 0, size.x, size.y);
            uitest::expectLegibleLayout (rig.panel, std::string (picture.name) + ", " + layout);
        }
        // Puts back the size the panel had beside its backdrop after the layout checks stretched
        // it.
        rig.panel.setBounds (bounds);
    }
}

} // namespace
