#include "analysis/AudioImport.h"

#include "analysis/caf/Chunks.h"
#include "analysis/caf/Mp4.h"
#include "analysis/caf/PcmReader.h"
#include "app/OwnFileInputStream.h"
#include "app/OwnFileOutputStream.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace rev
{
namespace
{
constexpr int signatureBytes = 16;
constexpr juce::int64 staleDecodeFileMs = 86400 * 1000;

using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

std::atomic<AudioImport::PlatformDecoder> platformDecoder { nullptr };

/** True when the AIFF file has a sound data chunk ("SSND") among the chunks its bytes hold. */
bool aiffHasSoundData (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    OwnFileInputStream stream (file, rule);
    if (! stream.openedOk() || ! stream.setPosition (12))
        return false;
    char type[4];
    while (stream.read (type, 4) == 4)
    {
        if (std::memcmp (type, "SSND", 4) == 0)
            return true;
        const auto length = static_cast<juce::int64> (static_cast<uint32_t> (stream.readIntBigEndian()));
        const auto next = stream.getPosition() + length + (length & 1);
        if (stream.isExhausted() || next >= stream.getTotalLength() || ! stream.setPosition (next))
            return false;
    }
    return false;
}

/** The most channels of a WAVE_FORMAT_EXTENSIBLE file the framework's WAV reader can name: it
    names those its channel mask leaves out from 128 upwards, in an enumeration that ends at 255,
    and more make it form values the enumeration cannot hold (undefined behaviour). */
constexpr int mostExtensibleWavChannels = 128;

/** Whether no "fmt " chunk of the WAV file claims more than mostExtensibleWavChannels channels in
    the extensible format. Chunks are walked as the framework's reader walks them (an RF64 file's
    sound data by the length its "ds64" chunk gives); a file that is no WAV file passes. */
bool wavChannelsCanBeNamed (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    OwnFileInputStream stream (file, rule);
    char id[4];
    if (! stream.openedOk() || stream.read (id, 4) != 4)
        return true;
    const bool rf64 = std::memcmp (id, "RF64", 4) == 0;
    if (! rf64 && std::memcmp (id, "RIFF", 4) != 0)
        return true;
    stream.readInt();
    if (stream.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return true;
    juce::int64 rf64DataLength = 0;
    while (stream.read (id, 4) == 4)
    {
        const auto length = static_cast<juce::int64> (static_cast<uint32_t> (stream.readInt()));
        const auto start = stream.getPosition();
        auto next = start + length + (length & 1);
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            const auto tag = static_cast<uint16_t> (stream.readShort());
            const auto channels = static_cast<uint16_t> (stream.readShort());
            if (tag == 0xFFFE && channels > mostExtensibleWavChannels)
                return false;
        }
        else if (rf64 && std::memcmp (id, "ds64", 4) == 0 && length >= 28)
        {
            stream.readInt64();
            rf64DataLength = stream.readInt64();
        }
        else if (rf64 && std::memcmp (id, "data", 4) == 0 && rf64DataLength > 0)
        {
            next = start + rf64DataLength + (rf64DataLength & 1);
        }
        if (stream.isExhausted() || next < start || ! stream.setPosition (next))
            return true;
    }
    return true;
}

/** Whether the framework's WAV or AIFF reader can read `reader`'s frames: both step through the
    sound data 5760 bytes at a time, in whole frames, so a wider frame (thousands of channels, or a
    sample of thousands of bits) never moves them on and a read never ends. The width is counted
    with a byte to spare per channel, as a WAV header may give it through its byte rate, which the
    reader rounds down into the bits per sample. */
bool framesFitTheReadersStep (const juce::AudioFormatReader& reader)
{
    constexpr std::int64_t readerStepBytes = 480 * 3 * 4;
    const auto widestFrameBytes = static_cast<std::int64_t> (reader.numChannels) * (static_cast<std::int64_t> (reader.bitsPerSample) + 8) / 8;
    return widestFrameBytes <= readerStepBytes;
}

/** One format's try on a fresh stream; the format deletes the stream when it fails. The AIFF
    reader opens a file without sound data and then reads its claimed length from a start it never
    set, so such a file is refused here, and so are a WAV or AIFF file whose frames its reader cannot
    step through and a WAV file with more extensible-format channels than its reader can name. */
ReaderPtr tryFormat (juce::AudioFormat& format, const juce::File& file, const platform::OwnFile::Rule& rule)
{
    if (format.getFormatName() == "WAV file" && ! wavChannelsCanBeNamed (file, rule))
        return nullptr;
    auto stream = std::make_unique<OwnFileInputStream> (file, rule);
    if (! stream->openedOk())
        return nullptr;
    ReaderPtr reader (format.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return nullptr;
    const auto name = reader->getFormatName();
    if (name == "AIFF file" && ! aiffHasSoundData (file, rule))
        return nullptr;
    if ((name == "WAV file" || name == "AIFF file") && ! framesFitTheReadersStep (*reader))
        return nullptr;
    return reader;
}

/** The first result `attempt` gives for the formats openReader tries on `file`, in its order: the
    registered formats that list the file's extension, then the one its first bytes point to. */
template <typename Result, typename Attempt>
Result firstFormatTaking (juce::AudioFormatManager& formats, const juce::File& file, const platform::OwnFile::Rule& rule,
                          Attempt attempt)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (format->canHandleFile (file))
            if (auto result = attempt (*format))
                return result;
    }
    if (const auto extension = AudioImport::extensionFromContent (file, rule); extension.isNotEmpty())
        if (auto* format = formats.findFormatForFileExtension (extension))
            return attempt (*format);
    return {};
}

AudioImport::Header headerOf (const juce::AudioFormatReader& reader)
{
    return { reader.sampleRate, static_cast<int> (reader.numChannels), reader.lengthInSamples };
}

/** The headers of `file` as `format` reads them: through the format's own header reading when it
    decodes whole streams to open one, else from a reader (whose making reads the headers). */
std::optional<AudioImport::Header> headerThrough (juce::AudioFormat& format, const juce::File& file, const platform::OwnFile::Rule& rule)
{
    if (auto* headers = dynamic_cast<AudioImport::HeaderSource*> (&format))
    {
        OwnFileInputStream stream (file, rule);
        return stream.openedOk() ? headers->readHeader (stream) : std::nullopt;
    }
    if (const auto reader = tryFormat (format, file, rule))
        return headerOf (*reader);
    return std::nullopt;
}

/** Version 1 of the Core Audio Format; the file flags (bytes 6 and 7) are not looked at. */
bool isCafFile (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    OwnFileInputStream stream (file, rule);
    uint8_t header[8];
    return stream.openedOk() && stream.read (header, sizeof (header)) == (int) sizeof (header)
        && std::memcmp (header, "caff", 4) == 0 && header[4] == 0 && header[5] == 1;
}

bool isAacOrAlac (uint32_t formatId)
{
    using caf::fourCc;
    return formatId == fourCc ("aac ") || formatId == fourCc ("aach") || formatId == fourCc ("aacp")
        || formatId == fourCc ("alac");
}

/** The length an AAC or ALAC CAF file's packet table claims, or -1 when it states none. */
std::int64_t claimedFrames (const caf::Info& info)
{
    if (info.validFrames > 0)
        return info.validFrames;
    return info.framesPerPacket > 0 ? info.packetCount * info.framesPerPacket : -1;
}

/** The reader of a linear-PCM CAF file, or none. An AAC or ALAC CAF file, which only a registered
    MP4 decoder can read once its packets are rewritten, leaves its chunks in `packed` instead. */
ReaderPtr openCaf (juce::AudioFormatManager& formats, const juce::File& file, const platform::OwnFile::Rule& rule,
                   std::optional<caf::Info>& packed)
{
    if (! isCafFile (file, rule))
        return nullptr;

    caf::Info info;
    {
        auto stream = std::make_unique<OwnFileInputStream> (file, rule);
        if (stream->openedOk() && caf::readChunks (*stream, info) && caf::PcmReader::supports (info))
            return std::make_unique<caf::PcmReader> (stream.release(), std::move (info));
    }

    // Packet tables are read a byte at a time; the buffer spares a system call per byte.
    juce::BufferedInputStream stream (new OwnFileInputStream (file, rule), 65536, true);
    if (caf::readChunks (stream, info) && isAacOrAlac (info.formatId) && formats.findFormatForFileExtension (".m4a") != nullptr)
        packed = std::move (info);
    return nullptr;
}

/** Rewrites the CAF packets into a temporary MP4 file and opens that; the file's name is removed
    whatever happens, and an opened reader keeps reading from its open stream. The file is made new
    in the opened decode folder (never through a link) and read back from that folder, never by a
    path. A folder or file that could not be made or written is named in `unwritable`. */
ReaderPtr openThroughMp4 (juce::AudioFormatManager& formats, const juce::File& cafFile, const caf::Info& info,
                          const platform::OwnFile::Rule& rule, AudioImport::Unwritable& unwritable)
{
    const auto folder = AudioImport::openTemporaryFolder();
    const juce::File folderPath (folder.path().string());
    if (! folder.isOpen())
    {
        unwritable = { folderPath, folder.error() };
        return nullptr;
    }
    AudioImport::removeStaleDecodeFiles (folder, juce::Time::getCurrentTime());

    const auto name = platform::ownpaths::nameOf (platform::ownpaths::decodeFile, juce::Uuid().toString().toStdString());
    {
        const auto made = folder.createNew (name, 0600);
        if (! made.isOpen())
        {
            unwritable = { folderPath.getChildFile (name), errno };
            return nullptr;
        }
        OwnFileOutputStream out (made.get());
        errno = 0;
        caf::writeMp4 (cafFile, info, out, rule);
        if (! out.isOk())
        {
            // The write that failed left its errno: nothing after it in the copy fails.
            unwritable = { folderPath.getChildFile (name), errno != 0 ? errno : EIO };
            folder.remove (name);
            return nullptr;
        }
    }
    auto opened = folder.openFile (name, platform::ownpaths::decodeFile.rule);
    folder.remove (name);
    auto* format = formats.findFormatForFileExtension (".m4a");
    if (! opened.isOpen() || format == nullptr)
        return nullptr;
    return ReaderPtr (format->createReaderFor (new OwnFileInputStream (std::move (opened)), true));
}
} // namespace

