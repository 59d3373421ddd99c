/*
 * Turns an IR identifier into a shared two-channel buffer. A hit moves to the front of the list
 * and is returned. A miss is looked up in the library, decoded from an imported file or a pack
 * record with the mutex released, then put at the front under a second lock, which may push old
 * entries off the back. The decoding helpers set the rate only after the samples are complete and
 * report failure as an empty pointer.
 */
#include "rooms/IrCache.h"

#include "app/DiagnosticLog.h"
#include "rooms/IrFileSamples.h"
#include "rooms/IrLibrary.h"
#include "rooms/PackFailure.h"
#include "rvb/rooms/Pack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace rev
{
namespace
{
constexpr std::uint16_t packReadRecord = 0x0504;

void packOwnRead (const void* pack, std::size_t record, int channel, std::uint64_t frames, float* out)
{
    static_cast<const rvb::rooms::Pack*> (pack)->read (record, channel, frames, out);
}

// Atomic because loads on several threads read it.
std::atomic<IrCache::PackRead> packRead { packOwnRead };

void copyFirstChannelToSecond (juce::AudioBuffer<float>& samples)
{
    if (samples.getNumSamples() > 0)
        samples.copyFrom (1, 0, samples, 0, 0, samples.getNumSamples());
}

/** An imported file's first channels, or nothing. */
IrCache::Samples loadFile (IrLibrary& library, const IrInfo& entry, double& rate)
{
    auto reader = library.openImportedReader (juce::File (entry.file));
    if (reader == nullptr)
        return {};
    auto decoded = IrFileSamples::decode (*reader, IrCache::maxSeconds);
    if (! decoded)
        return {};
    auto samples = std::make_shared<juce::AudioBuffer<float>> (std::move (decoded->samples));
    if (samples->getNumChannels() < 2)
    {
        // The third argument keeps the existing content, so channel 0 survives the widening and
        // can be copied.
        samples->setSize (2, samples->getNumSamples(), true);
        copyFirstChannelToSecond (*samples);
    }
    rate = decoded->sampleRate;
    return samples;
}

void logReadFailure (const char* message, int packIndex)
{
    diag::Record record;
    record.count = 2;
    record.args[0].integer = packFailureNumber (packFailureText (message));
    record.args[1].integer = packIndex;
    diag::logRecord (packReadRecord, record);
}

/** A factory room's record, or nothing. */
IrCache::Samples loadPackRoom (IrLibrary& library, const IrInfo& entry, double& rate)
{
    auto pack = library.pack();
    if (pack == nullptr)
    {
        if (! library.loadPack())
            return {};
        pack = library.pack();
        if (pack == nullptr)
            return {};
    }
    // Not negative here: load() sends entries with a negative index to loadFile.
    const auto index = static_cast<std::size_t> (entry.packIndex);
    if (index >= pack->recordCount())
        return {};
    try
    {
        const auto& record = pack->record (index);
        // The cap at INT64_MAX keeps a huge unsigned frame count from turning negative in the
        // cast.
        const int n = IrFileSamples::framesToLoad (static_cast<std::int64_t> (std::min<std::uint64_t> (record.frames, INT64_MAX)),
                                                   record.sampleRate, IrCache::maxSeconds);
        // Two channels even for a mono record. The constructor leaves the samples undefined, so
        // the second channel must be filled by the copy below.
        auto samples = std::make_shared<juce::AudioBuffer<float>> (2, n);
        for (int c = 0; c < record.channels; ++c)
            packRead.load() (pack.get(), index, c, static_cast<std::uint64_t> (n), samples->getWritePointer (c));
        if (record.channels == 1)
            copyFirstChannelToSecond (*samples);
        rate = record.sampleRate;
        return samples;
    }
    catch (const std::bad_alloc&)
    {
        // Caught ahead of std::exception, its base class, so that running out of memory is not
        // logged as a read failure.
        return {};
    }
    catch (const std::exception& failure)
    {
        logReadFailure (failure.what(), entry.packIndex);
        return {};
    }
}

// The caller holds storage.mutex. Ten seconds of stereo at 48 kHz count 2 x 480,000 x 4 =
// 3,840,000 bytes, so 17 such entries fit the budget and the 18th evicts the oldest.
void insertAndEvict (IrCache::Storage& storage, const juce::String& id, const IrCache::Samples& samples, double rate)
{
    const auto bytes = static_cast<std::uint64_t> (samples->getNumChannels()) * static_cast<std::uint64_t> (samples->getNumSamples()) * 4;
    storage.entries.push_front ({ id, samples, rate, bytes });
    ++storage.count;
    storage.bytes += bytes;
    while (storage.bytes > IrCache::budgetBytes && storage.entries.size() >= 2)
    {
        // The totals are reduced first, since pop_back destroys the entry they are read from.
        storage.bytes -= storage.entries.back().bytes;
        --storage.count;
        storage.entries.pop_back();
    }
}
} // namespace

void IrCache::setPackReadForTesting (PackRead read)
{
    packRead.store (read != nullptr ? read : packOwnRead);
}

IrCache::Samples IrCache::load (const juce::String& id, double& sampleRate)
{
    auto& library = IrLibrary::instance();
    auto& storage = library.cacheStorage();
    {
        const std::lock_guard guard (storage.mutex);
        for (auto at = storage.entries.begin(); at != storage.entries.end(); ++at)
            if (at->id == id)
            {
                // Splicing relinks the node without copying it, so `at` stays valid for the two
                // lines below.
                storage.entries.splice (storage.entries.begin(), storage.entries, at);
                sampleRate = at->sampleRate;
                return at->samples;
            }
    }

    const IrInfo* entry = library.find (id);
    if (entry == nullptr)
        return {};
    // A local rate, so that a failed load leaves the caller's value untouched.
    double rate = 0;
    Samples samples;
    try
    {
        samples = entry->packIndex < 0 ? loadFile (library, *entry, rate) : loadPackRoom (library, *entry, rate);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    if (samples == nullptr)
        return {};

    const std::lock_guard guard (storage.mutex);
    insertAndEvict (storage, id, samples, rate);
    sampleRate = rate;
    return samples;
}

} // namespace rev
