/*
 * Checks three header controls against a fake model: a light that holds and releases the limiter's
 * reading, a trim set by dragging, and a two-segment mode switch with fading captions. The light
 * and the switch take their time from a shared view clock that the fixture replaces, so tests step
 * time by hand and call refresh or the timer callback themselves. Mouse events go in and are
 * judged by the calls and values they leave on the model, while looks are checked by painting into
 * an image and reading its pixels.
 */
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/ViewClock.h"
#include "ui/look/Palette.h"
#include "ui/views/track/LimiterLight.h"
#include "ui/views/track/ModeSwitch.h"
#include "ui/views/track/OriginalTrim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using rev::ui::LimiterLight;
using rev::ui::ModeSwitch;
using rev::ui::OriginalTrim;
using rev::ui::Palette;
using rev::ui::Segmented;
using rev::ui::ViewClock;
using uitest::FakeModel;

/** The views' clock, stepped by the test. */
struct ClockedTest : ::testing::Test
{
    // Runs before the derived fixture's members are built, so a control sees the test's time from
    // the start.
    ClockedTest() { ViewClock::setForTesting ([this] { return now; }); }
    // The callback captures this and must be taken out before the fixture is gone. The derived
    // members, and with them the controls, are already destroyed here.
    ~ClockedTest() override { ViewClock::setForTesting ({}); }

    double now = 10000.0;
};

bool isWarn (juce::Colour c)
{
    return widgettest::near (c, juce::Colour (Palette::warn), 40) && c.getRed() > 150 && c.getGreen() < 150;
}

/** Rows of the light's meter track (x = W − 8 .. W − 4) painted in warn. */
int warnRows (LimiterLight& light)
{
    const auto image = uitest::paintAt (light, 1.0f);
    int rows = 0;
    // Column W - 6 is the middle of the track, clear of its side edges.
    for (int y = 0; y < image.getHeight(); ++y)
        rows += isWarn (image.getPixelAt (light.getWidth() - 6, y)) ? 1 : 0;
    return rows;
}

//==============================================================================
struct LimiterLightTest : ClockedTest
{
    LimiterLightTest()
    {
        light.setSize (54, 24);
        light.setVisible (true);  // a button takes clicks only while visible
    }

    /** Refreshes every 50 ms up to `untilMs` after the start, with nothing measured. */
    void tickUntil (double untilMs)
    {
        // Counts from the start time of 10000, not from the current time: 850 after an earlier 250
        // adds 600 ms, or twelve refreshes.
        while (now < 10000.0 + untilMs)
        {
            now += 50.0;
            light.refresh();
        }
    }

    // Must stay ahead of the light: JUCE has to be running before the component is built and until
    // it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    FakeModel model;
    LimiterLight light { model };
};

