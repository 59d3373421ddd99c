#pragma once

#include "processor/ParameterLayout.h"
#include "processor/ParameterListeners.h"
#include "processor/UndoHistory.h"
#include "scene/SourceScene.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in processor. So far it holds what the standalone frame needs (its buses, its saved
    state and its editor), the scene of the six parts with its undo history, and the host-visible
    parameters, whose changes reach the scene through their listeners; the audio path, session and
    rooms come later.

    Buses: in the standalone application (rev::runningStandalone set before construction) one
    stereo output bus "Output" and no input bus; as a plug-in a stereo "Input" bus as well.

    Saved state: a binary XML block with the root "SONAVEL" and "version" 1. A block that is not
    such a state is ignored and the processor keeps what it had. Message thread. */
class SonavelProcessor : public juce::AudioProcessor
{
public:
    SonavelProcessor();
    ~SonavelProcessor() override;

    /** Makes the processor's editor; set once by the program, so that the processor does not depend
        on the editor's library. Without one the processor has no editor. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (SonavelProcessor&);
    static void setEditorFactory (EditorFactory factory);

    const juce::String getName() const override { return "Sonavel"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    using ParamListener = rev::ParameterListeners::ParamListener;
    using GlobalListener = rev::ParameterListeners::GlobalListener;

    /** The six parts' settings, which the room engine and the views read. */
    rev::SourceScene scene;
    /** The undo history of `scene`. */
    rev::UndoHistory undoHistory;
    /** The 120 host-visible parameters (rev::makeLayout), value-tree type "PARAMS", no undo manager. */
    juce::AudioProcessorValueTreeState parameters;
    /** The parameters' pointers and the listeners that carry them into `scene`; declared after both,
        so that it disconnects before either goes. */
    rev::ParameterListeners parameterListeners;

private:
    static BusesProperties busesFor (bool standalone);

    juce::XmlElement state { "SONAVEL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonavelProcessor)
};
