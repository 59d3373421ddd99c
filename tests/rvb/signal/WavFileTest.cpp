/*
 * Checks the WAV reader and writer against exact bytes. The reading tests assemble a file in
 * memory with WavBytes, store it in a TempFolder and compare the decoded floats, the rate or the
 * error text; the writing tests go the other way and inspect the bytes that writeWav left on disk.
 * Small helpers turn exceptions into plain values, so that tables of cases can compare messages.
 * Two tests change limits of the process: one caps memory in a forked child, the other lowers the
 * file-size limit and must restore it before it asserts on the outcome.
 */
#include "rvb/signal/WavFile.h"

#include "tests/rvb/signal/FileBytes.h"
#include "tests/rvb/signal/WavBytes.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

using signaltest::bytesOf;
using signaltest::readBytes;
using signaltest::TempFolder;
using signaltest::WavBytes;
using signaltest::writeBytes;

namespace
{
using Bytes = std::vector<unsigned char>;

/** What readWav made of a file: the buffer and rate, or the failure's message. */
struct ReadResult
{
    // Empty exactly when readWav threw, so tests assert on it before they dereference it and print
    // the error as the reason.
    std::optional<rvb::Stereo> audio;
    // Starts at a value that no accepted file can yield, since the reader takes rates from 1000 Hz
    // up.
    int rate = -1;
    std::string error;
};

// Catches std::exception of whatever kind, so a test that cares about the exception's type has to
// call readWav itself.
ReadResult readFile (const std::string& path)
{
    ReadResult result;
    try
    {
        result.audio = rvb::readWav (path, result.rate);
    }
    catch (const std::exception& failure)
    {
        result.error = failure.what();
    }
    return result;
}

// Uses one fixed file name, so each call overwrites the file of the case before and a single
// folder serves a whole table.
ReadResult readBytesAsWav (const TempFolder& folder, const Bytes& bytes)
{
    const auto path = folder.path ("in.wav");
    writeBytes (path, bytes);
    return readFile (path);
}

// Reads a little-endian number: the bytes 44 AC 00 00 give 0xAC44, which is 44100. There is no
// bounds check, so callers assert the file's size first.
uint32_t u32At (const Bytes& b, size_t at)
{
    // The top byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or
    // more would be shifted into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t> (b[at + 3]) << 24);
}

// Returns the message of a failed write and an empty string after a successful one, so comparing
// with an expected message also catches a write that wrongly succeeds.
std::string writeError (const std::string& path, const rvb::Stereo& audio, int rate)
{
    try
    {
        rvb::writeWav (path, audio, rate);
    }
    catch (const std::exception& failure)
    {
        return failure.what();
    }
    return "";
}

// Frame i holds 0.25 * i on the left and -i - 0.5 on the right, so frame 2 is 0.5 and -2.5. Left
// is never negative and right always is, which makes swapped channels or shifted frames show up in
// a comparison. Zero frames give two empty channels.
rvb::Stereo ramp (int64_t frames)
{
    rvb::Stereo s;
    for (int64_t i = 0; i < frames; ++i)
    {
        s.left.push_back (static_cast<float> (i) * 0.25f);
        s.right.push_back (-static_cast<float> (i) - 0.5f);
    }
    return s;
}
} // namespace

