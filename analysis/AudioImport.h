#pragma once

#include "platform/OwnPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace rev
{

/** Opens the audio files that a user hands the application: songs and stems to import, impulse
    responses for the room library and its sample cache.

    Keeps no state between calls and runs on the caller's thread; calls on different threads don't
    interfere. A file that nothing can read yields no reader: nothing here throws.
*/
class AudioImport
{
public:
    AudioImport() = delete;

    /** Registers the formats every caller uses, in this order: WAV (the default), AIFF, FLAC,
        Ogg Vorbis, the platform decoder for MP4 audio when the program installed one, MP3. */
    static void registerFormats (juce::AudioFormatManager& formats);

    /** Makes the platform's decoder of MP4 audio (AAC, ALAC) for registerFormats, or null for none. */
    using PlatformDecoder = juce::AudioFormat* (*)();

    /** Installs the platform decoder (null takes it away). The standalone installs FFmpeg's
        (rev::FfmpegAudioFormat::install) as it starts, before any import. The plug-ins install none:
        FFmpeg and the codec and GPU libraries it pulls in stay out of a host's process, so MP4 and
        AAC or ALAC CAF files then give no reader. Any thread; affects later registerFormats calls. */
    static void setPlatformDecoder (PlatformDecoder make);

    /** Where openReader could not write the temporary file it reads a compressed CAF file through:
        the decode folder or file, and the errno (ELOOP for a folder that is a link, EACCES, EROFS,
        ENOSPC, ...). The file itself may be fine: only the cache stood in the way. */
    struct Unwritable
    {
        juce::File file;
        int error = 0;   // 0: nothing failed to be written
    };

    /** A reader for `file`, owned by the caller alone, or none. Tried in order: the registered
        formats that list the file's extension, the format its first bytes point to, then CAF
        files: linear PCM through rev::caf::PcmReader, AAC and ALAC (when a registered format reads
        ".m4a") by rewriting the packets into a temporary ".m4a" file (in temporaryFolder()) that the
        registered formats read. The temporary file's name is gone before this returns; the reader
        keeps it open. The rewrite copies every packet: for a long file that is seconds of work, not
        for the message thread (readHeader is). When the rewrite could not write its file,
        `unwritable` (when given) says where and why.

        The file is the user's: every stream opened on it (rev::OwnFileInputStream) takes only a
        regular file within `rule` (platform::ownpaths, where a link to a regular file is followed),
        so a FIFO or a device under the name, or put there meanwhile, never stops the import. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats,
                                                                const juce::File& file,
                                                                const platform::OwnFile::Rule& rule = platform::ownpaths::importedSong.rule,
                                                                Unwritable* unwritable = nullptr);

    /** What a file's headers say of its audio. The length is the header's claim: a file cut short
        holds less, which only reading its audio tells. */
    struct Header
    {
        double sampleRate = 0.0;
        int channels = 0;
        std::int64_t lengthFrames = -1;   // -1: the headers state none (an ADTS stream)
    };

    /** A format whose readers decode the whole stream as they are made (to know an exact length)
        reads just the headers through this for readHeader. */
    class HeaderSource
    {
    public:
        virtual ~HeaderSource() = default;

        /** The stream's headers, or none when no reader would be made of it. Reads from position
            0; never decodes more than the first frames. */
        virtual std::optional<Header> readHeader (juce::InputStream& stream) = 0;
    };

    /** The headers of `file` as the format openReader would read it with finds them, or none when
        openReader would find no format for it. Light enough for the message thread: it writes
        nothing (a compressed CAF file's length comes from its packet table, not from a rewrite), and a
        format that is a HeaderSource reads only its headers. The same rules for `rule` as openReader.
        A file that has headers but can't be decoded may still give no reader later. */
    static std::optional<Header> readHeader (juce::AudioFormatManager& formats, const juce::File& file,
                                             const platform::OwnFile::Rule& rule = platform::ownpaths::importedSong.rule);

    /** Reads frames `start` .. `start` + `count` − 1 of `reader` into `channels` (`channelCount`
        arrays of `count` floats, filled as the framework's read fills them) and returns how many of
        those frames the file really holds. That is `count`, unless the reader takes its length from
        a header (WAV, AIFF, linear-PCM CAF) whose claim runs past the end of the file: then the
        count ends where the bytes ran out, before what the reader gave for the rest (silence, or
        -1 for 8-bit WAV data, which is stored unsigned). A
        caller that reads block by block stops at the first block that comes back short. The
        final block of the claim is taken whole. */
    static int readHeldFrames (juce::AudioFormatReader& reader, float* const* channels, int channelCount,
                               std::int64_t start, int count);

    /** The extension, with its leading dot, that the file's first 16 bytes point to (".wav",
        ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".caf"), or an empty text (also when the file is
        not one `rule` lets be read). */
    static juce::String extensionFromContent (const juce::File& file,
                                              const platform::OwnFile::Rule& rule = platform::ownpaths::importedSong.rule);

    /** The same signature test on bytes already read (at most the first 16 are looked at). */
    static juce::String extensionFromBytes (const uint8_t* bytes, size_t size);

    /** The per-user folder for temporary decode files (platform::ownpaths::decodeFolder), made
        owner-only when missing; its path. */
    static juce::File temporaryFolder();

    /** The same folder opened from its base down (never through a link) and made owner-only
        through its descriptor. */
    static platform::OwnFolder openTemporaryFolder();

    /** Deletes every decode file ("sonavel-decode-*.m4a") directly in `folder` whose modification
        time lies more than one day before `now` (one whose time can't be read counts as old). */
    static void removeStaleDecodeFiles (const platform::OwnFolder& folder, juce::Time now);
};

} // namespace rev
