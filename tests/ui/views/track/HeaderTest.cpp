/*
 * Checks the track header by driving it through a model and reading back bounds, pixels, tooltips,
 * alpha values and recorded calls. Off-screen tests build a header directly, often through Rig,
 * and send pointer events or ticks by hand, so a model change shows up when the test triggers it.
 * HeaderOnScreen tests open the header on the desktop and pump the message loop, so that changes
 * travel from the model to the header through its own timer. The static measuring and fitting
 * functions are tested on small inputs without a header, and the last test renders whole states to
 * pictures and checks their legibility. Animations run in JUCE's desktop-wide animator, and the
 * picture test also replaces the view clock, so tests that touch these have to settle or restore
 * them.
 */
#include "processor/SonavelProcessor.h"
#include "scene/PartParam.h"
#include "session/StemSource.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/ui/WidgetTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/EditWithUndo.h"
#include "ui/ProcessorModel.h"
#include "ui/ViewClock.h"
#include "ui/look/Masks.h"
#include "ui/look/Palette.h"
#include "ui/views/track/Header.h"
#include "ui/views/track/ModeSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using rev::ui::Header;
using rev::ui::Masks;
using rev::ui::Palette;
using uitest::FakeModel;
using Rect = juce::Rectangle<int>;

// The normal bar size. The literal coordinates in the tests below hold for these numbers.
constexpr int kWidth = 1240;
constexpr int kHeight = 62;
// The wide layout is a separate scale and not just more width: it is also 10 px lower, and the
// wordmark and tagline shrink to 0.86 of their normal size.
constexpr int kWideWidth = 1772;
constexpr int kWideHeight = 52;

// A Masks object holding two null images, which puts the header on its fallback proportions. This
// differs from passing a null pointer: with that, the tests expect the proportions of the real
// wordmark.
std::shared_ptr<Masks> masksWithoutImages()
{
    return std::make_shared<Masks> (juce::Image(), juce::Image());
}

// One second of audio at 44.1 kHz in which just the processed flag varies, so a change in the
// Export button can be put down to that flag.
std::shared_ptr<const rev::StemSource> sourceThatIs (bool processed)
{
    auto source = std::make_shared<rev::StemSource>();
    source->sampleRate = 44100.0;
    source->length = 44100;
    source->processed = processed;
    return source;
}

/** A header over a FakeModel, standalone (own transport) or in a plug-in. */
struct Rig
{
    // ownTransport is set before the header is built, because the tests look for the Export
    // button's parent straight after construction, with no tick in between. The wide flag precedes
    // setSize so that the resize already lays out at the right scale.
    explicit Rig (bool standalone, int width = kWidth, int height = kHeight, bool wide = false,
                  std::shared_ptr<Masks> masks = nullptr)
    {
        model.ownTransport = standalone;
        header = std::make_unique<Header> (model, std::move (masks));
        header->setWide (wide);
        header->setSize (width, height);
        header->setVisible (true);
    }

    // In the header's own coordinates, as the event helpers are given the header as their target.
    juce::Point<float> readoutCentre() const { return header->getReadoutBounds().toFloat().getCentre(); }

    // Declared before the header so that it is destroyed after it; the header works on this model
    // by reference.
    FakeModel model;
    std::unique_ptr<Header> header;
};