TEST (WavRead, SampleValuesOfEachFormat)
{
    struct Case
    {
        const char* name;
        int tag, bits;
        // The bytes of one sample as they stand in the file, lowest byte first.
        Bytes sample;
        float expected;
    };
    auto f64 = [] (double v) { return bytesOf (std::vector<double> { v }); };
    // Integers are divided by 2^(bits - 1), so the lowest code is exactly -1 and the highest falls
    // one step short of 1. 8-bit codes are unsigned and centred on 128: 255 gives 127 / 128 =
    // 0.9921875. At 32 bits the highest code is nearer to 1 than a float's 24 significant bits can
    // tell, so it rounds to 1.
    const Case cases[] = {
        { "16-bit lowest", 1, 16, { 0x00, 0x80 }, -1.0f },
        { "16-bit highest", 1, 16, { 0xFF, 0x7F }, 32767.0f / 32768.0f },
        { "8-bit 0", 1, 8, { 0 }, -1.0f },
        { "8-bit 128", 1, 8, { 128 }, 0.0f },
        { "8-bit 255", 1, 8, { 255 }, 0.9921875f },
        { "24-bit lowest", 1, 24, { 0x00, 0x00, 0x80 }, -1.0f },
        { "24-bit highest", 1, 24, { 0xFF, 0xFF, 0x7F }, 8388607.0f / 8388608.0f },
        { "24-bit -1 LSB", 1, 24, { 0xFF, 0xFF, 0xFF }, -1.0f / 8388608.0f },
        { "32-bit lowest", 1, 32, { 0x00, 0x00, 0x00, 0x80 }, -1.0f },
        { "32-bit highest rounds to 1", 1, 32, { 0xFF, 0xFF, 0xFF, 0x7F }, 1.0f },
        { "32-bit 1 LSB", 1, 32, { 0x01, 0x00, 0x00, 0x00 }, 0x1p-31f },
        { "float 32 unchanged", 3, 32, bytesOf (std::vector<float> { -3.5f }), -3.5f },
        { "float 64 rounds to nearest float", 3, 64, f64 (0.1), 0.1f },
        { "float 64 beyond float range reads as 0", 3, 64, f64 (1e300), 0.0f },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The extensible header carries the real format tag in its sub-format field, so both
        // headers have to lead to the same decoding.
        for (const bool extensible : { false, true })
        {
            SCOPED_TRACE (extensible ? "extensible" : "plain");
            WavBytes wav;
            if (extensible)
                wav.extensible (c.tag, 1, 44100, c.bits);
            else
                wav.fmt (c.tag, 1, 44100, c.bits);
            const auto result = readBytesAsWav (folder, wav.chunk ("data", c.sample).bytes);
            ASSERT_TRUE (result.audio) << result.error;
            ASSERT_EQ (result.audio->frames(), 1);
            // The comparison is exact on purpose, as each expected value is the float the
            // conversion must produce. The file is mono, so the one sample appears on both sides.
            EXPECT_EQ (result.audio->left[0], c.expected);
            EXPECT_EQ (result.audio->right[0], c.expected);
            EXPECT_EQ (result.rate, 44100);
        }
    }
}

TEST (WavRead, KeepsTheFirstTwoChannels)
{
    struct Case
    {
        int channels;
        std::vector<int16_t> samples;  // interleaved
        std::vector<float> left, right;
    };
    // Mono is copied to both sides. With six channels a frame is six samples long, so the second
    // frame starts at the sample 7, and the left side reads 1 and 7 while the right reads 2 and 8.
    const Case cases[] = {
        { 1, { 16384, -8192 }, { 0.5f, -0.25f }, { 0.5f, -0.25f } },
        { 2, { 16384, -8192, 8192, 0 }, { 0.5f, 0.25f }, { -0.25f, 0.0f } },
        { 6, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, { 1 / 32768.f, 7 / 32768.f }, { 2 / 32768.f, 8 / 32768.f } },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        const auto result = readBytesAsWav (folder, WavBytes().fmt (1, c.channels, 48000, 16).chunk ("data", bytesOf (c.samples)).bytes);
        ASSERT_TRUE (result.audio) << result.error;
        EXPECT_EQ (result.audio->left, c.left);
        EXPECT_EQ (result.audio->right, c.right);
    }
}

TEST (WavRead, NonFiniteSamplesReadAsZeroAndAreCounted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const double nan64 = std::numeric_limits<double>::quiet_NaN(), inf64 = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        int bits, channels;
        Bytes samples;  // interleaved
        std::vector<float> left, right;
        // Counts samples of the file rather than of the buffer, so a mono sample that lands in
        // both channels counts once.
        int64_t replaced;
    };
    // In the first case NaN, inf and -inf are replaced, while 1e30 fits a float and stays. In the
    // 64-bit case 1e300 is finite as a double but beyond the float range, so it becomes 0 and is
    // the third one counted. Bad values in channels three to six leave the count at 0, because
    // those channels don't reach the buffer.
    const Case cases[] = {
        { "float 32 stereo", 32, 2, bytesOf (std::vector<float> { nan, 0.5f, inf, -inf, -0.25f, 1e30f }),
          { 0.0f, 0.0f, -0.25f }, { 0.5f, 0.0f, 1e30f }, 3 },
        { "float 64 stereo", 64, 2, bytesOf (std::vector<double> { -inf64, nan64, 0.125, 1e300 }), { 0.0f, 0.125f }, { 0.0f, 0.0f }, 3 },
        { "float 32 mono counts each sample once", 32, 1, bytesOf (std::vector<float> { inf, 0.5f, nan }),
          { 0.0f, 0.5f, 0.0f }, { 0.0f, 0.5f, 0.0f }, 2 },
        { "six channels: only the first two are read", 32, 6, bytesOf (std::vector<float> { 0.5f, 0.25f, nan, inf, nan, -inf }),
          { 0.5f }, { 0.25f }, 0 },
    };
    TempFolder folder;
    const auto path = folder.path ("in.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeBytes (path, WavBytes().fmt (3, c.channels, 44100, c.bits).chunk ("data", c.samples).bytes);
        int rate = 0;
        // Starts at -1 so that a reader which leaves the count untouched can't pass the case that
        // expects 0.
        int64_t replaced = -1;
        const auto audio = rvb::readWav (path, rate, replaced);
        EXPECT_EQ (audio.left, c.left);
        EXPECT_EQ (audio.right, c.right);
        EXPECT_EQ (replaced, c.replaced);
    }
}

