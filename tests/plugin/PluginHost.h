#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>
#include <string>

namespace plugintest
{

/** A format the build makes Sonavel in, with the bundle the build leaves in build/plugins. */
struct Bundle
{
    const char* name;     // the framework's format name: "VST3" or "LV2"
    std::string path;     // the bundle folder
    std::string lv2Uri;   // the plug-in's URI (LV2 only)
};

Bundle vst3Bundle();
Bundle lv2Bundle();

/** How a test names a bundle: by its format. */
inline void PrintTo (const Bundle& bundle, std::ostream* out)
{
    *out << bundle.name;
}

/** A host of the framework's plug-in hosting, for one format: finds the bundle's plug-in and makes
    instances of it. Make and use it on the message thread. */
class PluginHost
{
public:
    explicit PluginHost (const Bundle& bundle);

    /** What a scan of the bundle finds: its plug-in descriptions (one, for Sonavel). */
    juce::OwnedArray<juce::PluginDescription> scan();

    /** A new instance, prepared for `sampleRate` and blocks of up to `blockSize` with its main
        stereo buses only, as most hosts first play it; null (and a failed expectation) when the
        format refuses it. */
    std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize);

    juce::AudioPluginFormat& format() { return *pluginFormat; }

private:
    Bundle bundle;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    juce::PluginDescription description;
};

/** Plays `input` (two channels) through `instance` in blocks of `blockSize`, the last one short
    when the length is not a whole number of blocks, with a host position that advances with the
    blocks; returns the two output channels. */
juce::AudioBuffer<float> playThrough (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                      int blockSize, bool playing = false);

/** The whole state an instance reports. */
juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance);

} // namespace plugintest
