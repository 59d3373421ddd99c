#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace rev
{

/** Decoded samples of impulse responses by IR identifier, the recently used ones kept in memory, so
    that a room shaped many times is decoded once. One cache per process; its storage lives in the
    library (IrLibrary), which must exist before the first load.

    Any thread. The cache's mutex is held only to look up, insert and evict, never while a file or a
    pack record is decoded, so loads of different rooms run in parallel (apart from opening an
    imported file's reader, which the library serialises). load() allocates and blocks on file I/O:
    never call it on the audio thread. */
class IrCache
{
public:
    using Samples = std::shared_ptr<juce::AudioBuffer<float>>;

    /** One cached impulse response. */
    struct Entry
    {
        juce::String id;          // exactly as it was asked for
        Samples samples;          // two channels of equal length, never written after insertion
        double sampleRate = 0;    // Hz
        std::uint64_t bytes = 0;  // channels × samples × 4
    };

    /** The cache's state, held by the library: the entries, most recently used first, their count and
        byte total, and the mutex that guards all three. */
    struct Storage
    {
        std::mutex mutex;
        std::list<Entry> entries;
        std::uint64_t count = 0;
        std::uint64_t bytes = 0;
    };

    /** The sample bytes the cache keeps before it evicts; the newest entry stays even when it alone
        is larger. */
    static constexpr std::uint64_t budgetBytes = 67108864;

    /** The longest stretch loaded from the start of an impulse response, in seconds. */
    static constexpr double maxSeconds = 40;

    /** The two-channel samples of the room `id` names (a mono room gives two equal channels, a file
        with more than two channels its first two), at most trunc(40 × rate) of them, and their rate
        in `sampleRate`; or an empty pointer, leaving `sampleRate` as it was, when the identifier is
        unknown, the file can't be read as audio, has no samples or a rate outside 1 to 1,000,000 Hz,
        the pack is missing or fails to read (logged as record 0x0504), or memory runs out. A file
        whose header claims more frames than it holds gives what it holds. The same identifier gives the same
        buffer object while it stays cached; a buffer stays valid as long as the caller holds it. */
    static Samples load (const juce::String& id, double& sampleRate);

    using PackRead = void (*) (const void* pack, std::size_t record, int channel, std::uint64_t frames, float* out);

    /** Seam for tests: replaces the read of a pack record's channel (nullptr restores the pack's own
        read). `pack` points at the rvb::rooms::Pack. Set it before loads run. */
    static void setPackReadForTesting (PackRead read);
};

} // namespace rev
