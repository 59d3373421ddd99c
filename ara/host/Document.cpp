/*
 * Tears the document down sources first, so the regions go while the tracks that list them still
 * exist.
 */
#include "ara/host/Document.h"

#include "ara/host/AudioSource.h"
#include "ara/host/RegionSequence.h"

namespace rev::ara
{

Document::Document (DocumentController& owner, juce::String documentName)
    : controller (owner), name (std::move (documentName))
{
}

Document::~Document()
{
    audioSources.clear();
    regionSequences.clear();
}

} // namespace rev::ara
