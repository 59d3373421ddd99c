#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace rev
{

/** A host track's scene as it was stored with the host's document, waiting for the track it belongs
    to: the track's name and order index then, the persistent ids of the audio modifications its
    regions played, and its "SCENE" tree. */
struct SavedTrackScene
{
    juce::String name;
    std::int32_t orderIndex = 0;
    juce::StringArray modificationIds;
    juce::ValueTree scene;
};

} // namespace rev
