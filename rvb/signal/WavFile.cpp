/*
 * Reads WAV files into two float channels and writes two float channels as 32-bit float WAV.
 * Reading walks the chunks until the samples are in memory, closes the file, checks the format and
 * then converts with one routine picked for the whole file. Writing fills a side file next to the
 * target and renames it over the target once every byte is out, so a failed write leaves an
 * earlier file as it was. The two check functions use the same side file and frame limit helpers
 * as the writer, so they refuse what it would refuse there. Failures are thrown as
 * std::runtime_error.
 */
#include "rvb/signal/WavFile.h"

#include "rvb/signal/SampleRate.h"

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rvb
{

// loadAs and writeSamples copy sample bytes as they stand, without swapping. The header fields are
// put together with shifts and don't depend on this.
static_assert (std::endian::native == std::endian::little, "WAV samples are read and written as little-endian");

namespace
{
// Drops the result of fclose, which is enough for reading; writeSamples closes its file itself to
// see that result.
struct FileCloser
{
    void operator() (std::FILE* file) const noexcept { std::fclose (file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using Bytes = std::vector<unsigned char>;

uint16_t u16At (const unsigned char* p) { return static_cast<uint16_t> (p[0] | (p[1] << 8)); }
uint32_t u32At (const unsigned char* p)
{
    // Each byte is widened to unsigned before the shift, as a high byte of 0x80 or more would run
    // into the sign bit of an int. The bytes 80 BB 00 00 give 48000.
    return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8)
         | (static_cast<uint32_t> (p[2]) << 16) | (static_cast<uint32_t> (p[3]) << 24);
}

/** An open input file and what is known of its length. */
class Input
{
public:
    explicit Input (std::FILE* f) : file (f)
    {
        // `size` is set for regular files alone; for the rest it stays empty and the methods below
        // work without a known length.
        struct stat info {};
        if (::fstat (::fileno (f), &info) == 0 && S_ISREG (info.st_mode))
            size = static_cast<uint64_t> (info.st_size);
    }

    /** Bytes from the current position to the end; unknown for a pipe or device. */
    std::optional<uint64_t> remaining() const
    {
        if (! size)
            return std::nullopt;
        const auto at = ::ftello (file);
        // A seek may land beyond the end of the file. Answering 0 there keeps the unsigned
        // subtraction below from wrapping to a huge count.
        if (at < 0 || static_cast<uint64_t> (at) >= *size)
            return uint64_t { 0 };
        return *size - static_cast<uint64_t> (at);
    }

    /** Reads up to `limit` bytes. The buffer grows only as far as the file has bytes, whatever
        `limit` claims: with a known length it is sized once, otherwise it grows as bytes arrive. */
    Bytes readUpTo (uint64_t limit)
    {
        Bytes bytes;
        if (const auto left = remaining())
        {
            bytes.resize (static_cast<size_t> (std::min (limit, *left)));
            // Cuts the buffer down to what was really read, should the file yield less than its
            // length promised.
            bytes.resize (std::fread (bytes.data(), 1, bytes.size(), file));
            return bytes;
        }
        // Steps of 16 MiB: a chunk that claims 4 GB but delivers ten bytes costs one step of
        // memory.
        constexpr uint64_t step = 1u << 24;
        while (bytes.size() < limit)
        {
            const auto old = bytes.size();
            const auto want = static_cast<size_t> (std::min (step, limit - old));
            bytes.resize (old + want);
            const auto got = std::fread (bytes.data() + old, 1, want, file);
            // Drops the part of the step that wasn't filled. A short read means the end or an
            // error, and ends the loop.
            bytes.resize (old + got);
            if (got < want)
                break;
        }
        return bytes;
    }

    void skip (uint64_t count)
    {
        // Seeking past the end succeeds on a regular file; the next readExactly then fails, and
        // that ends the chunk walk. Where seeking isn't possible, the bytes are read and thrown
        // away.
        if (count <= static_cast<uint64_t> (INT64_MAX) && ::fseeko (file, static_cast<off_t> (count), SEEK_CUR) == 0)
            return;
        unsigned char sink[65536];
        while (count > 0)
        {
            const auto want = static_cast<size_t> (std::min<uint64_t> (count, sizeof (sink)));
            const auto got = std::fread (sink, 1, want, file);
            count -= got;
            if (got < want)
                return;
        }
    }

    bool readExactly (unsigned char* to, size_t count) { return std::fread (to, 1, count, file) == count; }

private:
    // Borrowed: the File in readWav owns the stream and closes it, after which this object must
    // not be used.
    std::FILE* file;
    std::optional<uint64_t> size;
};

/** The fields of a "fmt " body that decide how samples are read. Zero means absent. */
struct Format
{
    int tag = 0;
    int channels = 0;
    int32_t sampleRate = 0;
    int bitsPerSample = 0;
};

Format formatOf (const Bytes& body)
{
    // A body too short for the fields leaves them absent, which refuses the file as a layout.
    if (body.size() < 16)
        return {};
    Format format;
    format.tag = u16At (&body[0]);
    format.channels = u16At (&body[2]);
    // A stored rate of 2^31 or more turns negative here and is refused by readWav's test for rates
    // of 0 or less.
    format.sampleRate = static_cast<int32_t> (u32At (&body[4]));
    format.bitsPerSample = u16At (&body[14]);
    // 0xFFFE marks the extensible layout, where the actual format tag is the first two bytes of
    // the sub-format at offset 24. If the body is too short for that, the tag stays 0xFFFE, which
    // no converter matches.
    if (format.tag == 0xFFFE && body.size() >= 26)
        format.tag = u16At (&body[24]);
    return format;
}

// `rightOffset` is the distance in bytes from a frame's left sample to its right one; 0 feeds a
// mono sample to both channels. Stepping by `frameBytes` passes over any channels after the
// second. `body` must hold `frames` whole frames and `out` must already have that size.
template <typename Convert>
void convertFrames (const Bytes& body, int64_t frames, size_t frameBytes, size_t rightOffset, Stereo& out, Convert convert)
{
    const unsigned char* frame = body.data();
    for (int64_t i = 0; i < frames; ++i, frame += frameBytes)
    {
        out.left[static_cast<size_t> (i)] = convert (frame);
        out.right[static_cast<size_t> (i)] = convert (frame + rightOffset);
    }
}

template <typename T>
T loadAs (const unsigned char* p)
{
    T value;
    // A sample may sit at any byte address, so it is copied rather than read through a cast
    // pointer, which would break the alignment and aliasing rules.
    std::memcpy (&value, p, sizeof (T));
    return value;
}

/** Infinite and NaN samples are legal in a float file, but one of them spoils every sum and
    spectrum it reaches downstream: they are read as 0. Returns how many samples of the file were
    replaced; a mono file's one sample feeds both channels and counts once. */
int64_t zeroNonFinite (Stereo& audio, bool twoChannels)
{
    int64_t replaced = 0;
    for (size_t i = 0; i < audio.left.size(); ++i)
    {
        if (! std::isfinite (audio.left[i]))
        {
            audio.left[i] = 0.0f;
            ++replaced;
        }
        if (! std::isfinite (audio.right[i]))
        {
            audio.right[i] = 0.0f;
            replaced += twoChannels ? 1 : 0;
        }
    }
    return replaced;
}

// A type of its own, so that the limit can't be swapped with the frame count, which is an int64_t
// too.
struct FrameLimit
{
    int64_t maxFrames;
};

void refuseFramesOver (const std::string& path, int64_t frames, FrameLimit limit)
{
    // Exactly `maxFrames` frames still pass.
    if (frames > limit.maxFrames)
        throw std::runtime_error ("can't write " + path);
}

std::string sidePathOf (const std::string& path)
{
    // The side file lies in the target's own directory, so the rename stays within one file system
    // and can replace the target in one step.
    return path + ".part.wav";
}

/** A new side file: what an earlier run left under its name goes first, and the file is created
    exclusively, so that a link planted there is never written through. */
File createSideFile (const std::string& sidePath)
{
    ::unlink (sidePath.c_str());
    auto created = rev::platform::OwnFile::createNew (sidePath);
    File file (created.isOpen() ? ::fdopen (created.get(), "wb") : nullptr);
    if (! file)
        throw std::runtime_error ("can't write " + sidePath);
    // From here on the stream owns the descriptor and will close it, so `created` has to give it
    // up. When fdopen fails, `created` keeps it.
    created.release();
    return file;
}

void writeSamples (const std::string& path, const Stereo& audio, int sampleRate, FrameLimit limit)
{
    const auto frames = audio.frames();
    // Comes before the side file is created, so a refused length touches nothing on disk.
    refuseFramesOver (path, frames, limit);

    const auto sidePath = sidePathOf (path);
    auto file = createSideFile (sidePath);

    // A frame is two 4-byte floats. The size fields have 32 bits, so 36 + 8 x frames has to fit in
    // them, which holds up to 536870907 frames; the limit passed in must not lie above that.
    const auto dataBytes = static_cast<uint32_t> (8 * frames);
    const auto rate = static_cast<uint32_t> (sampleRate);
    unsigned char header[44];
    auto put16 = [&header] (int at, uint16_t v) { header[at] = v & 0xFF; header[at + 1] = v >> 8; };
    auto put32 = [&header] (int at, uint32_t v) { for (int b = 0; b < 4; ++b) header[at + b] = (v >> (8 * b)) & 0xFF; };
    std::memcpy (header, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file. For 1000 frames the data takes 8000
    // bytes, this field reads 8036 and the file has 8044.
    put32 (4, 36 + dataBytes);
    std::memcpy (header + 8, "WAVEfmt ", 8);
    // A format body of 16 bytes: tag 3 for IEEE float, 2 channels, the rate, the bytes per second,
    // 8 bytes per frame and 32 bits per sample.
    put32 (16, 16);
    put16 (20, 3);
    put16 (22, 2);
    put32 (24, rate);
    put32 (28, rate * 8);
    put16 (32, 8);
    put16 (34, 32);
    std::memcpy (header + 36, "data", 4);
    put32 (40, dataBytes);

    bool written = std::fwrite (header, 1, sizeof (header), file.get()) == sizeof (header);

    constexpr int64_t blockFrames = 65536;
    // Interleaving in blocks keeps the extra memory at 512 KiB or less however long the audio is.
    // Without frames the block is empty, the loop doesn't run and the file is the 44-byte header.
    std::vector<float> block (static_cast<size_t> (2 * std::min (blockFrames, frames)));
    for (int64_t start = 0; written && start < frames; start += blockFrames)
    {
        const auto count = std::min (blockFrames, frames - start);
        const float* left = audio.left.data() + start;
        const float* right = audio.right.data() + start;
        for (int64_t i = 0; i < count; ++i)
        {
            block[static_cast<size_t> (2 * i)] = left[i];
            block[static_cast<size_t> (2 * i + 1)] = right[i];
        }
        const auto values = static_cast<size_t> (2 * count);
        written = std::fwrite (block.data(), sizeof (float), values, file.get()) == values;
    }

    // The error flag must be read before the stream is closed.
    written = ! std::ferror (file.get()) && written;
    // fclose stands first so that it runs even after a failed write. It flushes buffered bytes, so
    // a full disk may show up only here. Releasing the pointer keeps FileCloser from closing the
    // stream a second time.
    written = std::fclose (file.release()) == 0 && written;
    // The rename is tried only after a complete write. On either failure the side file is removed
    // and whatever was at `path` stays.
    if (! written || std::rename (sidePath.c_str(), path.c_str()) != 0)
    {
        std::remove (sidePath.c_str());
        throw std::runtime_error ("can't write " + path);
    }
}
} // namespace

Stereo readWav (const std::string& path, int& sampleRate)
{
    int64_t ignored = 0;
    return readWav (path, sampleRate, ignored);
}

Stereo readWav (const std::string& path, int& sampleRate, int64_t& nonFiniteSamples)
{
    // Set before anything can throw, so the caller never sees a stale count.
    nonFiniteSamples = 0;
    // Never waiting on a FIFO, never a device: only a regular file (a link to one is followed, as a
    // user may hand one over) is read.
    auto opened = rev::platform::OwnFile::open (path, rev::platform::ownpaths::importedSong.rule);
    File file (opened.isOpen() ? ::fdopen (opened.descriptor.get(), "rb") : nullptr);
    if (! file)
        throw std::runtime_error ("can't open " + path);
    opened.descriptor.release();
    Input input (file.get());

    unsigned char riff[12];
    // The RIFF size in bytes 4 to 7 is not looked at; the walk goes by the chunk sizes alone.
    if (! input.readExactly (riff, sizeof (riff)) || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
        throw std::runtime_error (path + " is not a WAV file");

    unsigned char chunk[8];
    if (! input.readExactly (chunk, sizeof (chunk)))
        throw std::runtime_error (path + ": unsupported WAV layout");

    Format format;
    Bytes data;
    // Ends at the data chunk, at a truncated format body or when no further chunk header can be
    // read. The format must therefore come before the data; otherwise its fields are still absent
    // and the file is refused below. A valid format without a data chunk gives zero frames.
    for (;;)
    {
        const auto size = u32At (chunk + 4);
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            const auto body = input.readUpTo (size);
            if (body.size() < size)
                break;
            format = formatOf (body);
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            uint64_t bytes = size;
            if (size == 0xFFFFFFFFu)
                bytes = input.remaining() ? static_cast<uint32_t> (*input.remaining()) : size;
            // A size beyond the end of the file is no error: readUpTo returns the bytes there are.
            data = input.readUpTo (bytes);
            break;
        }
        else
        {
            // Chunks are padded to an even length, so one of 27 bytes takes up 28. Adding in 64
            // bits keeps the largest size from wrapping.
            input.skip (uint64_t { size } + (size & 1));
        }
        if (! input.readExactly (chunk, sizeof (chunk)))
            break;
    }
    // All samples are in memory now. `input` still points at the closed stream and must not be
    // used from here on.
    file.reset();

    if (format.channels == 0 || format.sampleRate <= 0 || format.bitsPerSample == 0)
        throw std::runtime_error (path + ": unsupported WAV layout");
    if (! isSupportedSampleRate (format.sampleRate))
        throw std::runtime_error (path + ": unsupported sample rate " + std::to_string (format.sampleRate) + " Hz");
    // Below 8 bits `sampleBytes` would be 0, and the frame count would divide by zero.
    if (format.bitsPerSample < 8)
        throw std::runtime_error (path + ": unsupported sample format");

    const auto sampleBytes = static_cast<size_t> (format.bitsPerSample / 8);
    const auto frameBytes = static_cast<size_t> (format.channels) * sampleBytes;
    // An incomplete last frame is dropped: 1003 bytes of 16-bit stereo are 250 frames with 3 bytes
    // left over.
    const auto frames = static_cast<int64_t> (data.size() / frameBytes);
    Stereo out;
    out.left.resize (static_cast<size_t> (frames));
    out.right.resize (static_cast<size_t> (frames));
    // A file refused by the checks above leaves the caller's rate as it was.
    sampleRate = format.sampleRate;
    if (frames == 0)
        return out;

    const auto rightOffset = format.channels >= 2 ? sampleBytes : 0;
    // The sample format is chosen once per file and each converter gets its own copy of the loop,
    // so no format test runs per sample.
    auto convert = [&] (auto sample) { convertFrames (data, frames, frameBytes, rightOffset, out, sample); };
    // 8-bit samples are unsigned with 128 as zero: 0 becomes -1 and 255 becomes 0.9921875.
    if (format.tag == 1 && format.bitsPerSample == 8)
        convert ([] (const unsigned char* p) { return static_cast<float> (static_cast<int> (p[0]) - 128) * 0.0078125f; });
    else if (format.tag == 1 && format.bitsPerSample == 16)
        convert ([] (const unsigned char* p) { return static_cast<float> (loadAs<int16_t> (p)) * (1.0f / 32768.0f); });
    else if (format.tag == 1 && format.bitsPerSample == 24)
        convert ([] (const unsigned char* p)
        {
            // The three bytes go into the upper 24 bits so that their sign bit becomes the
            // int32_t's; shifting right by 8 then extends it. FF FF FF becomes -256, then -1, and
            // is read as -1/8388608.
            const auto raw = static_cast<int32_t> (static_cast<uint32_t> (p[0]) << 8 | static_cast<uint32_t> (p[1]) << 16
                                                   | static_cast<uint32_t> (p[2]) << 24);
            return static_cast<float> (raw >> 8) * (1.0f / 8388608.0f);
        });
    else if (format.tag == 1 && format.bitsPerSample == 32)
        convert ([] (const unsigned char* p) { return static_cast<float> (static_cast<double> (loadAs<int32_t> (p)) * 0x1p-31); });
    else if (format.tag == 3 && format.bitsPerSample == 32)
        convert ([] (const unsigned char* p) { return loadAs<float> (p); });
    else if (format.tag == 3 && format.bitsPerSample == 64)
        convert ([] (const unsigned char* p) { return static_cast<float> (loadAs<double> (p)); });
    else
        throw std::runtime_error (path + ": unsupported sample format");
    // Integer samples are always finite; only float formats need the pass.
    if (format.tag == 3)
        nonFiniteSamples = zeroNonFinite (out, format.channels >= 2);
    return out;
}

void writeWav (const std::string& path, const Stereo& audio, int sampleRate)
{
    writeSamples (path, audio, sampleRate, { maxWavFrames });
}

void checkWavWritable (const std::string& path)
{
    const auto sidePath = sidePathOf (path);
    // Creating the side file shows that the target's directory accepts a new file. The target
    // itself is neither opened nor changed, and failure throws from createSideFile.
    createSideFile (sidePath).reset();
    std::remove (sidePath.c_str());
}

void checkWavFrames (const std::string& path, int64_t frames)
{
    refuseFramesOver (path, frames, { maxWavFrames });
}

namespace detail
{
void writeWavUpTo (const std::string& path, const Stereo& audio, int sampleRate, int64_t maxFrames)
{
    // Takes the same way as writeWav with the caller's limit, so a refusal can be brought about
    // with a handful of frames.
    writeSamples (path, audio, sampleRate, { maxFrames });
}
} // namespace detail

} // namespace rvb