//==============================================================================
TEST (HeaderLayout, PlacesTheControlRowOfEachKind)
{
    struct Case
    {
        const char* name;
        bool standalone;
        int width, height;
        bool wide;
    };
    const Case cases[] = {
        { "standalone", true, kWidth, kHeight, false },
        { "plug-in", false, kWidth, kHeight, false },
        { "wide plug-in", false, kWideWidth, kWideHeight, true },
        { "narrow standalone", true, 700, kHeight, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.standalone, c.width, c.height, c.wide);
        auto& h = *rig.header;
        // Each control is centred vertically by its own height with integer division. At 62 px
        // high the tops are 14, 15 and 19; at 52 px they are 9, 10 and 14.
        const int y34 = (c.height - 34) / 2, y32 = (c.height - 32) / 2, y24 = (c.height - 24) / 2;
        // The space between the trim and the compare switch, which differs by kind: 8 px
        // standalone, 14 px in a plug-in.
        int gap = 0;
        if (c.standalone)
        {
            // The pill's width depends on its text, so it is asked for and not written down.
            // Everything to its right, and the start of the whole row, shifts with it.
            const int e = h.exportButton.preferredWidth();
            EXPECT_GT (e, 48 + 30) << "text, icon and padding";
            // The row is centred as 440 + e pixels but runs from x0 + 4 to x0 + 444 + e. The left
            // margin is therefore x0 + 4 and the right one x0 - 4, or x0 - 3 when the halving
            // drops a pixel, which gives the difference of 8 or 7 checked below.
            const int x0 = (c.width - (440 + e)) / 2;
            EXPECT_EQ (h.compareSwitch.getBounds(), Rect (x0 + 4, y34, 160, 34));
            EXPECT_EQ (h.getReadoutBounds(), Rect (x0 + 172, y32, 100, 32));
            EXPECT_EQ (h.limiterLight.getBounds(), Rect (x0 + 272, y24, 54, 24));
            EXPECT_EQ (h.undoButton.getBounds(), Rect (x0 + 330, y32, 32, 32));
            EXPECT_EQ (h.redoButton.getBounds(), Rect (x0 + 364, y32, 32, 32));
            EXPECT_EQ (h.exportButton.getBounds(), Rect (x0 + 404, y32, e, 32));
            EXPECT_EQ (h.settingsButton.getBounds(), Rect (x0 + 412 + e, y32, 32, 32));
            EXPECT_EQ (h.exportButton.getParentComponent(), &h);
            // Centred: the row's margins differ only by the 4 px lead and the rounding.
            EXPECT_NEAR (h.compareSwitch.getX() - (c.width - h.settingsButton.getRight()), 8, 1);
            gap = 8;
        }
        else
        {
            // At 1240 px this is (1240 - 476) / 2 + 4 = 386, and at 1772 px it is 652. Unlike the
            // wordmark, the control row keeps its pixel sizes in the wide layout.
            const int x0 = (c.width - 476) / 2 + 4;
            EXPECT_EQ (h.compareSwitch.getBounds(), Rect (x0, y34, 190, 34));
            EXPECT_EQ (h.getReadoutBounds(), Rect (x0 + 204, y32, 104, 32));
            EXPECT_EQ (h.limiterLight.getBounds(), Rect (x0 + 308, y24, 54, 24));
            EXPECT_EQ (h.undoButton.getBounds(), Rect (x0 + 372, y32, 32, 32));
            EXPECT_EQ (h.redoButton.getBounds(), Rect (x0 + 406, y32, 32, 32));
            EXPECT_EQ (h.settingsButton.getBounds(), Rect (x0 + 444, y32, 32, 32));
            // The button object exists in both kinds; what tells them apart is whether it has been
            // added to the header.
            EXPECT_EQ (h.exportButton.getParentComponent(), nullptr) << "no Export pill in a plug-in";
            gap = 14;
        }

        // The trim sits left of the compare switch, at most 104 wide and clear of the wordmark.
        const auto compare = h.compareSwitch.getBounds();
        // The wordmark's right edge is fractional, so it is rounded up before the 12 px clearance
        // is added; rounding down could let the trim start a pixel too close.
        const int wordmarkEnd = (int) std::ceil (h.getWordmarkBounds().getRight()) + 12;
        // The trim's right end is fixed at the gap, and its left end moves. At 1240 px in a
        // plug-in the candidate is 386 - 14 - 104 = 268, which leaves the full 104 px. If the
        // wordmark ends later than that, the left end moves right and the width drops, down to 0
        // but not below.
        const int left = std::max (wordmarkEnd, compare.getX() - gap - 104);
        EXPECT_EQ (h.originalTrim.getBounds(), Rect (left, compare.getY() + 1, std::max (0, compare.getX() - gap - left), 32));
    }
}

TEST (HeaderLayout, ThePlugInRowInTheDesignSize)
{
    // The same row as the plug-in case above, but as literal numbers, so a mistake shared by the
    // layout and the test's formulas would still show up.
    Rig rig (false);
    auto& h = *rig.header;
    EXPECT_EQ (h.compareSwitch.getBounds(), Rect (386, 14, 190, 34));
    EXPECT_EQ (h.getReadoutBounds(), Rect (590, 15, 104, 32));
    EXPECT_EQ (h.limiterLight.getBounds(), Rect (694, 19, 54, 24));
    EXPECT_EQ (h.settingsButton.getBounds(), Rect (830, 15, 32, 32));
    EXPECT_EQ (h.originalTrim.getBounds(), Rect (268, 15, 104, 32));
}

TEST (HeaderLayout, TheTrimShrinksBesideAWordmarkThatReachesIt)
{
    // The Export pill is more than 78 px wide, so x0 is at most (640 - 519) / 2 = 60 and the
    // compare switch starts at 64 or less. The trim's preferred left edge would be 64 - 8 - 104 =
    // -48, so the wordmark's end wins.
    Rig rig (true, 640, kHeight);  // the row starts close to the wordmark
    auto& h = *rig.header;
    const int wordmarkEnd = (int) std::ceil (h.getWordmarkBounds().getRight()) + 12;
    EXPECT_EQ (h.originalTrim.getX(), wordmarkEnd);
    EXPECT_LT (h.originalTrim.getWidth(), 104);
    // Zero is an accepted width: when the wordmark takes up all the room, the trim collapses and
    // does not turn negative.
    EXPECT_GE (h.originalTrim.getWidth(), 0);
}

