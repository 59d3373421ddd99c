// The layout check itself, on small views built to break one of its rules each: a fault in the way
// it records texts or grounds would otherwise let every view's layout check pass.

#include "tests/ui/support/LayoutCheck.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using rev::ui::FontStyle;
using rev::ui::LookAndFeel;
using rev::ui::Palette;

/** A view of 200 x 60 that paints what its case asks for, with the children its case gives it. */
class Sketch : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> painter;
    // Owns the children, since addAndMakeVisible does not. Members are destroyed before the
    // Component base, so each child leaves a parent that still exists.
    std::vector<std::unique_ptr<juce::Component>> parts;

    Sketch() { setSize (200, 60); }

    // The reference it returns stays good when `parts` grows, because the vector moves the
    // pointers and not the components.
    juce::Component& add (std::unique_ptr<juce::Component> part, juce::Rectangle<int> bounds)
    {
        part->setBounds (bounds);
        addAndMakeVisible (*part);
        parts.push_back (std::move (part));
        return *parts.back();
    }

    void paint (juce::Graphics& g) override
    {
        // Cases that only add children leave the painter empty, and calling an empty std::function
        // throws.
        if (painter)
            painter (g);
    }
};

juce::Font smallFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

/** `text` in `argb` at (10, 20, 180, 20) over the `ground` fill. */
std::function<void (juce::Graphics&)> writes (const juce::String& text, juce::Colour colour, juce::Colour ground = juce::Colour (Palette::window))
{
    // Captures by copy, as the painter runs after this call has returned and its arguments are
    // gone.
    return [=] (juce::Graphics& g)
    {
        g.fillAll (ground);
        g.setFont (smallFont());
        g.setColour (colour);
        g.drawText (text, juce::Rectangle<int> (10, 20, 180, 20), juce::Justification::centredLeft, false);
    };
}

juce::String ellipsis()
{
    // `writes` draws with the ellipsis of drawText switched off, so a case puts this character in
    // by hand, and its place decides the result. In the middle of a path it leaves "(error 403)"
    // whole and the view passes; where it swallows part of that bracket, the view must fail.
    return juce::String::charToString (0x2026);
}

/** A child that is a text of its own in the same colours, disabled or not. */
std::unique_ptr<juce::Component> label (const juce::String& text, juce::Colour colour, bool enabled)
{
    auto part = std::make_unique<Sketch>();
    part->painter = writes (text, colour, juce::Colour (Palette::panel));
    // A disabled component's text is held to 3.0:1 and an enabled one's to 4.5:1. The colour
    // 0xff6e6961 on the panel fill lies between the two, so this flag alone turns a view that
    // passes into a faulty one.
    part->setEnabled (enabled);
    return part;
}

// One view and the verdict expected on it. `build` runs once per scale, each time on a new Sketch.
struct Case
{
    const char* name;
    std::function<void (Sketch&)> build;
    const char* fault;  // a part of the sentence the check must give; empty for a view that reads well
};

