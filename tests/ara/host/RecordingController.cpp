/*
 * Supplies the factory through which a host creates the recording controller, and the two hooks
 * that note what they saw for a test to read back.
 */
#include "tests/ara/host/RecordingController.h"

#include "ara/host/Document.h"

namespace testsupport
{

const rev::ara::Factory& RecordingController::factory()
{
    // A static local is built on the first call and lives until the program ends, so the returned
    // reference stays valid for each host that uses it.
    static const rev::ara::Factory made {
        "Recording",
        [] (rev::ara::HostInterface& host, const juce::String& name) -> std::unique_ptr<rev::ara::DocumentController> {
            return std::make_unique<RecordingController> (host, name);
        }
    };
    return made;
}

void RecordingController::willDestroyAudioSource (rev::ara::AudioSource&)
{
    events.push_back ("destroy source");
    sourceCountAtDestroy = (int) getDocument().getAudioSources().size();
}

bool RecordingController::readArchive (juce::InputStream& stream)
{
    restoredText = stream.readString();
    events.push_back ("restore");
    return restoredText.isNotEmpty();
}

} // namespace testsupport