void AudioImport::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    if (const auto make = platformDecoder.load())
        formats.registerFormat (make(), false);
    formats.registerFormat (new juce::MP3AudioFormat(), false);
}

void AudioImport::setPlatformDecoder (PlatformDecoder make)
{
    platformDecoder = make;
}

std::unique_ptr<juce::AudioFormatReader> AudioImport::openReader (juce::AudioFormatManager& formats,
                                                                  const juce::File& file,
                                                                  const platform::OwnFile::Rule& rule,
                                                                  Unwritable* unwritable)
{
    if (auto reader = firstFormatTaking<ReaderPtr> (formats, file, rule, [&] (juce::AudioFormat& format) { return tryFormat (format, file, rule); }))
        return reader;

    std::optional<caf::Info> packed;
    if (auto reader = openCaf (formats, file, rule, packed))
        return reader;
    if (! packed)
        return nullptr;
    Unwritable failure;
    auto reader = openThroughMp4 (formats, file, *packed, rule, failure);
    if (unwritable != nullptr)
        *unwritable = failure;
    return reader;
}

std::optional<AudioImport::Header> AudioImport::readHeader (juce::AudioFormatManager& formats, const juce::File& file,
                                                            const platform::OwnFile::Rule& rule)
{
    using Found = std::optional<Header>;
    if (auto header = firstFormatTaking<Found> (formats, file, rule, [&] (juce::AudioFormat& format) { return headerThrough (format, file, rule); }))
        return header;

    std::optional<caf::Info> packed;
    if (const auto reader = openCaf (formats, file, rule, packed))
        return headerOf (*reader);
    if (! packed)
        return std::nullopt;
    return Header { packed->sampleRate, static_cast<int> (packed->channelsPerFrame), claimedFrames (*packed) };
}

