/*
 * Builds editors on real processors to check the opening size, the limits the constrainer applies,
 * and how long the look and feel that open editors share stays the framework's default. Resizing
 * is simulated by calling the constrainer directly, since the editors stay off the desktop.
 */
#include "ui/SonavelEditor.h"
#include "ui/look/LookAndFeel.h"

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
        // The flags say that the bottom and right edges are being dragged. The limits are 0.75 and
        // 1.6 times the design size: 1240 x 0.75 = 930 and 818 x 0.75 = 613.5, so the checks below
        // allow 2 pixels for rounding.
        editor.getConstrainer()->checkBounds (bounds, editor.getBounds(), { 0, 0, 10000, 10000 }, false, false, true, true);
        EXPECT_NEAR (bounds.getWidth(), c.width, 2);
        EXPECT_NEAR (bounds.getHeight(), c.height, 2);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1240.0 / 818.0, 0.01);
    }
}

namespace
{
/** The framework's default look and feel when it is the editors' own look; null otherwise. */
const rev::ui::LookAndFeel* defaultEditorLook()
{
    return dynamic_cast<const rev::ui::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

TEST (SonavelEditor, TwoEditorsShareTheDefaultLookUntilTheLastOneCloses)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const bool firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst ? "the first editor closes first" : "the second editor closes first");
        // Declared before the editors so that the processors are destroyed after them, even when
        // an assertion leaves the test early.
        SonavelProcessor firstProcessor, secondProcessor;
        auto first = std::make_unique<SonavelEditor> (firstProcessor);
        auto second = std::make_unique<SonavelEditor> (secondProcessor);
        const auto* shared = defaultEditorLook();
        ASSERT_NE (shared, nullptr);
        EXPECT_EQ (&first->getLookAndFeel(), shared);
        EXPECT_EQ (&second->getLookAndFeel(), shared);

        auto& closing = firstClosesFirst ? first : second;
        auto& staying = firstClosesFirst ? second : first;
        // Assigning null destroys the editor at this point, while the other one is still open.
        closing = nullptr;
        EXPECT_EQ (defaultEditorLook(), shared) << "the open editor's dialogs and framework parts keep its look";
        EXPECT_EQ (&staying->getLookAndFeel(), shared);

        staying = nullptr;
        EXPECT_EQ (defaultEditorLook(), nullptr) << "the last editor leaves the framework's own default";
    }
}
