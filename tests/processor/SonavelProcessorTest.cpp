/*
 * Checks the processor's bus layout and editor creation against global state that the tests switch
 * by hand. The first test sets the run-mode flag, builds a fresh processor for each case and
 * compares its buses with a table. The second installs and removes a static editor factory around
 * one processor. Both put the global back at the end so later tests start from a known value.
 */
#include "app/RunningStandalone.h"
#include "processor/SonavelProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct NamedBus { bool isInput; int index; const char* name; int channels; };
} // namespace

TEST (SonavelProcessor, DeclaresItsBusesByWhereItRuns)
{
    struct Case { const char* name; bool standalone; int inputs, outputs; std::vector<NamedBus> buses; };
    const Case cases[] = {
        { "plug-in", false, 2, 2, { { true, 0, "Input", 2 }, { false, 0, "Output", 2 }, { false, 1, "Vocals", 0 },
                                    { false, 2, "Drums", 0 }, { false, 3, "Bass", 0 }, { false, 4, "Guitar", 0 },
                                    { false, 5, "Piano", 0 }, { false, 6, "Other", 0 } } },
        { "standalone", true, 0, 2, { { false, 0, "Output", 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before construction, since the processor declares its buses as it is built.
        rev::runningStandalone = c.standalone;
        SonavelProcessor processor;
        EXPECT_EQ (processor.getTotalNumInputChannels(), c.inputs);
        EXPECT_EQ (processor.getTotalNumOutputChannels(), c.outputs);
        // Catches undeclared extras: the plug-in case expects 1 input plus 7 outputs, 8 in all.
        EXPECT_EQ (processor.getBusCount (true) + processor.getBusCount (false), (int) c.buses.size());
        for (const auto& b : c.buses)
        {
            auto* bus = processor.getBus (b.isInput, b.index);
            ASSERT_NE (bus, nullptr);
            EXPECT_EQ (bus->getName(), b.name);
            EXPECT_EQ (bus->getNumberOfChannels(), b.channels);   // the part outputs start disabled
            EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        }
        EXPECT_FALSE (processor.producesMidi());
        EXPECT_FALSE (processor.isMidiEffect());
    }
    rev::runningStandalone = false;
}

namespace
{
int editorsMade = 0;
juce::AudioProcessorEditor* makeEditor (SonavelProcessor& p)
{
    ++editorsMade;
    return new juce::GenericAudioProcessorEditor (p);
}
} // namespace

TEST (SonavelProcessor, HasAnEditorOnceTheProgramSaysHowToMakeIt)
{
    SonavelProcessor processor;
    SonavelProcessor::setEditorFactory (nullptr);
    EXPECT_FALSE (processor.hasEditor());
    // The existing processor must notice the change, because the factory is shared and not
    // captured at construction.
    SonavelProcessor::setEditorFactory (makeEditor);
    EXPECT_TRUE (processor.hasEditor());
    // Declared before the editor so that JUCE's GUI outlives it.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    // Exactly one call also shows that hasEditor() did not build an editor.
    EXPECT_EQ (editorsMade, 1);
    // JUCE expects this before the editor's destructor runs, here at scope end.
    processor.editorBeingDeleted (editor.get());
    SonavelProcessor::setEditorFactory (nullptr);
}
