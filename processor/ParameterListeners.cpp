#include "processor/ParameterListeners.h"

#include "processor/ParameterLayout.h"
#include "scene/SourceScene.h"

namespace rev
{
namespace
{
// The parameter's value in its own units. A float parameter's own value is taken as it is stored:
// going through the normalised value would move a skewed row's default (decay 100 reads 100.00001)
// and so count changes that never happened.
float currentValue (const juce::RangedAudioParameter& parameter)
{
    if (const auto* floatParameter = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return floatParameter->get();
    return parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace

ParameterListeners::ParameterListeners (juce::AudioProcessorValueTreeState& parametersToUse, SourceScene& sceneToUse)
    : parameters (parametersToUse), scene (sceneToUse)
{
    paramListeners.reserve (static_cast<size_t> (kStemCount * kPartParamCount));
    for (int part = 0; part < kStemCount; ++part)
    {
        for (int row = 0; row < kPartParamCount; ++row)
        {
            const auto id = partParamId (part, row);
            auto* parameter = parameters.getParameter (id);
            partParams[static_cast<size_t> (part)][static_cast<size_t> (row)] = parameter;
            auto listener = std::make_unique<ParamListener> (scene, part, row);
            parameters.addParameterListener (id, listener.get());
            if (parameter != nullptr)
                listener->parameterChanged (id, currentValue (*parameter));
            paramListeners.push_back (std::move (listener));
        }
    }
    outputParam = parameters.getParameter (GlobalParamId::output);
    compareParam = parameters.getParameter (GlobalParamId::compare);
    origTrimParam = parameters.getParameter (GlobalParamId::origTrim);
    roomsMixParam = parameters.getParameter (GlobalParamId::roomsMix);
    roomsOnParam = parameters.getParameter (GlobalParamId::roomsOn);
    for (const auto* id : { GlobalParamId::roomsMix, GlobalParamId::roomsOn })
    {
        globalListeners.push_back (std::make_unique<GlobalListener> (*this));
        parameters.addParameterListener (id, globalListeners.back().get());
    }
    applyGlobals();
    limiterParam = parameters.getParameter (GlobalParamId::limiter);
}

ParameterListeners::~ParameterListeners()
{
    for (const auto& listener : paramListeners)
        parameters.removeParameterListener (partParamId (listener->part, listener->row), listener.get());
    parameters.removeParameterListener (GlobalParamId::roomsMix, globalListeners[0].get());
    parameters.removeParameterListener (GlobalParamId::roomsOn, globalListeners[1].get());
}

juce::RangedAudioParameter* ParameterListeners::partParam (int part, int row) const noexcept
{
    if (part < 0 || part >= kStemCount || row < 0 || row >= kPartParamCount)
        return nullptr;
    return partParams[static_cast<size_t> (part)][static_cast<size_t> (row)];
}

void ParameterListeners::applyGlobals()
{
    if (roomsMixParam != nullptr)
        scene.setRoomsMix (currentValue (*roomsMixParam) * 0.01f);
    if (roomsOnParam != nullptr)
        scene.setRoomsOn (roomsOnParam->getValue() > 0.5f);
}

void ParameterListeners::ParamListener::parameterChanged (const juce::String&, float newValue)
{
    scene.setValue (part, row, newValue);
}

void ParameterListeners::GlobalListener::parameterChanged (const juce::String&, float)
{
    owner.applyGlobals();
}

} // namespace rev
