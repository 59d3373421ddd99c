/*
 * Repackages the AAC or ALAC packets of a CAF file as an M4A file without decoding them. writeMp4
 * checks the Info, turns the codec cookie into the configuration that MP4 expects, and builds the
 * whole index in memory. It then writes the file type, the audio copied in blocks, and the index
 * last. Boxes are byte vectors that begin with an empty size field; appendBox fills that field
 * when the box is put into its parent, so a box must be complete before it is appended.
 */
#include "analysis/caf/Mp4.h"

#include "app/OwnFileInputStream.h"

#include <cmath>
#include <optional>

namespace rev::caf
{
namespace
{
using Bytes = std::vector<uint8_t>;

constexpr int64_t maxPacketBytes = 0x7FFF0000; // the packets and the "mdat" header fit a 32-bit size
constexpr int copyBufferBytes = 65536;
// ftypBytes must equal what fileType builds: 8 header bytes, a brand, a version and three more
// brands of 4 bytes each make 28. The chunk offset in sampleTable is computed from it.
constexpr uint32_t ftypBytes = 28, mdatHeaderBytes = 8;

void put32 (Bytes& bytes, uint32_t value)
{
    put16 (bytes, value >> 16);
    put16 (bytes, value & 0xFFFF);
}

void put8 (Bytes& bytes, uint8_t value) { bytes.push_back (value); }

void zeros (Bytes& bytes, size_t count) { bytes.insert (bytes.end(), count, uint8_t (0)); }

void putType (Bytes& bytes, const char (&type)[5]) { put32 (bytes, fourCc (type)); }

/** A new box: a zero size placeholder and its type. */
Bytes box (const char (&type)[5])
{
    Bytes bytes;
    put32 (bytes, 0);
    putType (bytes, type);
    return bytes;
}

/** A new full box: a box with its version and flags. */
Bytes fullBox (const char (&type)[5], uint32_t versionAndFlags)
{
    auto bytes = box (type);
    put32 (bytes, versionAndFlags);
    return bytes;
}

void putMatrix (Bytes& bytes)
{
    // The identity matrix: 1.0 is 0x00010000 in 16.16 fixed point, but the last entry is 2.30
    // fixed point, where 1.0 is 0x40000000.
    for (uint32_t value : { 0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u })
        put32 (bytes, value);
}

enum class Codec { aac, alac };

std::optional<Codec> codecOf (uint32_t formatId)
{
    // The AAC variants share one kind of sample entry; what sets them apart is in the
    // configuration taken from the cookie.
    if (formatId == fourCc ("aac ") || formatId == fourCc ("aach") || formatId == fourCc ("aacp"))
        return Codec::aac;
    if (formatId == fourCc ("alac"))
        return Codec::alac;
    return std::nullopt;
}

/** The 24-byte ALAC configuration inside the cookie, which may be wrapped in "frma" and "alac"
    atoms. */
std::optional<Bytes> alacConfig (const Bytes& cookie)
{
    size_t at = 0;
    auto typeAt = [&] (size_t offset) {
        return (uint32_t (cookie[offset]) << 24) | (uint32_t (cookie[offset + 1]) << 16)
             | (uint32_t (cookie[offset + 2]) << 8) | uint32_t (cookie[offset + 3]);
    };
    // Each wrapper takes 12 bytes: "frma" is an 8-byte header and a format code, "alac" an 8-byte
    // header with version and flags. A cookie with both has its configuration at offset 24, a bare
    // one at 0.
    if (cookie.size() >= 8 && typeAt (4) == fourCc ("frma"))
        at += 12;
    if (cookie.size() >= at + 8 && typeAt (at + 4) == fourCc ("alac"))
        at += 12;
    if (cookie.size() < at + 24)
        return std::nullopt;
    return Bytes (cookie.begin() + (std::ptrdiff_t) at, cookie.begin() + (std::ptrdiff_t) at + 24);
}

/** The AudioSpecificConfig: dug out of an ES descriptor cookie, or a short cookie as it is. */
std::optional<Bytes> audioSpecificConfig (const Bytes& cookie)
{
    if (cookie.empty())
        return std::nullopt;
    // 0x03 is the tag of an ES descriptor. Anything else is taken as the bare configuration, as
    // long as it is no longer than 64 bytes.
    if (cookie[0] != 0x03)
    {
        if (cookie.size() > 64)
            return std::nullopt;
        return cookie;
    }

    const uint8_t* at = cookie.data() + 1;
    const uint8_t* const end = cookie.data() + cookie.size();
    // Compares the count with the bytes left before moving, so the pointer never passes the end.
    auto skip = [&] (size_t count) {
        if ((size_t) (end - at) < count)
            return false;
        at += count;
        return true;
    };
    uint32_t length = 0;
    // The two bytes skipped are the ES id; the flags byte after them tells which optional fields
    // follow.
    if (! readDescriptorLength (at, end, length) || ! skip (2) || at == end)
        return std::nullopt;
    const uint8_t flags = *at++;
    // The optional fields come in this order: a 2-byte id of another stream, a URL with its length
    // byte, and a 2-byte clock stream id. Each one present has to be stepped over to reach the
    // next tag.
    if ((flags & 0x80) != 0 && ! skip (2))
        return std::nullopt;
    if ((flags & 0x40) != 0)
    {
        if (at == end)
            return std::nullopt;
        const uint8_t urlLength = *at++;
        if (! skip (urlLength))
            return std::nullopt;
    }
    if ((flags & 0x20) != 0 && ! skip (2))
        return std::nullopt;
    // The 13 bytes are the object type (1), stream type (1), buffer size (3) and two bit rates (4
    // each), the same fields that esdsBox writes.
    if (at == end || *at++ != 0x04 || ! readDescriptorLength (at, end, length) || ! skip (13))
        return std::nullopt;
    if (at == end || *at++ != 0x05 || ! readDescriptorLength (at, end, length))
        return std::nullopt;
    // The length is the file's claim, so it is held against the bytes left before the copy.
    if (length == 0 || (size_t) (end - at) < length)
        return std::nullopt;
    return Bytes (at, at + length);
}

// Built from the inside out, because each descriptor's length precedes its payload and has to be
// known when it is written.
Bytes esdsBox (const Bytes& config)
{
    Bytes decoderSpecific;
    appendDescriptor (decoderSpecific, 0x05, config);

    Bytes decoderConfig;
    put8 (decoderConfig, 0x40);  // MPEG-4 audio
    put8 (decoderConfig, 0x15);  // audio stream
    put8 (decoderConfig, 0);     // buffer size (24 bits)
    put16 (decoderConfig, 0);
    put32 (decoderConfig, 0);    // maximum bit rate
    put32 (decoderConfig, 0);    // average bit rate
    decoderConfig.insert (decoderConfig.end(), decoderSpecific.begin(), decoderSpecific.end());

    Bytes es;
    put16 (es, 0); // ES id
    put8 (es, 0);  // flags
    appendDescriptor (es, 0x04, decoderConfig);
    // The sync layer descriptor; 2 is the predefined value for MP4 files.
    appendDescriptor (es, 0x06, { 0x02 });

    auto esds = fullBox ("esds", 0);
    appendDescriptor (esds, 0x03, es);
    return esds;
}

// What the box builders need, already checked and narrowed to the widths of the MP4 fields.
// Duration is counted in frames, so its unit is 1 / rate seconds.
struct Track
{
    Codec codec;
    Bytes config;        // AudioSpecificConfig or ALAC configuration
    uint32_t channels;
    uint32_t rate;       // rounded sample rate: the media time scale
    uint32_t packets;
    uint32_t framesPerPacket;
    uint32_t duration;
};

Bytes sampleEntry (const Track& track)
{
    auto entry = box (track.codec == Codec::aac ? "mp4a" : "alac");
    zeros (entry, 6);
    put16 (entry, 1); // data reference index
    zeros (entry, 8);
    put16 (entry, std::min<uint32_t> (track.channels, 65535));
    // Byte 5 of the ALAC configuration is its bit depth; alacConfig returns exactly 24 bytes, so
    // the index exists. AAC has no such value and gets the customary 16.
    const uint32_t bitDepth = track.codec == Codec::alac ? track.config[5] : 0;
    put16 (entry, bitDepth != 0 ? bitDepth : 16);
    zeros (entry, 4);
    // The field is 16.16 fixed point: 44100 becomes 0xAC440000. A rate such as 96000 doesn't fit
    // and is stored as 65535, while the media header still carries the full rate.
    put32 (entry, std::min<uint32_t> (track.rate, 65535) << 16);
    if (track.codec == Codec::aac)
        appendBox (entry, esdsBox (track.config));
    else
    {
        auto alac = fullBox ("alac", 0);
        alac.insert (alac.end(), track.config.begin(), track.config.end());
        appendBox (entry, std::move (alac));
    }
    return entry;
}

Bytes sampleTable (const Track& track, const std::vector<uint32_t>& sizes)
{
    auto stsd = fullBox ("stsd", 0);
    put32 (stsd, 1);
    appendBox (stsd, sampleEntry (track));

    // One run covers the whole track: every packet lasts framesPerPacket frames.
    auto stts = fullBox ("stts", 0);
    put32 (stts, 1);
    put32 (stts, track.packets);
    put32 (stts, track.framesPerPacket);

    auto stsc = fullBox ("stsc", 0);
    put32 (stsc, 1);
    put32 (stsc, 1);             // first chunk
    put32 (stsc, track.packets); // samples per chunk
    put32 (stsc, 1);             // sample description index

    auto stsz = fullBox ("stsz", 0);
    // A common sample size of 0 says that a list with one size per packet follows.
    put32 (stsz, 0);
    put32 (stsz, track.packets);
    for (auto size : sizes)
        put32 (stsz, size);

    // All packets form one chunk that starts right after the "mdat" header.
    auto stco = fullBox ("stco", 0);
    put32 (stco, 1);
    // 28 + 8 = 36. This is known before the index exists because the index is written after the
    // audio; placed in front, its own length would shift the offset.
    put32 (stco, ftypBytes + mdatHeaderBytes);

    auto stbl = box ("stbl");
    appendBox (stbl, std::move (stsd));
    appendBox (stbl, std::move (stts));
    appendBox (stbl, std::move (stsc));
    appendBox (stbl, std::move (stsz));
    appendBox (stbl, std::move (stco));
    return stbl;
}

// The movie and the media use the same time scale, so one duration serves the three headers
// without conversion.
Bytes movie (const Track& track, const std::vector<uint32_t>& sizes)
{
    auto mvhd = fullBox ("mvhd", 0);
    put32 (mvhd, 0); // creation time
    put32 (mvhd, 0); // modification time
    put32 (mvhd, track.rate);
    put32 (mvhd, track.duration);
    put32 (mvhd, 0x00010000); // rate 1.0
    put16 (mvhd, 0x0100);     // volume 1.0
    zeros (mvhd, 10);
    putMatrix (mvhd);
    zeros (mvhd, 24);
    put32 (mvhd, 2); // next track id

    auto tkhd = fullBox ("tkhd", 0x00000007); // enabled, in movie, in preview
    put32 (tkhd, 0);
    put32 (tkhd, 0);
    put32 (tkhd, 1); // track id
    zeros (tkhd, 4);
    put32 (tkhd, track.duration);
    zeros (tkhd, 8);
    put16 (tkhd, 0);      // layer
    put16 (tkhd, 0);      // alternate group
    put16 (tkhd, 0x0100); // volume
    zeros (tkhd, 2);
    putMatrix (tkhd);
    put32 (tkhd, 0); // width
    put32 (tkhd, 0); // height

    auto mdhd = fullBox ("mdhd", 0);
    put32 (mdhd, 0);
    put32 (mdhd, 0);
    put32 (mdhd, track.rate);
    put32 (mdhd, track.duration);
    // Three letters of 5 bits, each counted from 0x60: u = 21, n = 14, d = 4, and 21 × 1024 + 14 ×
    // 32 + 4 = 0x55C4.
    put16 (mdhd, 0x55C4); // "und"
    put16 (mdhd, 0);

    auto hdlr = fullBox ("hdlr", 0);
    put32 (hdlr, 0);
    putType (hdlr, "soun");
    zeros (hdlr, 12);
    put8 (hdlr, 0); // empty name

    auto smhd = fullBox ("smhd", 0);
    put16 (smhd, 0); // balance
    put16 (smhd, 0);

    auto dref = fullBox ("dref", 0);
    put32 (dref, 1);
    // With this flag set the box carries no address.
    appendBox (dref, fullBox ("url ", 0x00000001)); // media in this file
    auto dinf = box ("dinf");
    appendBox (dinf, std::move (dref));

    auto minf = box ("minf");
    appendBox (minf, std::move (smhd));
    appendBox (minf, std::move (dinf));
    appendBox (minf, sampleTable (track, sizes));

    auto mdia = box ("mdia");
    appendBox (mdia, std::move (mdhd));
    appendBox (mdia, std::move (hdlr));
    appendBox (mdia, std::move (minf));

    auto trak = box ("trak");
    appendBox (trak, std::move (tkhd));
    appendBox (trak, std::move (mdia));

    auto moov = box ("moov");
    appendBox (moov, std::move (mvhd));
    appendBox (moov, std::move (trak));
    // The outermost box has no parent, so it is appended to an empty vector just to have its size
    // filled in.
    Bytes whole;
    appendBox (whole, std::move (moov));
    return whole;
}

Bytes fileType()
{
    auto ftyp = box ("ftyp");
    putType (ftyp, "M4A ");
    put32 (ftyp, 0); // minor version
    putType (ftyp, "M4A ");
    putType (ftyp, "mp42");
    putType (ftyp, "isom");
    Bytes whole;
    appendBox (whole, std::move (ftyp));
    return whole;
}
} // namespace

// Only the low 16 bits are written, high byte first.
void put16 (std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back ((uint8_t) (value >> 8));
    bytes.push_back ((uint8_t) value);
}

// The child must hold at least its 4-byte size field, which is overwritten with the child's full
// length. The parent's own size is not touched; it is set when the parent is appended in turn.
void appendBox (std::vector<uint8_t>& parent, std::vector<uint8_t> child)
{
    const auto size = (uint32_t) child.size();
    child[0] = (uint8_t) (size >> 24);
    child[1] = (uint8_t) (size >> 16);
    child[2] = (uint8_t) (size >> 8);
    child[3] = (uint8_t) size;
    parent.insert (parent.end(), child.begin(), child.end());
}

// The length takes four bytes of 7 bits each, with the high bit set on all but the last: 300
// becomes 0x80 0x80 0x82 0x2C. This holds payloads below 2^28 bytes.
void appendDescriptor (std::vector<uint8_t>& bytes, uint8_t tag, const std::vector<uint8_t>& payload)
{
    const auto size = (uint32_t) payload.size();
    bytes.push_back (tag);
    bytes.push_back ((uint8_t) (0x80 | ((size >> 21) & 0x7F)));
    bytes.push_back ((uint8_t) (0x80 | ((size >> 14) & 0x7F)));
    bytes.push_back ((uint8_t) (0x80 | ((size >> 7) & 0x7F)));
    bytes.push_back ((uint8_t) (size & 0x7F));
    bytes.insert (bytes.end(), payload.begin(), payload.end());
}

// Accepts shorter forms than appendDescriptor writes: 0x81 0x10 is 128 + 16 = 144. After four
// bytes it stops whatever the high bit says. The cursor also moves when the bytes run out, but
// length is then left unchanged.
bool readDescriptorLength (const uint8_t*& cursor, const uint8_t* end, uint32_t& length)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (cursor >= end)
            return false;
        const uint8_t byte = *cursor++;
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    length = value;
    return true;
}

