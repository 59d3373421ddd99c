// Reads WAV files that sox and ffmpeg write, so that the reader is checked against other programs'
// idea of the format, not only against our own writer. Each tool wraps raw samples that this test
// makes, without converting them, so the expected values are known exactly.
#include "rvb/signal/WavFile.h"

#include "tests/rvb/signal/FileBytes.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using signaltest::readBytes;
using signaltest::TempFolder;
using signaltest::writeBytes;

namespace
{
using Bytes = std::vector<unsigned char>;

// 8-bit WAV samples are unsigned and the wider integers signed, hence the single u8.
enum class Encoding { u8, s16, s24, s32, f32, f64 };

// Size of one sample in bytes, and the names by which each tool is told the encoding. sox gets the
// kind of number and takes the width as a separate option, while ffmpeg's names hold both.
struct EncodingInfo
{
    int bytes;
    const char* soxEncoding;
    const char* ffmpegRaw;
    const char* ffmpegCodec;
};

EncodingInfo infoOf (Encoding e)
{
    switch (e)
    {
        case Encoding::u8: return { 1, "unsigned-integer", "u8", "pcm_u8" };
        case Encoding::s16: return { 2, "signed-integer", "s16le", "pcm_s16le" };
        case Encoding::s24: return { 3, "signed-integer", "s24le", "pcm_s24le" };
        case Encoding::s32: return { 4, "signed-integer", "s32le", "pcm_s32le" };
        case Encoding::f32: return { 4, "floating-point", "f32le", "pcm_f32le" };
        case Encoding::f64: return { 8, "floating-point", "f64le", "pcm_f64le" };
    }
    // Reached only with a value outside the enumeration; each enumerator returns from the switch.
    return {};
}

/** Raw little-endian samples: random for integers, with the lowest and highest code in the first
    frame; multiples of 2^-23 in [-1, 1) for floats, which sox's internal 32-bit path keeps exact. */
Bytes rawSamples (Encoding e, int count, std::mt19937& random)
{
    const auto info = infoOf (e);
    // The count covers samples of all channels together, so callers pass frames times channels.
    Bytes raw (static_cast<size_t> (count * info.bytes));
    for (int i = 0; i < count; ++i)
    {
        unsigned char* at = raw.data() + i * info.bytes;
        if (e == Encoding::f32 || e == Encoding::f64)
        {
            // The draw lies in 0 to 2^24 - 1 and is shifted down by 2^23, so 12582912 becomes
            // 4194304 and then 0.5. Such a value needs no more than 24 significant bits, so it is
            // exact as a float too.
            const double value = static_cast<double> (static_cast<int32_t> (random() % (1u << 24)) - (1 << 23)) * 0x1p-23;
            if (e == Encoding::f32)
            {
                const auto f = static_cast<float> (value);
                std::memcpy (at, &f, 4);
            }
            else
                std::memcpy (at, &value, 8);
            continue;
        }
        for (int b = 0; b < info.bytes; ++b)
            at[b] = static_cast<unsigned char> (random());
        // The index counts samples, not frames: in a mono file the highest code is the second
        // frame, otherwise it is the second channel of the first.
        if (i < 2)
        {
            // Lowest code first, highest second.
            std::fill (at, at + info.bytes, static_cast<unsigned char> (i == 0 ? 0x00 : 0xFF));
            // The sign sits in the last byte of a little-endian number, so 16-bit samples become
            // 00 80 and FF 7F. Unsigned 8-bit samples keep 00 and FF, which already are their
            // extremes.
            if (e != Encoding::u8)
                at[info.bytes - 1] = i == 0 ? 0x80 : 0x7F;
        }
    }
    return raw;
}

// Works out the expected float from the raw bytes without using the reader, so a mistake in the
// reader's scaling can't cancel itself out. The copies with memcpy take the bytes in the host's
// order, which has to be little-endian to match the raw files.
float valueOf (Encoding e, const unsigned char* p)
{
    switch (e)
    {
        case Encoding::u8: return static_cast<float> (p[0] - 128) / 128.0f;
        case Encoding::s16: { int16_t v; std::memcpy (&v, p, 2); return static_cast<float> (v) / 32768.0f; }
        case Encoding::s24:
        {
            int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            // Extends the sign from bit 23: FF FF FF is first 16777215, and taking off 2^24 leaves
            // -1.
            if (v & 0x800000)
                v -= 1 << 24;
            return static_cast<float> (v) / 8388608.0f;
        }
        // Dividing as a double is exact, so the cast to float is the one place where rounding
        // happens.
        case Encoding::s32: { int32_t v; std::memcpy (&v, p, 4); return static_cast<float> (static_cast<double> (v) / 2147483648.0); }
        case Encoding::f32: { float v; std::memcpy (&v, p, 4); return v; }
        case Encoding::f64: { double v; std::memcpy (&v, p, 8); return static_cast<float> (v); }
    }
    return 0;
}

/** The format tag of the first "fmt " chunk, and whether a chunk id appears ahead of "data". */
int formatTag (const Bytes& file)
{
    const std::string id = "fmt ";
    // The tag follows the 4-byte id and the 4-byte size, hence the offsets 8 and 9 from the match.
    const auto at = std::search (file.begin(), file.end(), id.begin(), id.end());
    return at + 10 <= file.end() ? at[8] | (at[9] << 8) : -1;
}

// Searches for the id's bytes between the 12-byte RIFF header and the first "data". A search
// without a match returns the end of its range, which here is dataAt. The file must hold at least
// those 12 bytes.
bool hasChunkBeforeData (const Bytes& file, const std::string& id)
{
    const std::string data = "data";
    const auto dataAt = std::search (file.begin() + 12, file.end(), data.begin(), data.end());
    return std::search (file.begin() + 12, dataAt, id.begin(), id.end()) != dataAt;
}

enum class Tool { sox, ffmpeg };

struct Case
{
    Tool tool;
    Encoding encoding;
    int channels;
    int rate;
    bool extensible;           // what the tool is known to write for this layout
    const char* chunk;         // a further chunk the tool writes ahead of "data", or ""
    std::vector<std::string> extra;  // further output options
};
} // namespace

