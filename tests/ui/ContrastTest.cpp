#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"
#include "ui/widgets/Pill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using rev::ui::ColourMath;
using rev::ui::LookAndFeel;
using rev::ui::Palette;
using rev::ui::Pill;

enum class Kind { ordinary, disabled };

struct Pair
{
    std::string what;
    juce::Colour text;
    juce::Colour fill;  // opaque: any see-through fill already laid over its ground
    Kind kind;
};

juce::Colour colour (juce::uint32 argb)
{
    return juce::Colour (argb);
}

/** A pill's text on its fill over `ground`, in the state the view shows it. */
Pair pillPair (const std::string& what, int style, bool on, bool enabled, juce::uint32 ground)
{
    const auto c = Pill::coloursFor (style, on, false, false, enabled);
    return { what, c.text, ColourMath::over (c.fill, colour (ground)), enabled ? Kind::ordinary : Kind::disabled };
}

std::vector<Pair> pairsAsTheViewsUseThem()
{
    std::vector<Pair> pairs;
    const std::pair<const char*, juce::uint32> grounds[] = {
        { "well", Palette::well }, { "window", Palette::window }, { "panel", Palette::panel },
        { "raised", Palette::raised }, { "overlay", Palette::overlay },
    };
    const std::pair<const char*, juce::uint32> texts[] = {
        { "text", Palette::text }, { "textSoft", Palette::textSoft }, { "textMuted", Palette::textMuted },
    };
    for (const auto& [groundName, ground] : grounds)
        for (const auto& [textName, ink] : texts)
            pairs.push_back ({ std::string (textName) + " on " + groundName, colour (ink), colour (ground), Kind::ordinary });

    // The look and feel's own: menus, tooltips, text fields.
    pairs.push_back ({ "menu item", colour (Palette::text), colour (Palette::overlay), Kind::ordinary });
    pairs.push_back ({ "inactive menu item", colour (Palette::textMuted), colour (Palette::overlay), Kind::disabled });
    pairs.push_back ({ "tooltip", colour (Palette::textSoft), colour (Palette::overlay), Kind::ordinary });
    pairs.push_back ({ "text field", colour (Palette::text), colour (Palette::well), Kind::ordinary });
    {
        const auto over = ColourMath::over (Palette::withAlpha (Palette::text, 0x12), colour (Palette::overlay));
        pairs.push_back ({ "highlighted menu item", colour (Palette::text), over, Kind::ordinary });
    }

    // Pills where the views put them: the header's Export on the window, the timeline's Process on a
    // panel, the export panel's, the process panel's and the EQ presets popup's pills on their cards
    // (overlay), the room panel's and the tail view's Reset on the window.
    for (const bool enabled : { true, false })
    {
        const std::string state = enabled ? "" : ", disabled";
        pairs.push_back (pillPair ("header Export" + state, Pill::filled, false, enabled, Palette::window));
        pairs.push_back (pillPair ("timeline Process" + state, Pill::filled, false, enabled, Palette::panel));
        pairs.push_back (pillPair ("card Export / Process / Save" + state, Pill::filled, false, enabled, Palette::overlay));
        pairs.push_back (pillPair ("Reset" + state, Pill::outlined, false, enabled, Palette::window));
        pairs.push_back (pillPair ("outlined on a panel" + state, Pill::outlined, false, enabled, Palette::panel));
    }
    // On the cards these are never disabled.
    pairs.push_back (pillPair ("card Choose folder / Show in folder", Pill::outlined, false, true, Palette::overlay));
    pairs.push_back (pillPair ("card Close / Cancel", Pill::plain, false, true, Palette::overlay));
    pairs.push_back (pillPair ("outlined, on", Pill::outlined, true, true, Palette::window));
    pairs.push_back (pillPair ("record, off", Pill::record, false, true, Palette::window));
    pairs.push_back (pillPair ("record, on", Pill::record, true, true, Palette::window));
    {
        const auto hovered = Pill::coloursFor (Pill::filled, false, true, false, true);
        const auto pressed = Pill::coloursFor (Pill::filled, false, true, true, true);
        pairs.push_back ({ "filled, hovered", hovered.text, ColourMath::over (hovered.fill, colour (Palette::panel)), Kind::ordinary });
        pairs.push_back ({ "filled, pressed", pressed.text, ColourMath::over (pressed.fill, colour (Palette::panel)), Kind::ordinary });
    }
    return pairs;
}

TEST (Contrast, RatiosFollowTheLuminanceOfTheColours)
{
    EXPECT_NEAR (ColourMath::contrastRatio (juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
    EXPECT_NEAR (ColourMath::contrastRatio (colour (Palette::accent), colour (Palette::accent)), 1.0, 1e-9);
    EXPECT_NEAR (ColourMath::contrastRatio (colour (Palette::text), colour (Palette::panel)),
                 ColourMath::contrastRatio (colour (Palette::panel), colour (Palette::text)), 1e-12);
    // #767676 is the lightest grey that keeps 4.5:1 against white.
    EXPECT_GT (ColourMath::contrastRatio (colour (0xff767676), juce::Colours::white), 4.5);
    EXPECT_LT (ColourMath::contrastRatio (colour (0xff777777), juce::Colours::white), 4.5);
    EXPECT_NEAR (ColourMath::relativeLuminance (colour (0xff808080)), 0.2158605, 1e-6);

    // A see-through colour over its ground: the blend by its alpha.
    EXPECT_EQ (ColourMath::over (Palette::withAlpha (Palette::accent, 0x66), colour (Palette::overlay)).getARGB(), 0xff7a5b3c);
    EXPECT_EQ (ColourMath::over (colour (Palette::text), colour (Palette::well)).getARGB(), Palette::text);
    EXPECT_EQ (ColourMath::over (Palette::withAlpha (Palette::text, 0), colour (Palette::well)).getARGB(), Palette::well);
}

TEST (Contrast, EveryTextKeepsItsContrastAgainstItsFill)
{
    for (const auto& pair : pairsAsTheViewsUseThem())
    {
        const double least = pair.kind == Kind::ordinary ? LookAndFeel::minimumTextContrast : LookAndFeel::minimumDisabledContrast;
        const double ratio = ColourMath::contrastRatio (pair.text, pair.fill);
        EXPECT_GE (ratio, least) << pair.what << ": " << pair.text.toDisplayString (false) << " on "
                                 << pair.fill.toDisplayString (false);
    }
}
} // namespace
