/*
 * The tests write room packs and loose audio files to disk, ask rev::IrCache::load for an id, and
 * check the buffer, the rate and the log records that result. Where a test uses pack rooms, it
 * writes the pack before its first call to IrLibrary::instance(). An id is either "family/name"
 * for a pack room or "file:" and a path. Expected samples come from the same vectors that were
 * written, so a wrong channel, length or rate shows up directly. The later tests patch WAV headers
 * by hand, to set what a file claims against what it holds.
 */
#include "rooms/IrCache.h"
#include "rooms/IrLibrary.h"
#include "tests/rooms/LibraryFixture.h"
#include "tests/support/WavWriter.h"
#include "tests/support/WhiteNoise.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace
{
using roomtests::LibraryTest;
using roomtests::PackRoom;
using roomtests::recordLines;
using testsupport::WavEncoding;

/** Files ending ".zr" hold 10 silent mono samples at whatever rate `zeroFormatRate` says. */
std::atomic<double> zeroFormatRate { 1000 };

// Its reader ignores the file's bytes and takes its rate from zeroFormatRate, so a test can change
// what a file reports without touching the file.
class RateFormat final : public juce::AudioFormat
{
public:
    RateFormat() : juce::AudioFormat ("Rate test", ".zr") {}
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    // The stream is never refused, so the flag for deleting it on failure has no use here. The
    // reader's base class owns the stream and deletes it.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        struct Reader final : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "Rate test")
            {
                // Loaded once per reader: a later change of the atomic reaches new readers, not
                // one already open.
                sampleRate = zeroFormatRate.load();
                lengthInSamples = 10;
                numChannels = 1;
                bitsPerSample = 32;
                usesFloatingPointData = true;
            }
            bool readSamples (int* const* dest, int channels, int offset, juce::int64, int n) override
            {
                // The pointers are typed int although the samples are float. Integer 0 has the
                // same bits as 0.0f, so one fill is right for both. A null pointer marks a channel
                // the caller doesn't want.
                for (int c = 0; c < channels; ++c)
                    if (dest[c] != nullptr)
                        std::fill (dest[c] + offset, dest[c] + offset + n, 0);
                return true;
            }
        };
        return new Reader (stream);
    }
};

