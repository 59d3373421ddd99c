#pragma once

#include "roomengine/IrUpdate.h"
#include "roomengine/LinearRamp.h"
#include "roomengine/RoomBlock.h"
#include "roomengine/RetiredRing.h"
#include "roomengine/RoomChain.h"
#include "roomengine/ShapedIr.h"
#include "scene/SourceScene.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rev
{

class IrRenderThread;

/** Renders the six parts of a track through their new rooms. Per block it reads each part's dry
    signal and recorded room (from the stem source, the host's input or ARA buffers), runs the part EQ
    and the transient shaper on the dry signal, applies the part's gains, feeds the dry signal
    through a pre-delay line, the room EQ and a partitioned convolver holding the part's shaped room,
    mixes dry signal, original room and new room of all parts into a bus, crossfades that against the
    unprocessed recording (compare) and scales it by the output level.

    Every setting comes from the scene given at construction (not owned; its owner keeps it alive).
    New rooms come from the process-wide IrRenderThread, with which the engine registers itself for
    its whole life.

    Threads: construction, prepare and destruction on the owner's thread (they allocate and may
    wait for the render thread); process, reset and takePendingIr on the audio thread (or an offline
    renderer's), which never allocate, free, lock or wait; the meters and the analyser are read by
    the views; the render bookkeeping and view slots belong to the render thread. */
class RoomEngine
{
public:
    static constexpr int stepSamples = 256;
    static constexpr int analyserSize = 16384;
    static constexpr int retiredRingSize = 64;

    /** Registers with the render thread (starting it on first use). Allocates. */
    explicit RoomEngine (const SourceScene* scene);
    /** Unregisters first (waiting for a render pass over this engine to end), then frees everything
        still pending or retired. */
    ~RoomEngine();

    RoomEngine (const RoomEngine&) = delete;
    RoomEngine& operator= (const RoomEngine&) = delete;

    /** Sizes everything for blocks of up to `blockSize` frames at `sampleRate` and wakes the render
        thread. A rate more than 0.5 Hz away from the last one drops every chain's room, which the
        render thread builds again; otherwise the loaded rooms stay and only their history is
        cleared. Not concurrent with process; allocates. */
    void prepare (int blockSize, double sampleRate);

    /** Audio thread: clears every chain's history (convolver, pre-delay, EQs, presence filter, duck
        envelope); keeps rooms, ramps and the shaper's followers. */
    void reset() noexcept;

    /** Audio thread: takes the part's pending update, if any, into its convolver. An update shaped
        for another rate (more than 0.5 Hz away) is set aside and the old room keeps playing. */
    void takePendingIr (int part) noexcept;

    /** Takes every part's pending update and tells whether each part now holds the room of its
        scene's current room version: what an offline renderer waits for before its first block.
        Audio thread, or an offline renderer's. */
    bool takeCurrentRooms() noexcept;

    /** Audio thread: renders frames [start, start + count) of channels 0 and 1 of `output` (a
        one-channel output gets the mean of both), replacing what was there, and writes the taps
        when given. Any count from 0; stretches of 256 frames inside. */
    void process (const RoomBlock& block, juce::AudioBuffer<float>& output, int start, int count,
                  const RoomTaps* taps) noexcept;

    /** Audio thread: `n` frames (any count from 0) of the rooms ringing out after playback has
        stopped. Every part whose chain still rings is fed silence through its own pre-delay line,
        room EQ and convolver, then mixed with its room gain, width and level ramps, so that the tail
        continues what playback left in the chains; the mix is faded by the compare ramp (towards
        `compare`) and scaled by the output ramp (towards `outputGain`, linear) into `left` and
        `right`. Takes pending rooms first. Never allocates. */
    void ringOut (float* left, float* right, int n, bool compare, float outputGain) noexcept;

    /** Reads n frames of a signal from `position` on, `rate` source frames per frame, Catmull-Rom
        interpolated unless the position is whole and the rate 1: part -1 the mix, -2 the rest, 0..5
        the part's dry signal. Audio thread; never allocates. */
    void readPart (const StemSource& source, int part, int n, float* left, float* right, double position,
                   double rate) noexcept;

    // What the owner and the views read.
    /** Seconds of the longest loaded room (0 while none). Any thread. */
    double longestTail() const noexcept { return longestTailSeconds.load (std::memory_order_acquire); }
    /** The room version of the update the part's chain took last (-1 when none since prepare).
        The taking thread. */
    int loadedRoomVersion (int part) const noexcept { return chains[static_cast<size_t> (part)].loadedVersion; }
    /** Audio thread, or an owner that drives a chain itself. */
    RoomChain& chain (int part) noexcept { return chains[static_cast<size_t> (part)]; }
    const SourceScene* scene() const noexcept { return params; }
    /** The rate given to prepare, 0 before. Any thread. */
    double sampleRate() const noexcept { return atomicRate.load (std::memory_order_acquire); }
    int blockSize() const noexcept { return maxBlock; }

    /** A meter read by the views, exchanged with 0: kind 0 dry, 1 original room, 2 new room. */
    float takeMeter (int part, int kind) noexcept;
    float takeOutputPeak (int channel) noexcept;

    /** Analyser: the views pick a part (-1 none) and a tap point (1 the dry signal after the part
        EQ, 0 the new room) and read the ring without a lock. */
    void setAnalyser (int part, int point) noexcept;
    const float* analyserRing() const noexcept { return analyser.data(); }
    std::uint32_t analyserWriteIndex() const noexcept { return analyserWrite.load (std::memory_order_acquire); }

    /** The part's current shaped room for the views (empty when none), copied under the view lock. */
    std::shared_ptr<const ShapedIr> roomIr (int part) const;

    /** What only the render thread reads and writes. */
    struct RenderBookkeeping
    {
        std::array<int, kStemCount> versionBuilt;
        std::array<double, kStemCount> lastBuildMs {};
        std::array<double, kStemCount> lastSizeBuildMs {};
        std::array<float, kStemCount> sizeBuilt {};
        double rateSeen = 0;
        int generationSeen = 0;

        RenderBookkeeping() { versionBuilt.fill (-1); }
    };
    RenderBookkeeping render;

    /** Render thread: replaces the part's view slot; the old reference is released under the lock. */
    void setRoomIr (int part, std::shared_ptr<const ShapedIr> ir);

    /** Render thread (and the destructor): frees every update and partition object the audio thread
        has handed back. Returns how many updates. */
    int freeRetired() noexcept;

private:
    void renderStep (const RoomBlock& block, juce::AudioBuffer<float>& output, int outStart, int offset, int n,
                     const RoomTaps* taps, bool anySolo) noexcept;
    bool readUnprocessed (const RoomBlock& block, int outIndex, double position, int n) noexcept;
    void maskGains (const RoomBlock& block, double position, int n, bool anySolo) noexcept;
    void renderPart (const RoomBlock& block, int part, int outIndex, double position, int n, const RoomTaps* taps,
                     bool anySolo, bool fromAra) noexcept;
    /** The part's dry signal and original room into their scratch channels. */
    void readPartSignals (const RoomBlock& block, int part, int outIndex, double position, int n, bool fromAra) noexcept;
    /** The dry signal through the part EQ (and the analyser's tap after it) and the transient shaper. */
    void shapeDry (RoomChain& chain, int part, int n) noexcept;
    /** Level, new-room gain and width: what playing and ringing out both follow. */
    void setRoomTargets (RoomChain& chain, int part, bool anySolo) noexcept;
    /** Those, and the dry and original-room gains of playing. */
    void setRampTargets (RoomChain& chain, int part, bool anySolo) noexcept;
    /** The part's dry signal and original room at its level into the part channels, with their taps;
        returns the peaks of the dry signal and the original room for the meters. */
    std::pair<float, float> mixDryAndOriginal (RoomChain& chain, int part, int outIndex, int n, const RoomTaps* taps) noexcept;
    void newRoom (RoomChain& chain, int part, int outIndex, int n, const RoomTaps* taps, float levelEnd) noexcept;
    float partValue (int part, int row) const noexcept;
    float roomMix (int part) const noexcept;
    bool roomIsOn (int part) const noexcept;
    void ringOutPart (int part, int n, bool anySolo, float duckDecay) noexcept;
    /** The wet scratch channels through the part's pre-delay line, room EQ and convolver. */
    void runRoom (RoomChain& c, int part, int n) noexcept;
    bool anyPartSoloed() const noexcept;
    void readSignal (const StemSource& source, int part, int kind, int n, float* left, float* right,
                     double position, double rate) noexcept;
    void appendAnalyser (const float* left, const float* right, int n) noexcept;
    void writeOutput (juce::AudioBuffer<float>& output, int outIndex, int n) noexcept;

    static void raise (std::atomic<float>& meter, float value) noexcept;

    std::array<std::array<std::atomic<float>, 3>, kStemCount> meters {};
    std::array<std::atomic<float>, 2> outputPeaks {};
    const SourceScene* params;
    std::atomic<double> atomicRate { 0 };
    double rate = 0;     // the audio thread's copy of the prepared rate
    int maxBlock = 0;
    std::array<RoomChain, kStemCount> chains;
    juce::AudioBuffer<float> scratch { 16, stepSamples };
    juce::AudioBuffer<float> interpolation { 2, 1296 };
    std::vector<float> maskGain, rawMaskGain;
    std::array<std::array<float, stepSamples>, 3> rampScratch {};   // per-sample gains of one step
    LinearRamp compareRamp, outputRamp, trimRamp;
    std::atomic<double> longestTailSeconds { 0 };
    std::atomic<int> analyserPart { -1 };
    std::atomic<int> analyserPoint { 0 };
    std::vector<float> analyser;
    std::atomic<std::uint32_t> analyserWrite { 0 };
    std::atomic<std::int32_t> analyserStampMs { 0 };
    RetiredRing<IrUpdate> retired { retiredRingSize };
    IrRenderThread* renderThread = nullptr;
    mutable juce::SpinLock viewLock;
    std::array<std::shared_ptr<const ShapedIr>, kStemCount> viewSlots;
};

} // namespace rev
