/*
 * Checks how the timeline view draws and what texts and numbers it computes, and saves pictures of
 * its screens as PNG files. Most cases build a Rig, which puts a Timeline on a scripted model and
 * replaces the view clock and the timer with ones moved by hand. A test changes the model or the
 * view, calls tick() so that the timer callback takes the change in and renders the waveform
 * image, and then reads that image, a painted copy or the view's counters. The sources are either
 * envelopes made from a level function or, for the pictures, real audio files written and loaded
 * once per program. The clock override is global, so rigs must live one after another and not
 * overlap.
 */
#include "ui/views/track/Timeline.h"

#include "roomengine/IrShaping.h"
#include "rooms/IrCache.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"
#include "telemetry/ErrorReport.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/ResultFolder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/views/track/TimelineTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/Reports.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/ViewClock.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using rev::ui::Model;
using rev::ui::Palette;
using rev::ui::Timeline;
using uitest::FakeModel;
using timelinetest::Kind;
using uitest::Reports;
using timelinetest::script;

// The standalone's timeline in the editor: a waveform area of 1160 x 112.
constexpr int kWidth = 1240;
// The waveform area is 80 px narrower and 64 px lower than the view: 1240 - 80 = 1160 and 176 - 64
// = 112. The image-size cases below count on these margins.
constexpr int kHeight = 176;
constexpr double kRate = 44100.0;
// Samples per envelope point: 512 / 44100 is about 11.6 ms.
constexpr int kBlock = 512;

/** A source of `seconds` at 44.1 kHz whose envelopes follow `level` (t in seconds → RMS); a processed
    one has vocals only, with a recorded room at half the level. */
std::shared_ptr<rev::StemSource> madeSource (double seconds, bool processed, const std::function<float (double)>& level,
                                             bool envelopesReady = true)
{
    // The envelopes are filled in directly and no audio is attached, so such a source serves
    // drawing only.
    auto source = std::make_shared<rev::StemSource>();
    source->sampleRate = kRate;
    source->length = (std::int64_t) std::llround (seconds * kRate);
    source->processed = processed;
    // Rounded up, so a last, partly filled block still gets a point. 60 s is 2,646,000 samples, or
    // 5167.97 blocks, which gives 5168 points.
    const auto points = (size_t) ((source->length + kBlock - 1) / kBlock);
    for (size_t i = 0; i < points; ++i)
        source->mixEnvelope.push_back (level ((double) (i * kBlock) / kRate));
    // The dry envelope equals the mix and the room is half of it, so the processed picture follows
    // the same level function as the plain one.
    if (processed)
    {
        source->present[0] = true;
        source->dryEnvelopes[0] = source->mixEnvelope;
        for (const float value : source->mixEnvelope)
            source->roomEnvelopes[0].push_back (value * 0.5f);
    }
    // With false the envelopes are still filled; only the flag says they are not ready. A view
    // that looked at the vectors instead of the flag would draw an image and fail the tests for
    // that state.
    source->envelopesReady = envelopesReady;
    return source;
}

float steadyLevel (double) { return 0.3f; }

/** A timeline over a scripted model with the test clock, its timer stepped by hand. */
struct Rig
{
    // Sets up in a fixed order: the clock first, because the Timeline may ask for the time as soon
    // as it exists, then the model, then the view with its size. It ends with one tick, so a test
    // can read the waveform image straight after construction.
    explicit Rig (Kind kind, std::shared_ptr<const rev::StemSource> source = {}, int state = Model::idle, int width = kWidth,
                  int height = kHeight)
    {
        // The lambda holds a pointer to this rig, so the rig must stay at its address while the
        // override is installed. The default value of `now` is already in place when the
        // constructor body runs.
        rev::ui::ViewClock::setForTesting ([this] { return now; });
        script (model, kind);
        model.status.source = std::move (source);
        model.status.state = state;
        timeline = std::make_unique<Timeline> (model);
        timeline->setSize (width, height);
        timeline->setVisible (true);
        // From here on only tick() moves the view, so the render counters change at points the
        // test chooses.
        timeline->stopTimer();
        tick();
    }

    // The view goes first, while the clock and the model it refers to still exist. Then the
    // override is cleared, because its lambda would otherwise point to a destroyed rig.
    ~Rig()
    {
        timeline.reset();
        rev::ui::ViewClock::setForTesting ({});
    }

    void tick() { timeline->timerCallback(); }
    /** The display scale: the timeline drawn through a transform, as the editor scales its content. */
    void scale (float k)
    {
        // A transform leaves the view's own size alone, so the tick is what lets the image be
        // rendered for the new scale.
        timeline->setTransform (juce::AffineTransform::scale (k));
        tick();
    }
    // Painted at scale 1, so a pixel of the result has the same coordinates as a point in the view
    // and tests can index it with the view's own rectangles.
    juce::Image paint() { return uitest::paintAt (*timeline, 1.0f); }
    juce::Rectangle<int> area() { return timeline->waveArea(); }

    // In milliseconds; it stands still until a test adds to it.
    double now = 100000.0;
    FakeModel model;
    std::unique_ptr<Timeline> timeline;
};

struct TimelineDrawingTest : ::testing::Test
{
    // Done once for the fixture, so that each drawing test depends on a display. Cases that only
    // compute texts, steps or boxes use plain TEST and run without one.
    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
};

// Compares the sum of the three channel distances with `by`, and ignores alpha. With the default,
// a grey shift of 8 per channel sums to 24 and still counts as equal, while 9 per channel gives 27
// and differs.
bool differs (juce::Colour a, juce::Colour b, int by = 24)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > by;
}

/** Pixels of `area` that differ from `background`. */
int inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int count = 0;
    // Clipped first, because getPixelAt returns transparent black outside an image, and that would
    // count as ink against a lighter background.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += differs (image.getPixelAt (x, y), background) ? 1 : 0;
    return count;
}

/** The summed distance of `area` from `background`, over the three channels: the amount of ink. */
double inkAmount (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // Unlike inkIn there is no threshold and no clipping, so the caller must pass an area inside
    // the image. Without a threshold the sum grows in proportion to the opacity of what is drawn
    // on a flat background, which lets the label test compare alphas by dividing two sums.
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                   + std::abs (c.getBlue() - background.getBlue());
        }
    return sum;
}

