#pragma once

#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomEngine.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace enginetest
{

constexpr double kRate = 48000.0;

/** The dry and room signals of one part. */
struct PartSignals
{
    testsupport::Channels dry, room;
};

/** Stem sources written as WAV files into a temporary folder and mapped, as a result folder holds
    them: the mix, optionally the rest, and the given parts (present, so the source is processed). */
class SourceMaker
{
public:
    std::shared_ptr<rev::StemSource> make (const testsupport::Channels& mix, const std::map<int, PartSignals>& parts,
                                           const testsupport::Channels* rest = nullptr);

private:
    testsupport::TemporaryFolder folder;
    int files = 0;
};

/** Two channels of constant values. */
testsupport::Channels constantSignal (std::int64_t frames, float left, float right);

/** A one-sample impulse of `gain` on both channels. */
juce::AudioBuffer<float> unitImpulse (float gain = 1.0f);

/** An update holding `ir` cut for an engine at `engineRate`, shaped for `irRate`. */
std::unique_ptr<rev::IrUpdate> updateOf (const juce::AudioBuffer<float>& ir, double engineRate, double irRate, int version);

/** A scene, an engine on it prepared at 48000 Hz, and the render thread held off so that only the
    updates a test hands over reach the engine (one rig at a time: the hold does not nest). Renders continue from where the last call ended,
    into one output buffer and, when asked, the 24 taps. */
class Rig
{
public:
    explicit Rig (int blockSize = 512, int outputChannels = 2, int frames = 48000, bool withTaps = true);
    ~Rig();

    /** Hands `ir` to a part's pending slot. */
    void load (int part, const juce::AudioBuffer<float>& ir, double irRate = kRate, int version = 1);

    /** Renders up to frame `until` in calls of `block` frames. */
    void play (int until, int block = 512);

    float out (int channel, int frame) const { return output.getSample (channel, frame); }
    float tap (int group, int part, int channel, int frame) const
    {
        return taps[static_cast<size_t> (group + part)].getSample (channel, frame);
    }

    rev::SourceScene scene;
    std::unique_ptr<rev::RoomEngine> engine;
    rev::RoomBlock block;
    std::shared_ptr<rev::StemSource> source;
    juce::AudioBuffer<float> output;
    std::vector<juce::AudioBuffer<float>> taps;
    rev::RoomTaps tapSet;
    int position = 0;

private:
    std::unique_lock<std::mutex> hold;
};

void setValue (rev::SourceScene& scene, int part, int row, float value);

/** Rooms made up at test time: every identifier names the same decaying room of `seconds` at 48000
    Hz, except the empty one and those starting with "missing". Counts its loads. */
class FakeRooms : public rev::RoomSource
{
public:
    explicit FakeRooms (double seconds = 0.5);
    int packGeneration() override { return generation.load(); }
    Samples load (const juce::String& id, double& sampleRate) override;

    std::atomic<int> generation { 0 };
    std::atomic<int> loads { 0 };

private:
    Samples room;
};

} // namespace enginetest