TEST (HeaderLayout, TheWordmarkTaglineAndLogoAtBothScales)
{
    const auto wordmark = Masks::wordmark();
    ASSERT_TRUE (wordmark.isValid());
    // The visible part of the wordmark as fractions of its image. The tagline and the logo line up
    // with this ink, not with the image's edges, which may hold transparent margins.
    const auto ink = Header::measureInk (wordmark);
    struct Case
    {
        const char* name;
        bool wide, withImages;
        int width, height;
    };
    const Case cases[] = {
        { "normal", false, true, kWidth, kHeight },
        { "wide", true, true, kWideWidth, kWideHeight },
        { "normal without images", false, false, kWidth, kHeight },
        { "wide without images", true, false, kWideWidth, kWideHeight },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The null pointer stands for the built-in images here, while masksWithoutImages() forces
        // the fallback.
        Rig rig (false, c.width, c.height, c.wide, c.withImages ? nullptr : masksWithoutImages());
        const auto& h = *rig.header;
        const float s = c.wide ? 0.86f : 1.0f;
        // Without an image there is no ratio to take, so the wordmark's box falls back to 5.2
        // times its height: 28 px high gives 145.6 px wide at normal scale.
        const float markAspect = c.withImages ? (float) wordmark.getWidth() / (float) wordmark.getHeight() : 5.2f;
        const auto mark = h.getWordmarkBounds();
        EXPECT_FLOAT_EQ (mark.getX(), 24.0f);
        EXPECT_FLOAT_EQ (mark.getHeight(), 28.0f * s);
        EXPECT_NEAR (mark.getWidth(), markAspect * 28.0f * s, 1.0e-3f);
        EXPECT_FLOAT_EQ (h.getTaglineHeight(), 10.5f * s);

        // The wordmark and the tagline's capitals are centred as one block.
        const float capHeight = h.getTaglineBaseline() - mark.getBottom() - 6.0f * s;
        EXPECT_GT (capHeight, 0.6f * 10.5f * s);
        EXPECT_LT (capHeight, 0.8f * 10.5f * s);
        // The block's height is the distance from the wordmark's top to the baseline, which does
        // not depend on where the block sits. The top is rounded to a whole pixel: a block 41.5 px
        // high in a 62 px bar would start at 10.25, so at 10.
        EXPECT_EQ (mark.getY(), std::round (((float) c.height - (h.getTaglineBaseline() - mark.getY())) / 2.0f));

        // The tagline spans the wordmark's visible width, from its left ink edge, on the baseline.
        const auto inkH = c.withImages ? ink.horizontal : std::pair<float, float> { 0.0f, 1.0f };
        const auto inkV = c.withImages ? ink.vertical : std::pair<float, float> { 0.0f, 1.0f };
        const auto& tagline = h.getTagline();
        // The ink's share of the wordmark's drawn width. With the fallback range of 0 to 1 this is
        // the whole box.
        const float target = (inkH.second - inkH.first) * mark.getWidth();
        EXPECT_NEAR (tagline.box.getX(), mark.getX() + inkH.first * mark.getWidth(), 1.0e-3f);
        EXPECT_NEAR (tagline.box.getBottom(), h.getTaglineBaseline(), 0.5f) << "capitals sit on the baseline";
        EXPECT_LE (tagline.layouts, 3);
        // Fitting may end in two ways: within 0.05 px of the target, or after its third layout
        // with whatever width it has reached by then.
        EXPECT_TRUE (std::abs (tagline.box.getWidth() - target) < 0.05f || tagline.layouts == 3)
            << tagline.box.getWidth() << " for " << target << " after " << tagline.layouts;
        EXPECT_GT (tagline.kerning, 0.0f) << "the tagline is stretched, never squeezed ";

        // The logo (the mark's square symbol) fills 85 % of the span from the wordmark's ink top to
        // the baseline, ending 24 px before the right edge.
        const float logoAspect = 1.0f;
        const float inkTop = mark.getY() + inkV.first * mark.getHeight();
        // Measured from the ink's top and not the box's top, so a transparent margin in the image
        // does not enlarge or shift the logo.
        const float span = h.getTaglineBaseline() - inkTop;
        const auto logo = h.getLogoBounds();
        EXPECT_NEAR (logo.getHeight(), 0.85f * span, 1.0e-3f);
        EXPECT_NEAR (logo.getWidth(), logoAspect * logo.getHeight(), 1.0e-3f);
        EXPECT_NEAR (logo.getRight(), (float) c.width - 24.0f, 1.0e-3f);
        EXPECT_NEAR (logo.getCentreY(), inkTop + span / 2.0f, 1.0e-3f);
    }
}

TEST (HeaderLayout, TheMakersMarkCarriesNoLetteringTooSmallToRead)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const bool wide : { false, true })
    {
        SCOPED_TRACE (wide ? "wide" : "normal");
        Rig rig (true, wide ? kWideWidth : kWidth, wide ? kWideHeight : kHeight, wide);
        // Painted at scale 1, so the logo's bounds can be used directly as pixel coordinates.
        const auto image = uitest::paintAt (*rig.header, 1.0f);
        const auto logo = rig.header->getLogoBounds();
        // Ink to the left of the logo's right end, as far as the whole mark with its name would reach.
        const juce::Colour ground (Palette::window);
        int first = -1, last = -1;
        // 2.6 heights is more than the 2.35 that a mark with lettering would take up, so such a
        // mark would be measured in full and not cut off at the edge of the search.
        const int from = (int) (logo.getRight() - 2.6f * logo.getHeight());
        // Scans column by column. One pixel that differs from the ground by more than 0.15 in
        // brightness marks the column as inked and ends its scan; fainter edge pixels do not
        // count. The first such column is kept and the last one moves along.
        for (int x = std::max (0, from); x < image.getWidth(); ++x)
            for (int y = (int) logo.getY(); y < (int) std::ceil (logo.getBottom()); ++y)
                if (std::abs (image.getPixelAt (x, y).getBrightness() - ground.getBrightness()) > 0.15f)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        // Stops here when nothing was drawn, since the width below would otherwise come out as -1
        // - (-1) + 1 = 1 pixel and hide the real cause.
        ASSERT_GE (first, 0) << "the mark is drawn";
        // The symbol alone is about as wide as it is high; with its lettering beside it the mark is
        // 2.35 times as wide, the name 5 to 6 pixels high.
        EXPECT_GT (last - first + 1, 0.6f * logo.getHeight());
        EXPECT_LE (last - first + 1, 1.1f * logo.getHeight());
    }
}