TEST (WavRead, ChunkLayouts)
{
    // Two stereo frames whose values are exact fractions: 0.5 and 0.25 on the left, the same
    // negated on the right.
    const Bytes twoFrames = bytesOf (std::vector<int16_t> { 16384, -16384, 8192, -8192 });
    // Builds a new header for each case, since every call in a chain appends to the object it is
    // made on.
    const auto fmt = [] { return WavBytes().fmt (1, 2, 44100, 16); };
    struct Case
    {
        const char* name;
        Bytes bytes;
        int64_t frames;
    };
    // A 16-bit stereo frame takes 4 bytes, so 3 bytes of data hold no frame and 7 bytes hold one.
    // WavBytes adds no pad byte of its own, which is why the odd LIST body is followed by a raw
    // zero, while the 17-byte fmt body has data directly behind it. A data size larger than the
    // file is cut to the bytes present, but another chunk with such a size hides whatever follows
    // it.
    const Case cases[] = {
        { "odd LIST chunk before data is stepped over with its pad byte",
          fmt().chunk ("LIST", { 'I', 'N', 'F', 'O', 'x' }).raw ({ 0 }).chunk ("data", twoFrames).bytes, 2 },
        { "unknown chunks before fmt and data", WavBytes().chunk ("bext", Bytes (10, 7)).fmt (1, 2, 44100, 16)
                                                    .chunk ("junk", Bytes (4, 0)).chunk ("data", twoFrames).bytes, 2 },
        { "chunks behind data are not looked at", fmt().chunk ("data", twoFrames).raw ({ 'x', 'y' }).bytes, 2 },
        { "no data chunk", fmt().chunk ("LIST", Bytes (4, 0)).bytes, 0 },
        { "data holds less than a frame", fmt().chunk ("data", { 1, 2, 3 }).bytes, 0 },
        { "a last incomplete frame is ignored", fmt().chunk ("data", Bytes { 0, 0, 0, 0, 1, 2, 3 }).bytes, 1 },
        { "data size 0xFFFFFFFF reads to the end", fmt().chunk ("data", 0xFFFFFFFFu, twoFrames).bytes, 2 },
        { "data size beyond the file reads what is there", fmt().chunk ("data", 0xFFFFFFF0u, twoFrames).bytes, 2 },
        { "a chunk claiming more than the file ends the walk", fmt().chunk ("junk", 0xFFFFFFF0u, {}).chunk ("data", twoFrames).bytes, 0 },
        { "a cut-short fmt after a complete one keeps the first", fmt().chunk ("fmt ", 16, { 1, 0 }).bytes, 0 },
        { "a later fmt replaces an earlier one", WavBytes().fmt (1, 1, 44100, 16).fmt (1, 2, 44100, 16).chunk ("data", twoFrames).bytes, 2 },
        { "no pad byte after an odd fmt body", WavBytes().fmt (1, 2, 44100, 16, { 0 }).chunk ("data", twoFrames).bytes, 2 },
        { "unsupported format without audio is not examined", WavBytes().fmt (6, 2, 44100, 8).chunk ("data", { 1 }).bytes, 0 },
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = readBytesAsWav (folder, c.bytes);
        ASSERT_TRUE (result.audio) << result.error;
        EXPECT_EQ (result.audio->frames(), c.frames);
        EXPECT_EQ (result.audio->right.size(), result.audio->left.size());
        // The rate comes from the fmt chunk and is reported even where the file holds no audio.
        EXPECT_EQ (result.rate, 44100);
        // The files with two frames all carry the same samples, so checking the values shows that
        // reading began at the right byte, not merely that the count is right.
        if (c.frames == 2)
        {
            EXPECT_EQ (result.audio->left, (std::vector<float> { 0.5f, 0.25f }));
            EXPECT_EQ (result.audio->right, (std::vector<float> { -0.5f, -0.25f }));
        }
    }
}

