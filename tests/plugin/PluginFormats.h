#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace plugintest
{

/** The framework's VST3 and LV2 plug-in formats (their classes are declared only where plug-in
    hosting is switched on, in PluginFormats.cpp). */
std::unique_ptr<juce::AudioPluginFormat> makeVst3Format();
std::unique_ptr<juce::AudioPluginFormat> makeLv2Format();

} // namespace plugintest
