#include "processor/SonavelProcessor.h"

#include "app/RunningStandalone.h"

#include <atomic>

namespace
{
std::atomic<SonavelProcessor::EditorFactory> editorFactory { nullptr };
} // namespace

SonavelProcessor::BusesProperties SonavelProcessor::busesFor (bool standalone)
{
    BusesProperties buses;
    if (! standalone)
        buses = buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

SonavelProcessor::SonavelProcessor()
    : juce::AudioProcessor (busesFor (rev::runningStandalone.load())),
      parameters (*this, nullptr, "PARAMS", rev::makeLayout()),
      parameterListeners (parameters, scene)
{
    state.setAttribute ("version", 1);
}

SonavelProcessor::~SonavelProcessor() = default;

void SonavelProcessor::setEditorFactory (EditorFactory factory)
{
    editorFactory = factory;
}

void SonavelProcessor::prepareToPlay (double, int) {}

void SonavelProcessor::releaseResources() {}

void SonavelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Silence until the room engine plays the parts; an input, when there is one, is not passed on.
    buffer.clear();
}

bool SonavelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    if (layouts.getMainOutputChannelSet() != stereo)
        return false;
    const auto input = layouts.getMainInputChannelSet();
    return input.isDisabled() || input == stereo;
}

juce::AudioProcessorEditor* SonavelProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

bool SonavelProcessor::hasEditor() const
{
    return editorFactory.load() != nullptr;
}

void SonavelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    copyXmlToBinary (state, destData);
}

void SonavelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto loaded = getXmlFromBinary (data, sizeInBytes);
    if (loaded != nullptr && loaded->hasTagName ("SONAVEL"))
        state = *loaded;
}