/** The light of the rows [from, to) of a transparent image: alpha times luminance, summed. */
double lightOfRows (const juce::Image& image, int from, int to)
{
    double sum = 0.0;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // getPixelAt returns the colour without its alpha multiplied in, so the alpha has to
            // be applied here for faint pixels to count less.
            const auto c = image.getPixelAt (x, y);
            sum += c.getFloatAlpha() * (0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue());
        }
    return sum;
}

/** The first image column with ink at 35 % to 45 % of the amplitude above the centre, clear of the
    glow that follows the centre line where the track is silent. */
int firstInkedColumn (const juce::Image& image)
{
    // For an image 112 high the centre is 56 and the amplitude 54, so rows 32 to 37 are searched:
    // 54 * 45 / 100 = 24 and 54 * 35 / 100 = 18 rows above the centre, in whole numbers.
    const int c = image.getHeight() / 2, amplitude = c - 2;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = c - amplitude * 45 / 100; y < c - amplitude * 35 / 100; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return x;
    // No ink in the band. A column of -1 lies far outside the tolerance of the calling test, so a
    // blank image fails there.
    return -1;
}

//==============================================================================
TEST (TimelineTexts, TimesRulerLabelsAndTheReadoutsTemplate)
{
    struct Case
    {
        const char* name;
        juce::String text, expected;
    };
    // The second argument of rulerLabel is the step between ticks. Below one second the label
    // shows tenths even on a whole second, so 2.0 reads "0:02.0" and the labels of one ruler keep
    // the same form. The readout templates use zeros and gain a digit at 600 s.
    const Case cases[] = {
        { "whole seconds", Timeline::formatTime (83.4), "1:23" },
        { "ten minutes", Timeline::formatTime (600.0), "10:00" },
        { "under a second", Timeline::formatTime (0.99), "0:00" },
        { "tenths are truncated", Timeline::formatTimeWithTenths (83.46), "1:23.4" },
        { "tenths of a decimal that doubles cannot hold", Timeline::formatTimeWithTenths (599.9), "9:59.9" },
        { "half-second label", Timeline::rulerLabel (1.5, 0.5), "0:01.5" },
        { "half-second label on a whole second", Timeline::rulerLabel (2.0, 0.5), "0:02.0" },
        { "label of a step of a second", Timeline::rulerLabel (75.0, 1.0), "1:15" },
        { "readout box under ten minutes", Timeline::readoutTemplate (599.9), "0:00.0" },
        { "readout box from ten minutes", Timeline::readoutTemplate (600.0), "00:00.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.text, c.expected);
    }
}

// Finds the painted time by its ink: the last inked column of the current time, and the first one
// of the duration part after it. Both are compared with positions worked out from the template's
// width, so a box sized by the changing digits would show up as a shift.
TEST_F (TimelineDrawingTest, TheReadoutsDigitsStayInABoxAsWideAsItsTemplate)
{
    struct Case
    {
        double seconds;
        const char* widthOf;
    };
    // 599.9 and 600.0 lie on either side of the change from four digits to five; 3599 s is the
    // last whole second before an hour and still fits the five-digit template.
    const Case cases[] = { { 599.9, "0:00.0" }, { 600.0, "00:00.0" }, { 3599.0, "00:00.0" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        Rig rig (Kind::standalone, madeSource (c.seconds, false, steadyLevel), Model::processed);
        rig.model.playheadSeconds = c.seconds;
        rig.tick();
        const auto image = rig.paint();
        // Measured with the font settings the readout is expected to use; if the view's font
        // changes, this line has to change with it.
        const auto tw = (int) std::ceil (rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::semiBold, 14.0f, 0.0f)
                                             .getStringWidthFloat (c.widthOf));
        const auto panel = juce::Colour (Palette::panel);
        const int rows = rig.timeline->timeReadoutArea.getHeight();
        // One column over the full height of the readout, against the panel colour behind it.
        auto inkedColumn = [&] (int x) { return inkIn (image, { x, 0, 1, rows }, panel) > 0; };
        // Both start at -1, so a readout without ink fails the lower bounds below. The first scan
        // keeps overwriting its result to find the last column, while the second stops at its
        // first hit.
        int timeEnd = -1, slashStart = -1;
        for (int x = 16; x < 16 + tw + 5; ++x)
            if (inkedColumn (x))
                timeEnd = x;
        for (int x = 16 + tw + 5; x < 150 && slashStart < 0; ++x)
            if (inkedColumn (x))
                slashStart = x;
        // Right-aligned in (16, 0, tw + 2, h); the duration starts at 16 + tw + 7.
        EXPECT_LE (timeEnd, 16 + tw + 2);
        // The lower bound shows that the digits are right-aligned: a left-aligned, narrower text
        // could end well before it. Three pixels are left for the blank edge of the last digit.
        EXPECT_GE (timeEnd, 16 + tw - 3);
        EXPECT_GE (slashStart, 16 + tw + 7);
        EXPECT_LE (slashStart, 16 + tw + 10);
    }
}

TEST (TimelineTexts, RulerSteps)
{
    struct Case
    {
        double windowSeconds, areaWidth, step;
    };
    // A step is the smallest one whose ticks are at least 70 px apart. 60 s of 600 s over 700 px
    // gives exactly 70 px, while over 699 px it gives 69.9 px, so the step goes up to 120 s. 600 s
    // is the ceiling even when it is too tight: 3600 s over 300 px puts those ticks 50 px apart,
    // and 36000 s only 5 px.
    const Case cases[] = {
        { 10.0, 1000.0, 1.0 },   // 100 px apart
        { 600.0, 700.0, 60.0 },  // 70 px, just enough
        { 600.0, 699.0, 120.0 },
        { 1.0, 5000.0, 0.5 },    // never under half a second
        { 1.0, 100.0, 1.0 },
        { 3600.0, 300.0, 600.0 },
        { 36000.0, 300.0, 600.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.windowSeconds) + " s over " + std::to_string (c.areaWidth) + " px");
        EXPECT_EQ (Timeline::rulerStep (c.windowSeconds, c.areaWidth), c.step);
    }
}