// The rows hold only literals and lambdas, so no component or font is made while the table is set
// up; that waits until the test calls `build`.
const Case cases[] = {
    { "a view that reads well",
      [] (Sketch& s)
      {
          s.painter = writes ("Every part with its new room", juce::Colour (Palette::textSoft));
          // Ends at y 18, above the text's box, which starts at y 20.
          s.add (std::make_unique<juce::TextButton> ("Export"), { 150, 4, 46, 14 });
      },
      "" },
    { "two controls overlap",
      [] (Sketch& s)
      {
          s.add (std::make_unique<juce::TextEditor>(), { 10, 10, 100, 20 });
          // Shares x 90 to 110 and y 20 to 30 with the first editor.
          s.add (std::make_unique<juce::TextEditor>(), { 90, 20, 100, 20 });
      },
      "meets" },
    { "two buttons touch",
      [] (Sketch& s)
      {
          s.add (std::make_unique<juce::TextButton> ("A"), { 10, 10, 50, 30 });
          // Starts at x 60, exactly where the first button ends: no pixel is shared, yet touching
          // must count as meeting.
          s.add (std::make_unique<juce::TextButton> ("B"), { 60, 10, 50, 30 });
      },
      "meets" },
    { "text over text",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::text));
              g.drawText ("Full mix", juce::Rectangle<int> (10, 20, 100, 20), juce::Justification::centredLeft, false);
              g.drawText ("Dry parts", juce::Rectangle<int> (30, 22, 100, 20), juce::Justification::centredLeft, false);
          };
      },
      "overlaps text" },
    { "text over a control that is not its own",
      [] (Sketch& s)
      {
          // The button has no caption, so the parent's text is the only one here. The button takes
          // x 40 to 100 and y 15 to 45, right across the line of text.
          s.add (std::make_unique<juce::TextButton>(), { 40, 15, 60, 30 });
          s.painter = writes ("Original rooms", juce::Colour (Palette::text));
      },
      "lies over" },
    { "text cut by the edge of its view",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::text));
              // The box reaches x 350 in a view 200 wide, which leaves the text 50 pixels before
              // the edge.
              g.drawText ("Each part without any room", juce::Rectangle<int> (150, 20, 200, 20), juce::Justification::centredLeft, false);
          };
      },
      "is cut by the edge" },
    { "text squeezed into its box",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::text));
              // Allows one line and a squeeze down to half the width, so the sentence is narrowed
              // to fit the 150 pixels.
              g.drawFittedText ("Only the room each part was recorded in", juce::Rectangle<int> (10, 20, 150, 20),
                                juce::Justification::centredLeft, 1, 0.5f);
          };
      },
      "squeezed" },
    { "text cut to an ellipsis",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::text));
              // The last argument lets drawText end in an ellipsis when the 50 pixels are too few.
              g.drawText ("Exporting 100%", juce::Rectangle<int> (10, 20, 50, 20), juce::Justification::centredLeft, true);
          };
      },
      "cut to an ellipsis" },
    { "a message cut inside its error number",
      [] (Sketch& s) { s.painter = writes ("Can't write /sys (error 40", juce::Colour (Palette::text)); }, "error number cut" },
    { "a message shortened into its error number",
      [] (Sketch& s) { s.painter = writes ("Can't write /sys" + ellipsis() + "ror 403)", juce::Colour (Palette::text)); },
      "error number cut" },
    { "a message with an ellipsis in its error number",
      [] (Sketch& s) { s.painter = writes ("Can't write /sys (err" + ellipsis(), juce::Colour (Palette::text)); },
      "error number cut" },
    { "a path shortened in its middle keeps its error number",
      [] (Sketch& s) { s.painter = writes ("Can't write /" + ellipsis() + "/net. (error 403)", juce::Colour (Palette::text)); },
      "" },
    { "dim text on the window", [] (Sketch& s) { s.painter = writes ("Parts that weren't processed", juce::Colour (0xff5e5a52)); },
      "below the 4.5:1 of ordinary text" },
    { "light text faded by its alpha",
      [] (Sketch& s) { s.painter = writes ("0:42.0", Palette::withAlpha (Palette::text, 0x50)); }, "below the 4.5:1" },
    { "light text faded by the opacity in force",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::text));
              // Has to follow setColour, which puts in a fill with its own alpha and would undo
              // the fade.
              g.setOpacity (0.3f);
              g.drawText ("0:42.0", juce::Rectangle<int> (10, 20, 180, 20), juce::Justification::centredLeft, false);
          };
      },
      "below the 4.5:1" },
    { "light text in a faded layer",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              // The colours set inside are opaque and only the layer fades them, so the check has
              // to take the layer's opacity into account.
              g.beginTransparencyLayer (0.3f);
              writes ("0:42.0", juce::Colour (Palette::text)) (g);
              g.endTransparencyLayer();
          };
      },
      "below the 4.5:1" },
    { "light text on a light fill beneath it",
      [] (Sketch& s) { s.painter = writes ("Export", juce::Colour (Palette::textSoft), juce::Colour (Palette::cream)); }, "below the 4.5:1" },
    { "light text over a light line under part of it",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              g.setColour (juce::Colour (Palette::cream));
              // Just three pixels wide, yet this small piece of poor ground must be enough for a
              // fault. The transparent ground given to `writes` keeps its fill from hiding the
              // line.
              g.fillRect (40, 28, 3, 6);
              writes ("Return keeps the room", juce::Colour (Palette::text), juce::Colours::transparentBlack) (g);
          };
      },
      "below the 4.5:1" },
    { "a fill painted after a text is not beneath it",
      [] (Sketch& s)
      {
          s.painter = [] (juce::Graphics& g)
          {
              writes ("Return keeps the room", juce::Colour (Palette::text)) (g);
              g.setColour (juce::Colour (Palette::text).withAlpha (0.05f));
              // Lies over the text in the same colour at 5 percent. Being painted later, it must
              // not count as the text's ground.
              g.fillRect (0, 0, 200, 60);
          };
      },
      "" },
    { "a row scrolled half out of its list and the line under the list",
      [] (Sketch& s)
      {
          auto rows = std::make_unique<Sketch>();
          rows->setSize (200, 100);
          rows->painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::text));
              // Row i takes y 4 + 16 * i to 20 + 16 * i, so the third spans 36 to 52 and the list,
              // 42 high, cuts it. If the clip were ignored, its hidden part would run into the box
              // of the line under the list, which starts at 41.
              for (int i = 0; i < 6; ++i)
                  g.drawText ("Room " + juce::String (i + 1), juce::Rectangle<int> (10, 4 + 16 * i, 180, 16),
                              juce::Justification::centredLeft, false);
          };
          auto list = std::make_unique<juce::Viewport>();
          list->setScrollBarsShown (false, false);
          // Passing `true` hands the rows to the viewport to delete, which is why the pointer is
          // released.
          list->setViewedComponent (rows.release(), true);
          s.add (std::move (list), { 0, 0, 200, 42 });
          s.painter = [] (juce::Graphics& g)
          {
              g.setFont (smallFont());
              g.setColour (juce::Colour (Palette::textSoft));
              g.drawText ("Return keeps the room", juce::Rectangle<int> (10, 41, 180, 16), juce::Justification::centredLeft, false);
          };
      },
      "" },
    { "a child's text on its own fill",
      [] (Sketch& s)
      {
          // The child's panel fill covers this light one completely, so the child's is the ground
          // that counts.
          s.painter = [] (juce::Graphics& g) { g.fillAll (juce::Colour (Palette::cream)); };
          s.add (label ("Dry parts", juce::Colour (Palette::textMuted), true), { 0, 0, 200, 60 });
      },
      "" },
    { "a disabled component's text at 3:1", [] (Sketch& s) { s.add (label ("Reset", juce::Colour (0xff6e6961), false), { 0, 0, 200, 60 }); },
      "" },
    { "the same text where the component is enabled",
      [] (Sketch& s) { s.add (label ("Reset", juce::Colour (0xff6e6961), true), { 0, 0, 200, 60 }); }, "below the 4.5:1 of ordinary text" },
    { "a disabled component's text below 3:1",
      [] (Sketch& s) { s.add (label ("Reset", juce::Colour (0xff45423c), false), { 0, 0, 200, 60 }); }, "below the 3.0:1 of disabled text" },
};

