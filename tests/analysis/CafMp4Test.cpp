/*
 * Checks the MP4 files that writeMp4() makes from the compressed packets of a CAF file. CafFile
 * writes a small CAF to a scratch folder, reads it back with readChunks() and passes the resulting
 * Info, sometimes altered, to writeMp4(); the tests then pick single boxes out of the output by
 * path and compare bytes. Input that cannot be described correctly must give no output, and audio
 * that cannot be copied in full must give no "moov" box. The last test has ffprobe and ffmpeg
 * judge whole files.
 */
#include "analysis/caf/Chunks.h"
#include "analysis/caf/Mp4.h"
#include "tests/analysis/Fixtures.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fixtures;
using rev::caf::Info;

namespace
{
/** 24 bytes of ALAC configuration with the given bit depth (byte 5). */
Bytes alacConfig (uint8_t bitDepth, uint32_t rate = 44100, uint8_t channels = 2)
{
    Bytes b;
    put (b, 4096, 4);
    b.push_back (0);
    b.push_back (bitDepth);
    b.insert (b.end(), { 40, 10, 14, channels });
    put (b, 255, 2);
    put (b, 0, 4);
    put (b, 0, 4);
    put (b, rate, 4);
    return b;
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// "size" is that of the whole atom and is written as given, so a caller can claim more than
// follows. "frma" with its four letters is 8 + 4 = 12; a full "alac" atom is 8 + 4 + 24 = 36,
// where the 4 are the zero bytes that "full" adds.
Bytes atomHeader (uint32_t size, const char* type, bool full)
{
    Bytes b;
    put (b, size, 4);
    putText (b, type);
    if (full)
        put (b, 0, 4);
    return b;
}

/** A CAF file of `packets` packets of the given sizes (bytes 0, 1, 2, ... in order). */
struct CafFile
{
    juce::File file;
    // What readChunks() found in the file, not what the constructor was given, so the tests cover
    // the path from reader to writer.
    Info info;
    // The packets end to end, kept to be compared with the "mdat" box.
    Bytes audio;

    CafFile (const ScratchFolder& scratch, const char* format, double rate, uint32_t channels, const Bytes& cookie,
             const std::vector<uint32_t>& sizes, uint32_t bytesPerPacket = 0, uint32_t framesPerPacket = 1024)
        : file (scratch.file ("packets.caf"))
    {
        Bytes table;
        for (auto size : sizes)
        {
            // The values run on from packet to packet and wrap after 255, so a copy that starts at
            // the wrong byte shows up.
            for (uint32_t i = 0; i < size; ++i)
                audio.push_back ((uint8_t) audio.size());
            Caf::putVarInt (table, size);
        }
        Caf caf;
        // With a constant packet size the table is left out, while the packet count is still
        // written. That gives an Info with a count but no list of sizes.
        caf.chunk ("desc", Caf::desc (rate, format, 0, bytesPerPacket, framesPerPacket, channels, 0))
            .chunk ("kuki", cookie)
            .chunk ("pakt", Caf::pakt ((int64_t) sizes.size(), 0, 0, 0, bytesPerPacket != 0 ? Bytes {} : table))
            .chunk ("data", Caf::data (audio));
        // The name is the same each time, so a later CafFile in the same scratch folder replaces
        // the file of an earlier one.
        writeBytes (file, caf.bytes);
        juce::FileInputStream stream (file);
        EXPECT_TRUE (rev::caf::readChunks (stream, info));
    }

    Bytes mp4() const { return mp4 (info); }

    // Takes a description other than the file's own, so that a test can make the two disagree.
    Bytes mp4 (const Info& description) const
    {
        juce::MemoryOutputStream out;
        rev::caf::writeMp4 (file, description, out);
        // Points into the stream's own memory, so the bytes are copied out before the stream goes.
        // Nothing written gives an empty result.
        const auto* data = static_cast<const uint8_t*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }
};

// Gives the contents of a box without its 8-byte header. A missing box is recorded as a failure
// with its path and comes back empty, so the test goes on.
Bytes box (const Bytes& mp4, const std::string& path)
{
    auto found = mp4Box (mp4, path);
    EXPECT_TRUE (found.has_value()) << path;
    return found.value_or (Bytes {});
}

const std::string sampleTable = "moov/trak/mdia/minf/stbl";

/** An output stream that refuses every write and counts them. */
struct RefusingStream : juce::OutputStream
{
    int writes = 0;
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return 0; }
    bool write (const void*, size_t) override
    {
        // The count tells whether a writer carries on after its first refusal.
        ++writes;
        return false;
    }
};
} // namespace

