#pragma once

#include "scene/PartParam.h"
#include "scene/StemKey.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace rev
{

struct SourceScene;

/** Connects the host-visible parameters to a scene: looks the parameters up once, and copies every
    change of a part parameter, of "roomsmix" and of "roomson" into the scene as it happens. The
    scene starts from the parameters' current values (their defaults in a new processor, so the
    per-part "mix" defaults count as changes there).

    Construction connects and destruction disconnects, both on the thread that owns the parameter
    state; destroy this before the parameter state and the scene. The listeners run on whichever
    thread changes a parameter (the host's automation or audio thread, the message thread for the
    views): they take no lock and allocate nothing, storing single words and bumping the scene's
    counters only for values that really changed. */
class ParameterListeners
{
public:
    ParameterListeners (juce::AudioProcessorValueTreeState& parameters, SourceScene& scene);
    ~ParameterListeners();

    ParameterListeners (const ParameterListeners&) = delete;
    ParameterListeners& operator= (const ParameterListeners&) = delete;

    /** Copies one part parameter (its part and row) into the scene, clamped to the row's range. */
    class ParamListener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        ParamListener (SourceScene& scene, int part, int row) : scene (scene), part (part), row (row) {}
        void parameterChanged (const juce::String& parameterId, float newValue) override;

        SourceScene& scene;
        const int part;
        const int row;
    };

    /** Re-reads both "roomsmix" (percent, stored as a factor 0..2) and "roomson" into the scene on a
        change of either. */
    class GlobalListener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        explicit GlobalListener (ParameterListeners& owner) : owner (owner) {}
        void parameterChanged (const juce::String& parameterId, float newValue) override;

        ParameterListeners& owner;
    };

    /** The part parameters, part-major in table order (null where a parameter is missing). */
    std::array<std::array<juce::RangedAudioParameter*, kPartParamCount>, kStemCount> partParams {};
    juce::RangedAudioParameter* outputParam = nullptr;
    juce::RangedAudioParameter* compareParam = nullptr;
    juce::RangedAudioParameter* origTrimParam = nullptr;
    juce::RangedAudioParameter* roomsMixParam = nullptr;
    juce::RangedAudioParameter* roomsOnParam = nullptr;
    juce::RangedAudioParameter* limiterParam = nullptr;

    /** The part parameter of (part, row), or null when either is out of range. */
    juce::RangedAudioParameter* partParam (int part, int row) const noexcept;

    /** Copies "roomsmix" (percent, as a factor limited to 0..2) and "roomson" (on above 0.5) into the
        scene; each counts as a change only when it differs. */
    void applyGlobals();

private:

    juce::AudioProcessorValueTreeState& parameters;
    SourceScene& scene;
    // Declared in this order so that the part listeners are deleted first.
    std::vector<std::unique_ptr<GlobalListener>> globalListeners; // "roomsmix", then "roomson"
    std::vector<std::unique_ptr<ParamListener>> paramListeners;   // part-major, rows in table order
};

} // namespace rev