TEST_F (LimiterLightTest, EachReadingShowsItsLevelTooltipAndBar)
{
    struct Case
    {
        const char* name;
        bool on;
        float gain;  // 2.0: nothing measured
        int level;
        const char* tooltip;
        int barRows;
    };
    // The level is in tenths of a decibel: gain 0.5 is 6.02 dB and gives 60. Level and bar stop at
    // 12 dB (120 and 16 rows) while the tooltip keeps the real figure, so gain 0.1 still reads
    // -20.0 dB. Gain 0.995 is only 0.04 dB and counts as none. A limiter that is off reads -2 even
    // with a gain of 0.5.
    const Case cases[] = {
        { "6 dB of reduction", true, 0.5f, 60, "Output limiter: -6.0 dB. Click to turn it off.", 8 },
        { "running without reduction", true, 1.0f, 0, "Output limiter: on. Prevents clipping. Click to turn it off.", 0 },
        { "nothing measured", true, 2.0f, 0, "Output limiter: on. Prevents clipping. Click to turn it off.", 0 },
        { "below the shown 0.05 dB", true, 0.995f, 0, "Output limiter: on. Prevents clipping. Click to turn it off.", 0 },
        { "more than 12 dB", true, 0.1f, 120, "Output limiter: -20.0 dB. Click to turn it off.", 16 },
        { "off", false, 0.5f, -2, "Output limiter: off. Click to turn it on.", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new model and light for each case, so that no held reduction carries over.
        FakeModel fresh;
        LimiterLight subject (fresh);
        subject.setSize (54, 24);
        EXPECT_EQ (subject.getTooltip(), "Output limiter: on");
        fresh.limiterOn = c.on;
        fresh.limiterGain = c.gain;
        subject.refresh();
        EXPECT_EQ (subject.getLevel(), c.level);
        EXPECT_EQ (subject.getTooltip(), c.tooltip);
        EXPECT_NEAR ((float) warnRows (subject), (float) c.barRows, 1.0f);
    }
}

TEST_F (LimiterLightTest, AReductionHolds250MsThenFallsTo10Point9PercentIn600Ms)
{
    model.limiterGain = 0.5f;
    light.refresh();
    ASSERT_EQ (light.getLevel(), 60);

    tickUntil (250.0);
    EXPECT_EQ (light.getLevel(), 60) << "held";
    EXPECT_NEAR (light.getReductionDb(), 6.0206f, 1.0e-3f);

    tickUntil (850.0);  // twelve release steps of 50 ms
    // The release works on the linear shortfall 1 - gain, not on decibels: 0.5 shrinks to 10.9%,
    // or 0.0545, which leaves a gain of 0.9455 and a reduction of 0.49 dB.
    const float gain = 1.0f - 0.5f * 0.109f;
    EXPECT_NEAR (light.getReductionDb(), -20.0f * std::log10 (gain), 2.0e-3f);
    EXPECT_EQ (light.getTooltip(), "Output limiter: -0.5 dB. Click to turn it off.");

    tickUntil (3000.0);
    EXPECT_EQ (light.getLevel(), 0);
    // Exactly zero: a decay that only came closer and closer to it would fail here.
    EXPECT_EQ (light.getReductionDb(), 0.0f);
}

TEST_F (LimiterLightTest, AFreshReadingRestartsTheHold)
{
    // A 12 dB reading at 0 ms is followed by a 6 dB one at 250 ms, so the hold has to run to 500
    // ms and the release to show at 550 ms.
    model.limiterGain = 0.25f;
    light.refresh();
    tickUntil (200.0);
    model.limiterGain = 0.5f;  // a smaller reduction replaces the held one at once
    now += 50.0;
    light.refresh();
    EXPECT_EQ (light.getLevel(), 60);
    tickUntil (500.0);  // 250 ms after the second reading: still held
    EXPECT_EQ (light.getLevel(), 60);
    tickUntil (550.0);
    EXPECT_LT (light.getLevel(), 60);
}

TEST_F (LimiterLightTest, AClickTogglesTheModelsLimiter)
{
    model.limiterOn = true;
    light.refresh();
    uitest::click (light, { 27.0f, 12.0f });
    EXPECT_EQ (model.takeCalls(), std::vector<std::string> { "setLimiterOn 0" });
    // The light has to update within the click, as the test neither refreshes it nor moves the
    // clock.
    EXPECT_EQ (light.getLevel(), -2);
    EXPECT_EQ (light.getTooltip(), "Output limiter: off. Click to turn it on.");
    uitest::click (light, { 27.0f, 12.0f });
    EXPECT_EQ (model.takeCalls(), std::vector<std::string> { "setLimiterOn 1" });
    EXPECT_EQ (light.getLevel(), 0);
}

TEST_F (LimiterLightTest, TheLabelTurnsTowardWarnWithTheReduction)
{
    const auto labelColourAt = [this] (float gain)
    {
        model.limiterGain = gain;
        now += 1000.0;
        light.refresh();
        const auto image = uitest::paintAt (light, 2.0f);
        // The brightest pixel of the label's area stands for its colour.
        juce::Colour best (Palette::window);
        // At scale 2 the image is 108 px wide and the search ends at 88, left of the meter track,
        // which starts at 2 * 46 = 92. Otherwise the bar's own warn colour could be taken for the
        // label's.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth() - 20; ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha()
                    || (image.getPixelAt (x, y).getAlpha() == 255 && image.getPixelAt (x, y).getBrightness() > best.getBrightness()))
                    best = image.getPixelAt (x, y);
        return best;
    };
    const auto quiet = labelColourAt (1.0f);
    const auto loud = labelColourAt (0.25f);  // 12 dB: fully warn
    EXPECT_GT (quiet.getGreen(), 170);
    EXPECT_LT (loud.getGreen(), 140);
    EXPECT_GT (loud.getRed(), 180);
}