// Copies the channel into a vector, so that one EXPECT_EQ compares the length as well as the
// samples.
std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int c)
{
    return std::vector<float> (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
}

TEST_F (LibraryTest, CacheGivesTwoChannelsOfAtMostFortySeconds)
{
    // 45000 samples at 1000 Hz last 45 s, five more than the cache keeps. The low rate keeps the
    // buffers small, and different seeds make swapped channels visible.
    const auto a = testsupport::whiteNoise (45000, 1), b = testsupport::whiteNoise (45000, 2);
    const auto c = testsupport::whiteNoise (45000, 3);
    roomtests::writePack (packPath(), {
        { "Rooms", "Stereo", 48000, { { 0.5f, 0.25f }, { -0.5f, -0.25f } } },
        { "Rooms", "Mono", 44100, { { 0.1f, 0.2f, 0.3f } } },
        { "Halls", "Long", 1000, { a, b } },
    });
    const auto folder = scratch();
    testsupport::writeWav ((folder / "mono.wav").string(), { a }, 1000);
    testsupport::writeWav ((folder / "three.wav").string(), { std::vector<float> (a.begin(), a.begin() + 100), std::vector<float> (b.begin(), b.begin() + 100),
                                                              std::vector<float> (c.begin(), c.begin() + 100) }, 8000);
    testsupport::writeWav ((folder / "short.wav").string(), { { 0.5f } }, 22050);
    rev::IrLibrary::instance();

    using Channels = std::vector<std::vector<float>>;
    // Takes the first n samples; n must not exceed the size of v. At 1000 Hz, 40 s is n = 40000.
    const auto cut = [] (const std::vector<float>& v, size_t n) { return std::vector<float> (v.begin(), v.begin() + static_cast<long> (n)); };
    struct Case { const char* name; juce::String id; double rate; Channels expected; };
    const Case cases[] = {
        { "stereo pack room", "Rooms/Stereo", 48000, { { 0.5f, 0.25f }, { -0.5f, -0.25f } } },
        { "mono pack room: two equal channels", "Rooms/Mono", 44100, { { 0.1f, 0.2f, 0.3f }, { 0.1f, 0.2f, 0.3f } } },
        { "45 s pack room cut to 40 s", "Halls/Long", 1000, { cut (a, 40000), cut (b, 40000) } },
        { "45 s mono file cut to 40 s, two equal channels", "file:" + (folder / "mono.wav").string(), 1000, { cut (a, 40000), cut (a, 40000) } },
        { "three-channel file: its first two", "file:" + (folder / "three.wav").string(), 8000, { cut (a, 100), cut (b, 100) } },
        { "one sample", "file:" + (folder / "short.wav").string(), 22050, { { 0.5f }, { 0.5f } } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        // No real rate is -1, so a load that forgets to set it fails the check below.
        double rate = -1;
        const auto samples = rev::IrCache::load (k.id, rate);
        ASSERT_NE (samples, nullptr);
        EXPECT_EQ (rate, k.rate);
        ASSERT_EQ (samples->getNumChannels(), 2);
        EXPECT_EQ (channel (*samples, 0), k.expected[0]);
        EXPECT_EQ (channel (*samples, 1), k.expected[1]);

        // The second load has to return the same pointer, not just equal samples, and must still
        // fill in the rate.
        double again = -1;
        EXPECT_EQ (rev::IrCache::load (k.id, again), samples) << "the same buffer object";
        EXPECT_EQ (again, k.rate);
    }
}

TEST_F (LibraryTest, CacheGivesNothingForWhatItCannotLoad)
{
    roomtests::writePack (packPath(), { { "Rooms", "A", 48000, { { 0.5f } } } });
    const auto folder = scratch();
    const auto fifo = folder / "fifo.wav";
    // Opening a FIFO for reading blocks until something opens it for writing, which nothing here
    // does. A load that simply opened the path would hang the test.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto changing = folder / "changing.zr";
    testsupport::writeFileBytes (changing.string(), { 0 });
    auto& library = rev::IrLibrary::instance();
    // The format manager takes ownership of the format; false means it isn't the default one.
    library.formats().registerFormat (new RateFormat, false);
    // The lookup has to come while the rate is still 1000, so that the library accepts the file
    // and the later failure belongs to the load.
    ASSERT_NE (library.find ("file:" + changing.string()), nullptr);
    // The entry stays; the file under it now says its rate is 0, which the shaping would divide by.
    zeroFormatRate = 0;

    // The pack holds just "Rooms/A": these ids miss by name, by letter case, by an added prefix,
    // by being empty and by a path that doesn't exist.
    const char* const ids[] = { "Rooms/B", "rooms/a", "preset:Rooms/A", "", "file:/nonexistent.wav" };
    std::vector<std::string> cases (std::begin (ids), std::end (ids));
    cases.push_back ("file:" + fifo.string());
    cases.push_back ("file:" + changing.string());
    for (const auto& id : cases)
    {
        SCOPED_TRACE (id);
        double rate = 123;
        EXPECT_EQ (rev::IrCache::load (id, rate), nullptr);
        EXPECT_EQ (rate, 123) << "left as the caller set it";
    }
    // None of these misses counts as a failed pack read, so none leaves a 0x0504 record.
    EXPECT_TRUE (recordLines (0x0504).empty());
}

TEST_F (LibraryTest, CacheDropsTheLeastRecentlyUsedPastItsBudget)
{
    // Each room is 3,000,000 mono samples, so 24,000,000 bytes in the cache: two fit in 64 MiB, three don't.
    std::vector<PackRoom> rooms;
    // 3,000,000 samples at 96 kHz last 31.25 s, below the 40 s cut, so each room is cached whole.
    // Room i is filled with 0.125 * (i + 1), which makes b 0.25.
    for (int i = 0; i < 4; ++i)
        rooms.push_back ({ "Rooms", std::string (1, static_cast<char> ('a' + i)), 96000,
                           { std::vector<float> (3000000, 0.125f * static_cast<float> (i + 1)) } });
    roomtests::writePack (packPath(), rooms);
    const auto id = [] (int i) { return juce::String ("Rooms/") + juce::String::charToString (static_cast<juce::juce_wchar> ('a' + i)); };
    rev::IrLibrary::instance();

    double rate = 0;
    const auto a = rev::IrCache::load (id (0), rate);
    auto b = rev::IrCache::load (id (1), rate);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (rev::IrCache::load (id (0), rate), a) << "a hit moves a to the front";
    // The order, newest first, was a, b. Adding c would make 72,000,000 bytes against a budget of
    // 67,108,864, so b goes and c, a remain.
    const auto c = rev::IrCache::load (id (2), rate);
    EXPECT_EQ (rev::IrCache::load (id (0), rate), a) << "b was the least recently used";
    EXPECT_EQ (rev::IrCache::load (id (2), rate), c);
    EXPECT_EQ (b->getSample (1, 2999999), 0.25f) << "a buffer a caller holds stays usable after eviction";
    // The hits above left c newer than a, so bringing b back pushes a out.
    const auto bAgain = rev::IrCache::load (id (1), rate);
    // The test still holds the old b, so its address can't be reused and a different pointer
    // proves a fresh load. The same goes for a below.
    EXPECT_NE (bAgain, b) << "b was loaded again";
    EXPECT_NE (rev::IrCache::load (id (0), rate), a) << "then a, now the oldest, went";

    auto& storage = rev::IrLibrary::instance().cacheStorage();
    // Both totals are read under the storage's own mutex, once the last load is done. That load of
    // a pushed out c, which leaves a and b at 24,000,000 bytes each.
    const std::lock_guard guard (storage.mutex);
    EXPECT_EQ (storage.count, 2u);
    EXPECT_EQ (storage.bytes, 48000000u);
}

void failWith266 (const void*, size_t, int, uint64_t, float*) { throw std::runtime_error ("R266"); }
// The digits come after the bar, where they must not be taken for the error number: the expected
// record says 0, not 12 or 3.
void failWithoutDigits (const void*, size_t, int, uint64_t, float*) { throw std::runtime_error ("pack gone|R12 3"); }

TEST_F (LibraryTest, CacheLogsAFailedPackReadWithItsNumber)
{
    roomtests::writePack (packPath(), { { "Rooms", "A", 48000, { { 0.5f } } }, { "Rooms", "B", 48000, { { 0.5f } } } });
    rev::IrLibrary::instance();
    struct Case { const char* name; rev::IrCache::PackRead read; const char* id; const char* line; };
    // The last field of each expected line agrees with the room's place in the pack: 1 for B, 0
    // for A.
    const Case cases[] = {
        { "R266", failWith266, "Rooms/B", "D 0x0504 266 1" },
        { "no digits before the bar", failWithoutDigits, "Rooms/A", "D 0x0504 0 0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::IrCache::setPackReadForTesting (c.read);
        double rate = 7;
        EXPECT_EQ (rev::IrCache::load (c.id, rate), nullptr);
        EXPECT_EQ (rate, 7);
        // Must be an ASSERT, since back() on an empty list is undefined.
        ASSERT_FALSE (recordLines (0x0504).empty());
        // Records add up over the cases, so the newest one belongs to this load.
        EXPECT_EQ (recordLines (0x0504).back(), c.line);
    }
    // Null brings back the real pack read. Rooms/A, which failed just above, must now load, so a
    // failure may not be remembered.
    rev::IrCache::setPackReadForTesting (nullptr);
    double rate = 0;
    EXPECT_NE (rev::IrCache::load ("Rooms/A", rate), nullptr) << "nothing was cached by the failures";
}

} // namespace

namespace
{
/** A 16-bit mono WAV file of `held` that says in its header it runs at `claimedRate` and holds
    `claimedBytes` bytes of samples. */
std::vector<std::uint8_t> claimingWav (const std::vector<float>& held, std::uint32_t claimedRate, std::uint32_t claimedBytes)
{
    // Starts from a well-formed file and overwrites header fields in place. The samples begin at
    // byte 44 and take two bytes each; an empty `held` leaves the header alone.
    auto bytes = testsupport::wavBytes ({ held }, 48000, WavEncoding::int16);
    // WAV numbers are little-endian: 48000, or 0xBB80, is stored as 80 bb 00 00.
    const auto put = [&bytes] (size_t at, std::uint32_t value) {
        for (size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t> (value >> (8 * i));
    };
    // With a 16-byte format chunk followed directly by the data chunk, the sample rate is at 24,
    // the bytes per second at 28 and the data size at 40.
    put (24, claimedRate);
    // Multiplied in 64 bits and capped, because a rate above 2,147,483,647 would wrap when
    // doubled.
    put (28, static_cast<std::uint32_t> (std::min<std::uint64_t> (std::uint64_t { claimedRate } * 2, 0xFFFFFFFFu)));
    put (40, claimedBytes);
    return bytes;
}
} // namespace

TEST_F (LibraryTest, AFileIsDecodedOnlyAsFarAsItHoldsSamplesAndOnlyAtRatesAPackMayHold)
{
    const auto folder = scratch();
    const std::vector<float> held { 0.5f, -0.25f, 0.125f, 0.75f, -0.5f, 0.25f, 0.0625f, -0.125f };
    // `frames` is what must come out; 0 means that both the cache and the library refuse the file.
    // The highest rate accepted is 1,000,000 Hz.
    struct Case { const char* name; std::uint32_t rate, claimedBytes; size_t frames; };
    const Case cases[] = {
        // 60 bytes in all, claiming billions of frames: asking for all of them would take gigabytes.
        { "2 GHz and 2 G frames claimed", 2000000000u, 0xFFFFFFFEu, 0 },
        { "48 kHz and 2 G frames claimed", 48000u, 0xFFFFFFFEu, held.size() },
        { "1 MHz and 2 G frames claimed", 1000000u, 0xFFFFFFFEu, held.size() },
        { "1,000,001 Hz", 1000001u, 16u, 0 },
        { "no rate", 0u, 16u, 0 },
        { "what it claims", 44100u, 16u, held.size() },
    };
    auto& library = rev::IrLibrary::instance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case name becomes the file name, so it can't contain a slash. Different names also
        // give different ids, so no case is answered from another's cached buffer.
        const auto path = folder / (std::string (c.name) + ".wav");
        const auto bytes = claimingWav (held, c.rate, c.claimedBytes);
        // 44 header bytes and 8 samples of 2 bytes. Another size would mean that the fixed offsets
        // in claimingWav no longer fit.
        ASSERT_EQ (bytes.size(), 60u);
        testsupport::writeFileBytes (path.string(), bytes);
        const juce::String id ("file:" + path.string());

        double rate = -1;
        const auto samples = rev::IrCache::load (id, rate);
        const auto* entry = library.find (id);
        if (c.frames == 0)
        {
            EXPECT_EQ (samples, nullptr);
            EXPECT_EQ (entry, nullptr);
            continue;
        }
        ASSERT_NE (samples, nullptr);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (rate, static_cast<double> (c.rate));
        ASSERT_EQ (samples->getNumSamples(), static_cast<int> (c.frames));
        // Reads channel 1, the copy made of the mono channel, and compares with the value after
        // 16-bit rounding.
        for (size_t i = 0; i < c.frames; ++i)
            EXPECT_EQ (samples->getSample (1, static_cast<int> (i)), testsupport::storedValue (held[i], WavEncoding::int16));
    }

    SCOPED_TRACE ("8-bit samples, stored unsigned: the bytes past the end read as -1, not as silence");
    // It came as 40 s of full-scale DC from a file of 52 bytes.
    auto eightBit = claimingWav ({}, 48000u, 0xFFFFFFFEu);
    // claimingWav wrote 96000 here, for two bytes a frame. All four bytes are replaced, since
    // 96000 also has a bit set in byte 30.
    eightBit[28] = 0x80; // 48000 bytes a second
    eightBit[29] = 0xbb;
    eightBit[30] = eightBit[31] = 0;
    eightBit[32] = 1;    // a byte a frame
    eightBit[34] = 8;    // bits
    // A byte s reads as (s - 128) / 128: 192 gives 0.5, 0 gives -1 and 144 gives 0.125.
    for (const std::uint8_t sample : { 192, 64, 160, 96, 128, 255, 0, 144 })
        eightBit.push_back (sample);
    const auto path = folder / "8-bit.wav";
    testsupport::writeFileBytes (path.string(), eightBit);
    double rate = -1;
    const auto samples = rev::IrCache::load (juce::String ("file:" + path.string()), rate);
    ASSERT_NE (samples, nullptr);
    EXPECT_EQ (rate, 48000.0);
    // The header claims 4,294,967,294 frames of one byte; the eight that are there must be the
    // whole result.
    ASSERT_EQ (samples->getNumSamples(), 8);
    EXPECT_EQ (samples->getSample (0, 0), 0.5f);
    EXPECT_EQ (samples->getSample (1, 6), -1.0f);
    EXPECT_EQ (samples->getSample (0, 7), 0.125f);
}
