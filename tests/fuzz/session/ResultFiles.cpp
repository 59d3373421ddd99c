/*
 * Turns one flat run of bytes into a result folder and back, then loads such a folder and traps on
 * a source that breaks its rules. Packing and unpacking agree on a file only through its index in
 * resultFileNames. Loading waits for the decay tracker before it looks at any track, and its limit
 * on track length allows for the constant track that useQuickDecayTracks puts in place of the
 * measuring.
 */
#include "tests/fuzz/session/ResultFiles.h"

#include "rvb/signal/DecayTrack.h"
#include "scene/StemKey.h"
#include "session/DecayTracker.h"
#include "tests/fuzz/support/FuzzHome.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace sessionfuzz
{

const std::vector<std::string>& resultFileNames()
{
    static const std::vector<std::string> names = [] {
        // The order is part of the packed format: these names are 0 to 2, and stem key k takes 3 +
        // 2k for dry and 4 + 2k for room. Moving or adding a name changes what saved inputs mean.
        std::vector<std::string> made { "meta.json", "source.wav", "rest.wav" };
        for (const auto& key : rev::kStemKeys)
        {
            made.push_back (std::string ("dry_") + key.key + ".wav");
            made.push_back (std::string ("room_") + key.key + ".wav");
        }
        return made;
    }();
    return names;
}

void unpackResultFolder (const uint8_t* data, std::size_t size, const std::string& folder)
{
    const auto& names = resultFileNames();
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> files; // name index: offset, length
    // The length is cut to what is left, so `at` never passes `size` and the subtraction can't
    // wrap. Length bytes 2C 01 ask for 300; with 100 bytes left, the record gets 100. One or two
    // bytes at the end are too few for a header and are ignored.
    for (std::size_t at = 0; at + 3 <= size;)
    {
        const auto name = static_cast<std::size_t> (data[at]) % names.size();
        const auto length = std::min<std::size_t> (data[at + 1] | static_cast<std::size_t> (data[at + 2]) << 8, size - at - 3);
        files[name] = { at + 3, length };
        at += 3 + length;
    }
    for (const auto& [name, piece] : files)
        if (! fuzzsupport::writeFile (folder + "/" + names[name], data + piece.first, piece.second))
            __builtin_trap();
}

fuzzseeds::Bytes packResultFolder (const std::string& folder)
{
    fuzzseeds::Bytes packed;
    const auto& names = resultFileNames();
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        std::ifstream in (folder + "/" + names[i], std::ios::binary);
        // A missing file gets no record and so is missing again after unpacking, while an empty
        // file keeps a record of length 0.
        if (! in)
            continue;
        const fuzzseeds::Bytes bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        packed.push_back (static_cast<uint8_t> (i));
        packed.push_back (static_cast<uint8_t> (bytes.size() & 0xff));
        packed.push_back (static_cast<uint8_t> (bytes.size() >> 8));
        packed.insert (packed.end(), bytes.begin(), bytes.end());
    }
    return packed;
}

void useQuickDecayTracks()
{
    static const bool done = [] {
        rev::DecayTracker::setComputationForTesting ([] (const rev::StemSource&, int, const std::atomic<bool>&) {
            return rvb::DecayTrack { 0.05, 0.1, { 0.4f, 0.5f } };
        });
        fuzzsupport::releaseServicesAtExit();
        return true;
    }();
    (void) done;
}

namespace
{
void checkTrack (const rev::StemSource& source, const rvb::DecayTrack& track)
{
    const auto blocks = rvb::decayTrackBlockCount (source.length, source.sampleRate);
    // The floor of 2 leaves room for the constant track's two values when a part has fewer blocks
    // than that.
    if (! std::isfinite (track.start) || track.start < 0 || ! std::isfinite (track.hop) || track.hop <= 0
        || static_cast<std::int64_t> (track.t60.size()) > std::max<std::int64_t> (blocks, 2))
        __builtin_trap();
    for (const auto value : track.t60)
        if (! std::isfinite (value))
            __builtin_trap();
}
} // namespace

std::shared_ptr<rev::StemSource> loadAndCheck (const std::string& folder)
{
    juce::String error;
    auto source = rev::StemSource::loadResults (juce::File (folder), error);
    if (source == nullptr)
    {
        if (error.isEmpty())
            __builtin_trap();
        return nullptr;
    }
    // The negated comparison also traps a NaN rate, which `<= 0` would let through.
    if (! (source->sampleRate > 0) || source->length < 0 || ! source->processed)
        __builtin_trap();
    // Part p has its readers at 2p and 2p + 1, so part 3 uses 6 and 7.
    for (int part = 0; part < rev::StemSource::partCount; ++part)
        if (source->present[static_cast<std::size_t> (part)]
            && (source->partReaders[static_cast<std::size_t> (part * 2)] == nullptr
                || source->partReaders[static_cast<std::size_t> (part * 2 + 1)] == nullptr))
            __builtin_trap();
    if (! rev::DecayTracker::instance().waitUntilIdleForTesting (20000))
        __builtin_trap();
    for (int part = 0; part < rev::StemSource::partCount; ++part)
        if (const auto track = source->decayTrack (part))
            checkTrack (*source, *track);
    return source;
}

} // namespace sessionfuzz
