/*
 * Makes the inputs for audio tests and measures the results: it synthesises a signal, writes and
 * reads it through JUCE, compares a decoded copy with its source, and assembles CAF and descriptor
 * bytes by hand. For a CAF file, readAdts splits an ADTS stream into packets, its config (plain or
 * wrapped by esDescriptorCookie) serves as the cookie, and aacCaf joins both. The byte writers
 * append to the caller's vector, so the order of calls is the order of fields in the file.
 * Problems with programs and with audio or byte writes become failures of the running test.
 */
#include "tests/analysis/Fixtures.h"

#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace fixtures
{
// Only forms the path under the scratch folder; nothing is created here.
juce::File ScratchFolder::decodeFolder() const
{
    return folder.getChildFile ("cache/Quorvane Labs/Sonavel/Temp");
}

bool run (const std::string& program, const std::vector<std::string>& arguments)
{
    // The runner takes a path, not a name to look up.
    const auto path = program.find ('/') == std::string::npos ? "/usr/bin/" + program : program;
    // "ffmpeg" becomes "/usr/bin/ffmpeg", while a name that holds a slash goes through unchanged.
    const auto result = testsupport::runProgram (path, arguments);
    if (result.status == 0)
        return true;
    // This failure does not stop the test, so a caller that needs the program's output has to
    // check the returned value.
    ADD_FAILURE() << program << " failed (" << result.status << "): " << result.err;
    return false;
}

juce::AudioBuffer<float> testSignal (int channels, int frames, double sampleRate)
{
    juce::AudioBuffer<float> signal (channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        // Each channel gets its own tones, so swapped channels do not match: channel 0 has 331,
        // 1187 and 3023 Hz, channel 1 has 428, 1398 and 2850 Hz.
        const double tones[] = { 331.0 + 97.0 * c, 1187.0 + 211.0 * c, 3023.0 - 173.0 * c };
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / sampleRate;
            // The level moves between 0.1 and 1.0, with a phase that differs per channel, so
            // stretches with similar tones still differ in loudness.
            const double swell = 0.55 + 0.45 * std::sin (2.0 * M_PI * 1.3 * t + c);
            double value = 0.0;
            for (int k = 0; k < 3; ++k)
                value += std::sin (2.0 * M_PI * tones[k] * t + k) / (k + 1.5);
            // The three weights add up to 1/1.5 + 1/2.5 + 1/3.5, about 1.35, so the factor 0.33
            // keeps samples within about 0.45.
            signal.setSample (c, i, (float) (0.33 * swell * value));
        }
    }
    return signal;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate)
{
    // A FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned) signal.getNumChannels(), 32, {}, 0));
    // The assertion leaves only this function, and the caller carries on. The writer owns the
    // stream and completes the file when it is destroyed on return.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE (reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
    return buffer;
}

// Works in two passes: a search for the lag with the least squared error over a short window, then
// the error over the whole overlap at that lag. With 50000 frames the window starts at 12500 and
// is 8192 long. Channels beyond the smaller count are ignored.
Match compare (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& decoded, int maxLag)
{
    Match best;
    const int channels = std::min (source.getNumChannels(), decoded.getNumChannels());
    const int frames = source.getNumSamples();
    if (channels == 0 || frames == 0)
        return best;

    // Find the lag on a window in the middle, then judge the whole overlap with that lag.
    const int windowStart = frames / 4, windowLength = std::min (8192, frames / 2);
    double bestSum = 1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        // A lag that would move the window outside the decoded audio is skipped; if that happens
        // to all of them, the lag stays 0.
        if (windowStart + lag < 0 || windowStart + windowLength + lag > decoded.getNumSamples())
            continue;
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* s = source.getReadPointer (c, windowStart);
            const float* d = decoded.getReadPointer (c, windowStart + lag);
            for (int i = 0; i < windowLength; ++i)
                sum += (double) (s[i] - d[i]) * (s[i] - d[i]);
        }
        if (sum < bestSum)
            bestSum = sum, best.lag = lag;
    }

    // Lossy codecs smear the first and last few milliseconds; lossless ones are judged by maxLag 0.
    const int margin = maxLag == 0 ? 0 : 2048;
    // Decoded frame i + lag has to exist for each source frame i. With 50000 source frames, 51000
    // decoded and lag 1024, the overlap ends at 49976, and the margins narrow it to 2048 up to
    // 47928.
    const int from = std::max (0, -best.lag) + margin;
    const int to = std::min (frames, decoded.getNumSamples() - best.lag) - margin;
    double squares = 0.0, maxError = 0.0;
    long count = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = from; i < to; ++i)
        {
            const double e = std::abs ((double) source.getSample (c, i) - decoded.getSample (c, i + best.lag));
            squares += e * e;
            maxError = std::max (maxError, e);
            ++count;
        }
    // When the margins use up a short signal nothing is compared, and the huge error makes any
    // sensible limit fail instead of passing on no evidence.
    best.maxError = count > 0 ? maxError : 1e9;
    best.rmsError = count > 0 ? std::sqrt (squares / (double) count) : 1e9;
    return best;
}