// Returns without a message when something doesn't fit. The checks on info, the cookie and the
// opened input come before the first write, so such a refusal leaves `out` untouched; a read or
// write that fails later leaves it without the index.
void writeMp4 (const juce::File& cafFile, const Info& info, juce::OutputStream& out, const platform::OwnFile::Rule& rule)
{
    const auto codec = codecOf (info.formatId);
    if (! codec || info.packetCount <= 0 || info.framesPerPacket == 0 || info.dataSize <= 0)
        return;
    // readChunks only accepts rates from 1000 to 768000 Hz; anything else can't name a time scale.
    if (! (info.sampleRate >= 1.0 && info.sampleRate <= 4294967295.0))
        return;

    // Packet sizes: the packet table, or the constant size for every packet. The constant case is
    // checked against the data before its sizes are made, so a claimed count costs nothing.
    std::vector<uint32_t> constantSizes;
    int64_t packetBytes = 0;
    if (! info.packetSizes.empty())
    {
        // The index states the packet count in several boxes and lists the sizes in another, so
        // the two have to agree.
        if ((int64_t) info.packetSizes.size() != info.packetCount)
            return;
        for (auto size : info.packetSizes)
            packetBytes += size;
    }
    else if (info.bytesPerPacket != 0)
    {
        // Dividing instead of multiplying avoids overflow: with 1000 data bytes and 300 per
        // packet, at most 3 packets are accepted.
        if (info.packetCount > info.dataSize / info.bytesPerPacket)
            return;
        packetBytes = info.packetCount * info.bytesPerPacket;
        constantSizes.assign ((size_t) info.packetCount, info.bytesPerPacket);
    }
    else
        return;
    if (packetBytes > info.dataSize || packetBytes > maxPacketBytes)
        return;

    // The rate was bounded above, so its rounded value fits 32 bits. The duration is multiplied in
    // 64 bits and capped at the largest 32-bit value instead of wrapping round.
    Track track { *codec, {}, info.channelsPerFrame, (uint32_t) std::nearbyint (info.sampleRate),
                  (uint32_t) info.packetCount, info.framesPerPacket,
                  (uint32_t) std::min<uint64_t> ((uint64_t) info.packetCount * info.framesPerPacket, 0xFFFFFFFFu) };
    auto config = *codec == Codec::alac ? alacConfig (info.cookie) : audioSpecificConfig (info.cookie);
    if (! config)
        return;
    track.config = std::move (*config);
    // Built before anything is written, although it goes out last; the packet sizes are all it
    // needs.
    const auto moov = movie (track, info.packetSizes.empty() ? constantSizes : info.packetSizes);

    OwnFileInputStream caf (cafFile, rule);
    if (! caf.openedOk() || ! caf.setPosition (info.dataOffset))
        return;

    const auto ftyp = fileType();
    if (! out.write (ftyp.data(), ftyp.size()))
        return;
    Bytes mdatHeader;
    // The box size includes its own 8-byte header; the limit on packetBytes keeps the sum within
    // 32 bits.
    put32 (mdatHeader, (uint32_t) (packetBytes + mdatHeaderBytes));
    putType (mdatHeader, "mdat");
    if (! out.write (mdatHeader.data(), mdatHeader.size()))
        return;

    std::vector<uint8_t> buffer ((size_t) copyBufferBytes);
    // Copies exactly packetBytes, so data after the last packet stays behind. A short read is
    // written as it is and the loop asks for the rest; only an end or an error stops it early.
    for (int64_t left = packetBytes; left > 0;)
    {
        const int want = (int) std::min<int64_t> (left, copyBufferBytes);
        const int got = caf.read (buffer.data(), want);
        if (got <= 0 || ! out.write (buffer.data(), (size_t) got))
            return;
        left -= got;
    }
    out.write (moov.data(), moov.size());
}

} // namespace rev::caf
