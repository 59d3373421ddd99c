#pragma once

#include "ara/SonavelDocumentController.h"
#include "platform/OwnPaths.h"
#include "tests/support/AraTestHost.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace testsupport
{

using Audio = std::vector<std::vector<float>>;

/** Seeded noise in [-1, 1), one vector per channel. */
Audio noise (int channels, std::int64_t frames, std::uint32_t seed);

/** The samples of a WAV file, one vector per channel; empty when it can't be read. */
Audio readWavFile (const juce::File& file, double* sampleRate = nullptr);

/** Whether the diagnostic log holds a line that ends with `text`. */
bool logHolds (const std::string& text);

/** A test host over Sonavel's document controller, with helpers to read a source to its end. */
struct ReadFixture : ::testing::Test
{
    /** Makes this thread the message thread before any worker posts to it. */
    ReadFixture();

    AraTestHost host { rev::SonavelDocumentController::araFactory() };
    rev::SonavelDocumentController& controller = host.controllerAs<rev::SonavelDocumentController>();

    /** A source with sample access granted. */
    rev::SonavelAudioSource& shared (Audio audio, std::optional<juce::String> name = juce::String ("Take"),
                                     double sampleRate = 44100.0);

    /** Delivers posted messages until the source is no longer busy; false on a 20 s timeout. */
    bool waitForRead (const rev::SonavelAudioSource& source);

    /** Delivers posted messages for `ms` milliseconds. */
    void deliverFor (int ms);

    /** readHostAudio, then waitForRead. */
    bool readToEnd (rev::SonavelAudioSource& source);

    /** Resumes the held read once the source's current task has been cancelled, from another thread:
        for work that is cancelled while the host holds one of its reads. */
    std::future<void> resumeWhenCancelled (const rev::SonavelAudioSource& source);

    static juce::File cacheFile (const rev::SonavelAudioSource& source) { return source.cacheFolder.getChildFile ("source.wav"); }
};

/** How many entries `folder`, a clip's cache folder, holds beside the mark the cache leaves in every
    folder it makes in its root: what a read that failed or was cancelled must not leave behind. */
inline int entriesBesideTheMark (const juce::File& folder)
{
    const auto mark = std::filesystem::path (rev::platform::ownpaths::itemMark.where).filename().string();
    int count = 0;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        if (entry.getFileName().toStdString() != mark)
            ++count;
    return count;
}

} // namespace testsupport