TEST (CafMp4, AlacConfigurationIsFoundInItsCookie)
{
    struct Case { const char* name; Bytes cookie; bool written; Bytes config; uint32_t sampleSize; };
    const auto config24 = alacConfig (24), config0 = alacConfig (0), config16 = alacConfig (16);
    // The configuration may stand bare or inside an "alac" atom, with or without "frma" in front.
    // A bit depth of 0 is copied as it is, but the sample entry then says 16. One byte fewer than
    // 24 is refused, and so is an atom that claims 36 bytes with just 20 behind its 12-byte
    // header.
    const Case cases[] = {
        { "bare 24 bytes", config24, true, config24, 24 },
        { "frma and alac atoms", concat ({ atomHeader (12, "frma", false), Bytes { 'a', 'l', 'a', 'c' }, atomHeader (36, "alac", true), config16 }), true, config16, 16 },
        { "alac atom alone", concat ({ atomHeader (36, "alac", true), config16 }), true, config16, 16 },
        { "bit depth 0", config0, true, config0, 16 },
        { "23 bytes", Bytes (config24.begin(), config24.end() - 1), false, {}, 0 },
        { "atoms without the configuration", concat ({ atomHeader (12, "frma", false), Bytes { 'a', 'l', 'a', 'c' }, atomHeader (36, "alac", true), Bytes (20, 0) }), false, {}, 0 },
        { "empty", {}, false, {}, 0 },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const CafFile caf (scratch, "alac", 44100, 2, c.cookie, { 30, 40 }, 0, 4096);
        const auto mp4 = caf.mp4();
        if (! c.written)
        {
            EXPECT_TRUE (mp4.empty());
            continue;
        }
        const auto entry = box (mp4, sampleTable + "/stsd/alac");
        // The sample entry has 28 fixed bytes before the boxes inside it. The check guards the two
        // reads below.
        ASSERT_GE (entry.size(), 28u);
        // The sample size is a 16-bit number, high byte first, at bytes 18 and 19.
        EXPECT_EQ ((entry[18] << 8) | entry[19], (int) c.sampleSize);
        // The inner box is the 24 bytes unchanged behind 4 zero bytes, whichever way the cookie
        // wrapped them.
        EXPECT_EQ (box (mp4, sampleTable + "/stsd/alac/alac"), concat ({ Bytes (4, 0), c.config }));
    }
}

