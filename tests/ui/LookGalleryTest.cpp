/*
 * Paints one page of samples and writes it as a PNG to be looked at. The test first builds a small
 * room pack at the library's own path, loads it, and copies the name, length and envelope of its
 * rooms into a component that paints them with the other samples. The assertions cover the pack's
 * rooms and the existence of the image; how the page looks is not compared with anything. The
 * layout uses absolute pixels, with the text styles in the left column and the rest from x 610 on,
 * so a new sample needs room found by hand.
 */
#include "rooms/IrLibrary.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/look/DecayCurve.h"
#include "ui/look/DrawMask.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Masks.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
using rev::ui::FontStyle;
using rev::ui::LookAndFeel;
using rev::ui::Palette;

// `style` picks the typeface and `name` is only printed beside the sample, so the two must be kept
// in step by hand.
struct StyleSample
{
    int style;
    const char* name;
    float height, kerning;
};

// Every combination the views use.
const StyleSample styleSamples[] = {
    { FontStyle::regular, "regular", 11.5f, 0.01f },
    { FontStyle::medium, "medium", 12.5f, 0.01f },
    { FontStyle::regular, "regular", 14.0f, 0.0f },
    { FontStyle::semiBold, "semiBold", 10.5f, 0.0f },
    { FontStyle::semiBold, "semiBold", 11.0f, 0.0f },
    { FontStyle::semiBold, "semiBold", 12.0f, 0.0f },
    { FontStyle::semiBold, "semiBold", 13.0f, 0.0f },
    { FontStyle::semiBold, "semiBold", 13.5f, 0.0f },
    { FontStyle::semiBold, "semiBold", 14.0f, 0.0f },
    { FontStyle::semiBold, "semiBold", 15.5f, 0.0f },
    { FontStyle::expandedSemiBold, "expandedSemiBold", 11.0f, 0.06f },
    { FontStyle::expandedSemiBold, "expandedSemiBold", 9.0f, 0.08f },
    { FontStyle::expandedSemiBold, "expandedSemiBold", 13.5f, 0.02f },
    { FontStyle::expandedSemiBold, "expandedSemiBold", 20.0f, 0.0f },
    { FontStyle::expandedSemiBold, "expandedSemiBold", 22.0f, 0.0f },
    { FontStyle::expandedBold, "expandedBold", 22.0f, 0.0f },
    { FontStyle::expandedBold, "expandedBold", 17.0f, 0.06f },
};

// What the page needs of a library entry, copied. paintDecayCurve gets a bare pointer to the
// envelope and no count, so the 64 values are an agreement between the two.
struct GalleryRoom
{
    juce::String name;
    float length;
    std::array<float, 64> envelope;
};

/** Everything the look draws, on one page: the text styles, a popup menu, a tooltip, a text field,
    a scroll bar, the masks and the decay curves of real pack rooms, lit and dim. */
class Gallery : public juce::Component
{
public:
    explicit Gallery (std::vector<GalleryRoom> roomsToShow) : rooms (std::move (roomsToShow))
    {
        // A child without a look of its own uses its parent's, so this also reaches the text field
        // once it is added.
        setLookAndFeel (&look);
        field.setText ("Concert Hall (Ctrl+Z to undo)");
        field.setBounds (610, 344, 260, 30);
        addAndMakeVisible (field);
        // The height has room for five rooms: the curves start at 480 in steps of 48, so the fifth
        // row ends at 480 + 4 * 48 + 40 = 712.
        setSize (1140, 740);
    }
    // Runs before the members are destroyed, so the component lets go of `look` while it still
    // exists.
    ~Gallery() override { setLookAndFeel (nullptr); }

    // The background must come first, as it covers the whole page. The text field is a child and
    // is painted by the framework after this returns.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (Palette::window));
        paintStyles (g);
        paintMenu (g);
        paintTooltipAndBar (g);
        paintMasks (g);
        paintCurves (g);
    }