// Writes the lowest `size` bytes, highest first: 0x1234 with size 2 gives 12 34. Higher bits are
// dropped.
void put (Bytes& bytes, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back ((uint8_t) (value >> (8 * i)));
}

// Adds neither a terminator nor a length, so a type code must be passed as exactly four
// characters.
void putText (Bytes& bytes, const char* text)
{
    bytes.insert (bytes.end(), text, text + std::strlen (text));
}

void putDouble (Bytes& bytes, double value)
{
    uint64_t raw;
    // Copies the bit pattern, not the rounded value; put then orders the bytes the same way on any
    // host.
    std::memcpy (&raw, &value, 8);
    put (bytes, raw, 8);
}

uint32_t get32 (const Bytes& bytes, size_t at)
{
    // at() throws when fewer than four bytes remain. The casts come before the shifts because a
    // byte would otherwise be shifted as a signed int.
    return (uint32_t (bytes.at (at)) << 24) | (uint32_t (bytes.at (at + 1)) << 16)
         | (uint32_t (bytes.at (at + 2)) << 8) | uint32_t (bytes.at (at + 3));
}

Caf::Caf (int version)
{
    putText (bytes, "caff");
    put (bytes, (uint64_t) version, 2);
    put (bytes, 0, 2);
}

Caf& Caf::chunk (const char* type, const Bytes& payload, std::optional<int64_t> size)
{
    putText (bytes, type);
    // A given size changes only the header; the payload is still written whole, which lets a test
    // build a chunk whose header disagrees with its content.
    put (bytes, (uint64_t) size.value_or ((int64_t) payload.size()), 8);
    bytes.insert (bytes.end(), payload.begin(), payload.end());
    return *this;
}

Bytes Caf::desc (double sampleRate, const char* formatId, uint32_t flags, uint32_t bytesPerPacket,
                 uint32_t framesPerPacket, uint32_t channels, uint32_t bits)
{
    Bytes b;
    putDouble (b, sampleRate);
    putText (b, formatId);
    // The list order is the field order in the chunk: 8 bytes of rate, 4 of format and five 4-byte
    // values make 32.
    for (auto value : { flags, bytesPerPacket, framesPerPacket, channels, bits })
        put (b, value, 4);
    return b;
}

Bytes Caf::data (const Bytes& audio)
{
    Bytes b (4 + audio.size(), 0);
    std::copy (audio.begin(), audio.end(), b.begin() + 4);
    return b;
}

Bytes Caf::pakt (int64_t packets, int64_t validFrames, uint32_t priming, uint32_t remainder, const Bytes& table)
{
    Bytes b;
    put (b, (uint64_t) packets, 8);
    put (b, (uint64_t) validFrames, 8);
    put (b, priming, 4);
    put (b, remainder, 4);
    b.insert (b.end(), table.begin(), table.end());
    return b;
}

void Caf::putVarInt (Bytes& bytes, uint32_t value)
{
    int groups = 1;
    // Counts the 7-bit groups needed, at least one, so 0 takes one byte. The limit of five covers
    // 32 bits and keeps the shift below the width of the type.
    while (groups < 5 && (value >> (7 * groups)) != 0)
        ++groups;
    // The highest group goes first, and the top bit marks that more follow: 300 becomes 82 2C.
    for (int g = groups - 1; g >= 0; --g)
        bytes.push_back ((uint8_t) (((value >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0)));
}

void writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()) || bytes.empty());
    // Empty input still has to leave a file of length zero, not a missing one.
    if (bytes.empty())
        file.create();
}

Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

AacPackets readAdts (const juce::File& file)
{
    static const double rates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };
    const auto bytes = readBytes (file);
    AacPackets aac;
    size_t at = 0;
    // Seven bytes is the shortest header. Parsing stops at the first thing that is not a whole
    // frame and keeps the packets found so far.
    while (at + 7 <= bytes.size())
    {
        const uint8_t* h = bytes.data() + at;
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
            break;
        // A set lowest bit means no checksum; otherwise two more bytes follow the header.
        const int headerBytes = (h[1] & 1) != 0 ? 7 : 9;
        const int profile = (h[2] >> 6) & 3, rateIndex = (h[2] >> 2) & 0xF;
        const int channelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
        // A 13-bit length spread over three bytes, header included: low bits 1, then 0x2F and
        // 0xFC, give 2048 + 376 + 7 = 2431.
        const size_t frameBytes = ((size_t) (h[3] & 3) << 11) | ((size_t) h[4] << 3) | (h[5] >> 5);
        if (frameBytes < (size_t) headerBytes || at + frameBytes > bytes.size())
            break;
        if (aac.packets.empty())
        {
            // The first frame's header describes the whole stream. Profile 1, rate index 4 and two
            // channels give object type 2 and the config bytes 12 10.
            const int objectType = profile + 1;
            aac.audioSpecificConfig = { (uint8_t) ((objectType << 3) | (rateIndex >> 1)),
                                        (uint8_t) (((rateIndex & 1) << 7) | (channelConfig << 3)) };
            aac.sampleRate = rateIndex < 13 ? rates[rateIndex] : 0;
            aac.channels = channelConfig;
        }
        aac.packets.emplace_back (h + headerBytes, h + frameBytes);
        at += frameBytes;
    }
    return aac;
}

