/*
 * Tests the simple tone panel: four dials, for low cut, low shelf, high shelf and high cut, that
 * edit the bands of one EQ by their role. A dial takes a band when it leaves its neutral value and
 * frees it on return. The Rig connects the parts: a gesture on a dial changes the EQ in the model
 * through the view, and the view's onChange refreshes the panel, so tests can compare the stored
 * bands with what the dials show. The history is checked too, since one gesture should make one
 * step.
 */
#include "ui/views/eq/EqTone.h"

#include "tests/app/FrameTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/views/eq/EqValueText.h"
#include "ui/views/eq/EqView.h"
#include "ui/views/controls/ToneDial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace
{
using rev::EqBand;
using rev::EqRole;
using rev::EqType;
using rev::ui::EqTone;
using rev::ui::EqView;
using rev::ui::ToneDial;

EqBand band (EqType type, float hz, float gainDb = 0.0f, float q = 1.0f, int slope = 24, int role = EqRole::none)
{
    auto b = rev::usedBand (type, hz, gainDb, q, slope);
    b.role = role;
    return b;
}

/** Simple mode of one EQ (`which`) of part 0 holding `eq`, with the tone panel under the graph. */
struct Rig
{
    // The view is built for the EQ that `which` selects, 0 for the room's and otherwise the
    // part's, and the same choice decides where `eq` is stored. The body reads the parameter, not
    // the member.
    explicit Rig (int which, const rev::Eq& eq = {}) : view (model, which), tone (view), which (which)
    {
        if (which == 0)
            model.scene.setRoomEq (0, eq);
        else
            model.scene.setPartEq (0, eq);
        view.setSize (720, 300);
        view.setPart (0);
        view.setSimple (true);
        view.onChange = [this] { tone.refresh(); };
        tone.setSize (480, 160);
        // The callback is connected after the part and the mode are set, so the panel needs this
        // first refresh by hand to show the EQ it starts with.
        tone.refresh();
    }

    rev::Eq stored() { return model.getEq (0, static_cast<rev::WhichEq> (which)); }
    size_t steps() const { return model.history.getEntries().size(); }
    // Roles count from 1 and dials from 0, so a band without a role has no dial to ask for.
    ToneDial& dial (int role) { return tone.getDial (role - 1); }
    // A point to grab the knob, in the dial's coordinates: halfway across and 20 px down, which
    // keeps it away from the value area that opens the editor on a double click.
    juce::Point<float> knob (int role) { return dial (role).getLocalBounds().getCentre().toFloat().withY (20.0f); }
    // A freed band no longer counts as used, so "no value" means that the role's dial is at its
    // neutral position.
    std::optional<EqBand> held (int role)
    {
        for (const auto& b : stored())
            if (b.used && b.role == role)
                return b;
        return std::nullopt;
    }
    int usedCount()
    {
        const auto eq = stored();
        return (int) std::count_if (eq.begin(), eq.end(), [] (const EqBand& b) { return b.used; });
    }
    void dragBy (int role, float dx, float dy, int keys = uitest::noKeys)
    {
        const auto from = knob (role);
        uitest::drag (dial (role), from, from + juce::Point<float> (dx, dy), keys);
    }
    /** Types `text` into the role's editor and finishes with Return. */
    void type (int role, const juce::String& text)
    {
        auto& d = dial (role);
        d.showEditor();
        ASSERT_NE (d.getEditor(), nullptr);
        // The text is set without a change notification; the value is applied by finishEdit
        // (true). The editor disappears through the message loop, hence the wait for it to be gone
        // before the test goes on.
        d.getEditor()->setText (text, false);
        d.finishEdit (true);
        EXPECT_TRUE (frametest::pumpUntil ([&d] { return d.getEditor() == nullptr; }));
    }

    // The view refers to the model and the panel to the view, so they must be declared in this
    // order to be built and destroyed safely.
    uitest::FakeModel model;
    EqView view;
    EqTone tone;
    int which;
};

TEST (ToneDial, PositionsAndValuesFollowEachRolesScale)
{
    struct Case
    {
        int role;
        float value;
        float position;
    };
    // The cuts use a logarithmic scale, so half way is the geometric mean: the root of 20 x 1000
    // is 141.421 Hz, and the root of 1000 x 20000 is 4472.14 Hz. The shelves are linear from -12
    // to 12 dB, where 6 dB is 18 / 24 = 0.75.
    const Case cases[] = {
        { EqRole::lowCut, 20.0f, 0.0f },       { EqRole::lowCut, 1000.0f, 1.0f },
        { EqRole::lowCut, 141.421f, 0.5f },    { EqRole::highCut, 1000.0f, 0.0f },
        { EqRole::highCut, 4472.14f, 0.5f },   { EqRole::highCut, 20000.0f, 1.0f },
        { EqRole::lowShelf, -12.0f, 0.0f },    { EqRole::highShelf, 6.0f, 0.75f },
        { EqRole::lowShelf, 12.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "role " << c.role << " value " << c.value);
        EXPECT_NEAR (ToneDial::positionOf (c.role, c.value), c.position, 1.0e-4f);
        // The tolerance grows with the value, about 2 Hz at 20 kHz, with a small fixed part for
        // values near 0.
        EXPECT_NEAR (ToneDial::valueAt (c.role, c.position), c.value, std::abs (c.value) * 1.0e-4f + 1.0e-4f);
    }
    // Out of range values sit at the ends; shelves snap to 0 dB within 0.25 dB.
    EXPECT_EQ (ToneDial::positionOf (EqRole::lowCut, 5.0f), 0.0f);
    EXPECT_EQ (ToneDial::positionOf (EqRole::lowShelf, -30.0f), 0.0f);
    EXPECT_EQ (ToneDial::positionOf (EqRole::highShelf, 30.0f), 1.0f);
    // Position 0.51 is 24 x 0.51 - 12 = 0.24 dB and snaps to 0, while 0.515 is 0.36 dB and stays.
    EXPECT_EQ (ToneDial::valueAt (EqRole::lowShelf, 0.51f), 0.0f);
    EXPECT_NEAR (ToneDial::valueAt (EqRole::lowShelf, 0.515f), 0.36f, 1.0e-4f);
}

TEST (ToneDial, DraggingTheLowCutSweepsFromOffTo1kHzAsOneStep)
{
    for (const int which : { 0, 1 })
    {
        SCOPED_TRACE (which);
        Rig rig (which);
        struct Case
        {
            float dx, dy;
            std::optional<float> hz;  // none: Off, the band freed
        };
        // The drags follow one another on the same dial, each from where the last one ended. 220
        // px cover the whole range, so -110 from the right end is position 0.5, or 141.421 Hz. The
        // last drag goes far beyond the left end and must stop at Off.
        const Case cases[] = {
            { 220.0f, 0.0f, 1000.0f },   // from Off to the right end
            { -220.0f, 0.0f, std::nullopt },
            { 0.0f, -220.0f, 1000.0f },  // up works as right
            { -110.0f, 0.0f, 141.421f }, // back to half way
            { -400.0f, 0.0f, std::nullopt },
        };
        for (const auto& c : cases)
        {
            const auto steps = rig.steps();
            rig.dragBy (EqRole::lowCut, c.dx, c.dy);
            EXPECT_EQ (rig.steps(), steps + 1);
            const auto held = rig.held (EqRole::lowCut);
            if (c.hz)
            {
                ASSERT_TRUE (held.has_value());
                EXPECT_NEAR (held->freq, *c.hz, 0.01f);
                EXPECT_EQ (held->type, EqType::lowCut);
                EXPECT_EQ (held->slope, 12);
                EXPECT_NEAR (rig.dial (EqRole::lowCut).getShownValue(), *c.hz, 0.01f);
            }
            else
            {
                EXPECT_FALSE (held.has_value());
                // Off must give the band back, not leave it in use at 20 Hz, or the EQ would
                // slowly run out of bands.
                EXPECT_EQ (rig.usedCount(), 0);
                EXPECT_EQ (rev::ui::toneValueText (EqRole::lowCut, rig.dial (EqRole::lowCut).getShownValue()), "Off");
            }
        }
    }
}

TEST (ToneDial, ShelvesTakeABandAtTheEqsShelfFrequencyAndFreeItAt0dB)
{
    struct Case
    {
        int which;
        int role;
        float hz;
        float q;
    };
    // The room's EQ and the part's place their shelves at different frequencies and widths, so
    // both are tried for both shelves.
    const Case cases[] = {
        { 0, EqRole::lowShelf, 300.0f, 0.5f },
        { 1, EqRole::lowShelf, 150.0f, 0.6f },
        { 0, EqRole::highShelf, 4000.0f, 0.5f },
        { 1, EqRole::highShelf, 8000.0f, 0.4f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "which " << c.which << " role " << c.role);
        Rig rig (c.which);
        rig.dragBy (c.role, 0.0f, -22.0f);  // position 0.6: +2.4 dB
        const auto held = rig.held (c.role);
        ASSERT_TRUE (held.has_value());
        EXPECT_EQ (held->type, c.role == EqRole::lowShelf ? EqType::lowShelf : EqType::highShelf);
        EXPECT_NEAR (held->gain, 2.4f, 1.0e-4f);
        EXPECT_EQ (held->freq, c.hz);
        EXPECT_EQ (held->q, c.q);
        EXPECT_EQ (held->slope, 12);
        EXPECT_EQ (rig.dial (c.role).detailText(), rev::ui::frequencyText (c.hz));
        EXPECT_NEAR (rig.view.bandPoint (c.role).x, rig.view.xForFrequency (c.hz), 0.01f);

        // Within 0.25 dB of 0 is exactly 0 dB: the band is freed.
        rig.dragBy (c.role, -21.0f, 0.0f);
        // From position 0.6, 21 px to the left is 0.6 - 21 / 220 = 0.505, or about 0.11 dB. That
        // is inside the snap range, so the drag needn't hit the middle exactly.
        EXPECT_FALSE (rig.held (c.role).has_value());
        EXPECT_EQ (rig.usedCount(), 0);
        EXPECT_EQ (rig.dial (c.role).getShownValue(), 0.0f);
        EXPECT_EQ (rev::ui::toneValueText (c.role, rig.dial (c.role).getShownValue()), "0 dB");
    }
}

TEST (ToneDial, TypedValuesAreReadAndClamped)
{
    struct Case
    {
        int role;
        const char* text;
        std::optional<float> value;  // none: nothing applied
    };
    // Values beyond the range are clamped, and "off" or 0 Hz means the neutral end of a cut. A
    // negative frequency, a word or an empty text is refused. The typographic minus sign is
    // accepted like a hyphen; its literal is split before the 3, because a hex escape would take
    // that digit as part of itself.
    const Case cases[] = {
        { EqRole::highCut, "2.5k", 2500.0f },
        { EqRole::highCut, " 2.5K ", 2500.0f },
        { EqRole::highCut, "30k", 20000.0f },
        { EqRole::highCut, "off", 20000.0f },
        { EqRole::lowCut, "0", 20.0f },
        { EqRole::lowCut, "250", 250.0f },
        { EqRole::lowCut, "5000", 1000.0f },
        { EqRole::lowCut, "-40", std::nullopt },
        { EqRole::lowShelf, "\xe2\x88\x92" "3", -3.0f },
        { EqRole::highShelf, "20", 12.0f },
        { EqRole::highShelf, "+1.5 dB", 1.5f },
        { EqRole::lowShelf, "abc", std::nullopt },
        { EqRole::highCut, "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (c.text).toStdString());
        // Every role starts away from its neutral value, so that "Off" and 0 dB show as changes.
        Rig rig (0, { band (EqType::lowCut, 100.0f, 0.0f, 0.7071f, 12, EqRole::lowCut),
                      band (EqType::lowShelf, 300.0f, 5.0f, 0.5f, 12, EqRole::lowShelf),
                      band (EqType::highShelf, 4000.0f, 5.0f, 0.5f, 12, EqRole::highShelf),
                      band (EqType::highCut, 9000.0f, 0.0f, 0.7071f, 12, EqRole::highCut) });
        const auto before = rig.stored();
        const auto steps = rig.steps();
        rig.type (c.role, juce::String::fromUTF8 (c.text));
        // Refused text must leave no trace, not even a history step that changes nothing.
        if (! c.value)
        {
            EXPECT_EQ (rig.stored(), before);
            EXPECT_EQ (rig.steps(), steps);
            continue;
        }
        EXPECT_EQ (rig.steps(), steps + 1);
        EXPECT_NEAR (rig.dial (c.role).getShownValue(), *c.value, 1.0e-3f);
        // A neutral value has no band to look at. Otherwise the dial's value is the band's
        // frequency for the cuts and its gain for the shelves.
        if (ToneDial::isNeutral (c.role, *c.value))
            EXPECT_FALSE (rig.held (c.role).has_value());
        else
            EXPECT_NEAR (c.role == EqRole::lowCut || c.role == EqRole::highCut ? rig.held (c.role)->freq : rig.held (c.role)->gain,
                         *c.value, 1.0e-3f);
    }
}

TEST (ToneDial, TheEditorStartsWithTheValueAsTyped)
{
    struct Case
    {
        int role;
        EqBand held;
        const char* text;
    };
    // The text uses the short form a user would type, such as "12.5k". In the last case the band
    // has no role, so the high cut is Off and its editor starts empty.
    const Case cases[] = {
        { EqRole::lowCut, band (EqType::lowCut, 250.0f, 0.0f, 0.7071f, 12, EqRole::lowCut), "250" },
        { EqRole::highCut, band (EqType::highCut, 12500.0f, 0.0f, 0.7071f, 12, EqRole::highCut), "12.5k" },
        { EqRole::lowShelf, band (EqType::lowShelf, 300.0f, 3.5f, 0.5f, 12, EqRole::lowShelf), "+3.5" },
        { EqRole::highCut, band (EqType::bell, 500.0f, 3.0f), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Rig rig (0, { c.held });
        auto& dial = rig.dial (c.role);
        uitest::doubleClick (dial, dial.valueArea().getCentre().toFloat());
        ASSERT_NE (dial.getEditor(), nullptr);
        EXPECT_EQ (dial.getEditor()->getText(), c.text);
        dial.finishEdit (false);
        EXPECT_TRUE (frametest::pumpUntil ([&dial] { return dial.getEditor() == nullptr; }));
        // Opening the editor and leaving it with finishEdit (false) must not change the EQ.
        EXPECT_EQ (rig.stored(), rev::Eq { c.held });
    }
}

TEST (ToneDial, ADoubleClickOutsideTheValueResetsAsOneStep)
{
    Rig rig (0, { band (EqType::lowShelf, 300.0f, 5.0f, 0.5f, 12, EqRole::lowShelf), band (EqType::bell, 900.0f, 2.0f) });
    auto& dial = rig.dial (EqRole::lowShelf);
    const auto steps = rig.steps();
    // The corner of the dial lies outside the value area, so the double click resets the dial
    // instead of opening the editor. The bell has no role and must survive, which leaves one used
    // band.
    uitest::doubleClick (dial, { 4.0f, 4.0f });
    EXPECT_EQ (dial.getEditor(), nullptr);
    EXPECT_FALSE (rig.held (EqRole::lowShelf).has_value());
    EXPECT_EQ (rig.usedCount(), 1);
    EXPECT_EQ (rig.steps(), steps + 1);
}

TEST (ToneDial, WithAllBandsTakenOnlyDialsHoldingABandAct)
{
    // Seven bells without a role and one high shelf take up the eight bands. The high shelf dial
    // can still act because it has its band already; the others would need a free one.
    rev::Eq full {};
    for (int i = 0; i < 7; ++i)
        full[(size_t) i] = band (EqType::bell, 100.0f * (float) (i + 1), 1.0f);
    full[7] = band (EqType::highShelf, 4000.0f, 3.0f, 0.5f, 12, EqRole::highShelf);
    Rig rig (0, full);
    for (const int role : { EqRole::lowCut, EqRole::lowShelf, EqRole::highCut })
    {
        SCOPED_TRACE (role);
        auto& dial = rig.dial (role);
        EXPECT_FALSE (dial.canAct());
        EXPECT_EQ (dial.detailText(), "All 8 bands in use");
        // Drag, wheel and double click are tried in turn, since each could otherwise take a band
        // or open the editor by its own path.
        rig.dragBy (role, 100.0f, 0.0f);
        uitest::wheel (dial, rig.knob (role), 1.0f);
        uitest::doubleClick (dial, dial.valueArea().getCentre().toFloat());
        EXPECT_EQ (dial.getEditor(), nullptr);
        EXPECT_EQ (rig.stored(), full);
    }
    auto& high = rig.dial (EqRole::highShelf);
    EXPECT_TRUE (high.canAct());
    EXPECT_EQ (high.detailText(), "4 kHz");
    rig.dragBy (EqRole::highShelf, 0.0f, -24.0f);  // +3 dB and 24 px up: position 0.625 + 0.109
    // This comes to about 5.62 dB. The drag starts from the band's stored gain, not from the
    // middle.
    EXPECT_NEAR (rig.held (EqRole::highShelf)->gain, 24.0f * (0.625f + 24.0f / 220.0f) - 12.0f, 1.0e-3f);
}

TEST (ToneDial, TheWheelMovesByItsStepAndQuickTurnsMergeIntoOneStep)
{
    Rig rig (0);
    const auto steps = rig.steps();
    uitest::wheel (rig.dial (EqRole::lowShelf), rig.knob (EqRole::lowShelf), 1.0f);
    // One wheel unit moves the position by 0.08, so the gain goes from 0 to 1.92 dB and then to
    // 3.84 dB. With Shift the unit is 0.02, a quarter of that, which leads to 4.32 dB.
    EXPECT_NEAR (rig.held (EqRole::lowShelf)->gain, 24.0f * 0.58f - 12.0f, 1.0e-3f);
    uitest::wheel (rig.dial (EqRole::lowShelf), rig.knob (EqRole::lowShelf), 1.0f);
    EXPECT_NEAR (rig.held (EqRole::lowShelf)->gain, 24.0f * 0.66f - 12.0f, 1.0e-3f);
    uitest::wheel (rig.dial (EqRole::lowShelf), rig.knob (EqRole::lowShelf), 1.0f, uitest::shift);
    EXPECT_NEAR (rig.held (EqRole::lowShelf)->gain, 24.0f * 0.68f - 12.0f, 1.0e-3f);
    EXPECT_EQ (rig.steps(), steps + 1);

    // A step too small to count changes nothing.
    const auto before = rig.stored();
    // By the same measure this turn is 0.00002 of the range, less than 0.001 dB.
    uitest::wheel (rig.dial (EqRole::lowShelf), rig.knob (EqRole::lowShelf), 0.001f, uitest::shift);
    EXPECT_EQ (rig.stored(), before);
}

TEST (EqTone, DialsStandInARowAndTheLinkCountsBandsWithoutARole)
{
    Rig rig (0);
    struct Size
    {
        int w, h;
        std::array<int, 4> widths;
        int dialHeight;
    };
    // A dial is a quarter of the panel's width, at most 120, and the last one gives up the 4 px of
    // the left margin when space is short: 300 gives 75, 75, 75 and 300 - 4 - 225 = 71. The height
    // is what remains below 44 px, between 0 and 116, so 100 leaves 56 and 30 leaves none.
    const Size sizes[] = {
        { 480, 160, { 120, 120, 120, 116 }, 116 },  // 120 at most, within the width left after the margin
        { 300, 100, { 75, 75, 75, 71 }, 56 },
        { 1000, 200, { 120, 120, 120, 120 }, 116 },
        { 4, 30, { 0, 0, 0, 0 }, 0 },
    };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE (s.w);
        rig.tone.setSize (s.w, s.h);
        int x = 4;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (rig.tone.getDial (i).getBounds(), juce::Rectangle<int> (x, 44, s.widths[(size_t) i], s.dialHeight));
            x += s.widths[(size_t) i];
        }
    }
    rig.tone.setSize (480, 160);

    struct Case
    {
        int extra;
        const char* text;
    };
    for (const auto& c : { Case { 0, "" }, Case { 1, "1 more band \xe2\x80\xba" }, Case { 2, "2 more bands \xe2\x80\xba" } })
    {
        rev::Eq eq { band (EqType::lowCut, 80.0f, 0.0f, 0.7071f, 12, EqRole::lowCut) };
        for (int i = 0; i < c.extra; ++i)
            eq[(size_t) i + 1] = band (EqType::bell, 500.0f * (float) (i + 1), 2.0f);
        // With two extra bands this is the second bell. In the other cases the slot isn't in use,
        // so the flag has no effect on the count.
        eq[2].on = false;  // an off band still counts
        Rig shown (0, eq);
        int asked = 0;
        shown.tone.onMoreBands = [&asked] { ++asked; };
        // The low cut has a role and a dial of its own, so it isn't counted; without further bands
        // the link has no text and no area.
        EXPECT_EQ (shown.tone.linkText(), juce::String::fromUTF8 (c.text));
        EXPECT_EQ (shown.tone.getLinkArea().isEmpty(), c.extra == 0);
        if (c.extra > 0)
        {
            EXPECT_EQ (shown.tone.getLinkArea().getRight(), 480);
            uitest::click (shown.tone, shown.tone.getLinkArea().getCentre().toFloat());
        }
        // A click elsewhere on the panel must not follow the link, so the count stays at the one
        // click made on it, or at 0 where there is no link.
        uitest::click (shown.tone, { 10.0f, 10.0f });
        EXPECT_EQ (asked, c.extra > 0 ? 1 : 0);
    }
}

TEST (EqTone, Pictures)
{
    SKIP_WITHOUT_DISPLAY();
    {
        Rig rig (0, { band (EqType::lowCut, 90.0f, 0.0f, 0.7071f, 12, EqRole::lowCut),
                      band (EqType::highShelf, 4000.0f, -3.5f, 0.5f, 12, EqRole::highShelf), band (EqType::bell, 900.0f, 2.0f),
                      band (EqType::bell, 2000.0f, -2.0f) });
        // Puts the mouse over the first dial so that the picture includes its hover state.
        uitest::mouseMove (rig.tone, rig.tone.getDial (0).getBounds().getCentre().toFloat());
        uitest::paintToPng (rig.tone, "eq-tone-room");
    }
    {
        Rig rig (1, { band (EqType::lowShelf, 150.0f, 4.0f, 0.6f, 12, EqRole::lowShelf),
                      band (EqType::highCut, 12500.0f, 0.0f, 0.7071f, 12, EqRole::highCut) });
        uitest::paintToPng (rig.tone, "eq-tone-part");
    }
    {
        rev::Eq full {};
        for (int i = 0; i < 7; ++i)
            full[(size_t) i] = band (EqType::bell, 100.0f * (float) (i + 1), 1.0f);
        // The same full EQ as in the test of taken bands: three dials have no band to use, and the
        // high shelf still works.
        full[7] = band (EqType::highShelf, 4000.0f, 3.0f, 0.5f, 12, EqRole::highShelf);
        Rig rig (0, full);
        uitest::paintToPng (rig.tone, "eq-tone-all-bands-in-use");
    }
}

} // namespace