TEST (CafMp4, AacConfigurationIsTakenFromTheCookie)
{
    const Bytes asc { 0x12, 0x10 };
    auto es = [&] (Bytes afterDecoderConfig) {
        // An ES descriptor whose decoder configuration is followed by `afterDecoderConfig`.
        Bytes decoder { 0x04, 13 };
        // The 13 bytes that the size above announces. What the case passes in follows directly
        // behind them.
        decoder.insert (decoder.end(), 13, 0);
        Bytes payload { 0, 1, 0 };
        payload.insert (payload.end(), decoder.begin(), decoder.end());
        payload.insert (payload.end(), afterDecoderConfig.begin(), afterDecoderConfig.end());
        // The size is a single byte here, which works below 128 as the high bit would announce
        // another size byte.
        Bytes cookie { 0x03, (uint8_t) payload.size() };
        cookie.insert (cookie.end(), payload.begin(), payload.end());
        return cookie;
    };
    struct Case { const char* name; Bytes cookie; bool written; Bytes config; };
    // Up to 64 bytes are taken as a bare configuration; 65 are not. Otherwise it comes from the
    // descriptor 0x05 behind the decoder configuration. Sizes carry 7 bits per byte, so 0x80 0x80
    // 0x80 13 is still 13. The broken cookies lack that descriptor, leave it empty, claim 9 bytes
    // where 2 follow, or end inside a field, and nothing at all may be written for them.
    const Case cases[] = {
        { "bare config", asc, true, asc },
        { "64 bytes", Bytes (64, 0x11), true, Bytes (64, 0x11) },
        { "65 bytes", Bytes (65, 0x11), false, {} },
        { "empty", {}, false, {} },
        { "es descriptor", esDescriptorCookie (asc), true, asc },
        { "es descriptor, every optional field", esDescriptorCookie ({ 0x11, 0x90, 0x56, 0xE5, 0x00 }, 0xE0), true, { 0x11, 0x90, 0x56, 0xE5, 0x00 } },
        { "four-byte sizes", [] { Bytes b; rev::caf::appendDescriptor (b, 0x03, { 0, 0, 0, 0x04, 0x80, 0x80, 0x80, 13, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x80, 0x80, 0x80, 2, 0x12, 0x10 }); return b; }(), true, asc },
        { "no 0x05 after the decoder configuration", es ({ 0x06, 2, 0x12, 0x10 }), false, {} },
        { "empty decoder-specific information", es ({ 0x05, 0 }), false, {} },
        { "decoder-specific information past the cookie", es ({ 0x05, 9, 0x12, 0x10 }), false, {} },
        { "cut inside the decoder configuration", Bytes { 0x03, 20, 0, 1, 0, 0x04, 13, 0x40, 0x15 }, false, {} },
        { "cut inside a size", Bytes { 0x03, 0x80 }, false, {} },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const CafFile caf (scratch, "aac ", 44100, 2, c.cookie, { 30, 40, 50 });
        const auto mp4 = caf.mp4();
        if (! c.written)
        {
            EXPECT_TRUE (mp4.empty());
            continue;
        }
        const auto esds = box (mp4, sampleTable + "/stsd/mp4a/esds");
        // Built from the inside out, because a descriptor's size stands before its contents: the
        // configuration goes into the decoder part, and that into the outer descriptor. The same
        // frame is expected for a bare cookie and for a wrapped one, so the cookie's own wrapping
        // is not what ends up in the box.
        Bytes expected { 0, 0, 0, 0 };
        Bytes specific, decoder { 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, esPayload { 0, 0, 0 };
        rev::caf::appendDescriptor (specific, 0x05, c.config);
        decoder.insert (decoder.end(), specific.begin(), specific.end());
        rev::caf::appendDescriptor (esPayload, 0x04, decoder);
        rev::caf::appendDescriptor (esPayload, 0x06, { 0x02 });
        rev::caf::appendDescriptor (expected, 0x03, esPayload);
        EXPECT_EQ (esds, expected);
    }
}

TEST (CafMp4, BoxesAreLaidOutAsDecodersExpect)
{
    ScratchFolder scratch;
    // 337 bytes in all, the number that the "mdat" size is checked against. 300 does not fit in
    // one byte, so a size cut to 8 bits would show.
    const std::vector<uint32_t> sizes { 30, 300, 7 };
    const CafFile caf (scratch, "aac ", 44100, 2, { 0x12, 0x10 }, sizes);
    const auto mp4 = caf.mp4();
    ASSERT_FALSE (mp4.empty());

    // 8 bytes of header, the main brand, 4 zero bytes and three compatible brands: 8 + 4 + 4 + 12
    // = 28.
    const Bytes ftyp { 0, 0, 0, 28, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0,
                       'M', '4', 'A', ' ', 'm', 'p', '4', '2', 'i', 's', 'o', 'm' };
    EXPECT_EQ (Bytes (mp4.begin(), mp4.begin() + 28), ftyp);
    // "mdat" follows directly at byte 28, and its size includes its own 8-byte header: 345.
    EXPECT_EQ (get32 (mp4, 28), 337u + 8);
    EXPECT_EQ (box (mp4, "mdat"), caf.audio);

    // Sizes as whole boxes, header included.
    struct Size { std::string path; size_t bytes; };
    // The sizes nest: "esds" is 51, and "mp4a" is 8 + 28 + 51 = 87. "stsz" has 4 bytes per packet
    // behind its first 20, here 32.
    const Size boxSizes[] = {
        { "moov/mvhd", 108 }, { "moov/trak/tkhd", 92 }, { "moov/trak/mdia/mdhd", 32 }, { "moov/trak/mdia/hdlr", 33 },
        { "moov/trak/mdia/minf/smhd", 16 }, { "moov/trak/mdia/minf/dinf", 36 }, { "moov/trak/mdia/minf/dinf/dref", 28 },
        { sampleTable + "/stsd/mp4a", 87 }, { sampleTable + "/stsd/mp4a/esds", 51 }, { sampleTable + "/stts", 24 },
        { sampleTable + "/stsc", 28 }, { sampleTable + "/stsz", 20 + 4 * sizes.size() }, { sampleTable + "/stco", 20 },
    };
    for (const auto& s : boxSizes)
        EXPECT_EQ (box (mp4, s.path).size() + 8, s.bytes) << s.path;

    const auto mvhd = box (mp4, "moov/mvhd");
    EXPECT_EQ (get32 (mvhd, 12), 44100u);
    // The duration counts frames, 3 packets of 1024 each, because the time scale is the sample
    // rate.
    EXPECT_EQ (get32 (mvhd, 16), 3u * 1024);
    EXPECT_EQ (get32 (mvhd, 96), 2u); // next track id
    const auto tkhd = box (mp4, "moov/trak/tkhd");
    EXPECT_EQ (get32 (tkhd, 0), 7u);
    // The one track has id 1, which is why the next free id above is 2.
    EXPECT_EQ (get32 (tkhd, 12), 1u);
    EXPECT_EQ (get32 (tkhd, 20), 3u * 1024);
    const auto mdhd = box (mp4, "moov/trak/mdia/mdhd");
    EXPECT_EQ (get32 (mdhd, 12), 44100u);
    EXPECT_EQ (get32 (mdhd, 16), 3u * 1024);
    EXPECT_EQ (get32 (mdhd, 20), 0x55C40000u);
    EXPECT_EQ (get32 (box (mp4, "moov/trak/mdia/hdlr"), 8), rev::caf::fourCc ("soun"));
    EXPECT_EQ (box (mp4, "moov/trak/mdia/minf/dinf/dref/url "), (Bytes { 0, 0, 0, 1 }));

    const auto entry = box (mp4, sampleTable + "/stsd/mp4a");
    EXPECT_EQ ((entry[6] << 8) | entry[7], 1);     // data reference index
    EXPECT_EQ ((entry[16] << 8) | entry[17], 2);   // channels
    EXPECT_EQ ((entry[18] << 8) | entry[19], 16);  // sample size
    // The rate is a 16.16 fixed-point number, so the whole hertz stand in the upper half.
    EXPECT_EQ (get32 (entry, 24), 44100u << 16);

    // One run for the whole file: 3 packets of 1024 frames, where 4, 0 is 0x0400.
    EXPECT_EQ (box (mp4, sampleTable + "/stts"), (Bytes { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 4, 0 }));
    // One chunk holds the 3 packets, so a single offset is enough in "stco".
    EXPECT_EQ (box (mp4, sampleTable + "/stsc"), (Bytes { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1 }));
    const auto stsz = box (mp4, sampleTable + "/stsz");
    // 0 says that there is no common size and that the list of sizes below counts.
    EXPECT_EQ (get32 (stsz, 4), 0u);
    EXPECT_EQ (get32 (stsz, 8), 3u);
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ (get32 (stsz, 12 + 4 * i), sizes[i]);
    // The first packet lies at 28 + 8 = 36, behind "ftyp" and the header of "mdat". As the audio
    // comes before "moov", this offset does not depend on how long "moov" gets.
    EXPECT_EQ (box (mp4, sampleTable + "/stco"), (Bytes { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 36 }));
}

TEST (CafMp4, SampleRatesAreRoundedAndCappedInTheSampleEntry)
{
    struct Case { double rate; uint32_t timeScale, entryRate; };
    // The sample entry has 16 bits for whole hertz, so 96000 is capped to 65535 (0xFFFF0000)
    // there, while the time scales keep 96000. Halves go to the even neighbour: 44100.5 gives
    // 44100 and 44101.5 gives 44102. The entry carries the rounded rate without a fraction.
    const Case cases[] = {
        { 96000, 96000, 0xFFFF0000 }, { 65535, 65535, 0xFFFF0000 }, { 8000, 8000, 8000u << 16 },
        { 44100.5, 44100, 44100u << 16 }, { 44101.5, 44102, 44102u << 16 }, { 22050.4, 22050, 22050u << 16 },
    };
    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const CafFile caf (scratch, "alac", c.rate, 1, alacConfig (16), { 10 }, 0, 4096);
        const auto mp4 = caf.mp4();
        EXPECT_EQ (get32 (box (mp4, "moov/mvhd"), 12), c.timeScale);
        EXPECT_EQ (get32 (box (mp4, "moov/trak/mdia/mdhd"), 12), c.timeScale);
        EXPECT_EQ (get32 (box (mp4, sampleTable + "/stsd/alac"), 24), c.entryRate);
    }
}

