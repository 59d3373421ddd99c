/*
 * Checks the synthetic-event and painting helpers against a small panel whose layout and reactions
 * are known exactly. The knob's handlers and the panel's key handler append text lines to one
 * shared log, while the button only raises a counter. One test reads the written pictures back and
 * compares sizes and pixels. The other sends events at panel coordinates and compares the log, the
 * counter and the knob's value, each step starting from the value the step before it left.
 */
#include "tests/app/FrameTestSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/UiEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using uitest::command;
using uitest::option;
using uitest::shift;

/** A small panel as a view test would meet one: a title, a knob that follows drags and the wheel,
    and a button that counts clicks; every event it sees goes to `seen`. */
struct TestPanel : juce::Component
{
    struct Knob : juce::Component
    {
        explicit Knob (std::vector<std::string>& log) : seen (log) {}
        void paint (juce::Graphics& g) override
        {
            const auto area = getLocalBounds().toFloat().reduced (4.0f);
            g.setColour (juce::Colour (0xff2b3440));
            g.fillEllipse (area);
            g.setColour (juce::Colour (0xffe8a33c));
            // Angles run clockwise from straight up, so 0.5 points up, 0 points 135 degrees to the
            // left and 1 points 135 degrees to the right.
            const float angle = juce::MathConstants<float>::pi * (value - 0.5f) * 1.5f;
            const auto centre = area.getCentre();
            g.drawLine ({ centre, centre.getPointOnCircumference (area.getWidth() * 0.4f, angle) }, 3.0f);
        }
        void mouseDown (const juce::MouseEvent& e) override { note ("down", e); }
        void mouseDrag (const juce::MouseEvent& e) override
        {
            // A drag is measured from 0.5, not from the value before the press, so 30 pixels to
            // the right gives 0.8 wherever the knob stood. The wheel, in contrast, adds to the
            // current value.
            value = juce::jlimit (0.0f, 1.0f, 0.5f + (float) e.getDistanceFromDragStartX() / 100.0f);
            note ("drag", e);
        }
        void mouseUp (const juce::MouseEvent& e) override { note ("up", e); }
        void mouseDoubleClick (const juce::MouseEvent& e) override { note ("double", e); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
        {
            value = juce::jlimit (0.0f, 1.0f, value + wheel.deltaY);
            note ("wheel", e);
        }
        // Builds one log line: the event name, the position in the knob's own coordinates, then a
        // word for each condition that holds, in a fixed order. The tests compare whole lines, so
        // a change in wording or order breaks them.
        void note (const char* what, const juce::MouseEvent& e)
        {
            std::string line = what;
            line += " " + std::to_string (e.getPosition().x) + "," + std::to_string (e.getPosition().y);
            if (e.mods.isShiftDown())
                line += " shift";
            if (e.mods.isCommandDown())
                line += " command";
            if (e.mods.isAltDown())
                line += " option";
            if (e.getNumberOfClicks() > 1)
                line += " clicks " + std::to_string (e.getNumberOfClicks());
            if (e.mouseWasDraggedSinceMouseDown())
                line += " dragged";
            seen.push_back (line);
        }
        std::vector<std::string>& seen;
        float value = 0.5f;
    };

    TestPanel()
    {
        setSize (240, 140);
        addAndMakeVisible (knob);
        knob.setBounds (20, 40, 80, 80);
        addAndMakeVisible (button);
        button.setBounds (130, 60, 90, 40);
        button.onClick = [this] { ++clicks; };
        setWantsKeyboardFocus (true);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff15191f));
        g.setColour (juce::Colour (0xffeae6df));
        g.setFont (16.0f);
        g.drawText ("View test panel", 20, 10, 200, 20, juce::Justification::centredLeft);
    }

    // Logs the key first and then reports it as used, except F1, which is logged but refused so
    // that a test can see both results.
    bool keyPressed (const juce::KeyPress& key) override
    {
        seen.push_back ("key " + key.getTextDescription().toStdString());
        return key.getKeyCode() != juce::KeyPress::F1Key;
    }

    // Declared before the knob, which keeps a reference to it: members are built in this order and
    // destroyed in reverse, so the log outlives the knob.
    std::vector<std::string> seen;
    Knob knob { seen };
    juce::TextButton button { "Press" };
    int clicks = 0;
};