TEST (HeaderLayout, FittingStopsAfterThreeLayoutsAndNeverSqueezes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Reaching 1 px would take negative kerning, which is refused. The width therefore stays
    // outside the tolerance on every attempt, and all three layouts are used up.
    const auto natural = Header::fitTagline ("ABC DEF", 10.5f, 1.0f, { 0.0f, 0.0f });
    EXPECT_EQ (natural.kerning, 0.0f) << "a target narrower than the text leaves it as it is";
    EXPECT_EQ (natural.layouts, 3);

    // A target 30 px beyond the natural width can be met by spreading the letters. The last
    // argument is the left end and the baseline of the result.
    const auto wide = Header::fitTagline ("ABC DEF", 10.5f, natural.box.getWidth() + 30.0f, { 5.0f, 20.0f });
    EXPECT_LT (std::abs (wide.box.getWidth() - (natural.box.getWidth() + 30.0f)), 0.05f);
    EXPECT_LE (wide.layouts, 3);
    EXPECT_NEAR (wide.box.getX(), 5.0f, 1.0e-4f);
    // The sample text has capitals without descenders, so the bottom of its box is the baseline,
    // give or take half a pixel.
    EXPECT_NEAR (wide.box.getBottom(), 20.0f, 0.5f);
}

// The extents are fractions of the image size: the first inked row or column, and the last one
// plus 1. A single pixel at (2, 3) in a 10 by 8 image gives 3/8 to 4/8 vertically and 2/10 to 3/10
// horizontally. Alpha 0x20 does not count and 0x21 does, so in the corners case the pixel in row 0
// is ignored and the ink starts at 1/8. Without any ink the range is the whole image.
TEST (HeaderLayout, InkExtentsCountPixelsAboveAlpha0x20)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Pixel
    {
        int x, y;
        juce::uint8 alpha;
    };
    struct Case
    {
        const char* name;
        std::vector<Pixel> pixels;
        std::pair<float, float> vertical, horizontal;
    };
    const Case cases[] = {
        { "empty", {}, { 0.0f, 1.0f }, { 0.0f, 1.0f } },
        { "one pixel", { { 2, 3, 0x21 } }, { 3.0f / 8.0f, 4.0f / 8.0f }, { 2.0f / 10.0f, 3.0f / 10.0f } },
        { "only faint pixels", { { 2, 3, 0x20 }, { 9, 7, 0x10 } }, { 0.0f, 1.0f }, { 0.0f, 1.0f } },
        { "corners", { { 0, 1, 0xff }, { 9, 7, 0x80 }, { 5, 0, 0x20 } }, { 1.0f / 8.0f, 1.0f }, { 0.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The last argument clears the image, so every pixel that a case does not set has alpha 0.
        juce::Image image (juce::Image::ARGB, 10, 8, true);
        for (const auto& p : c.pixels)
            image.setPixelAt (p.x, p.y, juce::Colours::white.withAlpha (p.alpha));
        const auto ink = Header::measureInk (image);
        EXPECT_FLOAT_EQ (ink.vertical.first, c.vertical.first);
        EXPECT_FLOAT_EQ (ink.vertical.second, c.vertical.second);
        EXPECT_FLOAT_EQ (ink.horizontal.first, c.horizontal.first);
        EXPECT_FLOAT_EQ (ink.horizontal.second, c.horizontal.second);
    }
    // A null image has no size to divide by and gets the same full range as an image without ink.
    const auto none = Header::measureInk ({});
    EXPECT_EQ (none.vertical, (std::pair<float, float> { 0.0f, 1.0f }));
}

//==============================================================================
TEST (HeaderReadout, DragsSetTheOutputLevelWithinItsLimits)
{
    // Ten pixels are worth 1 dB, or fifty with Shift. So 300 px up asks for +30 dB and stops at
    // 12, while with Shift it gives exactly 6; 500 px down asks for -50 dB and stops at -24.
    struct Case
    {
        const char* name;
        float startDb;
        juce::Point<float> move;
        int keys;
        float expectedDb;
    };
    const Case cases[] = {
        { "300 px up stops at +12", 0.0f, { 0.0f, -300.0f }, uitest::noKeys, 12.0f },
        { "300 px up with Shift moves 6 dB", 0.0f, { 0.0f, -300.0f }, uitest::shift, 6.0f },
        { "right raises", -2.0f, { 20.0f, 0.0f }, uitest::noKeys, 0.0f },
        { "down lowers, down to -24", 0.0f, { 0.0f, 500.0f }, uitest::noKeys, -24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (true);
        // Set after the header was built and without a tick, so the drag has to start from the
        // model's present value. From -2 dB, 20 px to the right ends at 0; a remembered 0 would
        // end at +2.
        rig.model.outputGainDb = c.startDb;
        uitest::drag (*rig.header, rig.readoutCentre(), rig.readoutCentre() + c.move, c.keys);
        EXPECT_NEAR (rig.model.outputGainDb, c.expectedDb, 1.0e-4f);
    }

    Rig offReadout (true);
    const juce::Point<float> empty { 1000.0f, 5.0f };
    // Confirms that the point belongs to the header itself and not to a child, or the check below
    // would pass for the wrong reason. At y = 5 it lies above the control row, whose highest part
    // starts at 14.
    ASSERT_EQ (&uitest::targetAt (*offReadout.header, empty), offReadout.header.get());
    uitest::drag (*offReadout.header, empty, empty + juce::Point<float> (0.0f, -100.0f));
    EXPECT_TRUE (offReadout.model.takeCalls().empty()) << "a drag that began elsewhere changes nothing";
}

TEST (HeaderReadout, ADoubleClickResetsOnlyOnTheReadout)
{
    Rig rig (false);
    rig.model.outputGainDb = 4.5f;
    // The same empty spot above the control row: a double click there must not lose the user's
    // level.
    uitest::doubleClick (*rig.header, { 1000.0f, 5.0f });
    EXPECT_EQ (rig.model.outputGainDb, 4.5f);
    uitest::doubleClick (*rig.header, rig.readoutCentre());
    EXPECT_EQ (rig.model.outputGainDb, 0.0f);
}

/** The readout's corner pixel, where only the hover fill can paint. */
juce::Colour readoutCorner (Header& header)
{
    // At scale 1 the readout's bounds are also pixel positions. The sample lies just inside the
    // corner, clear of the text, so the value shown does not affect it.
    const auto image = uitest::paintAt (header, 1.0f);
    const auto r = header.getReadoutBounds();
    return image.getPixelAt (r.getX() + 4, r.getY() + 6);
}

TEST (HeaderReadout, HoverFollowsThePointerAndLeavingTheBarClearsIt)
{
    Rig rig (true);
    auto& h = *rig.header;
    const auto plain = readoutCorner (h);
    EXPECT_TRUE (widgettest::near (plain, juce::Colour (Palette::window), 1));

    // The cursor and the fill change together, both decided by whether the pointer is inside the
    // readout.
    uitest::mouseMove (h, rig.readoutCentre());
    EXPECT_EQ (h.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    const auto hovered = readoutCorner (h);
    EXPECT_GT (hovered.getBrightness(), plain.getBrightness() + 0.02f) << "hover fill";

    // The exit event still carries a position over the readout, so the hover has to be cleared by
    // the exit itself and not by testing where the pointer is.
    h.mouseExit (widgettest::pointerEvent (h, rig.readoutCentre()));
    EXPECT_EQ (readoutCorner (h), plain);

    uitest::mouseMove (h, rig.readoutCentre());
    // Moving off the readout but staying on the bar produces no exit, so here it is the new
    // position that has to clear the fill and restore the cursor.
    uitest::mouseMove (h, { 1000.0f, 5.0f });
    EXPECT_EQ (readoutCorner (h), plain);
    EXPECT_EQ (h.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

/** Pixels of the readout's value (its right half) close to `colour`. */
int valuePixelsNear (Header& header, juce::uint32 colour)
{
    // Painted at double scale for more solid text pixels, hence the factors of 2 below. Half the
    // readout's width at double scale is its full width again: for 104 px starting at 590, the
    // count covers 104 pixels from 1284.
    const auto image = uitest::paintAt (header, 2.0f);
    const auto r = header.getReadoutBounds();
    return widgettest::countPixels (image, { (r.getCentreX()) * 2, r.getY() * 2, r.getWidth(), r.getHeight() * 2 },
                                    [colour] (juce::Colour c) { return widgettest::near (c, juce::Colour (colour), 12); });
}

TEST (HeaderReadout, TheValueIsAccentOnlyWhileDragged)
{
    Rig rig (false);
    auto& h = *rig.header;
    const auto from = rig.readoutCentre();
    EXPECT_EQ (valuePixelsNear (h, Palette::accent), 0);
    EXPECT_GT (valuePixelsNear (h, Palette::text), 10);

    uitest::mouseDown (h, from);
    const auto to = from + juce::Point<float> (0.0f, -10.0f);
    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand so that the button is still down when the picture is taken. It
    // carries the press position, from which the distance is measured, and is flagged as a real
    // drag.
    h.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to,
                                   juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                   juce::MouseInputSource::defaultTiltY, &h, &h, now, from, now, 1, true));
    // Ten pixels up are 1 dB from the initial 0.
    EXPECT_FLOAT_EQ (rig.model.outputGainDb, 1.0f);
    EXPECT_GT (valuePixelsNear (h, Palette::accent), 10);

    uitest::mouseUp (h, to);
    EXPECT_EQ (valuePixelsNear (h, Palette::accent), 0);
}

//==============================================================================
TEST (HeaderButtons, EmptyHistoriesOfferNothing)
{
    // Covers a history without entries as well as a model without a scene; both must read the same
    // to the user. The buttons are checked straight after construction, so they may not depend on
    // a first tick.
    for (const bool withScene : { true, false })
    {
        SCOPED_TRACE (withScene ? "empty history" : "nothing followed");
        FakeModel model;
        model.withScene = withScene;
        Header header (model);
        EXPECT_FALSE (header.undoButton.isEnabled());
        EXPECT_FALSE (header.redoButton.isEnabled());
        EXPECT_EQ (header.undoButton.getTooltip(), "Nothing to undo");
        EXPECT_EQ (header.redoButton.getTooltip(), "Nothing to redo");
    }
}

TEST (HeaderButtons, ClicksReachTheHooksAndUndoRefreshesTheButtons)
{
    Rig rig (true);
    auto& h = *rig.header;
    std::vector<std::string> hooks;
    // A direct child's bounds are already in the header's coordinates, so no conversion is needed
    // before the click.
    auto clickOn = [&] (juce::Component& c) { uitest::click (h, c.getBounds().toFloat().getCentre()); };

    clickOn (h.settingsButton);  // empty hooks are skipped
    // Enabled by hand because a disabled button ignores clicks, which would leave the empty
    // onExport hook untested.
    h.exportButton.setEnabled (true);
    clickOn (h.exportButton);

    h.onSettings = [&] { hooks.push_back ("settings"); };
    h.onExport = [&] { hooks.push_back ("export"); };
    // This hook really undoes the edit, so the refresh that follows it finds a changed history.
    // The redo hook below just records its call, and the buttons' state is not examined after it.
    h.onUndo = [&]
    {
        hooks.push_back ("undo");
        rig.model.history.undo (rig.model);
    };
    h.onRedo = [&] { hooks.push_back ("redo"); };
    clickOn (h.settingsButton);
    clickOn (h.exportButton);
    EXPECT_EQ (hooks, (std::vector<std::string> { "settings", "export" }));

    // Puts one named edit into the history. The tooltips take the word Mix from this parameter.
    rev::ui::setPartParamWithUndo (rig.model, 1, rev::PartRow::mix, 40.0f);
    // No timer runs in this test, so the edit made behind the header's back has to be picked up by
    // an explicit refresh.
    h.refreshUndoButtons();
    ASSERT_TRUE (h.undoButton.isEnabled());
    EXPECT_EQ (h.undoButton.getTooltip(), "Undo Mix change (Ctrl+Z)");
    clickOn (h.undoButton);
    EXPECT_EQ (hooks.back(), "undo");
    EXPECT_FALSE (h.undoButton.isEnabled()) << "refreshed right after the hook";
    EXPECT_TRUE (h.redoButton.isEnabled());
    EXPECT_EQ (h.redoButton.getTooltip(), "Redo Mix change (Shift+Ctrl+Z)");
    clickOn (h.redoButton);
    EXPECT_EQ (hooks.back(), "redo");
}

TEST (HeaderButtons, TheCompareSwitchSetsCompareAndShowsOrHidesTheTrim)
{
    Rig rig (false);
    auto& h = *rig.header;
    EXPECT_EQ (h.compareSwitch.selected, 1);
    EXPECT_FALSE (h.originalTrim.isVisible());
    EXPECT_EQ (h.compareSwitch.getTooltip(), "Compare the original recording with Sonavel's result");

    // segmentBounds is relative to the switch, so the switch's position is added to get header
    // coordinates.
    const auto segmentCentre = [&] (int i)
    { return h.compareSwitch.getPosition().toFloat() + h.compareSwitch.segmentBounds (i).getCentre(); };
    // The segment index is the reverse of the flag: segment 0 is the original and sets compare to
    // 1, segment 1 is the result and sets it to 0.
    uitest::click (h, segmentCentre (0));
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "setCompare 1" });
    EXPECT_TRUE (h.originalTrim.isVisible());
    uitest::click (h, segmentCentre (1));
    EXPECT_EQ (rig.model.takeCalls(), std::vector<std::string> { "setCompare 0" });
    EXPECT_FALSE (h.originalTrim.isVisible());
    // The clicks started fades in an animator shared by the whole desktop. They are finished here
    // so that none is left running into another test.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
}

TEST (HeaderButtons, AHeaderOpenedWhileComparingShowsTheTrim)
{
    FakeModel model;
    // Set before construction, so the switch and the trim have to take their first state from the
    // model without a tick.
    model.compare = true;
    Header header (model);
    EXPECT_EQ (header.compareSwitch.selected, 0);
    EXPECT_TRUE (header.originalTrim.isVisible());
}

//==============================================================================
/** A header in a window of its own on the private display, its timer running on the message loop. */
struct HeaderOnScreen : ::testing::Test
{
    void open (rev::ui::Model& model)
    {
        header = std::make_unique<Header> (model);
        header->setBounds (0, 0, kWidth, kHeight);
        // Gives the header a native window of its own, with no extra style flags, so it counts as
        // showing on screen.
        header->addToDesktop (0);
        header->setVisible (true);
    }

    void TearDown() override { header = nullptr; }

    std::unique_ptr<Header> header;
};

TEST_F (HeaderOnScreen, CompareFromTheModelFadesTheTrimInWithinATickAndOutAgain)
{
    SKIP_WITHOUT_DISPLAY();
    FakeModel model;
    open (model);
    auto& trim = header->originalTrim;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    ASSERT_FALSE (trim.isVisible());

    // Nothing but the model changes; the header has to notice by itself on its next tick.
    model.compare = true;
    // One tick of 50 ms; the bound is wider because the machine may be busy.
    ASSERT_TRUE (frametest::pumpUntil ([&] { return trim.isVisible(); }, 1000));
    // Taken after the trim was seen to be visible, so part of the 140 ms fade may already be over.
    // The lower bound is 100 ms for that reason.
    const auto fadeStart = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (animator.isAnimating (&trim));
    EXPECT_LT (trim.getAlpha(), 1.0f);
    EXPECT_EQ (header->compareSwitch.selected, 0);
    EXPECT_TRUE (frametest::pumpUntil ([&] { return trim.getAlpha() == 1.0f && ! animator.isAnimating (&trim); }, 1000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - fadeStart, 100u) << "a fade of 140 ms, not a jump";

    const int childrenBefore = header->getNumChildComponents();
    // The trim is hidden as soon as the fade starts, and a temporary child shows its picture while
    // it fades. Waiting for the trim to become invisible thus catches the start of the fade, and
    // the extra child is gone once it ends.
    model.compare = false;
    ASSERT_TRUE (frametest::pumpUntil ([&] { return ! trim.isVisible(); }, 1000));
    EXPECT_TRUE (animator.isAnimating (&trim));
    EXPECT_EQ (header->getNumChildComponents(), childrenBefore + 1) << "a picture of the trim fades in its place";
    EXPECT_TRUE (frametest::pumpUntil ([&] { return ! animator.isAnimating (&trim); }, 1000));
    EXPECT_FALSE (trim.isVisible());
    EXPECT_EQ (header->getNumChildComponents(), childrenBefore);
    EXPECT_EQ (header->compareSwitch.selected, 1);
    EXPECT_TRUE (model.takeCalls().empty()) << "mirroring the model calls no handler";
}

TEST_F (HeaderOnScreen, TheUndoTooltipNamesAnEditThroughARealProcessor)
{
    SKIP_WITHOUT_DISPLAY();
    SonavelProcessor processor;
    rev::ui::ProcessorModel model (processor);
    open (model);
    EXPECT_EQ (header->undoButton.getTooltip(), "Nothing to undo");

    // The edit goes through the same undo path as a user's change, into the real processor's
    // history, and the buttons are updated by the timer.
    rev::ui::setPartParamWithUndo (model, 0, rev::PartRow::level, -6.0f);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return header->undoButton.isEnabled(); }, 2000));
    EXPECT_EQ (header->undoButton.getTooltip(), "Undo Level change (Ctrl+Z)");
    EXPECT_EQ (header->redoButton.getTooltip(), "Nothing to redo");

    // Undone directly in the processor's history and not through the header's button, so no hook
    // can trigger the refresh; the tick has to find out.
    processor.undoHistory.undo (model);
    ASSERT_TRUE (frametest::pumpUntil ([&] { return header->redoButton.isEnabled(); }, 2000));
    EXPECT_FALSE (header->undoButton.isEnabled());
    EXPECT_EQ (header->redoButton.getTooltip(), "Redo Level change (Shift+Ctrl+Z)");
    // The header is removed while the model and the processor still exist. Both are locals of this
    // test and are gone before TearDown runs.
    header = nullptr;
}