TEST (WavRead, RefusalsNameTheFileAndTheReason)
{
    const Bytes audio = bytesOf (std::vector<int16_t> { 1, 2, 3, 4 });
    const std::string notWav = " is not a WAV file";
    // Covers missing, misplaced or short chunks, and also channels, rate or bits that are zero or
    // negative.
    const std::string layout = ": unsupported WAV layout";
    const std::string format = ": unsupported sample format";
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string suffix;
    };
    // The sample rate is read as signed, so INT32_MIN is negative and gets the layout message,
    // whereas positive rates out of range get a message with the number. Some refusals need no
    // audio: a rate of 768001 Hz and a 4-bit format are turned down without a data chunk.
    const Case cases[] = {
        { "empty file", {}, notWav },
        { "header cut short", { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V' }, notWav },
        { "RIFX", { 'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0 }, notWav },
        { "not WAVE", { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'f', 'm', 't', ' ', 0, 0, 0, 0 }, notWav },
        { "no chunk after the header", WavBytes().bytes, layout },
        { "half a chunk header", WavBytes().raw ({ 'f', 'm', 't' }).bytes, layout },
        { "no fmt", WavBytes().chunk ("data", audio).bytes, layout },
        { "data before fmt", WavBytes().chunk ("data", audio).fmt (1, 2, 44100, 16).bytes, layout },
        { "fmt cut short", WavBytes().chunk ("fmt ", 16, { 1, 0, 2, 0, 0x44, 0xAC, 0, 0 }).bytes, layout },
        { "fmt claiming 4 GiB", WavBytes().chunk ("fmt ", 0xFFFFFFF0u, Bytes (16, 1)).bytes, layout },
        { "fmt body of 14 bytes", WavBytes().chunk ("fmt ", { 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 4, 0 }).chunk ("data", audio).bytes, layout },
        { "zero channels", WavBytes().fmt (1, 0, 44100, 16).chunk ("data", audio).bytes, layout },
        { "zero sample rate", WavBytes().fmt (1, 2, 0, 16).chunk ("data", audio).bytes, layout },
        { "negative sample rate", WavBytes().fmt (1, 2, INT32_MIN, 16).chunk ("data", audio).bytes, layout },
        { "zero bits", WavBytes().fmt (1, 2, 44100, 0).chunk ("data", audio).bytes, layout },
        { "rate under 1000 Hz", WavBytes().fmt (1, 2, 999, 16).chunk ("data", audio).bytes, ": unsupported sample rate 999 Hz" },
        { "rate over 768 kHz", WavBytes().fmt (1, 2, 768001, 16).bytes, ": unsupported sample rate 768001 Hz" },
        { "largest rate", WavBytes().fmt (1, 2, INT32_MAX, 16).bytes, ": unsupported sample rate 2147483647 Hz" },
        { "4-bit ADPCM", WavBytes().fmt (0x11, 2, 44100, 4).chunk ("data", audio).bytes, format },
        { "4-bit without audio", WavBytes().fmt (0x11, 2, 44100, 4).bytes, format },
        { "A-law", WavBytes().fmt (6, 2, 44100, 8).chunk ("data", audio).bytes, format },
        { "mu-law", WavBytes().fmt (7, 2, 44100, 8).chunk ("data", audio).bytes, format },
        { "12-bit integer", WavBytes().fmt (1, 1, 44100, 12).chunk ("data", audio).bytes, format },
        { "16-bit float", WavBytes().fmt (3, 1, 44100, 16).chunk ("data", audio).bytes, format },
        { "extensible with an 18-byte fmt", WavBytes().fmt (0xFFFE, 2, 44100, 16, { 0, 0 }).chunk ("data", audio).bytes, format },
        { "extensible with an A-law sub-format", WavBytes().extensible (6, 2, 44100, 8).chunk ("data", audio).bytes, format },
    };
    TempFolder folder;
    const auto path = folder.path ("in.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeBytes (path, c.bytes);
        int rate = 12345;
        // The whole text is compared, so the path must come first and the reason must follow it
        // exactly.
        EXPECT_EQ (readFile (path).error, path + c.suffix);
        // Read a second time to check the type, which readFile hides by catching any
        // std::exception.
        EXPECT_THROW (rvb::readWav (path, rate), std::runtime_error);
    }
    // A file that can't be opened has its path at the end of the message, unlike the refusals
    // above.
    EXPECT_EQ (readFile (folder.path ("missing.wav")).error, "can't open " + folder.path ("missing.wav"));
}

TEST (WavRead, SampleRateLimitsAreInclusive)
{
    TempFolder folder;
    // 1000 and 768000 are the outermost rates accepted, next to the refused 999 and 768001 in the
    // test above. 44101 shows that a rate needn't be a customary one. The four zero bytes are one
    // frame.
    for (const int rate : { 1000, 44101, 768000 })
    {
        const auto result = readBytesAsWav (folder, WavBytes().fmt (1, 2, rate, 16).chunk ("data", Bytes (4, 0)).bytes);
        ASSERT_TRUE (result.audio) << result.error;
        EXPECT_EQ (result.rate, rate);
    }
}

// A 60-byte file whose chunks claim gigabytes must not make the reader ask for gigabytes. The read runs
// in a child process whose address space is capped a little above what it already uses.
TEST (WavRead, ClaimedSizesNeverAllocateBeyondTheFile)
{
    TempFolder folder;
    const auto data = folder.path ("huge-data.wav");
    const auto fmt = folder.path ("huge-fmt.wav");
    // The chunk claims nearly 4 GiB but holds 8 bytes, which are the two frames that the child
    // expects to read.
    writeBytes (data, WavBytes().fmt (1, 2, 44100, 16).chunk ("data", 0xFFFFFFF0u, Bytes (8, 0)).bytes);
    writeBytes (fmt, WavBytes().chunk ("fmt ", 0xFFFFFFF0u, Bytes (40, 1)).bytes);

    // Both files are written before the fork, so the child just reads. A lowered hard limit can't
    // be raised again without privileges, which is why it is set in a process that ends here.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        long pages = 0;
        // The first field of statm is the size of the whole address space in pages.
        std::ifstream ("/proc/self/statm") >> pages;
        // Leaves 512 MiB above the present use: ample for ordinary allocations, yet far below the
        // size the chunks claim.
        const rlim_t cap = static_cast<rlim_t> (pages) * static_cast<rlim_t> (::sysconf (_SC_PAGESIZE)) + (512u << 20);
        const rlimit limit { cap, cap };
        // The child leaves through _exit in every branch, so it neither runs the remaining tests
        // nor destroys the TempFolder that the parent still uses. Each exit code tells one outcome
        // apart: 3 is a limit that couldn't be set, 4 a wrong frame count.
        if (::setrlimit (RLIMIT_AS, &limit) != 0)
            ::_exit (3);
        try
        {
            int rate = 0;
            if (rvb::readWav (data, rate).frames() != 2)
                ::_exit (4);
            // A runtime_error is the refusal wanted here. bad_alloc isn't derived from it, so a
            // failed allocation passes on to the outer handler and ends as 6; a fmt chunk that was
            // accepted ends as 5.
            try
            {
                rvb::readWav (fmt, rate);
                ::_exit (5);
            }
            catch (const std::runtime_error&)
            {
            }
        }
        catch (const std::bad_alloc&)
        {
            ::_exit (6);
        }
        catch (...)
        {
            ::_exit (7);
        }
        ::_exit (0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child killed by a signal must
    // fail here first.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "6 means an allocation beyond the file was attempted";
}

TEST (WavWrite, HeaderAndBlocks)
{
    struct Case
    {
        int64_t frames;
        int rate;
    };
    // No frames must still give a complete header. 65536 and 65537 lie on either side of a power
    // of two, where a writer that works in blocks could lose or repeat the odd last frame.
    const Case cases[] = { { 0, 44100 }, { 1, 48000 }, { 65536, 44100 }, { 65537, 96000 } };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        const auto audio = ramp (c.frames);
        const auto path = folder.path ("out.wav");
        rvb::writeWav (path, audio, c.rate);
        const auto bytes = readBytes (path);
        // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data
        // chunk's id and size. It is asserted because the lines below index the bytes unchecked.
        ASSERT_EQ (bytes.size(), 44 + 8 * c.frames);
        EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ (std::string (bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        // The RIFF size leaves out its own first 8 bytes, so it is 36 plus the audio; one frame
        // gives 44.
        EXPECT_EQ (u32At (bytes, 4), 36 + 8 * c.frames);
        EXPECT_EQ (u32At (bytes, 16), 16u);
        // Two neighbouring 16-bit fields are read as one number, the first in the low half, which
        // makes this 0x00020003.
        EXPECT_EQ (u32At (bytes, 20), 3u | (2u << 16));  // IEEE float, two channels
        EXPECT_EQ (u32At (bytes, 24), static_cast<uint32_t> (c.rate));
        // Bytes per second: at 48000 Hz and 8 bytes a frame that is 384000.
        EXPECT_EQ (u32At (bytes, 28), static_cast<uint32_t> (c.rate) * 8);
        EXPECT_EQ (u32At (bytes, 32), 8u | (32u << 16));  // 8 bytes a frame, 32 bits a sample
        EXPECT_EQ (std::string (bytes.begin() + 36, bytes.begin() + 40), "data");
        EXPECT_EQ (u32At (bytes, 40), 8 * c.frames);

        std::vector<float> interleaved;
        for (int64_t i = 0; i < c.frames; ++i)
        {
            interleaved.push_back (audio.left[static_cast<size_t> (i)]);
            interleaved.push_back (audio.right[static_cast<size_t> (i)]);
        }
        // This form of std::equal takes the second range's length for granted; the size check
        // above has already made both ranges 8 bytes a frame.
        EXPECT_TRUE (std::equal (bytes.begin() + 44, bytes.end(), bytesOf (interleaved).begin()));
        // The writer fills this side file before it renames it to the target, so none may remain
        // after success.
        EXPECT_FALSE (std::filesystem::exists (path + ".part.wav"));
    }
}

TEST (WavWrite, ReadsBackBitForBit)
{
    // Holds a negative zero, denormals and values close to the float limit. They are all finite,
    // so the reader has no reason to replace one of them.
    rvb::Stereo audio { { 0.0f, -0.0f, 1.5f, -7.0f, 3e38f, std::numeric_limits<float>::denorm_min() },
                        { -3e38f, 1e-30f, 1e30f, 0.1f, -1.0f, -std::numeric_limits<float>::denorm_min() } };
    TempFolder folder;
    const auto path = folder.path ("round.wav");
    rvb::writeWav (path, audio, 22050);
    int rate = 0;
    const auto back = rvb::readWav (path, rate);
    EXPECT_EQ (rate, 22050);
    // Compared as bytes because 0.0f == -0.0f is true and would hide a lost sign.
    EXPECT_EQ (bytesOf (back.left), bytesOf (audio.left));
    EXPECT_EQ (bytesOf (back.right), bytesOf (audio.right));
}

TEST (WavWrite, WritesNonFiniteSamplesAsTheyAre)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The NaN carries a payload, so the byte comparison also shows that its bits pass through
    // unchanged.
    const rvb::Stereo audio { { inf, 0.5f }, { std::nanf ("0x123"), -inf } };
    TempFolder folder;
    const auto path = folder.path ("dirty.wav");
    rvb::writeWav (path, audio, 44100);
    // The file is inspected directly, since readWav would turn these samples into zeros.
    const auto bytes = readBytes (path);
    ASSERT_EQ (bytes.size(), 44u + 16u);
    EXPECT_EQ (Bytes (bytes.begin() + 44, bytes.end()), bytesOf (std::vector<float> { inf, std::nanf ("0x123"), 0.5f, -inf }));
}

TEST (WavWrite, ChecksBeforeTheAudioExistFailAsTheWriteWould)
{
    TempFolder folder;
    const auto path = folder.path ("part.wav");
    const auto nowhere = folder.path ("missing/part.wav");
    struct Case { const char* name; std::function<void()> check; std::string message; };
    // The message for the missing folder is taken from a real failed write, which ties the check
    // to the writer's own wording. A buffer of one frame too many would need about 4 GiB, so that
    // case passes a bare count instead.
    const Case cases[] = {
        { "a folder that takes the file", [&] { rvb::checkWavWritable (path); }, "" },
        { "a folder that doesn't exist", [&] { rvb::checkWavWritable (nowhere); }, writeError (nowhere, ramp (3), 44100) },
        { "as many frames as fit", [&] { rvb::checkWavFrames (path, rvb::maxWavFrames); }, "" },
        { "one frame more", [&] { rvb::checkWavFrames (path, rvb::maxWavFrames + 1); }, "can't write " + path },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string message;
        try
        {
            c.check();
        }
        catch (const std::runtime_error& failure)
        {
            message = failure.what();
        }
        EXPECT_EQ (message, c.message);
        // Neither a check nor the failed write may leave a file behind, even where the check
        // succeeds.
        EXPECT_TRUE (std::filesystem::is_empty (folder.path ("")));
    }
}

TEST (WavWrite, ReplacesAnEarlierFileOnlyWhenComplete)
{
    TempFolder folder;
    const auto path = folder.path ("part.wav");
    writeBytes (path, { 'o', 'l', 'd' });
    rvb::writeWav (path, ramp (10), 44100);
    // Ten frames of 8 bytes follow the header, and nothing of the old three bytes remains.
    EXPECT_EQ (readBytes (path).size(), 44u + 80u);
    EXPECT_FALSE (std::filesystem::exists (path + ".part.wav"));
}

TEST (WavWrite, FailuresLeaveTheEarlierFileAndNoSideFile)
{
    TempFolder folder;
    const auto path = folder.path ("part.wav");
    const Bytes old = { 'o', 'l', 'd' };

    // More frames than the header's sizes can hold.
    EXPECT_EQ (rvb::maxWavFrames, 536870907);
    // The limit comes from the 32-bit RIFF size, which must hold 36 + 8 * frames: (4294967295 -
    // 36) / 8 is 536870907 when rounded down.
    writeBytes (path, old);
    try
    {
        // The limit is a parameter here, so the refusal can be tried with 11 frames against 10
        // instead of with gigabytes.
        rvb::detail::writeWavUpTo (path, ramp (11), 44100, 10);
        ADD_FAILURE() << "a buffer over the limit was written";
    }
    catch (const std::runtime_error& failure)
    {
        EXPECT_EQ (std::string (failure.what()), "can't write " + path);
    }
    EXPECT_EQ (readBytes (path), old);
    EXPECT_FALSE (std::filesystem::exists (path + ".part.wav"));
    // A buffer of exactly the limit is accepted: 44 + 10 * 8 = 124 bytes.
    rvb::detail::writeWavUpTo (path, ramp (10), 44100, 10);
    EXPECT_EQ (readBytes (path).size(), 124u);

    // A write that fails part way: the file-size limit stands in for a full disk.
    writeBytes (path, old);
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // Crossing the file-size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write call returns an error that the writer can report.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered, because that can be raised again afterwards without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    // The file would need 800044 bytes, so the limit of 4096 stops it part way. The message is
    // kept and checked after the limit and the handler are restored, so that no assertion returns
    // with them still changed.
    const auto message = writeError (path, ramp (100000), 44100);
    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);
    EXPECT_EQ (message, "can't write " + path);
    EXPECT_EQ (readBytes (path), old);
    EXPECT_FALSE (std::filesystem::exists (path + ".part.wav"));

    // The rename fails: the target is a folder.
    const auto folderTarget = folder.path ("taken");
    // The inner folder makes the target non-empty, and its survival shows that the failed rename
    // didn't clear the target.
    std::filesystem::create_directories (folderTarget + "/inside");
    EXPECT_EQ (writeError (folderTarget, ramp (3), 44100), "can't write " + folderTarget);
    EXPECT_TRUE (std::filesystem::is_directory (folderTarget + "/inside"));
    EXPECT_FALSE (std::filesystem::exists (folderTarget + ".part.wav"));

    // The side file can't be created.
    const auto nowhere = folder.path ("missing/part.wav");
    // The message names the side file here, because opening that file is what failed; the cases
    // above name the target.
    EXPECT_EQ (writeError (nowhere, ramp (3), 44100), "can't write " + nowhere + ".part.wav");
}