int AudioImport::readHeldFrames (juce::AudioFormatReader& reader, float* const* channels, int channelCount,
                                 std::int64_t start, int count)
{
    if (count <= 0)
        return 0;
    reader.read (channels, channelCount, start, count);
    // Compressed formats decode ahead of what they hand out, so their input may be at its end while
    // frames remain; only readers whose bytes map one to one onto frames can tell a short file.
    const auto format = reader.getFormatName();
    const bool claimsFromHeader = format == "WAV file" || format == "AIFF file" || format == "CAF file";
    if (! claimsFromHeader || reader.input == nullptr || ! reader.input->isExhausted() || start + count >= reader.lengthInSamples)
        return count;
    // What the reader gives for a frame past the bytes: the claim's last frame lies past them. Zero
    // bytes read as silence, except in 8-bit WAV data, which is stored unsigned and reads as -1.
    float missing[2] {};
    float* probe[2] { &missing[0], &missing[1] };
    reader.read (probe, std::min (channelCount, 2), reader.lengthInSamples - 1, 1);
    int held = count;
    const auto missingAt = [&] (int frame) {
        for (int c = 0; c < channelCount; ++c)
            if (channels[c] != nullptr && channels[c][frame] != missing[std::min (c, 1)])
                return false;
        return true;
    };
    while (held > 0 && missingAt (held - 1))
        --held;
    return held;
}