//==============================================================================
struct OriginalTrimTest : ::testing::Test
{
    OriginalTrimTest() { trim.setSize (104, 32); }

    juce::ScopedJuceInitialiser_GUI gui;
    FakeModel model;
    OriginalTrim trim { model };
};

TEST_F (OriginalTrimTest, DragsSetTheTrimWithinItsLimitsAndADoubleClickResetsIt)
{
    struct Case
    {
        const char* name;
        float startDb;
        juce::Point<float> move;
        int keys;
        float expectedDb;
    };
    // Pixels to the right and upward add up at 0.1 dB each, or 0.02 dB with Shift: 100 px up gives
    // 10 dB or 2 dB, and 40 right with 40 down gives 0. The result is clamped to -24..+12, so 10 +
    // 10 ends at 12.
    const Case cases[] = {
        { "100 px up", 0.0f, { 0.0f, -100.0f }, uitest::noKeys, 10.0f },
        { "another 100 px up stops at +12", 10.0f, { 0.0f, -100.0f }, uitest::noKeys, 12.0f },
        { "right counts as up", 0.0f, { 30.0f, 0.0f }, uitest::noKeys, 3.0f },
        { "right and down cancel", 1.0f, { 40.0f, 40.0f }, uitest::noKeys, 1.0f },
        { "fine with Shift", 0.0f, { 0.0f, -100.0f }, uitest::shift, 2.0f },
        { "400 px down stops at -24", 0.0f, { 0.0f, 400.0f }, uitest::noKeys, -24.0f },
    };
    const juce::Point<float> centre { 52.0f, 16.0f };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written without a refresh, so the drag has to start from the model's value and not from
        // one the trim remembers.
        model.originalTrimDb = c.startDb;
        uitest::drag (trim, centre, centre + c.move, c.keys);
        EXPECT_NEAR (model.originalTrimDb, c.expectedDb, 1.0e-4f);
    }

    uitest::doubleClick (trim, centre);
    EXPECT_EQ (model.originalTrimDb, 0.0f);
    EXPECT_TRUE (trim.getTooltip().startsWith ("Original trim: 0.0 dB. Sets the original's level while you compare"));
}

TEST_F (OriginalTrimTest, RefreshRebuildsTheTooltipOnlyForANewValue)
{
    model.originalTrimDb = -3.5f;
    trim.refresh();
    // The literal is split after the minus sign's bytes because a hex escape takes in every hex
    // digit that follows and would swallow the 3.
    EXPECT_EQ (trim.getTooltip(),
               juce::String (juce::CharPointer_UTF8 ("Original trim: \xe2\x88\x92" "3.5 dB. Sets the original's level while you "
                                                     "compare, so you can match it to Sonavel. It changes only what you "
                                                     "hear on Original. Drag to adjust, double-click for 0 dB.")));
    // The marker text survives only if refresh leaves the tooltip alone while the value stays at
    // -3.5.
    trim.setTooltip ("kept");
    trim.refresh();
    EXPECT_EQ (trim.getTooltip(), "kept");
}

/** The first and last columns holding text of `image` (pixels brighter than the background). */
juce::Range<int> inkColumns (const juce::Image& image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.3f)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // The end is one past the last inked column. An image without ink gives -1 to 0, a length of
    // 1, which the length check on the narrow form rules out.
    return { first, last + 1 };
}

