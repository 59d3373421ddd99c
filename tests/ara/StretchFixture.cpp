/*
 * Supplies what the stretch tests share: a fake analysis engine, ready-made clips, waiting for
 * work to end, and reading back the diagnostic log. The constructor points the plug-in at the fake
 * engine and notes where the log stands, so that `records` returns lines from the current test
 * alone.
 */
#include "tests/ara/StretchFixture.h"

#include "app/DiagnosticLog.h"
#include "ara/host/RegionSequence.h"
#include "tests/support/MessagePump.h"

#include <cstdio>
#include <mutex>

namespace testsupport
{
namespace
{
    std::uint64_t nextLogSequence()
    {
        // The log is shared by the whole process, so it is read under its mutex.
        const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
        return rev::diag::logMemory().nextSequence;
    }
} // namespace

// The header declares engineFolder before the engine, which is written into it; that order must
// stay.
StretchFixture::StretchFixture()
    : engine (juce::File (engineFolder.path()), FakeEngine::identity()), firstLine (nextLogSequence())
{
    environment.set ("SONAVEL_ENGINE", engine.program().getFullPathName().toStdString());
}

void StretchFixture::useEngine (const juce::String& body)
{
    // Uses the same folder again. SONAVEL_ENGINE isn't set anew and keeps the path from the
    // constructor.
    engine = FakeEngine (juce::File (engineFolder.path()), body);
}

rev::SonavelAudioSource& StretchFixture::clip (Audio audio, const juce::String& name, double sampleRate)
{
    // Worked out before the audio is moved below. A clip without channels gets a length of 0
    // instead of reading channel 0.
    const double seconds = audio.empty() ? 0.0 : (double) audio[0].size() / sampleRate;
    rev::ara::AudioSource* made = nullptr;
    host.edit ([&] {
        made = &host.addSource (std::move (audio), sampleRate, name, "source-" + name);
        auto& modification = host.addModification (*made, "mod-" + name);
        auto& track = host.addTrack ("Track " + name, 0);
        host.addRegion (modification, track, 0.0, seconds, 0.0);
    });
    host.grantAccess (*made);
    return dynamic_cast<rev::SonavelAudioSource&> (*made);
}

rev::SonavelAudioModification& StretchFixture::modificationOf (const rev::SonavelAudioSource& source)
{
    // Needs a source that has at least one modification.
    return dynamic_cast<rev::SonavelAudioModification&> (*source.getAudioModifications().front());
}

bool StretchFixture::waitUntilSettled (const rev::SonavelAudioSource& source)
{
    return pumpMessagesUntil (
        [&] {
            const int state = source.state.load();
            // Idle and Failed count as settled too, and ranges still pending aren't looked at.
            return state != rev::SonavelAudioSource::Reading && state != rev::SonavelAudioSource::Processing
                   && source.job == nullptr && ! source.busy.load();
        },
        30000);
}

void StretchFixture::processToEnd (rev::SonavelAudioSource& source, std::vector<rev::TimeRange> selection,
                                   const rev::ProcessOptions& options)
{
    EXPECT_EQ (controller.processSelection (&source, options, selection, false), juce::String());
    // A timeout returns from this helper only; the calling test goes on.
    ASSERT_TRUE (waitUntilSettled (source));
}

std::vector<std::string> StretchFixture::records (std::uint16_t code) const
{
    char prefix[16];
    std::snprintf (prefix, sizeof (prefix), "D 0x%04X", (unsigned) code);
    std::vector<std::string> found;
    const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
    for (const auto& line : rev::diag::logMemory().recentLines)
    {
        const auto at = line.text.find (prefix);
        // Skips lines logged before this fixture, those with another code, and those without the
        // expected prefix.
        if (line.sequence < firstLine || line.code != code || at == std::string::npos)
            continue;
        auto text = line.text.substr (at + std::string (prefix).size());
        if (! text.empty() && text.front() == ' ')
            text.erase (0, 1);
        if (! text.empty() && text.back() == '\n')
            text.pop_back();
        found.push_back (text);
    }
    return found;
}

} // namespace testsupport