juce::String AudioImport::extensionFromContent (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    uint8_t bytes[signatureBytes] {};
    int size = 0;
    OwnFileInputStream stream (file, rule);
    if (stream.openedOk())
        size = std::max (0, stream.read (bytes, signatureBytes));
    return extensionFromBytes (bytes, (size_t) size);
}

juce::String AudioImport::extensionFromBytes (const uint8_t* bytes, size_t size)
{
    auto is = [&] (size_t offset, const char* text) {
        const auto length = std::strlen (text);
        return size >= offset + length && std::memcmp (bytes + offset, text, length) == 0;
    };
    if (size >= 12 && (is (0, "RIFF") || is (0, "RF64") || is (0, "BW64")) && is (8, "WAVE"))
        return ".wav";
    if (size >= 12 && is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return ".aiff";
    if (is (0, "fLaC"))
        return ".flac";
    if (is (0, "OggS"))
        return ".ogg";
    if (is (0, "ID3"))
        return ".mp3";
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] >= 0xE0)
        return ".mp3";
    if (size >= 8 && is (4, "ftyp"))
        return ".m4a";
    if (is (0, "caff"))
        return ".caf";
    return {};
}

juce::File AudioImport::temporaryFolder()
{
    openTemporaryFolder();
    return juce::File (platform::ownpaths::resolve (platform::ownpaths::decodeFolder, {}).string());
}

platform::OwnFolder AudioImport::openTemporaryFolder()
{
    // Made owner-only; one made earlier is made so through its descriptor, never by a path that a
    // link standing under the name would lead elsewhere.
    auto folder = platform::ownpaths::openFolder (platform::ownpaths::decodeFolder, platform::ownpaths::Make::yes, 0700);
    if (folder.isOpen())
        ::fchmod (folder.descriptor(), 0700);
    return folder;
}

void AudioImport::removeStaleDecodeFiles (const platform::OwnFolder& folder, juce::Time now)
{
    for (const auto& entry : folder.entries())
        if (entry.type != platform::OwnFolder::Type::folder
            && juce::String (entry.name).matchesWildcard (platform::ownpaths::nameOf (platform::ownpaths::decodeFile, "*"), false)
            && (entry.modifiedMs == 0 || now.toMilliseconds() - entry.modifiedMs > staleDecodeFileMs))
            folder.remove (entry.name);
}

} // namespace rev
