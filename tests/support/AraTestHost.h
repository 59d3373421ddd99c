#pragma once

#include "ara/host/DocumentController.h"
#include "ara/host/Factory.h"
#include "ara/host/ProcessorExtension.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rev::ara
{
class AudioModification;
class AudioSource;
class EditorRenderer;
class EditorView;
class PlaybackRegion;
class RegionSequence;
class Renderer;
} // namespace rev::ara

namespace testsupport
{

/** Drives the ARA layer as a host would, for tests: makes the plug-in's document controller through
    its factory, builds the document from generated audio in edit cycles, grants and withdraws sample
    access, serves the plug-in's reads (and can hold one read back, or fail them), binds processors
    with the roles asked for, selects regions, renders blocks, stores and restores archives, and
    records every content-change notification.

    Use it from the test's thread (the message thread). Destroy bound processors before the host,
    which destroys the controller. Reads arrive on the plug-in's threads. */
class AraTestHost : public rev::ara::HostInterface
{
public:
    explicit AraTestHost (const rev::ara::Factory& factory, const juce::String& documentName = "Song");
    ~AraTestHost() override;

    rev::ara::DocumentController& controller() const { return *documentController; }

    template <typename Controller>
    Controller& controllerAs() const { return dynamic_cast<Controller&> (*documentController); }

    /** Runs `changes` inside one edit cycle. */
    void edit (const std::function<void()>& changes);

    /** One channel per vector, all the same length. Inside an edit cycle. Sample access is not yet
        granted. */
    rev::ara::AudioSource& addSource (std::vector<std::vector<float>> channels, double sampleRate,
                                      std::optional<juce::String> name, const juce::String& persistentId = {});
    rev::ara::AudioModification& addModification (rev::ara::AudioSource& source, const juce::String& persistentId);
    rev::ara::RegionSequence& addTrack (const juce::String& name, std::int32_t orderIndex);
    rev::ara::PlaybackRegion& addRegion (rev::ara::AudioModification& modification, rev::ara::RegionSequence& track,
                                         double startInModification, double duration, double startInPlayback);
    /** Destroys the source with its modifications and their regions, in one edit cycle of its own. */
    void removeSource (rev::ara::AudioSource& source);

    void grantAccess (rev::ara::AudioSource& source);
    /** Stops sharing on the host's side first (reads in progress fail), then tells the plug-in. */
    void withdrawAccess (rev::ara::AudioSource& source);

    /** The read of `source` with index `readIndex` (0 the first one from now on) waits before it
        reads until resumeReads; one read at most is held. */
    void holdRead (const rev::ara::AudioSource& source, int readIndex);
    /** True once a read is being held. */
    bool waitForHeldRead (int timeoutMs);
    void resumeReads();
    /** Every later read of `source` fails. */
    void failReads (const rev::ara::AudioSource& source);
    /** Reads of `source` served so far. */
    int readCount (const rev::ara::AudioSource& source) const;

    void bind (rev::ara::ProcessorExtension& processor, rev::ara::ProcessorExtension::Roles roles);
    void select (rev::ara::EditorRenderer& renderer, rev::ara::PlaybackRegion& region);
    void select (rev::ara::EditorRenderer& renderer, rev::ara::RegionSequence& track);
    void deselect (rev::ara::EditorRenderer& renderer, rev::ara::PlaybackRegion& region);
    void showSelection (rev::ara::EditorView& view, const rev::ara::ViewSelection& selection);

    /** Renders `buffer` at `position` samples, in real time. */
    bool render (rev::ara::Renderer& renderer, juce::AudioBuffer<float>& buffer, std::int64_t position);

    juce::MemoryBlock storeArchive();
    bool restoreArchive (const juce::MemoryBlock& archive);

    struct Notification
    {
        const rev::ara::PlaybackRegion* region = nullptr;
        rev::ara::ContentUpdateScopes scopes;
    };
    const std::vector<Notification>& notifications() const { return received; }

    /** The host's transport: it records what the plug-in asks ("start", "stop", "position " and the
        seconds) and follows nothing. Offered unless a test withdraws it. */
    struct Transport : rev::ara::PlaybackController
    {
        void requestStartPlayback() override { requests.add ("start"); }
        void requestStopPlayback() override { requests.add ("stop"); }
        void requestSetPlaybackPosition (double seconds) override { requests.add ("position " + juce::String (seconds)); }
        juce::StringArray requests;
    };
    Transport transport;
    bool offersTransport = true;
    rev::ara::PlaybackController* getPlaybackController() override { return offersTransport ? &transport : nullptr; }

    // rev::ara::HostInterface
    bool readAudioSamples (rev::ara::HostRef source, std::int64_t position, int frames,
                           float* const* channels) noexcept override;
    void notifyPlaybackRegionContentChanged (rev::ara::HostRef region, rev::ara::ContentUpdateScopes scopes) override;

private:
    struct Clip
    {
        std::vector<std::vector<float>> channels;
        std::atomic<bool> shared { false };
        std::atomic<bool> failing { false };
        std::atomic<int> reads { 0 };
    };

    static Clip& clipOf (const rev::ara::AudioSource& source);
    void waitIfHeld (const Clip& clip, int readIndex);

    std::deque<std::unique_ptr<Clip>> clips;   // never shrinks while the controller lives
    std::deque<int> objectRefs;                // host refs for objects that need no data of their own
    std::vector<Notification> received;

    std::mutex holdMutex;
    std::condition_variable holdChanged;
    const Clip* heldClip = nullptr;   // guarded by holdMutex
    int heldIndex = -1;
    bool holding = false;
    bool released = false;

    std::unique_ptr<rev::ara::DocumentController> documentController;
};

} // namespace testsupport
