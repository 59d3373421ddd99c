#pragma once

#include "processor/SonavelProcessor.h"
#include "roomengine/RoomSource.h"
#include "session/StemSource.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace audiopath
{

constexpr double kRate = 44100.0;

using processortest::makeProcessor;

/** Rooms made up at test time: every identifier but the empty one names the same decaying stereo
    room of `seconds` at 44100 Hz. */
class FakeRooms : public rev::RoomSource
{
public:
    explicit FakeRooms (double seconds);
    int packGeneration() override { return 1; }
    Samples load (const juce::String& id, double& sampleRate) override;

private:
    Samples room;
};

/** Gives the parts in `parts` (bit p for part p) a FakeRooms room of `seconds`, every other part
    none, and waits until the processor's room engine holds them all (false after 20 s). Call while
    no block runs. (The render thread goes with the last processor, so the rooms are handed to the
    one serving this processor.) */
bool loadRooms (SonavelProcessor& processor, unsigned parts, double seconds);

/** Sets a part parameter (or, with part -1, a global one by id) through the host parameters, as the
    views do. */
void setParam (SonavelProcessor& processor, int part, int row, float plainValue);
void setGlobal (SonavelProcessor& processor, const char* id, float plainValue);

/** A stereo WAV file whose sample f holds f × `step` on the left and −f × `step` on the right,
    opened as an unprocessed source. */
std::shared_ptr<const rev::StemSource> rampSource (const testsupport::TemporaryFolder& folder, std::int64_t frames,
                                                   float step = 1.0e-6f);

/** A result folder of the six parts (seeded noise) for `frames`, loaded as a processed source. */
std::shared_ptr<const rev::StemSource> resultSource (const std::string& folder, std::int64_t frames);

/** A result folder whose parts in `parts` (bit p for part p; vocals alone by default) hold seeded
    noise in their dry signal for the first `burstFrames` frames and silence after; every other
    signal of the six parts is silent. Loaded as a processed source. */
std::shared_ptr<const rev::StemSource> burstSource (const std::string& folder, std::int64_t frames,
                                                    std::int64_t burstFrames, unsigned parts = 1u);

/** A play head that reports what a test puts into `info`, or nothing when `none` is set. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (none)
            return {};
        return info;
    }

    PositionInfo info;
    bool none = false;
};

/** Runs one block of `n` frames (and `channels` channels) through processBlock; returns it. */
juce::AudioBuffer<float> runBlock (SonavelProcessor& processor, int n, int channels = 2);

/** Largest absolute sample of channels 0 and 1 from `from` on. */
float peakFrom (const juce::AudioBuffer<float>& buffer, int from);

} // namespace audiopath
