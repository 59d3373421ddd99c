#pragma once

#include "ara/host/AraTypes.h"

#include <memory>
#include <vector>

namespace rev::ara
{

class AudioSource;
class DocumentController;
class RegionSequence;

/** The host's document as the plug-in sees it: its audio sources and region sequences (tracks) in
    document order. Its document controller owns it. Message thread. */
class Document
{
public:
    Document (DocumentController& controller, juce::String name);
    ~Document();

    Document (const Document&) = delete;
    Document& operator= (const Document&) = delete;

    DocumentController& getDocumentController() const noexcept { return controller; }
    const juce::String& getName() const noexcept { return name; }

    const std::vector<std::unique_ptr<AudioSource>>& getAudioSources() const noexcept { return audioSources; }
    const std::vector<std::unique_ptr<RegionSequence>>& getRegionSequences() const noexcept { return regionSequences; }

private:
    friend class DocumentController;

    DocumentController& controller;
    juce::String name;
    // The sources own the regions that the tracks only list.
    std::vector<std::unique_ptr<RegionSequence>> regionSequences;
    std::vector<std::unique_ptr<AudioSource>> audioSources;
};

} // namespace rev::ara
