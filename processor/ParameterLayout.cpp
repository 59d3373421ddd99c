#include "processor/ParameterLayout.h"

#include "processor/ParamText.h"
#include "scene/PartParam.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
constexpr int kParamVersionHint = 1;
// ln 0.5 as the framework's centre-skew rule uses it, in single precision.
constexpr float kLnHalf = -0.6931472f;

juce::ParameterID versioned (const juce::String& id)
{
    return { id, kParamVersionHint };
}

std::unique_ptr<juce::RangedAudioParameter> makePartParam (int part, int row)
{
    const auto& param = kPartParams[static_cast<size_t> (row)];
    const auto id = versioned (partParamId (part, row));
    const auto name = juce::String (kStemKeys[static_cast<size_t> (part)].displayName) + " " + param.displayName;
    if (param.valueKind == ParamKind::OnOff)
        return std::make_unique<juce::AudioParameterBool> (id, name, isSwitchOn (param.defaultValue));

    const juce::NormalisableRange<float> range (param.minimum, param.maximum, 0.0f, partParamSkew (row));
    const float defaultValue = row == PartRow::mix ? kPartMixDefaults[static_cast<size_t> (part)] : param.defaultValue;
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction ([row] (float value, int) { return formatParamValue (row, value); })
                                .withValueFromStringFunction ([row] (const juce::String& text) { return parseParamValue (row, text); });
    return std::make_unique<juce::AudioParameterFloat> (id, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioProcessorParameterGroup> makePartGroup (int part)
{
    const auto& stem = kStemKeys[static_cast<size_t> (part)];
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> (stem.key, stem.displayName, " | ");
    for (int row = 0; row < kPartParamCount; ++row)
        group->addChild (makePartParam (part, row));
    return group;
}

// "output" and "origtrim": decibels shown as the level row shows them; typed text is read the
// framework's way.
std::unique_ptr<juce::AudioParameterFloat> makeDecibelGlobal (const char* id, const char* name)
{
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction ([] (float value, int) { return formatParamValue (0, value); });
    return std::make_unique<juce::AudioParameterFloat> (versioned (id), name, juce::NormalisableRange<float> (-24.0f, 12.0f),
                                                        0.0f, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makeRoomsMix()
{
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction ([] (float value, int) { return juce::String (roundHalfEven (value)) + "%"; });
    return std::make_unique<juce::AudioParameterFloat> (versioned (GlobalParamId::roomsMix), "All rooms mix",
                                                        juce::NormalisableRange<float> (0.0f, 200.0f), 100.0f, attributes);
}
} // namespace

juce::String partParamId (int part, int row)
{
    const auto& stem = kStemKeys[static_cast<size_t> (std::clamp (part, 0, kStemCount - 1))];
    return juce::String (stem.key) + "_" + partParam (row).idSuffix;
}

float partParamSkew (int row) noexcept
{
    const auto& param = partParam (row);
    if (! (param.minimum < param.skewCentre && param.skewCentre < param.maximum))
        return 1.0f;
    return kLnHalf / std::log ((param.skewCentre - param.minimum) / (param.maximum - param.minimum));
}

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int part = 0; part < kStemCount; ++part)
        layout.add (makePartGroup (part));
    layout.add (makeDecibelGlobal (GlobalParamId::output, "Output"),
                std::make_unique<juce::AudioParameterBool> (versioned (GlobalParamId::compare), "Compare with original", false),
                makeDecibelGlobal (GlobalParamId::origTrim, "Original trim"),
                makeRoomsMix(),
                std::make_unique<juce::AudioParameterBool> (versioned (GlobalParamId::roomsOn), "All rooms on", true),
                std::make_unique<juce::AudioParameterBool> (versioned (GlobalParamId::limiter), "Output limiter", true));
    return layout;
}

} // namespace rev
