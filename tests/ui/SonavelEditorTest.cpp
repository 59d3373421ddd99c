#include "ui/SonavelEditor.h"

#include <gtest/gtest.h>

TEST (SonavelEditor, OpensAtItsDesignSizeWithItsSizeRules)
{
    juce::ScopedJuceInitialiser_GUI gui; // no display needed: the editor is not put on the desktop
    SonavelProcessor processor;
    SonavelEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1240);
    EXPECT_EQ (editor.getHeight(), 818);
    EXPECT_TRUE (editor.isResizable());

    struct Case { const char* name; juce::Rectangle<int> asked; int width, height; };
    const Case cases[] = {
        { "too small", { 0, 0, 400, 300 }, 930, 613 },
        { "too large", { 0, 0, 4000, 3000 }, 1984, 1308 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bounds = c.asked;
        editor.getConstrainer()->checkBounds (bounds, editor.getBounds(), { 0, 0, 10000, 10000 }, false, false, true, true);
        EXPECT_NEAR (bounds.getWidth(), c.width, 2);
        EXPECT_NEAR (bounds.getHeight(), c.height, 2);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1240.0 / 818.0, 0.01);
    }
}
