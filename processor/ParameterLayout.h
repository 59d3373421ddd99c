#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rev
{

/** The ids of the six global parameters, which follow the part groups in the layout. */
struct GlobalParamId
{
    static constexpr const char* output = "output";
    static constexpr const char* compare = "compare";
    static constexpr const char* origTrim = "origtrim";
    static constexpr const char* roomsMix = "roomsmix";
    static constexpr const char* roomsOn = "roomson";
    static constexpr const char* limiter = "limiter";
};

/** The id of a part parameter: the part key, "_" and the row's id suffix ("vocals_level"). Part and
    row are clamped into range. */
juce::String partParamId (int part, int row);

/** The skew a part row's control gets: the framework's centre rule (ln 0.5 ÷ ln of the centre's
    proportion of the range, in single precision) when the row's skew centre lies strictly inside
    its range, else 1 (linear). */
float partParamSkew (int row) noexcept;

/** All 120 host-visible parameters: one group per part ("vocals" ... "other", " | " between group
    and parameter names) with the nineteen rows of rev::kPartParams in order, then "output",
    "compare", "origtrim", "roomsmix", "roomson" and "limiter". Every id carries version hint 1.
    Switch rows are boolean parameters; the other rows show and read text through
    rev::formatParamValue and rev::parseParamValue. The "mix" row starts at the part's entry of
    rev::kPartMixDefaults. Called once by the processor to make its parameter state. */
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

} // namespace rev