TEST_F (OriginalTrimTest, NarrowerThanItsFullFormItShowsOnlyTheValueCentred)
{
    model.originalTrimDb = -3.5f;
    trim.refresh();
    const float full = trim.fullFormWidth();
    ASSERT_LT (full, 104.0f);

    uitest::paintToPng (trim, "original-trim-full");
    const auto wide = inkColumns (uitest::paintAt (trim, 1.0f));
    EXPECT_NEAR (wide.getStart(), 10, 2) << "\"Trim\" starts at the padding";
    EXPECT_NEAR (wide.getEnd(), 94, 2) << "the value ends at the padding";

    trim.setSize (80, 32);  // narrower padding below 104, and still too narrow
    // Asked again after the resize, because the full form's width depends on the padding, which is
    // smaller at 80 px.
    ASSERT_LT ((float) trim.getWidth(), trim.fullFormWidth());
    const auto narrow = inkColumns (uitest::paintAt (trim, 1.0f));
    ASSERT_GT (narrow.getLength(), 20);
    EXPECT_NEAR (narrow.getStart(), trim.getWidth() - narrow.getEnd(), 2) << "centred";
    EXPECT_LT (narrow.getLength(), wide.getLength() - 20) << "no label";
    uitest::paintToPng (trim, "original-trim-value-only");
}

//==============================================================================
struct ModeSwitchTest : ClockedTest
{
    // Live is made available before the switch is built, so the switch is held by pointer and
    // created here instead of as a plain member.
    ModeSwitchTest()
    {
        model.liveAvailable = true;
        modeSwitch = std::make_unique<ModeSwitch> (model);
        modeSwitch->setSize (189, 76);
    }

    Segmented& segments() { return modeSwitch->modeSegments; }
    // A point in the switch's coordinates: segment bounds are relative to the segments component,
    // so its position is added.
    juce::Point<float> segmentCentre (int index)
    {
        return segments().getBounds().toFloat().getPosition() + segments().segmentBounds (index).getCentre();
    }
    void hover (int index) { uitest::mouseMove (*modeSwitch, segmentCentre (index)); }
    void leave() { segments().mouseExit (widgettest::pointerEvent (segments(), { -5.0f, -5.0f })); }
    // The clock has to move before the tick, since the fades measure elapsed time from it.
    void tickAfter (double ms)
    {
        now += ms;
        modeSwitch->timerCallback();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    FakeModel model;
    std::unique_ptr<ModeSwitch> modeSwitch;
};

TEST_F (ModeSwitchTest, LaysOutItsSegmentsAndCaptionsForBothLayouts)
{
    // The tops in this test all fit (height - segment height - 14) / 2: here (76 - 34 - 14) / 2 =
    // 14, and at height 66 it gives 11 for 30 px segments and 9 for 34 px ones.
    EXPECT_EQ (segments().getBounds(), juce::Rectangle<int> (0, 14, 172, 34));
    EXPECT_EQ (modeSwitch->captionBounds (0).getY(), 52);
    EXPECT_EQ (modeSwitch->captionBounds (0).getHeight(), 20);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        // Each caption is centred under its segment (to the pixel of integer halves).
        EXPECT_NEAR (modeSwitch->captionBounds (i).getCentreX(), 172 * (2 * i + 1) / 4, 1);
        EXPECT_GT (modeSwitch->captionBounds (i).getWidth(), 18 + 40);
    }

    modeSwitch->setSize (189, 66);
    modeSwitch->setWide (true);
    EXPECT_EQ (segments().getBounds(), juce::Rectangle<int> (0, 11, 172, 30));
    // Only the flag changes here, not the size, so setWide has to redo the layout itself.
    modeSwitch->setWide (false);
    EXPECT_EQ (segments().getBounds(), juce::Rectangle<int> (0, 9, 172, 34));
}