TEST_F (TimelineDrawingTest, RulerLabelsShowHostTime)
{
    struct Case
    {
        const char* name;
        // Start and end are in source seconds, and 0 with 0 means the whole track. sourceStart is
        // what gets added to reach the host's time.
        double viewStart, viewEnd, sourceStart;
        std::vector<const char*> labels;
        // The first label's host time minus sourceStart: 15 - 12.25 = 2.75 s. The tick has to be
        // placed by source time although its label shows host time.
        double firstTickSourceSeconds;
    };
    // ARA Studio: the area is 1000 − 32 − 126 = 842 px wide.
    const Case cases[] = {
        { "whole 60 s, steps of 5 s", 0.0, 0.0, 0.0,
          { "0:05", "0:10", "0:15", "0:20", "0:25", "0:30", "0:35", "0:40", "0:45", "0:50", "0:55" }, 5.0 },
        { "the source starts at 12.25 s on the host's timeline", 0.0, 0.0, 12.25,
          { "0:15", "0:20", "0:25", "0:30", "0:35", "0:40", "0:45", "0:50", "0:55", "1:00", "1:05", "1:10" }, 2.75 },
        { "half seconds, no tick on the window's start", 10.0, 12.0, 0.0, { "0:10.5", "0:11.0", "0:11.5" }, 10.5 },
        { "half seconds in host time", 10.0, 12.0, 0.25, { "0:10.5", "0:11.0", "0:11.5", "0:12.0" }, 10.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::araStudio, madeSource (60.0, true, steadyLevel), Model::processed, 1000, 200);
        rig.model.sourceStartSeconds = c.sourceStart;
        rig.timeline->setView (c.viewStart, c.viewEnd);
        // Ticks on the edges of the window are left out: the whole 60 s has no "0:00" and no
        // "1:00", and the window from 10 to 12 s has neither "0:10.0" nor "0:12.0".
        const auto marks = rig.timeline->rulerMarks();
        std::vector<std::string> labels;
        for (const auto& mark : marks)
            labels.push_back (mark.label.toStdString());
        // Converted to std::string on both sides, because comparing const char* values would
        // compare addresses and not texts.
        EXPECT_EQ (labels, std::vector<std::string> (c.labels.begin(), c.labels.end()));
        // Ends the test here when there are no marks, since the next line reads the first one.
        ASSERT_FALSE (marks.empty());
        EXPECT_NEAR (marks[0].x, rig.timeline->xOfSeconds (c.firstTickSourceSeconds), 1.0e-3);
    }
}

//==============================================================================
Model::Status progressStatus (float progress, double elapsed, double estimated, double remaining, const char* text = "Removing reverb")
{
    // A negative estimate or remaining time stands for "not known"; the cases below pass -1 for
    // that.
    Model::Status s;
    s.state = Model::processing;
    s.progress = progress;
    s.elapsedSeconds = elapsed;
    s.estimatedSeconds = estimated;
    s.remainingSeconds = remaining;
    s.statusText = text;
    return s;
}

