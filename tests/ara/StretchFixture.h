#pragma once

#include "ara/SonavelAudioModification.h"
#include "tests/ara/ReadFixture.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ScopedEnvironment.h"

#include <string>
#include <vector>

namespace testsupport
{

/** A read fixture whose analysis engine is a fake that gives the identity analysis of the
    stretch's "source.wav" (FakeEngine::identity). */
struct StretchFixture : ReadFixture
{
    StretchFixture();

    /** Replaces the engine's script body. */
    void useEngine (const juce::String& body);

    /** A shared source with one modification ("mod-" + the name) and one region over the whole clip
        on a track of its own ("Track " + the name). */
    rev::SonavelAudioSource& clip (Audio audio, const juce::String& name, double sampleRate = 44100.0);

    /** The modification the clip helper made. */
    static rev::SonavelAudioModification& modificationOf (const rev::SonavelAudioSource& source);

    /** Delivers messages until nothing runs on the source any more (no read, no stretch, no analysis);
        false on a 30 s timeout. */
    bool waitUntilSettled (const rev::SonavelAudioSource& source);

    /** processSelection of seconds, then waitUntilSettled; the returned text must be empty. */
    void processToEnd (rev::SonavelAudioSource& source, std::vector<rev::TimeRange> selection,
                       const rev::ProcessOptions& options = {});

    /** The argument text ("D 0x0305 " cut off) of every record of `code` logged since the fixture
        began, oldest first. */
    std::vector<std::string> records (std::uint16_t code) const;

    TemporaryFolder engineFolder;
    ScopedEnvironment environment;
    FakeEngine engine;
    std::uint64_t firstLine;
};

} // namespace testsupport