TEST_F (ModeSwitchTest, LiveCanBeChosenOnlyWhereItIsAvailable)
{
    struct Case
    {
        const char* name;
        bool available, ara;
        const char* tip;
    };
    const Case cases[] = {
        { "available", true, false, "" },
        { "not installed", false, false, "Live isn't installed yet." },
        { "in ARA", false, true, "Not available in ARA mode in this DAW. Use Sonavel as a regular insert for Live." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.liveAvailable = c.available;
        model.ara = c.ara;
        model.mode = FakeModel::modeStudio;
        // The tick carries the new availability and mode from the model into the segments before
        // the pointer arrives.
        tickAfter (200.0);
        model.takeCalls();

        hover (0);
        EXPECT_EQ (segments().isSegmentDisabled (0), ! c.available);
        if (! c.available)
        {
            EXPECT_EQ (segments().getTooltip(), c.tip);
        }
        // Eight ticks of 16 ms make 128 ms, longer than the 90 ms fade-in. The same wait after
        // leaving covers the 70 ms fade-out, so the next case starts without a caption.
        for (int i = 0; i < 8; ++i)
            tickAfter (16.0);
        EXPECT_EQ (modeSwitch->captionAlpha (0), c.available ? 1.0f : 0.0f) << "a caption only where Live can be chosen";

        // On a disabled segment the click must neither reach the model nor move the selection,
        // which stays at 1.
        uitest::click (*modeSwitch, segmentCentre (0));
        EXPECT_EQ (model.takeCalls(), c.available ? std::vector<std::string> { "setMode 0" } : std::vector<std::string> {});
        EXPECT_EQ (segments().selected, c.available ? 0 : 1);
        leave();
        for (int i = 0; i < 8; ++i)
            tickAfter (16.0);
    }
}

TEST_F (ModeSwitchTest, FollowsTheModelsMode)
{
    EXPECT_EQ (segments().selected, 1);
    model.mode = FakeModel::modeLive;
    // The mode changed without a click, so the tick has to notice it.
    tickAfter (200.0);
    EXPECT_EQ (segments().selected, 0);
    uitest::click (*modeSwitch, segmentCentre (1));
    EXPECT_EQ (model.takeCalls(), std::vector<std::string> { "setMode 1" });
    EXPECT_EQ (model.getMode(), FakeModel::modeStudio);
}

TEST_F (ModeSwitchTest, HoveringStudioFadesItsCaptionInWithin90MsAndOutWithin70Ms)
{
    EXPECT_EQ (modeSwitch->getTimerInterval(), ModeSwitch::idleTickMs);
    hover (1);
    EXPECT_EQ (modeSwitch->getTimerInterval(), ModeSwitch::fadeTickMs);

    // The fade-in is linear over 90 ms: 45 ms gives 0.5, 89 ms is still below 1 and 90 ms is full.
    // The fast tick lasts only as long as the fade, then the idle interval returns.
    tickAfter (45.0);
    EXPECT_FLOAT_EQ (modeSwitch->captionAlpha (1), 0.5f);
    EXPECT_EQ (modeSwitch->captionAlpha (0), 0.0f);
    tickAfter (44.0);
    EXPECT_LT (modeSwitch->captionAlpha (1), 1.0f);
    EXPECT_EQ (modeSwitch->getTimerInterval(), ModeSwitch::fadeTickMs);
    tickAfter (1.0);
    EXPECT_EQ (modeSwitch->captionAlpha (1), 1.0f) << "in within 90 ms";
    EXPECT_EQ (modeSwitch->getTimerInterval(), ModeSwitch::idleTickMs);
    uitest::paintToPng (*modeSwitch, "mode-switch-caption");

    leave();
    EXPECT_EQ (modeSwitch->getTimerInterval(), ModeSwitch::fadeTickMs);
    // Fading out takes 70 ms, so 35 ms is halfway.
    tickAfter (35.0);
    EXPECT_FLOAT_EQ (modeSwitch->captionAlpha (1), 0.5f);
    tickAfter (35.0);
    EXPECT_EQ (modeSwitch->captionAlpha (1), 0.0f) << "out within 70 ms";
    EXPECT_EQ (modeSwitch->getTimerInterval(), ModeSwitch::idleTickMs);
}

TEST_F (ModeSwitchTest, MovingToTheOtherSegmentCrossFadesTheCaptions)
{
    hover (1);
    tickAfter (100.0);
    EXPECT_EQ (modeSwitch->captionAlpha (1), 1.0f);
    hover (0);
    // Both fades run through the same 50 ms at their own speeds: the old caption is down to 1 -
    // 50/70 = 0.29 while the new one is up to 50/90 = 0.56.
    tickAfter (50.0);
    EXPECT_NEAR (modeSwitch->captionAlpha (1), 1.0f - 50.0f / 70.0f, 1.0e-5f);
    EXPECT_NEAR (modeSwitch->captionAlpha (0), 50.0f / 90.0f, 1.0e-5f);
}

} // namespace
