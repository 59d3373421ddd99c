#include "tests/plugin/PluginHost.h"

#include "tests/plugin/PluginFormats.h"
#include "tests/app/FrameTestSupport.h"

#include <gtest/gtest.h>

namespace plugintest
{
namespace
{
    /** A host transport that plays (or stands) at a position the caller moves on. */
    class Transport : public juce::AudioPlayHead
    {
    public:
        Transport (double rate, bool isPlaying) : sampleRate (rate), playing (isPlaying) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeInSamples (samples);
            info.setTimeInSeconds ((double) samples / sampleRate);
            info.setIsPlaying (playing);
            info.setBpm (120.0);
            return info;
        }

        std::int64_t samples = 0;

    private:
        double sampleRate;
        bool playing;
    };
    /** Plays a block of silence and delivers the messages the plug-in posts, so that what the plug-in
        reports once it plays (its latency above all: VST3 tells it through a restart call, LV2 on
        its latency port) has reached the host, as it has in a host that is running. */
    void settle (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> silence (std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                                          instance.getBlockSize());
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
        frametest::pumpUntil ([&] { return instance.getLatencySamples() > 0; }, 2000);
        // The plug-in gives its track part its default room as it is made, and tells the host; a
        // VST3 host hears of such edits from the plug-in's message thread a little later and passes
        // them on to the processor with the next block. Let that happen before the test begins.
        frametest::pumpFor (250);
        silence.clear();
        instance.processBlock (silence, midi);
    }
} // namespace

Bundle vst3Bundle()
{
    return { "VST3", SONAVEL_VST3_BUNDLE, {} };
}

Bundle lv2Bundle()
{
    return { "LV2", SONAVEL_LV2_BUNDLE, "https://quorvanelabs.com/plugins/sonavel" };
}

PluginHost::PluginHost (const Bundle& b) : bundle (b)
{
    pluginFormat = bundle.lv2Uri.empty() ? makeVst3Format() : makeLv2Format();
}

juce::OwnedArray<juce::PluginDescription> PluginHost::scan()
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (bundle.lv2Uri.empty())
    {
        pluginFormat->findAllTypesForFile (found, bundle.path);
    }
    else
    {
        const auto folder = juce::File (bundle.path).getParentDirectory();
        for (const auto& uri : pluginFormat->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false))
            if (uri == juce::String (bundle.lv2Uri))
                pluginFormat->findAllTypesForFile (found, uri);
    }
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::instantiate (double sampleRate, int blockSize)
{
    if (description.fileOrIdentifier.isEmpty())
    {
        const auto found = scan();
        if (found.isEmpty())
        {
            ADD_FAILURE() << bundle.name << ": no plug-in found in " << bundle.path;
            return nullptr;
        }
        description = *found[0];
    }

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // The framework's synchronous creation, which both formats allow on the message thread.
    instance = pluginFormat->createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << bundle.name << ": " << error;
        return nullptr;
    }

    auto layout = instance->getBusesLayout();
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    EXPECT_TRUE (instance->setBusesLayout (layout)) << bundle.name;
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    settle (*instance);
    return instance;
}

juce::AudioBuffer<float> playThrough (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                      int blockSize, bool playing)
{
    const auto length = input.getNumSamples();
    const auto channels = std::max (2, std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> output (2, length);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    Transport transport (instance.getSampleRate(), playing);
    instance.setPlayHead (&transport);

    for (int start = 0; start < length; start += blockSize)
    {
        const auto count = std::min (blockSize, length - start);
        block.setSize (channels, count, false, false, true);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, count);
        transport.samples = start;
        instance.processBlock (block, midi);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, count);
    }
    instance.setPlayHead (nullptr);
    return output;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

} // namespace plugintest