TEST (LayoutCheck, FindsTheFaultEachBrokenViewWasBuiltWithAndNoneInOneThatReadsWell)
{
    for (const auto& c : cases)
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (std::string (c.name) + " at scale " + std::to_string (scale));
            // A new view for each scale, as `build` adds children and would add them twice to the
            // same one.
            Sketch view;
            c.build (view);
            const auto faults = uitest::layoutFaults (view, scale);
            std::string all;
            for (const auto& f : faults)
                all += "\n  " + f;
            // An empty `fault` asks for no faults at all. Otherwise one matching sentence is
            // enough, and other faults beside it are let through.
            if (std::string (c.fault).empty())
                EXPECT_TRUE (faults.empty()) << all;
            else
                EXPECT_NE (all.find (c.fault), std::string::npos) << "expected a fault with \"" << c.fault << "\"; got:" << all;
        }
}

TEST (LayoutCheck, RecordsEachTextWithItsColourAndTheGroundBeneathIt)
{
    Sketch view;
    view.painter = [] (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (Palette::panel));
        g.setColour (juce::Colour (Palette::overlay));
        // Splits the view: texts at x 10 lie on the panel colour, those at x 110 on the overlay
        // colour.
        g.fillRect (100, 0, 100, 60);
        g.setFont (smallFont());
        g.setColour (juce::Colour (Palette::textMuted));
        g.drawText ("All rooms", juce::Rectangle<int> (10, 20, 80, 20), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (Palette::text));
        g.drawText ("100%", juce::Rectangle<int> (110, 20, 80, 20), juce::Justification::centredLeft, false);
        g.setColour (Palette::withAlpha (Palette::textSoft, 0xb2));
        g.drawText ("Live", juce::Rectangle<int> (10, 40, 80, 20), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (Palette::text));
        // 0.6 * 255 = 153, the 0x99 expected below.
        g.setOpacity (0.6f);
        g.drawText ("Studio", juce::Rectangle<int> (110, 40, 80, 20), juce::Justification::centredLeft, false);
    };
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto texts = uitest::paintedTexts (view, scale);
        // Stops here on a wrong count, as the texts are then indexed in the order they were
        // painted.
        ASSERT_EQ (texts.size(), 4u);
        EXPECT_EQ (texts[0].text, "All rooms");
        EXPECT_EQ (texts[0].colour.getARGB(), Palette::textMuted);
        EXPECT_EQ (texts[0].ground.getARGB(), Palette::panel);
        // Above the 4.5 asked of ordinary text, which is why the case with a child's muted text on
        // its panel fill passes.
        EXPECT_NEAR (texts[0].contrast, 5.88, 0.01);
        EXPECT_EQ (texts[1].text, "100%");
        EXPECT_EQ (texts[1].ground.getARGB(), Palette::overlay);
        EXPECT_FALSE (texts[1].disabled);
        EXPECT_EQ (texts[2].colour.getARGB(), Palette::withAlpha (Palette::textSoft, 0xb2).getARGB()) << "its own alpha, once";
        EXPECT_EQ (texts[3].colour.getARGB(), Palette::withAlpha (Palette::text, 0x99).getARGB()) << "the opacity in force";
    }
}
} // namespace
