#pragma once

#include "ara/ReadTask.h"
#include "ara/SonavelAudioSource.h"
#include "ara/host/DocumentController.h"
#include "ara/host/Factory.h"

#include <atomic>
#include <map>
#include <memory>

namespace rev
{

/** Sonavel's document controller in an ARA host: it makes a SonavelAudioSource for every audio source
    the host shares, numbers them for the diagnostic log, copies each source's audio into the analysis
    cache before anything is processed ("Sonavel ARA read") and stops a source's work before the host
    destroys it.

    Threads: everything here runs on the message thread. Background jobs and their completions hold
    the alive token and their task; a completion whose token reads false or whose task was cancelled
    does nothing. The change counter is atomic for the views, which poll it. */
class SonavelDocumentController : public ara::DocumentController
{
public:
    SonavelDocumentController (ara::HostInterface& host, const juce::String& documentName);
    ~SonavelDocumentController() override;

    /** How a host makes Sonavel's document controller. */
    static const ara::Factory& araFactory();

    /** Copies the whole source into a new folder of the analysis cache as "source.wav" on a job
        "Sonavel ARA read", keeping the source's queue. Without sample access the source becomes Idle
        and no job starts. */
    void readHostAudio (SonavelAudioSource& source);

    /** Stops all background work of the source and settles its state: Reading or Processing become
        Ready when "source.wav" exists and a stem source is published, Idle otherwise. Null is
        ignored. */
    void cancelSource (SonavelAudioSource* source);

    /** Removes the source's entry from the task map, if any. */
    static void forgetTask (const SonavelAudioSource& source);

    /** The current task of a source (null when none). */
    static std::shared_ptr<ReadTask> taskOf (const SonavelAudioSource& source);

    /** Grows after every change of any source's processing state. */
    std::atomic<int> changeCount { 0 };

    /** True while the controller exists. */
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    static constexpr int readBlockFrames = 32768;
    static constexpr int readStreamBufferBytes = 32768;
    static constexpr std::uint16_t failureRecord = 0x030C;

protected:
    std::unique_ptr<ara::AudioSource> makeAudioSource (ara::Document&, ara::HostRef, const ara::AudioSourceProperties&) override;
    void willDestroyAudioSource (ara::AudioSource&) override;

private:
    struct ReadOutcome;
    struct ReadJob;

    static std::map<const SonavelAudioSource*, std::shared_ptr<ReadTask>>& taskMap();
    static void runRead (const ReadJob& work, const std::atomic<bool>& cancel);
    void readFinished (SonavelAudioSource& source, bool succeeded, const juce::String& message);
    void changed() { changeCount.fetch_add (1); }

    int sourcesMade = 0;
};

} // namespace rev