TEST_F (HeaderOnScreen, ExportWaitsForAProcessedSourceAndTheLimiter)
{
    SKIP_WITHOUT_DISPLAY();
    FakeModel model;
    model.ownTransport = true;
    open (model);
    auto& exportButton = header->exportButton;
    ASSERT_EQ (exportButton.getParentComponent(), header.get());

    struct Step
    {
        const char* name;
        std::shared_ptr<const rev::StemSource> source;
        bool limiter;
        bool enabled;
    };
    // The steps share one header and run in order, so the last one also shows that an enabled
    // button is disabled again when the limiter goes away.
    const Step steps[] = {
        { "no source", nullptr, true, false },
        { "not processed", sourceThatIs (false), true, false },
        { "processed", sourceThatIs (true), true, true },
        { "processed without a limiter", sourceThatIs (true), false, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        model.status.source = s.source;
        model.limiter = s.limiter;
        // Lets at least one tick of 50 ms pass first. The first two steps both expect a disabled
        // button, and without this wait the second would pass before the header had looked at its
        // source.
        frametest::pumpFor (120);
        EXPECT_TRUE (frametest::pumpUntil ([&] { return exportButton.isEnabled() == s.enabled; }, 1000));
    }
}

TEST_F (HeaderOnScreen, TheLimiterLightFollowsTheModelEveryTick)
{
    SKIP_WITHOUT_DISPLAY();
    FakeModel model;
    open (model);
    // The level is the reduction in tenths of a decibel: a gain of 0.5 is about -6.02 dB, so 60.
    model.limiterGain = 0.5f;
    ASSERT_TRUE (frametest::pumpUntil ([&] { return header->limiterLight.getLevel() == 60; }, 2000));
    // A limiter that is switched off has its own value, -2, which no amount of reduction can be
    // mistaken for.
    model.limiterOn = false;
    ASSERT_TRUE (frametest::pumpUntil ([&] { return header->limiterLight.getLevel() == -2; }, 2000));
}

//==============================================================================
/** The header with the Live/Studio switch laid over it, as the editor places them in a plug-in. */
struct PlugInTop : juce::Component
{
    // The header is added first so that the switch is drawn over it. The extra 14 px of height let
    // the switch hang below the bar.
    PlugInTop (FakeModel& model, bool wide, int width, int height) : header (model), modeSwitch (model)
    {
        header.setWide (wide);
        modeSwitch.setWide (wide);
        addAndMakeVisible (header);
        addAndMakeVisible (modeSwitch);
        setSize (width, height + 14);
        header.setBounds (0, 0, width, height);
        // Placed after the header has its size, since the logo's position depends on it. The
        // switch ends 204 - 189 = 15 px to the left of the logo, rounded down to whole pixels.
        modeSwitch.setBounds ((int) std::floor (header.getLogoBounds().getX()) - 204, 0, 189, height + 14);
    }

    // Fills the strip beneath the bar, which the header does not cover, so that the picture has a
    // defined ground there.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (Palette::panel)); }

    Header header;
    rev::ui::ModeSwitch modeSwitch;
};

TEST (HeaderPictures, EveryState)
{
    double now = 10000.0;
    // The clock reads the local variable by reference, so a later addition to it moves time
    // forward without waiting.
    rev::ui::ViewClock::setForTesting ([&] { return now; });
    {
        Rig standalone (true);
        standalone.model.outputGainDb = -1.5f;
        standalone.model.status.source = sourceThatIs (true);
        // There is no message loop here, so one tick is made by hand to bring the new model state
        // into the header before it is painted.
        standalone.header->timerCallback();
        uitest::paintToPng (*standalone.header, "header-standalone");

        FakeModel plugInModel;
        plugInModel.liveAvailable = true;
        PlugInTop plugIn (plugInModel, false, kWidth, kHeight);
        uitest::paintToPng (plugIn, "header-plugin-with-mode-switch");

        FakeModel wideModel;
        PlugInTop wide (wideModel, true, kWideWidth, kWideHeight);
        uitest::paintToPng (wide, "header-wide");

        Rig limiting (false);
        limiting.model.limiterGain = 0.3f;
        limiting.header->timerCallback();
        // A gain of 0.3 is about -10.46 dB, or 104.6 tenths, rounded to 105.
        EXPECT_EQ (limiting.header->limiterLight.getLevel(), 105);
        uitest::paintToPng (*limiting.header, "header-limiter-reduction");

        Rig comparing (true);
        comparing.model.compare = true;
        comparing.model.originalTrimDb = -2.5f;
        comparing.header->timerCallback();
        // The tick started the trim's fade-in. Jumping to its end makes the picture show the trim
        // at full strength instead of at a chance moment.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        EXPECT_EQ (comparing.header->originalTrim.getAlpha(), 1.0f);
        uitest::paintToPng (*comparing.header, "header-compare-trim");

        FakeModel captionModel;
        captionModel.liveAvailable = true;
        PlugInTop caption (captionModel, false, kWidth, kHeight);
        auto& segments = caption.modeSwitch.modeSegments;
        uitest::mouseMove (caption.modeSwitch, segments.getPosition().toFloat() + segments.segmentBounds (1).getCentre());
        // The hover starts the caption's fade at the old time. After 100 ms on the test clock a
        // single tick must take it to full alpha.
        now += 100.0;
        caption.modeSwitch.timerCallback();
        EXPECT_EQ (caption.modeSwitch.captionAlpha (1), 1.0f);
        uitest::paintToPng (caption, "header-mode-caption");

        // The mode switch hangs over the header: the header is its ground, not a control it meets.
        const auto overHeader = [] (PlugInTop& top) { return uitest::LayoutRules { {}, { &top.header }, {} }; };
        // The legibility checks come after the pictures, so the files are already written when one
        // of these checks fails.
        uitest::expectLegibleLayout (*standalone.header, "standalone header");
        uitest::expectLegibleLayout (plugIn, "plug-in header", overHeader (plugIn));
        // Without Live installed its segment is disabled.
        auto wideRules = overHeader (wide);
        wideRules.disabledTexts.add ("Live");
        uitest::expectLegibleLayout (wide, "wide header", wideRules);
        uitest::expectLegibleLayout (*limiting.header, "limiting header");
        uitest::expectLegibleLayout (*comparing.header, "comparing header");
    }
    // Restores the real clock after the components in the inner block are gone and before the
    // captured variable goes out of scope; later tests would otherwise read a dead reference.
    rev::ui::ViewClock::setForTesting ({});
}

} // namespace