struct ViewSupport : ::testing::Test
{
};

TEST_F (ViewSupport, PainterWritesTheViewAtScaleOneAndTwo)
{
    SKIP_WITHOUT_DISPLAY();
    TestPanel panel;
    const auto first = uitest::paintToPng (panel, "view-support-panel");
    ASSERT_TRUE (first.existsAsFile());
    const auto second = first.getSiblingFile ("view-support-panel@2x.png");
    ASSERT_TRUE (second.existsAsFile());

    const auto one = juce::ImageFileFormat::loadFrom (first);
    const auto two = juce::ImageFileFormat::loadFrom (second);
    EXPECT_EQ (one.getWidth(), 240);
    EXPECT_EQ (one.getHeight(), 140);
    EXPECT_EQ (two.getWidth(), 480);
    EXPECT_EQ (two.getHeight(), 280);
    // The background, and the knob's dial at its centre, where the children are painted too.
    EXPECT_EQ (one.getPixelAt (2, 2).getARGB(), 0xff15191fu);
    // Panel point (60, 110) is (40, 70) in the knob, inside the dial's lower edge at 76. The
    // pointer line points up at the starting value, so it doesn't cover this pixel. The next check
    // reads the same point with doubled coordinates.
    EXPECT_EQ (one.getPixelAt (60, 110).getARGB(), 0xff2b3440u);
    EXPECT_EQ (two.getPixelAt (120, 220).getARGB(), 0xff2b3440u);
}

TEST_F (ViewSupport, MouseWheelAndKeysReachTheComponentUnderThePointer)
{
    SKIP_WITHOUT_DISPLAY();
    TestPanel panel;
    EXPECT_EQ (&uitest::targetAt (panel, { 60.0f, 80.0f }), &panel.knob);
    EXPECT_EQ (&uitest::targetAt (panel, { 5.0f, 5.0f }), &panel);

    uitest::click (panel, { 170.0f, 80.0f });
    EXPECT_EQ (panel.clicks, 1);

    // The knob's corner is at (20, 40), so the drag runs from (40, 40) to (70, 20) in its
    // coordinates, and two steps put the first stop halfway, at (55, 30). The earlier button click
    // left nothing in the log.
    uitest::drag (panel, { 60.0f, 80.0f }, { 90.0f, 60.0f }, shift, 2);
    EXPECT_EQ (panel.seen, (std::vector<std::string> { "down 40,40 shift", "drag 55,30 shift dragged",
                                                       "drag 70,20 shift dragged", "up 70,20 shift dragged" }));
    EXPECT_FLOAT_EQ (panel.knob.value, 0.8f);
    panel.seen.clear();

    uitest::wheel (panel, { 60.0f, 80.0f }, -0.25f, command);
    uitest::doubleClick (panel, { 30.0f, 50.0f }, option);
    EXPECT_EQ (panel.seen, (std::vector<std::string> { "wheel 40,40 command", "down 10,10 option", "up 10,10 option",
                                                       "down 10,10 option clicks 2", "double 10,10 option clicks 2",
                                                       "up 10,10 option clicks 2" }));
    // The drag left 0.8 and the wheel took off 0.25. The double click doesn't touch the value,
    // since no drag event comes with it.
    EXPECT_FLOAT_EQ (panel.knob.value, 0.55f);
    panel.seen.clear();

    // The knob has no key handler of its own, so the key must travel up to the panel to be logged
    // and used.
    EXPECT_TRUE (uitest::pressKey (panel.knob, 'z', command | shift, 'Z'));
    EXPECT_FALSE (uitest::pressKey (panel, juce::KeyPress::F1Key));
    ASSERT_EQ (panel.seen.size(), 2u);
    // Looks only for the letter, because the modifier names in the description differ between
    // platforms.
    EXPECT_NE (panel.seen[0].find ("Z"), std::string::npos) << panel.seen[0];

    uitest::paintToPng (panel, "view-support-panel-after-events");
}

} // namespace
