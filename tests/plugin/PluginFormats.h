#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace plugintest
{

/** The framework's VST3 and LV2 plug-in formats (their classes are declared only where plug-in
    hosting is switched on, in PluginFormats.cpp). */
std::unique_ptr<juce::AudioPluginFormat> makeVst3Format();
std::unique_ptr<juce::AudioPluginFormat> makeLv2Format();

/** The maker as a VST3 module's factory describes it to hosts. */
struct Vst3Maker
{
    std::string vendor, url, email;
};

/** Reads the factory information of the VST3 module in `bundlePath` (loading and entering the
    module as a host does); empty fields when the module cannot be loaded. */
Vst3Maker vst3Maker (const std::string& bundlePath);

} // namespace plugintest
