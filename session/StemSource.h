#pragma once

#include "rvb/signal/DecayTrack.h"
#include "session/MappedWav.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace rev
{

/** Read-only, shared access to one track's audio and its processed parts: whole-file memory-mapped
    WAV readers for the source audio, the rest signal and the dry and room signal of each of the six
    parts ("vocals", "drums", "bass", "guitar", "piano", "other", index 0 to 5), each part's measured
    room, level envelopes for the views, and stretches that join several sources on one timeline.

    Three shapes share the type. A plain source has `sourceReader` (and, for analysis results, the
    part and rest readers). A combined source has `stretches` and reads each part across their
    sub-sources; its mix is its own `sourceReader` when it has one, else the sub-sources' source
    audio across the stretches. A track source (`isTrack`) plays the sum of its `clips` as its mix
    and reads its parts across `stretches`.

    Ownership and threads: a maker builds the source on its own thread, wrapped at once in a
    std::shared_ptr, and completes it (readers, measurements, envelopes) before handing it out; users
    hold it as a pointer to const and may call every read from any thread at once, the audio thread
    included (reads allocate nothing and never wait). After hand-out only `playPosition` (an atomic
    written by the audio thread) and `decayTracks` (under `decayLock`) change. Members are declared
    so that destruction releases the decay tracks, the envelopes, the clips, the stretches, the
    readers and the folder, in that order. */
class StemSource
{
public:
    static constexpr int partCount = 6;

    /** The two signals of a part; the reader of part p and kind k is partReaders[p × 2 + k]. */
    enum class Part
    {
        dry = 0,  // "dry_" + part key + ".wav"
        room = 1  // "room_" + part key + ".wav"
    };

    /** The measured room of one part. */
    struct RoomInfo
    {
        bool measured = false;               // the result gave the part's room level
        float t60 = 0.0f;                    // seconds
        float roomDb = -120.0f;              // dB
        std::array<float, 30> spectrum {};   // band levels in dB, as many as measured
    };

    /** One sub-source on the timeline of an outer source: outer frame f reads sub-source frame
        f − offset, so the sub-source's data covers outer frames offset .. offset + its length.
        `start` and `end` (start < end) only decide where neighbouring stretches hand over. */
    struct Stretch
    {
        std::shared_ptr<const StemSource> source; // kept alive by the stretch
        std::int64_t offset = 0;                  // frames
        std::int64_t start = 0;                   // first outer frame it is responsible for
        std::int64_t end = 0;                     // outer frame after the last one
    };

    /** Neighbouring stretches whose data overlap cross-fade linearly over at most this many frames. */
    static constexpr std::int64_t maxHandOverFrames = 1024;

    /** Readers of one source may differ from its `sampleRate` by at most this much. */

    /** The longest timeline a joined source covers, in seconds (48 hours): mapClip drops stretches
        that lie further out, whose level envelopes alone would fill the memory. */
    static constexpr double maxTimelineSeconds = 48.0 * 3600.0;

    /** True when `rate` may be read as `expected` (rvb::sameSampleRate: within 0.5 Hz; false for NaN). */
    static bool sameRate (double rate, double expected) noexcept;

    StemSource() = default;
    StemSource (const StemSource&) = delete;
    StemSource& operator= (const StemSource&) = delete;

    /** Opens a plain audio file as a source with no parts: `folder` is the file's parent,
        `sampleRate` and `length` are the file's, the mix envelope is computed and the source is
        registered with the prefetcher. Null (with the error text of openMappedWav in `error`) when
        the file cannot be mapped. Message thread. */
    static std::shared_ptr<StemSource> openSource (const juce::File& file, juce::String& error);

    /** Opens an analysis result folder: "source.wav" (which fixes `sampleRate` and `length`), the
        "dry_" + key + ".wav" and "room_" + key + ".wav" files of each part that has both, "rest.wav"
        when there is one, and "meta.json" for the mode, the strength and each part's measured room
        (missing, unparsable or oddly shaped means defaults: mix, strength 2, unmeasured rooms). The
        returned source is complete and registered with the prefetcher and queued with the decay
        tracker. Null on failure, with one message in `error` (left alone on success):
        105 "source.wav" missing or not a mappable WAV file, or an existing part or rest file that
            cannot be mapped;
        106 a part file or "rest.wav" at another rate than "source.wav";
        107 no part has both its files.
        Nothing of a failed call stays mapped or registered. Message thread. */
    static std::shared_ptr<StemSource> loadResults (const juce::File& folder, juce::String& error);

    /** Joins loaded results placed on one timeline into a combined source: the pieces that hold a
        processed source and a non-empty range are sorted by start and become `stretches`. With an
        `audio` file that file is the mix and fixes rate and length; without one (an empty
        juce::File) the mix is read across the stretches, the rate and folder are the first piece's
        and the length reaches the furthest end of any piece's data. `present` joins the pieces'
        parts; `rooms`, `strength` and `single` come from the piece covering the most frames (the
        earlier on a tie). `pieces` is consumed, also on failure. Registered with the prefetcher, not
        queued for decay tracking. Null on failure, with one message in `error`:
        105 the audio file cannot be mapped;
        108 no usable piece;
        109 a piece at another rate than the combined source.
        Message thread. */
    static std::shared_ptr<StemSource> mapClip (const juce::File& audio, std::vector<Stretch>&& pieces, juce::String& error);

    /** Reads one signal of a part: straight from its reader in a plain source, across `stretches`
        in a combined one; a track source is silent where none of its clips plays. Any thread; never
        allocates. */
    void readPart (int part, Part kind, std::int64_t start, int count, float* left, float* right) const noexcept;

    /** Reads one signal across `stretches`: part 0..5 and its kind, or a negative part for the
        sub-sources' source audio. Each stretch adds its sub-source's whole data range at gain 1,
        except where it hands over to a neighbour whose data it overlaps: there the two cross-fade
        linearly over at most maxHandOverFrames centred on the later stretch's start (kept inside the
        overlap). Touching stretches whose data do not overlap hand over without a fade at the later
        start. Silence when there are no stretches or n ≤ 0. Any thread; never allocates. */
    void readStretches (int part, Part kind, std::int64_t start, int count, float* left, float* right) const noexcept;

    /** Reads the mix: the source audio; for a combined source without its own audio the source audio
        across the stretches; for a track source the sum of its clips (overlapping clips add). Any
        thread; never allocates. */
    void readMix (std::int64_t start, int count, float* left, float* right) const noexcept;

    /** The reader of one signal of a part (null when absent or when `part` is outside 0..5). */
    const MappedReader& partReader (int part, Part kind) const noexcept;

    /** Computes the mix and rest envelopes and those of each present part, then sets
        `envelopesReady`. A set `cancel` flag leaves the remaining values 0. Called by every maker
        before hand-out, on the maker's thread. */
    void computeEnvelopes (const std::atomic<bool>* cancel);

    /** The full paths of the folders the source reads from: `folder`, then that of each stretch's
        sub-source. Any thread. */
    juce::StringArray foldersInUse() const;

    /** The decay-time track of a part (may be null), copied under `decayLock`. Any thread. */
    std::shared_ptr<const rvb::DecayTrack> decayTrack (int part) const;

    /** Replaces the decay-time track of a part under `decayLock`; the old track is released after
        the lock. Any thread. */
    void setDecayTrack (int part, std::shared_ptr<const rvb::DecayTrack> track) const;

    juce::File folder;            // result folder, or the opened file's folder
    double sampleRate = 44100.0;  // Hz, of every reader
    std::int64_t length = 0;      // frames
    bool processed = false;       // at least one part is present

    MappedReader sourceReader;
    MappedReader restReader;      // what the processed parts do not hold
    std::array<MappedReader, partCount * 2> partReaders;

    std::array<bool, partCount> present {};
    std::vector<Stretch> stretches;  // sorted by start
    std::vector<Stretch> clips;      // a track source's clips, whose sum is its mix
    bool isTrack = false;
    std::array<RoomInfo, partCount> rooms;
    std::int32_t strength = 2;       // 0 low, 1 medium, 2 high, 3 xhigh
    bool single = false;             // the analysis ran in single mode

    std::vector<float> mixEnvelope;  // one RMS value per envelopeBlockFrames
    std::vector<float> restEnvelope;
    std::array<std::vector<float>, partCount> dryEnvelopes;
    std::array<std::vector<float>, partCount> roomEnvelopes;
    bool envelopesReady = false;

    mutable std::atomic<std::int64_t> playPosition { 0 }; // frame the room engine reached last
    mutable juce::SpinLock decayLock;                     // guards decayTracks
    mutable std::array<std::shared_ptr<const rvb::DecayTrack>, partCount> decayTracks;
};

} // namespace rev
