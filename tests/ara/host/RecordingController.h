#pragma once

#include "ara/host/DocumentController.h"
#include "ara/host/Factory.h"

#include <string>
#include <vector>

namespace testsupport
{

/** A plain document controller that writes down every hook the host's calls reach, in order, and
    keeps an archive of its own (its event list) to show the round trip. */
class RecordingController : public rev::ara::DocumentController
{
public:
    using DocumentController::DocumentController;

    static const rev::ara::Factory& factory();

    std::vector<std::string> events;
    juce::String archiveText = "saved state";
    juce::String restoredText;
    double tailSeconds = 0.0;
    int sourceCountAtDestroy = -1;    // the document's sources when willDestroyAudioSource ran

protected:
    void willBeginEditing() override { events.push_back ("begin"); }
    void didEndEditing() override { events.push_back ("end"); }
    void didUpdateAudioSourceProperties (rev::ara::AudioSource&) override { events.push_back ("update source"); }
    void didEnableAudioSourceSamplesAccess (rev::ara::AudioSource&, bool enabled) override
    {
        events.push_back (enabled ? "access on" : "access off");
    }
    void willDestroyAudioSource (rev::ara::AudioSource&) override;
    rev::ara::HeadAndTail headAndTailOf (const rev::ara::PlaybackRegion&) const override { return { 0.0, tailSeconds }; }
    bool writeArchive (juce::OutputStream& stream) override { return stream.writeString (archiveText); }
    bool readArchive (juce::InputStream& stream) override;
};

} // namespace testsupport