private:
    void paintStyles (juce::Graphics& g)
    {
        float y = 24.0f;
        for (const auto& s : styleSamples)
        {
            g.setColour (juce::Colour (Palette::textMuted));
            g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
            g.drawText (juce::String (s.name) + " " + juce::String (s.height) + " / " + juce::String (s.kerning),
                        juce::Rectangle<float> (24.0f, y, 170.0f, s.height * 1.4f), juce::Justification::centredLeft);
            g.setColour (juce::Colour (Palette::text));
            g.setFont (LookAndFeel::fontFor (s.style, s.height, s.kerning));
            // The literal is split before the "d" because a hex escape takes every hex digit that
            // follows, and "d" would become part of \xb3. The letters outside ASCII show whether
            // the typeface has glyphs for them.
            g.drawText (juce::CharPointer_UTF8 ("Sonavel Rooms 1.35 s \xc5\x81\xc3\xb3" "d\xc5\xba \xc5\x91 Alt-click"),
                        juce::Rectangle<float> (196.0f, y, 390.0f, s.height * 1.4f), juce::Justification::centredLeft);
            // Rows grow with the font: one of height 14 takes 14 * 1.4 + 6 = 25.6.
            y += s.height * 1.4f + 6.0f;
        }
    }

    void paintMenu (juce::Graphics& g)
    {
        // The height adds up the items below: a border of 6 above and below, five rows of 26 and a
        // separator of 9, together 151. A change to the items must change this sum too.
        const juce::Rectangle<int> menu (610, 24, 240, 6 + 5 * 26 + 9 + 6);
        // The menu background takes only a size and draws at the origin, so the origin moves to
        // the menu. The saved state puts it back for the parts painted next.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (menu.getPosition());
        look.drawPopupMenuBackground (g, menu.getWidth(), menu.getHeight());
        struct Item
        {
            const char* text;
            const char* shortcut;
            bool separator, active, highlighted, ticked, subMenu;
        };
        // "Redo" is highlighted but inactive, which must show no hover fill; "Large Hall" is
        // ticked and highlighted at once.
        const Item items[] = {
            { "Undo room change", "Ctrl+Z", false, true, true, false, false },
            { "Redo", "Shift+Ctrl+Z", false, false, true, false, false },
            { "", "", true, true, false, false, false },
            { "Keep reverb settings", "", false, true, false, true, false },
            { "Large Hall", "", false, true, true, true, false },
            { "More rooms", "", false, true, false, false, true },
        };
        int y = 6;
        for (const auto& item : items)
        {
            const int height = item.separator ? 9 : 26;
            // Items keep the border of 6 clear on both sides, so they are 240 - 12 = 228 wide.
            look.drawPopupMenuItem (g, { 6, y, menu.getWidth() - 12, height }, item.separator, item.active,
                                    item.highlighted, item.ticked, item.subMenu, item.text, item.shortcut, nullptr,
                                    nullptr);
            y += height;
        }
    }

    void paintTooltipAndBar (juce::Graphics& g)
    {
        const juce::String tip ("How much of the new room you hear. It starts at the level of the original "
                                "room; double-click to match that level again.");
        // The box comes back in page coordinates, while drawTooltip takes only a size. The origin
        // therefore moves to the box within the inner scope and is back in place before the scroll
        // bars are drawn.
        const auto box = look.getTooltipBounds (tip, { 740, 200 }, getLocalBounds());
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (box.getPosition());
            look.drawTooltip (g, tip, box.getWidth(), box.getHeight());
        }
        // Serves only as the argument that drawScrollbar requires; the position, the thumb and the
        // state come from the other arguments. The three drawings show idle, pointer over and
        // pressed.
        juce::ScrollBar bar (true);
        g.setColour (juce::Colour (Palette::panel));
        g.fillRect (1050, 24, 10, 200);
        look.drawScrollbar (g, bar, 1050, 24, 10, 200, true, 60, 70, false, false);
        look.drawScrollbar (g, bar, 1070, 24, 10, 200, true, 60, 70, true, false);
        look.drawScrollbar (g, bar, 1090, 24, 10, 200, true, 60, 70, true, true);
    }

    void paintMasks (juce::Graphics& g)
    {
        const juce::Rectangle<float> wordmark (610.0f, 400.0f, 240.0f, 40.0f);
        const juce::Rectangle<float> logo (880.0f, 396.0f, 110.0f, 48.0f);
        // Faint frames mark the areas handed to drawMask, so the page shows how each mask is
        // fitted and centred in its area.
        g.setColour (juce::Colour (Palette::text).withAlpha ((juce::uint8) 0x18));
        g.drawRect (wordmark);
        g.drawRect (logo);
        rev::ui::drawMask (g, rev::ui::Masks::wordmark(), juce::Colour (Palette::text), wordmark);
        rev::ui::drawMask (g, rev::ui::Masks::makerLogo(), juce::Colour (Palette::textSoft), logo);
        rev::ui::drawMask (g, rev::ui::Masks::wordmark(), juce::Colour (Palette::accent).withAlpha ((juce::uint8) 0x80),
                           { 1010.0f, 400.0f, 110.0f, 40.0f });
    }

    void paintCurves (juce::Graphics& g)
    {
        float y = 480.0f;
        for (const auto& room : rooms)
        {
            g.setColour (juce::Colour (Palette::textSoft));
            g.setFont (LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f));
            g.drawText (room.name + "  " + juce::String (room.length, 2) + " s",
                        juce::Rectangle<float> (610.0f, y, 200.0f, 40.0f), juce::Justification::centredLeft);
            // A browser row (lit: the selected room; dim), then a parts-list slot (lit; room off).
            g.setColour (juce::Colour (Palette::panel));
            // The strip spans x 800 to 1100 and holds all four curves, centred in the row's height
            // of 40: 9 + 22 + 9 for the wide ones and 3 + 34 + 3 for the narrow ones.
            g.fillRect (juce::Rectangle<float> (800.0f, y, 300.0f, 40.0f));
            rev::ui::paintDecayCurve (g, room.envelope.data(), juce::Colour (Palette::accent), room.length,
                                      { 810.0f, y + 9.0f, 104.0f, 22.0f }, 1.1f, 1.0f);
            rev::ui::paintDecayCurve (g, room.envelope.data(), juce::Colour (Palette::textSoft), room.length,
                                      { 930.0f, y + 9.0f, 104.0f, 22.0f }, 0.6f, 0.0f);
            rev::ui::paintDecayCurve (g, room.envelope.data(), juce::Colour (Palette::accent), room.length,
                                      { 1046.0f, y + 3.0f, 20.0f, 34.0f }, 0.95f, 1.0f);
            rev::ui::paintDecayCurve (g, room.envelope.data(), juce::Colour (Palette::textMuted), room.length,
                                      { 1072.0f, y + 3.0f, 20.0f, 34.0f }, 0.5f, 0.0f);
            y += 48.0f;
        }
    }

    // Declared before `field`, so it is destroyed after the field that draws with it.
    LookAndFeel look;
    juce::TextEditor field;
    std::vector<GalleryRoom> rooms;
};