Bytes esDescriptorCookie (const Bytes& audioSpecificConfig, uint8_t flags)
{
    // Short one-byte descriptor sizes, as opposed to the four-byte form the MP4 writer uses.
    auto descriptor = [] (uint8_t tag, const Bytes& payload) {
        // One size byte holds a payload of at most 127 bytes, since a set top bit would announce
        // another size byte.
        Bytes b { tag, (uint8_t) payload.size() };
        b.insert (b.end(), payload.begin(), payload.end());
        return b;
    };
    Bytes decoderConfig { 0x40, 0x15, 0, 0x18, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0 };
    const auto specific = descriptor (0x05, audioSpecificConfig);
    decoderConfig.insert (decoderConfig.end(), specific.begin(), specific.end());

    // Each flag bit adds its optional field, in this order. With no flags and a 2-byte config the
    // body is 3 + 19 + 3 = 25 bytes, and the cookie 27.
    Bytes es { 0, 1, flags };
    if (flags & 0x80)
        es.insert (es.end(), { 0, 2 });
    if (flags & 0x40)
        es.insert (es.end(), { 2, 'a', 'b' });
    if (flags & 0x20)
        es.insert (es.end(), { 0, 3 });
    for (const auto& part : { descriptor (0x04, decoderConfig), descriptor (0x06, { 0x02 }) })
        es.insert (es.end(), part.begin(), part.end());
    return descriptor (0x03, es);
}

Bytes aacCaf (const AacPackets& aac, const Bytes& cookie)
{
    Bytes audio, table;
    for (const auto& packet : aac.packets)
    {
        audio.insert (audio.end(), packet.begin(), packet.end());
        // The packets vary in length, so the table needs one entry for each, in the same order as
        // the audio bytes.
        Caf::putVarInt (table, (uint32_t) packet.size());
    }
    const auto packets = (int64_t) aac.packets.size();
    Caf caf;
    // Zero bytes per packet says that sizes come from the packet table. The first 1024 frames
    // count as priming, so 50 packets state 50176 valid frames.
    caf.chunk ("desc", Caf::desc (aac.sampleRate, "aac ", 2, 0, 1024, (uint32_t) aac.channels, 0))
        .chunk ("kuki", cookie)
        .chunk ("pakt", Caf::pakt (packets, packets * 1024 - 1024, 1024, 0, table))
        .chunk ("data", Caf::data (audio));
    return caf.bytes;
}

std::optional<Bytes> mp4Box (const Bytes& file, const std::string& path)
{
    // The search range is [from, to), narrowed to the body of each box that matches.
    size_t from = 0, to = file.size(), childrenSkip = 0;
    juce::String parent;
    juce::StringArray parts;
    parts.addTokens (juce::String (path), "/", "");
    for (const auto& part : parts)
    {
        // Applied only when going deeper, so a path that ends at such a box returns its leading
        // fields too.
        from += childrenSkip;
        bool found = false;
        while (from + 8 <= to)
        {
            const auto size = (size_t) get32 (file, from);
            const auto type = juce::String (reinterpret_cast<const char*> (file.data() + from + 4), 4);
            // Sizes 0 and 1, which have special meanings in MP4, also end here, as does a box that
            // reaches past its parent.
            if (size < 8 || from + size > to)
                return std::nullopt;
            // The first match is taken and never revisited, so with several tracks only the first
            // is searched.
            if (type == part)
            {
                to = from + size;
                from += 8;
                // The sample description and the data references hold a count before their
                // children; a sample entry holds 28 bytes of fields before its own.
                childrenSkip = type == "stsd" || type == "dref" ? 8 : parent == "stsd" ? 28 : 0;
                // Set after the skip is chosen, because that choice needs the parent of this box.
                parent = type;
                found = true;
                break;
            }
            from += size;
        }
        if (! found)
            return std::nullopt;
    }
    return Bytes (file.begin() + (std::ptrdiff_t) from, file.begin() + (std::ptrdiff_t) to);
}

} // namespace fixtures
