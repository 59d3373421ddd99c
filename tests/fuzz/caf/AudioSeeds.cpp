/*
 * Audio files are put together here in memory as byte vectors, mostly without an encoder. Each CAF
 * seed builds its chunk bodies first, then cafFile prefixes every body with its type and size, so
 * chunk lengths always match their content. The sniffing seeds start from the CAF ones and add two
 * MP4 files, made by running CAF seeds through the real chunk reader and rewrite, plus short
 * headers of other formats. No state is shared between the builders.
 */
#include "tests/fuzz/caf/AudioSeeds.h"

#include "analysis/caf/Chunks.h"
#include "analysis/caf/Mp4.h"
#include "tests/fuzz/wav/WavSeeds.h"

#include <juce_core/juce_core.h>

#include <bit>

namespace fuzzseeds
{
namespace
{
void putBig (Bytes& bytes, uint64_t value, int size)
{
    // Most significant byte first: 36 in 4 bytes becomes 00 00 00 24. Bits of the value above the
    // given size are dropped.
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back (uint8_t (value >> (8 * i)));
}

struct Chunk
{
    const char* type;
    Bytes body;
};

// The chunk order is kept as given, and CAF requires "desc" to come first.
Bytes cafFile (const std::vector<Chunk>& chunks)
{
    Bytes file;
    putText (file, "caff");
    putBig (file, 0x00010000, 4); // version 1, no flags
    for (const auto& chunk : chunks)
    {
        putText (file, chunk.type);
        // The size leaves out the 12 bytes of type and size: 48 bytes of audio with the edit count
        // give 52.
        putBig (file, chunk.body.size(), 8);
        file.insert (file.end(), chunk.body.begin(), chunk.body.end());
    }
    return file;
}

// The fields stand in the order the "desc" chunk stores them; a zero in bytesPerPacket means that
// packets vary in size.
struct Desc
{
    double sampleRate;
    const char* formatId;
    uint32_t flags, bytesPerPacket, framesPerPacket, channels, bits;
};

Bytes descBody (const Desc& d)
{
    Bytes body;
    // The double goes out as its IEEE bit pattern, most significant byte first, not converted to
    // an integer; the whole body is 32 bytes.
    putBig (body, std::bit_cast<uint64_t> (d.sampleRate), 8);
    putText (body, d.formatId);
    for (auto value : { d.flags, d.bytesPerPacket, d.framesPerPacket, d.channels, d.bits })
        putBig (body, value, 4);
    return body;
}

/** The "data" body: the edit count, then the audio bytes. */
Bytes dataBody (const Bytes& audio)
{
    Bytes body { 0, 0, 0, 1 };
    body.insert (body.end(), audio.begin(), audio.end());
    return body;
}

// Deterministic filler: 11, 48, 85 and so on, wrapping at 256. As 37 is odd, no value repeats
// within 256 bytes.
Bytes rampBytes (size_t count)
{
    Bytes bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back (uint8_t (i * 37 + 11));
    return bytes;
}

/** Linear PCM of 12 frames. */
Seed pcmCaf (const char* name, const Desc& desc, const std::vector<Chunk>& before = {})
{
    std::vector<Chunk> chunks { { "desc", descBody (desc) } };
    chunks.insert (chunks.end(), before.begin(), before.end());
    // A PCM packet is one frame here, so 16-bit stereo with 4 bytes a packet gives 48 bytes of
    // audio.
    chunks.push_back ({ "data", dataBody (rampBytes (12 * desc.bytesPerPacket)) });
    return { name, cafFile (chunks) };
}

// Seven bits a byte, highest group first, with the top bit set on all but the last: 200 becomes
// 0x81 0x48.
void putVarInt (Bytes& bytes, uint32_t value)
{
    int groups = 1;
    // Five groups hold all 32 bits; the limit also keeps the shift at 28 or less, as shifting by
    // 35 would be undefined.
    while (groups < 5 && (value >> (7 * groups)) != 0)
        ++groups;
    for (int g = groups - 1; g >= 0; --g)
        bytes.push_back (uint8_t (((value >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0)));
}

Bytes paktBody (const std::vector<Bytes>& packets, uint32_t framesPerPacket, uint32_t priming, bool withTable)
{
    Bytes body;
    putBig (body, packets.size(), 8);
    // Valid frames exclude the priming: 4 packets of 1024 less 2112 leave 1984. The arithmetic is
    // unsigned, so priming must not exceed the total.
    putBig (body, packets.size() * framesPerPacket - priming, 8);
    putBig (body, priming, 4);
    putBig (body, 0, 4);
    if (withTable)
        for (const auto& packet : packets)
            putVarInt (body, uint32_t (packet.size()));
    return body;
}

Bytes joined (const std::vector<Bytes>& packets)
{
    Bytes all;
    for (const auto& packet : packets)
        all.insert (all.end(), packet.begin(), packet.end());
    return all;
}

/** An ES descriptor around an AAC-LC AudioSpecificConfig, 44.1 kHz stereo. */
Bytes esDescriptorCookie()
{
    // The length 0x11 covers the 17 bytes after it, including the nested 0x05 descriptor whose two
    // bytes are the AudioSpecificConfig.
    const Bytes decoderConfig { 0x04, 0x11, 0x40, 0x15, 0, 0x18, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0, 0x05, 0x02, 0x12, 0x10 };
    // The length is 25: the 3 bytes of ID and flags, the 19 of decoderConfig and the 3 appended
    // last. One length byte is enough below 128.
    Bytes es { 0x03, uint8_t (3 + decoderConfig.size() + 3), 0, 1, 0 };
    es.insert (es.end(), decoderConfig.begin(), decoderConfig.end());
    es.insert (es.end(), { 0x06, 0x01, 0x02 });
    return es;
}

Seed aacCaf()
{
    // Silent AAC-LC stereo frames.
    const Bytes silence { 0x21, 0x00, 0x49, 0x90, 0x02, 0x19, 0x00, 0x23, 0x80 };
    const std::vector<Bytes> packets (4, silence);
    return { "aac.caf", cafFile ({ { "desc", descBody ({ 44100, "aac ", 0, 0, 1024, 2, 0 }) },
                                   { "kuki", esDescriptorCookie() },
                                   { "pakt", paktBody (packets, 1024, 2112, true) },
                                   { "data", dataBody (joined (packets)) } }) };
}

/** ALAC with its 24-byte configuration in "frma" and "alac" atoms, packets of varying size. */
Seed alacCaf()
{
    Bytes cookie;
    putBig (cookie, 12, 4);
    putText (cookie, "frma");
    putText (cookie, "alac");
    // 12 bytes of size, type and version flags, then the 24 of configuration.
    putBig (cookie, 36, 4);
    putText (cookie, "alac");
    putBig (cookie, 0, 4);
    putBig (cookie, 4096, 4);                         // frame length
    cookie.insert (cookie.end(), { 0, 16, 40, 10, 14, 2 }); // version, bit depth, pb, mb, kb, channels
    putBig (cookie, 255, 2);                          // max run
    putBig (cookie, 0, 4);                            // max frame bytes
    putBig (cookie, 0, 4);                            // average bit rate
    putBig (cookie, 44100, 4);
    const std::vector<Bytes> packets { rampBytes (7), rampBytes (12), rampBytes (3) };
    return { "alac.caf", cafFile ({ { "desc", descBody ({ 44100, "alac", 1, 0, 4096, 2, 0 }) },
                                    { "kuki", cookie },
                                    { "pakt", paktBody (packets, 4096, 0, true) },
                                    { "data", dataBody (joined (packets)) } }) };
}

/** AAC packets of one constant size: no packet table entries. */
Seed constantAacCaf()
{
    // The descriptor's 6 bytes per packet must match this size, since paktBody writes no sizes
    // here.
    const std::vector<Bytes> packets (3, rampBytes (6));
    return { "aac-constant.caf", cafFile ({ { "desc", descBody ({ 48000, "aac ", 0, 6, 1024, 1, 0 }) },
                                            { "kuki", { 0x11, 0x88 } },
                                            { "pakt", paktBody (packets, 1024, 0, false) },
                                            { "data", dataBody (joined (packets)) } }) };
}

/** What the MP4 rewrite makes of a CAF seed. */
Seed rewrittenMp4 (const Seed& caf, const char* name)
{
    const auto file = juce::File::createTempFile (".caf");
    file.replaceWithData (caf.bytes.data(), caf.bytes.size());
    juce::FileInputStream stream (file);
    rev::caf::Info info;
    juce::MemoryOutputStream out;
    // writeMp4 relies on the info that readChunks fills in. If the chunks are refused, the output
    // stays empty and so does the seed.
    if (stream.openedOk() && rev::caf::readChunks (stream, info))
        rev::caf::writeMp4 (file, info, out);
    file.deleteFile();
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return { name, Bytes (data, data + out.getDataSize()) };
}
} // namespace

std::vector<Seed> cafSeeds()
{
    Bytes free (8, 0);
    // In the "lpcm" flags, 1 marks float and 2 little-endian, so 3 is both. Bytes per packet equal
    // channels times bits over 8: 24-bit stereo gives 6.
    return {
        pcmCaf ("pcm16-big-stereo.caf", { 44100, "lpcm", 0, 4, 1, 2, 16 }),
        pcmCaf ("pcm8-mono.caf", { 8000, "lpcm", 0, 1, 1, 1, 8 }),
        pcmCaf ("pcm24-big-stereo-free.caf", { 48000, "lpcm", 0, 6, 1, 2, 24 }, { { "free", free } }),
        pcmCaf ("pcm32-little-mono.caf", { 96000, "lpcm", 2, 4, 1, 1, 32 }),
        pcmCaf ("float32-little-mono.caf", { 48000, "lpcm", 3, 4, 1, 1, 32 }),
        pcmCaf ("float64-big-stereo.caf", { 22050, "lpcm", 1, 16, 1, 2, 64 }),
        aacCaf(),
        alacCaf(),
        constantAacCaf(),
    };
}

std::vector<Seed> sniffSeeds()
{
    auto seeds = cafSeeds();
    seeds.push_back (rewrittenMp4 (aacCaf(), "aac.m4a"));
    seeds.push_back (rewrittenMp4 (alacCaf(), "alac.m4a"));
    seeds.push_back ({ "pcm16.wav", wavFile ({ 1, 2, 44100, 16 }, 8) });
    Bytes aiff;
    putText (aiff, "FORM");
    // The form type, then COMM with its 8-byte header and 18-byte body, then SSND with 8 and 8.
    putBig (aiff, 4 + 26 + 16, 4);
    putText (aiff, "AIFFCOMM");
    putBig (aiff, 18, 4);
    // One channel, no frames, 16 bits, and 44100 as an 80-bit float: exponent 0x400E is 15 above
    // the bias, mantissa 0xAC44.
    aiff.insert (aiff.end(), { 0, 1, 0, 0, 0, 0, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 });
    putText (aiff, "SSND");
    putBig (aiff, 8, 4);
    putBig (aiff, 0, 8);
    seeds.push_back ({ "header.aiff", aiff });
    // The block header announces 34 bytes of STREAMINFO, which do not follow.
    seeds.push_back ({ "header.flac", { 'f', 'L', 'a', 'C', 0x80, 0, 0, 34 } });
    seeds.push_back ({ "header.ogg", { 'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0 } });
    seeds.push_back ({ "header-id3.mp3", { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0 } });
    seeds.push_back ({ "header-frame.mp3", { 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0 } });
    return seeds;
}

} // namespace fuzzseeds