TEST (WavToolMatrix, ReadsWhatSoxAndFfmpegWrite)
{
    const Case cases[] = {
        { Tool::sox, Encoding::u8, 2, 44100, false, "", {} },
        { Tool::sox, Encoding::s16, 1, 22050, false, "", {} },
        { Tool::sox, Encoding::s16, 6, 48000, true, "fact", {} },
        { Tool::sox, Encoding::s24, 2, 96000, true, "", {} },
        { Tool::sox, Encoding::s24, 1, 8000, true, "", {} },
        { Tool::sox, Encoding::s32, 2, 44100, true, "", {} },
        { Tool::sox, Encoding::f32, 2, 11025, false, "fact", {} },
        { Tool::sox, Encoding::f64, 1, 192000, false, "fact", {} },
        { Tool::ffmpeg, Encoding::u8, 1, 44100, false, "LIST", {} },
        { Tool::ffmpeg, Encoding::s16, 2, 44100, false, "bext", { "-write_bext", "1" } },
        { Tool::ffmpeg, Encoding::s16, 6, 96000, true, "LIST", {} },
        { Tool::ffmpeg, Encoding::s24, 2, 32000, true, "LIST", { "-metadata", "title=odd" } },
        { Tool::ffmpeg, Encoding::s32, 2, 44101, true, "", {} },
        { Tool::ffmpeg, Encoding::f32, 2, 88200, true, "fact", {} },
        { Tool::ffmpeg, Encoding::f64, 2, 37800, true, "fact", {} },
        { Tool::ffmpeg, Encoding::s16, 2, 44100, false, "", { "-fflags", "+bitexact" } },
    };

    TempFolder folder;
    // A fixed seed gives the same samples in every run. The cases draw from one generator in turn,
    // so adding or moving a case changes the samples of those behind it.
    std::mt19937 random (20240611);
    // An odd count gives the mono 8-bit and 24-bit files an odd number of data bytes: 997 and
    // 2991.
    constexpr int frames = 997;
    int index = 0;
    for (const auto& c : cases)
    {
        const auto info = infoOf (c.encoding);
        const std::string name = std::string (c.tool == Tool::sox ? "sox " : "ffmpeg ") + info.ffmpegRaw + " x"
                               + std::to_string (c.channels) + " at " + std::to_string (c.rate);
        SCOPED_TRACE (name);
        const auto raw = rawSamples (c.encoding, frames * c.channels, random);
        const auto rawPath = folder.path ("in" + std::to_string (index) + ".raw");
        // The number goes up here, after the raw file's name was made, so both files of a case
        // share it.
        const auto wavPath = folder.path ("out" + std::to_string (index++) + ".wav");
        writeBytes (rawPath, raw);

        std::vector<std::string> args;
        std::string program;
        if (c.tool == Tool::sox)
        {
            program = SONAVEL_SOX_PATH;
            // A raw file describes nothing, so rate, encoding, width, channels and byte order (-L
            // is little-endian) must all stand before its name. Options placed behind it apply to
            // the output.
            args = { "-t", "raw", "-r", std::to_string (c.rate), "-e", info.soxEncoding, "-b", std::to_string (8 * info.bytes),
                     "-c", std::to_string (c.channels), "-L", rawPath };
            args.insert (args.end(), c.extra.begin(), c.extra.end());
            args.push_back (wavPath);
        }
        else
        {
            program = SONAVEL_FFMPEG_PATH;
            // -nostdin keeps ffmpeg from reading the terminal and -y from asking before it
            // overwrites. The output codec matches the raw format, so the samples are wrapped
            // rather than converted.
            args = { "-nostdin", "-loglevel", "error", "-y", "-f", info.ffmpegRaw, "-ar", std::to_string (c.rate),
                     "-ac", std::to_string (c.channels), "-i", rawPath, "-c:a", info.ffmpegCodec };
            args.insert (args.end(), c.extra.begin(), c.extra.end());
            args.push_back (wavPath);
        }
        const auto run = testsupport::runProgram (program, args);
        ASSERT_EQ (run.status, 0) << run.err;

        const auto file = readBytes (wavPath);
        // Checks the premise of the case: if the tool chose another header, the reader would no
        // longer be tested on the layout listed. 0xFFFE is the tag of the extensible format.
        EXPECT_EQ (formatTag (file) == 0xFFFE, c.extensible);
        if (*c.chunk)
        {
            EXPECT_TRUE (hasChunkBeforeData (file, c.chunk)) << c.chunk;
        }

        int rate = 0;
        const auto audio = rvb::readWav (wavPath, rate);
        EXPECT_EQ (rate, c.rate);
        // Asserted because the loop below indexes both channels by the expected frame count.
        ASSERT_EQ (audio.frames(), frames);
        ASSERT_EQ (audio.right.size(), audio.left.size());
        // Differences are counted so that a broken format gives one failure and not up to 1994 of
        // them.
        int mismatches = 0;
        for (int i = 0; i < frames; ++i)
        {
            // A frame spans all channels, so in a six-channel 16-bit file frame 1 starts at byte
            // 12.
            const unsigned char* frame = raw.data() + i * c.channels * info.bytes;
            const float left = valueOf (c.encoding, frame);
            // The reader copies a mono channel to both sides, so the right side is expected to
            // equal the left.
            const float right = c.channels > 1 ? valueOf (c.encoding, frame + info.bytes) : left;
            mismatches += audio.left[static_cast<size_t> (i)] != left;
            mismatches += audio.right[static_cast<size_t> (i)] != right;
        }
        EXPECT_EQ (mismatches, 0);
        // Compares with literal values that don't pass through valueOf. The bound is 0.99 because
        // the highest 8-bit code reaches just 127 / 128, about 0.992. Float samples are left out,
        // as they have no forced extremes.
        if (c.encoding != Encoding::f32 && c.encoding != Encoding::f64)
        {
            EXPECT_EQ (audio.left[0], -1.0f);
            EXPECT_GT (c.channels > 1 ? audio.right[0] : audio.left[1], 0.99f);
        }
    }
}