TEST (CafMp4, ConstantSizePacketsWithoutATableGetThatSizeEach)
{
    ScratchFolder scratch;
    const CafFile caf (scratch, "aac ", 44100, 2, { 0x12, 0x10 }, { 6, 6, 6, 6 }, 6, 1024);
    // Makes sure that the sizes below come from the constant and not from a table that was read.
    ASSERT_TRUE (caf.info.packetSizes.empty());
    const auto stsz = box (caf.mp4(), sampleTable + "/stsz");
    // The writer spells the constant out as 4 entries of 4 bytes behind the first 12 bytes of the
    // box, instead of naming one common size.
    ASSERT_EQ (stsz.size(), 12u + 16);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (get32 (stsz, 12 + 4 * (size_t) i), 6u);
}

TEST (CafMp4, DescriptionsThatDontAddUpWriteNothing)
{
    ScratchFolder scratch;
    const CafFile caf (scratch, "aac ", 44100, 2, { 0x12, 0x10 }, { 30, 40 });
    // The unchanged description has to give a file. Without this check the cases below could pass
    // for some other reason.
    ASSERT_FALSE (caf.mp4().empty());

    struct Case { const char* name; std::function<void (Info&)> change; };
    // The file holds 30 + 40 = 70 bytes of audio, so 69 is one too few for the table, and a
    // constant 36 would need 72. The huge count claims 2^28 packets of 1 byte, far more than the
    // 70 there are.
    const Case cases[] = {
        { "linear pcm", [] (Info& i) { i.formatId = rev::caf::fourCc ("lpcm"); } },
        { "no packets", [] (Info& i) { i.packetCount = 0; i.packetSizes.clear(); } },
        { "frames per packet vary", [] (Info& i) { i.framesPerPacket = 0; } },
        { "no data", [] (Info& i) { i.dataSize = 0; } },
        { "sizes add up to more than the data", [] (Info& i) { i.dataSize = 69; } },
        { "table shorter than the count", [] (Info& i) { i.packetCount = 3; } },
        { "no table and no constant size", [] (Info& i) { i.packetSizes.clear(); } },
        { "constant size past the data", [] (Info& i) { i.packetSizes.clear(); i.bytesPerPacket = 36; } },
        { "huge count of constant size", [] (Info& i) { i.packetSizes.clear(); i.bytesPerPacket = 1; i.packetCount = int64_t (1) << 28; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A copy for each case, so that one change does not carry over into the next.
        auto info = caf.info;
        c.change (info);
        EXPECT_TRUE (caf.mp4 (info).empty());
    }

    // Data beyond the end of the file: the copy finds nothing, so no decoder will take the result.
    auto beyond = caf.info;
    // 1 MiB lies far behind the end of this small file. The numbers still agree with each other,
    // so the fault shows during the copy, and the test asks for a missing "moov" instead of an
    // empty output.
    beyond.dataOffset = 1 << 20;
    EXPECT_FALSE (mp4Box (caf.mp4 (beyond), "moov").has_value());

    // An unreadable CAF file.
    juce::MemoryOutputStream out;
    // The description is a good one, so the missing file is the only reason to write nothing.
    rev::caf::writeMp4 (scratch.file ("missing.caf"), caf.info, out);
    EXPECT_EQ (out.getDataSize(), 0u);
}

TEST (CafMp4, AStreamThatRefusesTheFileTypeGetsNothingElse)
{
    ScratchFolder scratch;
    const CafFile caf (scratch, "aac ", 44100, 2, { 0x12, 0x10 }, { 30, 40 });
    RefusingStream out;
    rev::caf::writeMp4 (caf.file, caf.info, out);
    // Exactly one attempt: the file type goes out in a single write, and its refusal ends the work
    // before the audio and the boxes behind it.
    EXPECT_EQ (out.writes, 1);
}

TEST (CafMp4, ACopyCutShortLeavesNoMovieBox)
{
    ScratchFolder scratch;
    const CafFile caf (scratch, "aac ", 44100, 2, { 0x12, 0x10 }, { 30000, 40000, 50000 });
    auto bytes = readBytes (caf.file);
    // The audio is the last chunk, so the cut takes the end of the third packet. The description
    // was read before the cut and still promises 120000 bytes.
    bytes.resize (bytes.size() - 1000);
    writeBytes (caf.file, bytes);
    const auto mp4 = caf.mp4();
    // The bytes that could be copied stay in the output: 28 for "ftyp", 8 for the "mdat" header
    // and 119000 of audio. The missing "moov" marks the file as unfinished, which works because
    // that box is written after the audio.
    EXPECT_EQ (mp4.size(), 36u + 120000 - 1000);
    EXPECT_FALSE (mp4Box (mp4, "moov").has_value());
}

TEST (CafMp4, FfprobeAcceptsTheFilesWritten)
{
    ScratchFolder scratch;
    struct Case { const char* name; int channels; double rate; const char* codec; };
    const Case cases[] = {
        { "aac stereo 44.1k", 2, 44100, "aac" }, { "aac mono 48k", 1, 48000, "aac" },
        { "alac stereo 44.1k", 2, 44100, "alac" }, { "alac mono 96k", 1, 96000, "alac" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = scratch.file ("source.wav");
        writeFloatWav (input, testSignal (c.channels, 30000, c.rate), c.rate);
        const auto caf = scratch.file ("source.caf");
        Info info;
        // For AAC, ffmpeg encodes to an ADTS file and the test packs those packets into a CAF
        // itself. For ALAC, ffmpeg writes the CAF, so the reader and the cookie search also meet a
        // file that this code did not make.
        if (std::string (c.codec) == "aac")
        {
            const auto adts = scratch.file ("source.aac");
            ASSERT_TRUE (run ("ffmpeg", { "-v", "error", "-y", "-i", input.getFullPathName().toStdString(), "-c:a", "aac",
                                          adts.getFullPathName().toStdString() }));
            const auto aac = readAdts (adts);
            writeBytes (caf, aacCaf (aac, esDescriptorCookie (aac.audioSpecificConfig)));
        }
        else
            ASSERT_TRUE (run ("ffmpeg", { "-v", "error", "-y", "-i", input.getFullPathName().toStdString(), "-c:a", "alac",
                                          caf.getFullPathName().toStdString() }));
        {
            // The block closes the input before writeMp4() opens the same file.
            juce::FileInputStream stream (caf);
            ASSERT_TRUE (rev::caf::readChunks (stream, info));
        }
        const auto mp4 = scratch.file ("out.m4a");
        // A JUCE FileOutputStream writes on at the end of an existing file, so the result of the
        // previous case has to go first.
        mp4.deleteFile();
        {
            // The block ends the stream, which flushes and closes the file before ffprobe reads
            // it.
            juce::FileOutputStream out (mp4);
            rev::caf::writeMp4 (caf, info, out);
        }
        const auto probe = testsupport::runProgram ("/usr/bin/ffprobe", { "-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate",
                                                                          "-of", "json", mp4.getFullPathName().toStdString() });
        EXPECT_EQ (probe.status, 0);
        // At this log level a complaint appears in the error output even when the exit status is
        // 0, so both are checked.
        EXPECT_EQ (probe.err, "");
        const auto json = nlohmann::json::parse (probe.out);
        ASSERT_EQ (json["streams"].size(), 1u);
        const auto& stream = json["streams"][0];
        EXPECT_EQ (stream["codec_name"], c.codec);
        EXPECT_EQ (stream["channels"], c.channels);
        // ffprobe gives the sample rate as a string in its JSON, but the channel count as a
        // number.
        EXPECT_EQ (stream["sample_rate"], std::to_string ((int) c.rate));

        // And the packets decode without a complaint.
        const auto decode = testsupport::runProgram ("/usr/bin/ffmpeg", { "-v", "error", "-i", mp4.getFullPathName().toStdString(), "-f", "null", "-" });
        // ffmpeg can report damaged packets and still exit with 0, so the empty error output below
        // is the stricter check.
        EXPECT_EQ (decode.status, 0);
        EXPECT_EQ (decode.err, "");
    }
}