TEST (LookGallery, EverythingTheLookDrawsOnOnePage)
{
    // Declared first so that it outlives `gallery`, whose components need the running framework.
    juce::ScopedJuceInitialiser_GUI gui;
    const std::vector<std::string> ids = { "Rooms/Drum Booth", "Plates/Vocal Plate", "Halls/Concert Hall",
                                           "Halls/Grand Hall", "Special FX/Reverse Hall" };
    // The pack is written where loadPack looks for it, and its folder must exist before makePack
    // opens the file.
    std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
    roompack::makePack (roompack::demoRecipe(), { 16000, 0, ids, 2 }, rev::IrLibrary::packPath().string());
    auto& library = rev::IrLibrary::instance();
    ASSERT_TRUE (library.loadPack());

    std::vector<GalleryRoom> rooms;
    for (const auto& id : ids)
    {
        const auto* info = library.find (id);
        // ASSERT leaves the test here, so the lines below never follow a null pointer.
        ASSERT_NE (info, nullptr) << id;
        // The envelope is copied whether or not the room has one, so this check is what shows that
        // the curve is drawn from real values.
        ASSERT_TRUE (info->hasEnvelope) << id;
        rooms.push_back ({ info->name, info->length, info->envelope });
    }

    Gallery gallery (rooms);
    const auto file = uitest::paintToPng (gallery, "look-gallery");
    EXPECT_TRUE (file.existsAsFile());
}

} // namespace