// The status's own remaining time wins. Otherwise early progress uses estimate minus elapsed,
// later progress uses the rate elapsed * (1 - p) / p, and in between the two are mixed. At p =
// 0.225 after 45 s of an estimated 300 s the estimate leaves 255 s, the rate leaves 155 s, and
// half of each gives 205 s.
TEST (TimelineProgress, RemainingTime)
{
    // The two escaped bytes are a middle dot in UTF-8. fromUTF8 is needed because juce::String
    // takes a plain char pointer as ASCII.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    struct Case
    {
        const char* name;
        Model::Status status;
        double seconds;
        // Left empty where only the number matters; the text is then not compared.
        juce::String line;
    };
    const Case cases[] = {
        { "the status's own remaining time", progressStatus (0.5f, 60.0, 100.0, 30.0), 30.0, "Removing reverb" + dot + "30 seconds left" },
        { "under 4 s", progressStatus (0.9f, 60.0, 100.0, 3.9), 3.9, "Removing reverb" + dot + "Almost done" },
        { "nothing known: only the status text", progressStatus (0.5f, 1.0, -1.0, -1.0), -1.0, "Removing reverb" },
        { "at 2 % the estimate alone", progressStatus (0.02f, 10.0, 100.0, -1.0), 90.0, {} },
        { "within the first 2 s the estimate alone", progressStatus (0.3f, 1.5, 100.0, -1.0), 98.5, {} },
        { "an estimate already spent counts as 0", progressStatus (0.01f, 130.0, 100.0, -1.0), 0.0, "Removing reverb" + dot + "Almost done" },
        { "from 40 % the rate alone", progressStatus (0.4f, 40.0, 300.0, -1.0), 60.0, {} },
        { "at 80 % the rate alone", progressStatus (0.8f, 80.0, 300.0, -1.0), 20.0, {} },
        { "in between the blend (w = 0.5)", progressStatus (0.225f, 45.0, 300.0, -1.0), 0.5 * 255.0 + 0.5 * 0.775 * 45.0 / 0.225, {} },
        { "without an estimate the rate", progressStatus (0.1f, 10.0, -1.0, -1.0), 90.0, {} },
        { "without a status text only the time left", progressStatus (0.5f, 60.0, 100.0, 30.0, ""), 30.0, "30 seconds left" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One thousandth of the expected value, but at least 0.001 s. Progress is a float, so
        // 0.225f is not quite 0.225 and the rate is slightly off; the lower limit also keeps the
        // tolerance positive for the expected -1.
        EXPECT_NEAR (Timeline::remainingSeconds (c.status), c.seconds, 1.0e-3 * std::max (1.0, c.seconds));
        if (c.line.isNotEmpty())
        {
            EXPECT_EQ (Timeline::progressLine (c.status), c.line);
        }
    }
}

TEST (TimelineProgress, TheBoxHoldsItsTextsAndTheCancelPill)
{
    // Given an offset from the origin, so that a box centred in the area's size alone, without its
    // position, would miss the expected centre of 644, 92.
    const juce::Rectangle<int> area (64, 36, 1160, 112);
    struct Case
    {
        const char* name;
        Model::Status status;
        bool cancel;
        float height;
        // 0 marks the short text without a pill, where the width is bounded from above instead.
        // The pill adds 36 px of height, from 58 to 94.
        float minWidth;
    };
    const Case cases[] = {
        { "short texts", progressStatus (0.4f, 1.0, -1.0, -1.0, ""), false, 58.0f, 0.0f },
        { "short texts with Cancel", progressStatus (0.4f, 1.0, -1.0, -1.0, ""), true, 94.0f, 120.0f },
        { "a long line", progressStatus (0.4f, 60.0, 100.0, 200.0, "Separating the parts of a long song"), false, 58.0f, 200.0f },
        { "a long line with Cancel", progressStatus (0.4f, 60.0, 100.0, 200.0, "Separating the parts of a long song"), true, 94.0f, 200.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto box = Timeline::progressBox (area, c.status, c.cancel);
        EXPECT_EQ (box.getHeight(), c.height);
        EXPECT_GE (box.getWidth(), c.minWidth);
        if (! c.cancel && c.minWidth == 0.0f)
        {
            EXPECT_LT (box.getWidth(), 120.0f);
        }
        EXPECT_FLOAT_EQ (box.getCentreX(), 64.0f + 580.0f);
        EXPECT_FLOAT_EQ (box.getCentreY(), 36.0f + 56.0f);
    }
}

//==============================================================================
TEST_F (TimelineDrawingTest, TheImageHasOneColumnPerPixelAtTheDisplayScale)
{
    struct Case
    {
        const char* name;
        // The size of the view, not of the image. A height of 67 leaves 67 - 64 = 3 px and a width
        // of 85 leaves 85 - 80 = 5 px, and both are raised to 8. A height of 64 leaves nothing,
        // and then there is no image at all.
        int width, height;
        float scale;
        bool envelopesReady;
        int columns, rows; // 0: no image
    };
    const Case cases[] = {
        { "scale 1", kWidth, kHeight, 1.0f, true, 1160, 112 },
        { "scale 2", kWidth, kHeight, 2.0f, true, 2320, 224 },
        { "scale 1.5", kWidth, kHeight, 1.5f, true, 1740, 168 },
        { "below scale 1 counts as 1", kWidth, kHeight, 0.5f, true, 1160, 112 },
        { "a low area is at least 8 high", kWidth, 67, 1.0f, true, 1160, 8 },
        { "a narrow area is at least 8 wide", 85, kHeight, 1.0f, true, 8, 112 },
        { "no height", kWidth, 64, 1.0f, true, 0, 0 },
        { "no width", 36, kHeight, 1.0f, true, 0, 0 },
        { "envelopes not ready", kWidth, kHeight, 1.0f, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone, madeSource (60.0, true, steadyLevel, c.envelopesReady), Model::processed, c.width, c.height);
        rig.scale (c.scale);
        const auto& image = rig.timeline->image;
        // Checks both directions: an image where one is due, and none where the area is empty or
        // the envelopes are not ready.
        ASSERT_EQ (image.isValid(), c.columns > 0);
        if (c.columns > 0)
        {
            EXPECT_EQ (image.getWidth(), c.columns);
            EXPECT_EQ (image.getHeight(), c.rows);
        }
    }
    // Without a source there is nothing to draw, even at the normal size.
    Rig none (Kind::standalone, nullptr, Model::idle);
    EXPECT_FALSE (none.timeline->image.isValid());
}

// Marks the image dirty by hand and follows the render counter: a paint leaves it alone, the next
// tick adds one, and the tick after that adds nothing because the rendering cleared the mark.
// Rendering in paint would make every repaint, such as one for the playhead, pay for the waveform.
TEST_F (TimelineDrawingTest, TheImageIsRenderedInTheTimerNeverInPaint)
{
    Rig rig (Kind::standalone, madeSource (60.0, false, steadyLevel), Model::readyToProcess);
    const int renders = rig.timeline->imageRenders;
    rig.timeline->imageDirty = true;
    rig.paint();
    EXPECT_EQ (rig.timeline->imageRenders, renders);
    rig.tick();
    EXPECT_EQ (rig.timeline->imageRenders, renders + 1);
    rig.tick();
    EXPECT_EQ (rig.timeline->imageRenders, renders + 1);
}

TEST_F (TimelineDrawingTest, TheImageShowsTheWindow)
{
    // Silence until 15 s, then sound: the first inked column sits where 15 s falls in the window.
    const auto quietThenLoud = [] (double t) { return t < 15.0 ? 0.0f : 0.3f; };
    struct Case
    {
        const char* name;
        double start, end;
        bool processed;
        // (15 - start) / (end - start): 5 / 10 = 0.5 for the window from 10 to 20 s, and 1 / 3 for
        // the one from 14 to 17 s.
        double share; // of the image's width where 15 s lies
    };
    const Case cases[] = {
        { "whole track", 0.0, 0.0, false, 0.25 },
        { "zoomed", 10.0, 20.0, false, 0.5 },
        { "zoomed near the change", 14.0, 17.0, false, 1.0 / 3.0 },
        { "zoomed, processed", 10.0, 20.0, true, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone, madeSource (60.0, c.processed, quietThenLoud), c.processed ? Model::processed : Model::readyToProcess);
        rig.timeline->setView (c.start, c.end);
        // setView alone does not give a new image to read; the tick renders it for the new window.
        rig.tick();
        const auto& image = rig.timeline->image;
        ASSERT_TRUE (image.isValid());
        // Zoomed, the image interpolates between fine columns (one envelope point each) and starts to
        // rise one of them early; the processed picture's room bands are smoothed over ±30 ms and its
        // glow is a few pixels wide.
        const double secondsPerPixel = (c.end > c.start ? c.end - c.start : 60.0) / image.getWidth();
        // The width of one envelope point in pixels. From 14 to 17 s over 1160 px a pixel is 2.6
        // ms, so a point of 11.6 ms covers about 4.5 px. The whole track uses no fine columns,
        // hence 0.
        const double fineColumn = c.end > c.start ? kBlock / kRate / secondsPerPixel : 0.0;
        // In pixels: 2 for rounding, one fine column, and for a processed source 30 ms of
        // smoothing plus 5 for the glow. For the processed window from 10 to 20 s that is 2 + 1.3
        // + 3.5 + 5, close to 12 px of the 1160.
        const double slack = 2.0 + fineColumn + (c.processed ? 0.03 / secondsPerPixel + 5.0 : 0.0);
        EXPECT_NEAR (firstInkedColumn (image), c.share * image.getWidth(), slack);
    }
}

// Follows two counters through a chain of changes. Moving the window renders again but reuses the
// fine summary, while a new room, a new stamp or another width builds a new one. The steps depend
// on each other, because each starts from the state the previous one left.
TEST_F (TimelineDrawingTest, ZoomedWindowsInterpolateOneFineSummary)
{
    // A source whose envelope is shorter than the image is wide: the fine summary then has one
    // column per pixel, so a wider area changes its resolution.
    Rig rig (Kind::standalone, madeSource (5.0, true, steadyLevel), Model::processed);
    auto& t = *rig.timeline;
    EXPECT_EQ (t.zoomSummaryBuilds, 0) << "the whole track needs no fine summary";
    struct Step
    {
        const char* name;
        std::function<void()> change;
        // The running total since the start, whereas `renders` counts this step alone.
        int builds;
        int renders; // more than before
    };
    const Step steps[] = {
        { "zoom in", [&] { t.setView (1.0, 3.0); }, 1, 1 },
        { "move the window", [&] { t.setView (1.5, 3.5); }, 1, 1 },
        { "move it again", [&] { t.setView (2.0, 4.0); }, 1, 1 },
        { "a tick with nothing changed", [] {}, 1, 0 },
        { "another room", [&] { rig.model.roomIrs[0] = std::make_shared<rev::ShapedIr>(); }, 2, 1 },
        { "the change stamp", [&] { ++rig.model.extraStamp; }, 3, 1 },
        { "compare only redraws", [&] { rig.model.compare = true; }, 3, 1 },
        { "a wider area: another resolution", [&] { t.setSize (kWidth + 100, kHeight); }, 4, 1 },
        { "back to the whole track", [&] { t.setView (0.0, 0.0); }, 4, 1 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        // Read before the change, so that a render done by the change itself would be counted
        // along with that of the tick.
        const int renders = t.imageRenders;
        s.change();
        rig.tick();
        EXPECT_EQ (t.zoomSummaryBuilds, s.builds);
        EXPECT_EQ (t.imageRenders - renders, s.renders);
        // Holds after the last step too: going back to the whole track keeps the summary that was
        // built, so zooming in again can use it.
        ASSERT_NE (t.zoomSummary, nullptr);
        EXPECT_EQ ((int) t.zoomSummary->dry.size(), t.image.getWidth()) << "one fine column per pixel";
    }
}

// The column count is the number of envelope points, but at least the image's width and at most
// 16384. 5 s has 431 points and is raised to 1160, 60 s has 5168, and 200 s has 17227 and is cut
// to 16384.
TEST_F (TimelineDrawingTest, TheFineSummaryHasOneColumnPerEnvelopePointUpTo16384)
{
    struct Case
    {
        const char* name;
        double seconds;
        int columns;
    };
    const Case cases[] = {
        { "an envelope shorter than the image: one column per pixel", 5.0, 1160 },
        { "one column per envelope point", 60.0, 5168 },
        { "at most 16384", 200.0, 16384 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Kind::standalone, madeSource (c.seconds, true, steadyLevel), Model::processed);
        // The fine summary is built only for a zoomed window, so the test needs a view that is
        // shorter than the track; which part it shows does not affect the count.
        rig.timeline->setView (1.0, 3.0);
        rig.tick();
        ASSERT_NE (rig.timeline->zoomSummary, nullptr);
        EXPECT_EQ ((int) rig.timeline->zoomSummary->dry.size(), c.columns);
    }
}

TEST_F (TimelineDrawingTest, AnUnprocessedSourceInOneColour)
{
    struct Case
    {
        int state;
        juce::uint32 colour;
    };
    const Case cases[] = { { Model::readyToProcess, Palette::textSoft }, { Model::processing, Palette::textMuted },
                           { Model::failed, Palette::textSoft } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        Rig rig (Kind::standalone, madeSource (60.0, false, steadyLevel), c.state);
        const auto& image = rig.timeline->image;
        ASSERT_TRUE (image.isValid());
        const auto expected = juce::Colour (c.colour);
        // Ten rows from the centre line lies inside the body of a steady level of 0.3, clear of
        // its edges.
        for (const int dy : { -10, 10 }) // both halves
        {
            const auto pixel = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2 + dy);
            // Checked on its own because differs() ignores alpha. The colour gets a tolerance of
            // 6, since an image with alpha stores multiplied channels and converting them back
            // rounds.
            EXPECT_EQ (pixel.getAlpha(), 0xb2);
            EXPECT_FALSE (differs (pixel, expected, 6)) << pixel.toString() << " for " << expected.toString();
        }
    }
}

// The upper half of the processed picture is the original and the lower half the result. Their
// light is summed with compare off and on, and the half being heard must lead by more than 20 %
// each time, so a slight difference in shape is not enough to pass.
TEST_F (TimelineDrawingTest, TheHalfBeingHeardIsTheBrighterOne)
{
    Rig rig (Kind::standalone, madeSource (60.0, true, [] (double t) { return (float) (0.1 + 0.1 * std::sin (t)); }), Model::processed);
    double upper[2], lower[2];
    for (const bool compare : { false, true })
    {
        // Compare is part of the model, so only the tick after it brings a new image with the
        // other half emphasised.
        rig.model.compare = compare;
        rig.tick();
        const auto& image = rig.timeline->image;
        ASSERT_TRUE (image.isValid());
        upper[compare] = lightOfRows (image, 0, image.getHeight() / 2);
        lower[compare] = lightOfRows (image, image.getHeight() / 2, image.getHeight());
    }
    EXPECT_GT (lower[0], upper[0] * 1.2) << "compare off: the result below is heard";
    EXPECT_GT (upper[1], lower[1] * 1.2) << "compare on: the original above is heard";
}

TEST_F (TimelineDrawingTest, TheLabelOfTheHalfBeingHeardIsBrighter)
{
    // Silence: the waveform lies on the centre line, away from the labels.
    Rig rig (Kind::standalone, madeSource (60.0, true, [] (double) { return 0.0f; }), Model::processed);
    const auto a = rig.area();
    // Boxes around the two labels, both 14 px in from the left: one at the top of the area, the
    // other at the bottom. They must hold the same text in both passes, or the ratios below would
    // measure more than the alpha.
    const juce::Rectangle<int> original (a.getX() + 14, a.getY() + 4, 60, 18), product (a.getX() + 14, a.getBottom() - 22, 60, 22);
    const auto well = juce::Colour (Palette::well);
    // First index: compare off or on. Second index: the upper label, then the lower one.
    double ink[2][2];
    for (const bool compare : { false, true })
    {
        rig.model.compare = compare;
        rig.tick();
        ASSERT_TRUE (rig.timeline->image.isValid());
        const auto image = rig.paint();
        ink[compare][0] = inkAmount (image, original, well);
        ink[compare][1] = inkAmount (image, product, well);
    }
    // Guards the divisions below; a label that was not drawn would otherwise give a ratio of
    // infinity or not-a-number.
    ASSERT_GT (ink[0][0], 0.0);
    ASSERT_GT (ink[0][1], 0.0);
    // The same glyphs on the same background cancel out, so the ratio of ink is the ratio of
    // alphas: 255 / 217 is about 1.18 here and 179 / 255 about 0.70 below.
    EXPECT_NEAR (ink[1][0] / ink[0][0], 255.0 / 0xd9, 0.05) << "\"Original\" goes from 0xd9 to full alpha";
    EXPECT_NEAR (ink[1][1] / ink[0][1], 179.0 / 255.0, 0.05) << "\"Sonavel\" drops from full alpha to 0xb3";
}

TEST_F (TimelineDrawingTest, WithoutEnvelopesTheRulerOverlaysAndHintLineStillDraw)
{
    // The last argument leaves the envelopes marked as not ready, which keeps the waveform image
    // away while the rest of the view still has to paint.
    Rig rig (Kind::standalone, madeSource (60.0, false, steadyLevel, false), Model::failed);
    rig.model.status.errorText = "Processing failed (error 310)";
    rig.tick();
    EXPECT_FALSE (rig.timeline->image.isValid());
    const auto image = rig.paint();
    const auto a = rig.area();
    const auto panel = juce::Colour (Palette::panel);
    EXPECT_GT (inkIn (image, { a.getX(), a.getBottom() + 10, a.getWidth(), 14 }, panel), 50) << "ruler labels";
    EXPECT_GT (inkIn (image, { 156, 4, 500, 22 }, panel), 50) << "hint line";
    // Counts clearly red pixels: red above 120 and more than 40 over green. Grey or white text has
    // nearly equal channels and does not count, so the ruler and the hint line cannot satisfy this
    // check.
    int warnPixels = 0;
    for (int y = a.getY(); y < a.getCentreY() + 4; ++y)
        for (int x = a.getX() + 40; x < a.getRight() - 40; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            warnPixels += c.getRed() > 120 && c.getRed() > c.getGreen() + 40 ? 1 : 0;
        }
    EXPECT_GT (warnPixels, 30) << "the error text in warn";
}

// The box starts 6 px to the right of the line and is then pushed back into the area. At 3 px
// before the right edge it would begin 3 px outside, so it ends on the edge instead; at 8 px left
// of the area it would begin 2 px too early, so it starts at the left edge.
TEST_F (TimelineDrawingTest, TheHoverBoxStaysInsideTheArea)
{
    Rig rig (Kind::standalone, madeSource (60.0, false, steadyLevel), Model::processed);
    const auto a = rig.area().toFloat();
    struct Case
    {
        const char* name;
        float hoverX;
        float expectedX; // < 0: ends at the area's right edge
    };
    const Case cases[] = {
        { "beside the line", a.getCentreX(), a.getCentreX() + 6.0f },
        { "near the right edge", a.getRight() - 3.0f, -1.0f },
        { "at the right edge", a.getRight(), -1.0f },
        { "left of the area", a.getX() - 8.0f, a.getX() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set directly, so the case needs no mouse event and can also try positions outside the
        // area.
        rig.timeline->hoverX = c.hoverX;
        const auto box = rig.timeline->hoverBox();
        EXPECT_EQ (box.getHeight(), 18.0f);
        EXPECT_EQ (box.getY(), a.getY() + 2.0f);
        if (c.expectedX < 0.0f)
        {
            EXPECT_FLOAT_EQ (box.getRight(), a.getRight());
        }
        else
        {
            EXPECT_FLOAT_EQ (box.getX(), c.expectedX);
        }
    }
}

// An episode begins when Live is behind and not tuning, and is reported once however often the
// view ticks and paints. Both catching up and tuning end it, so being behind after either one is a
// new episode with a report of its own.
TEST_F (TimelineDrawingTest, FallingBehindLiveIsReportedOncePerEpisode)
{
    struct Step
    {
        const char* name;
        bool behind, tuning;
        int reportsSoFar;
    };
    const Step steps[] = {
        { "keeping up", false, false, 0 },
        { "falls behind", true, false, 1 },
        { "still behind", true, false, 1 },
        { "still behind, another paint", true, false, 1 },
        { "tuning does not count as behind", true, true, 1 },
        { "behind after tuning", true, false, 2 },
        { "caught up", false, false, 2 },
        { "behind again", true, false, 3 },
    };
    // Declared before the rig and so destroyed after it, which keeps the collector in place for as
    // long as the view can report.
    Reports reports;
    Rig rig (Kind::pluginLive, madeSource (60.0, false, steadyLevel), Model::readyToProcess);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        // The telemetry sends a code once per process; forget that so that only the view's rule counts.
        rev::telem::resetReportedCodesForTesting();
        rig.model.liveBehind = s.behind;
        rig.model.liveTuning = s.tuning;
        rig.tick();
        rig.paint();
        // Stops at the first wrong count, because the later counts build on it and the block below
        // reads the last report.
        ASSERT_EQ ((int) reports.seen.size(), s.reportsSoFar);
        if (s.reportsSoFar > 0)
        {
            EXPECT_EQ (reports.seen.back().message, "This computer can't keep up with Live. (error 603)");
            EXPECT_EQ (reports.seen.back().code, 603);
            EXPECT_EQ (reports.seen.back().place, rev::telem::errorPlaceText (1));
        }
    }
}

//==============================================================================
// Pictures of every screen, from result folders written by the maker and rooms of a pack made by the
// pack maker.

constexpr int kPictureRate = 22050;
// The windows, ranges and playheads of the picture screens are written for this length; a shorter
// value would leave some of them beyond the end, such as the clip range up to 30 s.
constexpr int kPictureSeconds = 30;
// These names choose what goes into the pack and are also the ids used to load the rooms again, so
// both uses must keep the same spelling. Five rooms serve six parts, and the sixth part takes the
// first room again.
const std::vector<std::string> kPackRooms = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall",
                                              "Halls/Grand Hall", "Special FX/Reverse Hall" };

void makeRoomPack()
{
    // A static local runs the lambda once and keeps the outcome. If the pack cannot be loaded,
    // later calls fail as well and do not try again.
    static const bool made = []
    {
        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        roompack::makePack (roompack::demoRecipe(), { 16000, 0, kPackRooms, 2 }, rev::IrLibrary::packPath().string());
        return rev::IrLibrary::instance().loadPack();
    }();
    // Ends only this function. giveRooms goes on after a failure, and packRoom then reports the
    // rooms it cannot find.
    ASSERT_TRUE (made);
}

/** A room of the pack, shaped with its default settings for the pictures' rate. */
std::shared_ptr<const rev::ShapedIr> packRoom (const std::string& id)
{
    double rate = 0.0;
    const auto samples = rev::IrCache::load (id, rate);
    if (samples == nullptr)
    {
        // ADD_FAILURE is used because the function returns a value, and a fatal assertion can only
        // be used in functions returning void. The part then gets no room and the test carries on.
        ADD_FAILURE() << "no room " << id << " in the pack";
        return {};
    }
    return std::make_shared<rev::ShapedIr> (rev::shapeIr (*samples, rate, kPictureRate, {}));
}

/** Noise whose level follows a rhythm of its own per part, with a quiet bridge in the middle. */
testsupport::Channels partSignal (int part, float gain)
{
    const int frames = kPictureSeconds * kPictureRate;
    // A fixed seed per part gives the same signal in every run. The standard leaves the method of
    // normal_distribution to the library, so the samples can still differ between platforms.
    std::mt19937 random ((unsigned) part + 1);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    testsupport::Channels channels (2, std::vector<float> ((size_t) frames));
    for (int f = 0; f < frames; ++f)
    {
        const double t = (double) f / kPictureRate;
        double level = 0.0;
        // Room signals are asked for with part + 7, so their rhythm is the next one along: part 0
        // is dry with case 0 and has a room with case 1. Their seeds differ from the dry ones too,
        // so a room is not a scaled copy of its part.
        switch (part % 6)
        {
            // On for 1.4 s of every 2 s and nearly silent for the rest, which leaves visible gaps
            // in the waveform.
            case 0: level = std::fmod (t, 2.0) < 1.4 ? 0.5 + 0.5 * std::sin (t * 5.0) : 0.02; break;
            case 1: level = std::exp (-std::fmod (t, 0.5) * 12.0); break;
            case 2: level = 0.6 + 0.3 * std::sin (t * 1.3); break;
            case 3: level = std::fmod (t, 4.0) < 2.0 ? 0.7 : 0.15; break;
            case 4: level = std::exp (-std::fmod (t, 1.0) * 3.0); break;
            default: level = 0.3 * (1.0 + std::sin (t * 0.7)); break;
        }
        // Shared beats and phrases, so that the mix breathes as a song does.
        level *= (0.15 + std::exp (-std::fmod (t, 0.5) * 9.0)) * (std::fmod (t, 8.0) < 6.5 ? 1.0 : 0.25);
        // The bridge from 12 to 16 s at a tenth of the level. The zoomed picture, from 6 to 18 s,
        // contains both of its edges.
        if (t > 12.0 && t < 16.0)
            level *= 0.1;
        // Each channel draws its own random value, so left and right share the level but not the
        // samples.
        for (auto& channel : channels)
            channel[(size_t) f] = (float) level * gain * 0.2f * noise (random);
    }
    return channels;
}

/** The six-part result and the plain source, written once per test program. */
struct Results
{
    // Writes a dry and a room file for each part, adds both into the mix, and writes that mix as
    // the source. Only then are the folder and the source file opened, since loading reads what
    // was written before it.
    Results()
    {
        const int frames = kPictureSeconds * kPictureRate;
        testsupport::Channels mix (2, std::vector<float> ((size_t) frames, 0.0f));
        testsupport::ResultFolder result (folder.path() + "/result");
        for (int part = 0; part < 6; ++part)
        {
            const auto dry = partSignal (part, 1.0f);
            const auto room = partSignal (part + 7, 0.35f);
            // The file names are built from the program's own part keys, so the loader looks for
            // the same names.
            const std::string key = rev::kStemKeys[(size_t) part].key;
            result.wav ("dry_" + key + ".wav", dry, kPictureRate).wav ("room_" + key + ".wav", room, kPictureRate);
            // The sum of every dry and room signal, so the plain source and the processed result
            // show the same song.
            for (size_t c = 0; c < 2; ++c)
                for (size_t f = 0; f < (size_t) frames; ++f)
                    mix[c][f] += dry[c][f] + room[c][f];
        }
        result.wav ("source.wav", mix, kPictureRate).rest (kPictureRate, frames).meta (R"({"mode":"mix"})");
        juce::String error;
        processed = rev::StemSource::loadResults (juce::File (result.path()), error);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a constructor. The
        // picture test therefore checks both pointers again before it uses them.
        EXPECT_NE (processed, nullptr) << error;
        plain = rev::StemSource::openSource (juce::File (result.file ("source.wav")), error);
        EXPECT_NE (plain, nullptr) << error;
    }

    // The first member, so it exists before the constructor body writes into it and is destroyed
    // after the sources that were loaded from it.
    testsupport::TemporaryFolder folder;
    std::shared_ptr<rev::StemSource> processed, plain;
};

Results& results()
{
    // Built at the first call, so a run that filters out the pictures does not synthesise or write
    // any audio.
    static Results made;
    return made;
}

/** Rooms of the pack on every part, at their default settings. */
void giveRooms (FakeModel& model)
{
    makeRoomPack();
    for (int part = 0; part < 6; ++part)
    {
        // Part 5 gives 5 % 5 = 0 and so the first room again.
        const auto& id = kPackRooms[(size_t) part % kPackRooms.size()];
        // The scene gets the id and the model gets the shaped response; both are set so that the
        // name and the drawn room belong together.
        model.scene.setRoomId (part, juce::String (id));
        model.roomIrs[(size_t) part] = packRoom (id);
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // juce::FileOutputStream appends to a file that exists, so an old picture would stay in front
    // of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** "<name>@1x.png" and "<name>@2x.png", the waveform rendered for each scale as a screen of that
    density shows it. */
void picture (Rig& rig, const std::string& name)
{
    const auto folder = uitest::artefactFolder();
    // The waveform is rendered again for each density before painting. Painting at 2 alone would
    // stretch the image made for scale 1.
    for (const int k : { 1, 2 })
    {
        rig.scale ((float) k);
        const auto image = uitest::paintAt (*rig.timeline, (float) k);
        EXPECT_TRUE (writePng (image, folder.getChildFile (name + "@" + std::to_string (k) + "x.png"))) << name;
    }
    // Back to scale 1, so that the legibility check and the layout change after this call start
    // from the normal view.
    rig.scale (1.0f);
}

// Puts the view into each screen by state, source and model values, saves it in the normal size
// and in a narrow, tall one, and checks the legibility of both. The pictures are for looking at
// and are not compared with anything; what can fail is the writing and the legibility check.
TEST_F (TimelineDrawingTest, PicturesOfEveryScreen)
{
    auto& made = results();
    // Repeats the constructor's checks as fatal ones, since the screens below need both sources.
    ASSERT_NE (made.processed, nullptr);
    ASSERT_NE (made.plain, nullptr);
    struct Screen
    {
        // Also the start of the file names, so it must be unique: a second screen of the same name
        // would replace the first one's pictures.
        const char* name;
        Kind kind;
        int state;
        std::shared_ptr<const rev::StemSource> source;
        // Runs after the rig's first tick and may be empty. An empty std::function throws when it
        // is called, hence the check in the loop.
        std::function<void (Rig&)> setUp;
    };
    const Screen screens[] = {
        { "timeline-screen-standalone-empty", Kind::standalone, Model::idle, nullptr, {} },
        { "timeline-screen-reading", Kind::standalone, Model::reading, nullptr,
          [] (Rig& r) {
              r.model.status.progress = 0.35f;
              r.model.status.statusText = "Reading the audio";
          } },
        { "timeline-screen-processing", Kind::standalone, Model::processing, made.plain,
          [] (Rig& r) {
              r.model.status.progress = 0.42f;
              r.model.status.statusText = "Removing reverb";
              r.model.status.elapsedSeconds = 50.0;
              r.model.status.estimatedSeconds = 120.0;
          } },
        { "timeline-screen-processed", Kind::standalone, Model::processed, made.processed, [] (Rig& r) { giveRooms (r.model); } },
        { "timeline-screen-processed-compare", Kind::standalone, Model::processed, made.processed,
          [] (Rig& r) {
              giveRooms (r.model);
              r.model.compare = true;
          } },
        { "timeline-screen-zoomed", Kind::standalone, Model::processed, made.processed,
          [] (Rig& r) {
              giveRooms (r.model);
              r.timeline->setView (6.0, 18.0);
              r.model.loop = Model::Range { 8.0, 12.5 };
              r.model.playheadSeconds = 10.2;
              r.model.playing = true;
              // Twenty pixels before the right edge, so that the picture shows the hover box where
              // it has little room beside the line.
              r.timeline->hoverX = (float) r.area().getRight() - 20.0f;
          } },
        { "timeline-screen-failed", Kind::standalone, Model::failed, made.plain,
          [] (Rig& r) {
              r.model.status.errorText = "Sonavel could not finish processing this track: the analysis stopped unexpectedly. (error 104)";
          } },
        { "timeline-screen-refused-over-processed", Kind::standalone, Model::failed, made.processed,
          [] (Rig& r) {
              giveRooms (r.model);
              r.model.status.errorText = "Sonavel can't read broken.wav. (error 201)";
          } },
        { "timeline-screen-live", Kind::pluginLive, Model::idle, nullptr, {} },
        { "timeline-screen-live-tuning", Kind::pluginLive, Model::idle, nullptr, [] (Rig& r) { r.model.liveTuning = true; } },
        { "timeline-screen-live-behind", Kind::pluginLive, Model::idle, nullptr, [] (Rig& r) { r.model.liveBehind = true; } },
        { "timeline-screen-plugin-empty", Kind::pluginStudio, Model::idle, nullptr, {} },
        { "timeline-screen-ready-to-record", Kind::pluginStudio, Model::readyToRecord, nullptr, {} },
        { "timeline-screen-recording", Kind::pluginStudio, Model::recording, nullptr,
          [] (Rig& r) {
              r.model.status.recordedSeconds = 83.4;
              // Feeds the level history as real time would: 300 steps of 33 ms, or 9.9 s, each
              // with a new input level, a later clock and one tick. Setting the level once would
              // leave only a single value to draw.
              for (int i = 0; i < 300; ++i)
              {
                  const double t = i * 0.033;
                  // A fast swing under a slow one, with 0.3 added on every seventh step for peaks.
                  r.model.inputLevel = (float) (std::abs (std::sin (t * 3.0)) * (0.4 + 0.5 * std::abs (std::sin (t * 0.4))) + (i % 7 == 0 ? 0.3 : 0.0));
                  r.now += 33.0;
                  r.tick();
              }
          } },
        { "timeline-screen-ara", Kind::araStudio, Model::processed, made.processed,
          [] (Rig& r) {
              giveRooms (r.model);
              r.model.trackLabel = juce::String ("Lead vocal");
              r.model.sourceStartSeconds = 42.0;
              r.model.clipRanges = Model::Ranges { { 0.0, 11.0 }, { 12.0, 30.0 } };
              r.model.processedRanges = Model::Ranges { { 2.0, 7.5 }, { 20.0, 26.0 } };
              r.model.selection = Model::Range { 1.0, 28.0 };
              r.timeline->stretchSelection = { 13.0, 18.0 };
              r.model.playheadSeconds = 22.0;
              // A new stamp makes the next tick render again, as the fine-summary test shows, so
              // the picture is made after the ranges above were set.
              ++r.model.extraStamp;
          } },
        { "timeline-screen-ara-empty", Kind::araStudio, Model::idle, nullptr,
          [] (Rig& r) { r.model.status.statusText = "Select a clip in your DAW"; } },
        { "timeline-screen-plugin-take", Kind::pluginStudio, Model::processed, made.processed,
          [] (Rig& r) {
              giveRooms (r.model);
              r.model.processedRanges = Model::Ranges { { 0.0, 9.0 }, { 14.0, 24.0 } };
              r.model.playheadSeconds = 5.0;
              ++r.model.extraStamp;
          } },
    };
    for (const auto& s : screens)
    {
        SCOPED_TRACE (s.name);
        Rig rig (s.kind, s.source, s.state);
        if (s.setUp)
            s.setUp (rig);
        // Five seconds pass on the test clock between setting up and the picture, and the tick
        // then takes in the model changes made after the rig's first one.
        rig.now += 5000.0;
        rig.tick();
        picture (rig, s.name);

        // Read as a person reads it in the normal layout (which the letterbox layout scales) and in
        // the wide layout's 420-px column under a 30-px strip.
        uitest::expectLegibleLayout (*rig.timeline, std::string (s.name) + ", normal and letterbox");
        // Set before the size, so that the layout triggered by the resize already finds the new
        // strip. The rig is built anew for each screen, so the wide layout does not carry over to
        // the next.
        rig.timeline->topStripHeight = 30;
        rig.timeline->setSize (420, 428);
        rig.tick();
        uitest::expectLegibleLayout (*rig.timeline, std::string (s.name) + ", wide");
        picture (rig, std::string (s.name) + "-wide");
    }
}

} // namespace
