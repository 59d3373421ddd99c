/*
 * Exercises the writing and reading of room packs: a writer lays records of float samples down
 * behind a text catalogue, and a pack opened from a path or from bytes gives them back. Most tests
 * begin with the same small two-record file, then read it, damage it at computed offsets or fill
 * it with random bytes. Refusals are matched by the code before the bar in the exception's text,
 * so those codes and phrases are part of what is tested. Each test works in its own temporary
 * folder, and a pack is opened only after its writer has finished.
 */
#include "rvb/model/Crc32.h"
#include "rvb/model/LittleEndian.h"
#include "rvb/rooms/Pack.h"
#include "rvb/rooms/PackWriter.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

namespace
{
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<unsigned char>;
using rvb::rooms::Pack;
using rvb::rooms::PackWriter;

// The tests compute offsets from this text's length, so it may change freely, but the fixed
// positions 30 and 40 used in the damage cases must stay inside it. It is 69 bytes long and starts
// at byte 24, so it ends before byte 93.
const std::string kCatalogue = R"({"irs":[{"name":"A","family":"Rooms"},{"name":"B","family":"Halls"}]})";

/** Two records: 5 stereo frames at 48 kHz, 3 mono frames at 44.1 kHz; sample values tell where they
    belong (record × 100 + channel × 10 + frame). */
void writeSmallPack (const std::string& path, const std::string& catalogue = kCatalogue)
{
    PackWriter writer (path, catalogue, { { 5, 2, 48000 }, { 3, 1, 44100 } });
    // Samples go in planar order, a whole channel before the next and a whole record before the
    // next. The loop bounds must match the shapes given to the writer: record 0 gets 2 channels of
    // 5 frames (0 to 4, then 10 to 14), record 1 gets 1 channel of 3 (100 to 102), 13 samples in
    // all.
    for (int record = 0; record < 2; ++record)
        for (int channel = 0; channel < 2 - record; ++channel)
            for (int frame = 0; frame < 5 - 2 * record; ++frame)
            {
                const float value = static_cast<float> (record * 100 + channel * 10 + frame);
                writer.write (&value, 1);
            }
    writer.finish();
}

// Only a bare pointer is passed on, so the caller must make sure that eight bytes exist from the
// given position.
void putU64 (Bytes& b, size_t at, uint64_t value)
{
    rvb::littleendian::putU64 (b.data() + at, value);
}

void putU32 (Bytes& b, size_t at, uint32_t value)
{
    rvb::littleendian::putU32 (b.data() + at, value);
}

/** Writes the right checksum over a damaged file, so that a later check is reached. */
void reseal (Bytes& b)
{
    // Fewer than four bytes have no room for a checksum, and the unsigned subtraction below would
    // wrap to a huge length.
    if (b.size() < 4)
        return;
    rvb::Crc32 crc;
    // The checksum covers everything before itself, header included, and sits in the last four
    // bytes.
    crc.update (b.data(), b.size() - 4);
    putU32 (b, b.size() - 4, crc.value());
}

/** The message of opening `bytes` as a file and from memory (they must agree); empty when opened. */
std::string refusalOf (const testsupport::TemporaryFolder& folder, const Bytes& bytes)
{
    const auto path = folder.path() + "/case.vxm";
    testsupport::writeFileBytes (path, bytes);
    std::string fromFile, fromMemory;
    try { Pack::open (path); } catch (const rvb::rooms::PackError& e) { fromFile = e.what(); }
    // The same path is passed as the name, so that both messages can be identical to the letter.
    // An exception of another type is not caught here and fails the test.
    try { Pack::fromBytes (bytes, path); } catch (const rvb::rooms::PackError& e) { fromMemory = e.what(); }
    EXPECT_EQ (fromFile, fromMemory);
    return fromFile;
}

TEST (RoomPack, GivesBackWhatTheWriterWrote)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    writeSmallPack (path);
    // Finishing must leave only the final name behind, with no partial file beside it.
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));

    const auto pack = Pack::open (path);
    EXPECT_EQ (pack->catalogueText(), kCatalogue);
    ASSERT_EQ (pack->recordCount(), 2u);
    EXPECT_EQ (pack->record (0).frames, 5u);
    EXPECT_EQ (pack->record (0).channels, 2);
    EXPECT_EQ (pack->record (0).sampleRate, 48000u);
    EXPECT_EQ (pack->record (1).frames, 3u);
    EXPECT_EQ (pack->record (1).channels, 1);
    EXPECT_EQ (pack->record (1).sampleRate, 44100u);

    // One element more than is read: the fourth must keep its -1, which shows that a read of 3
    // frames from a channel of 5 writes no further than asked.
    float right[4] = { -1, -1, -1, -1 };
    pack->read (0, 1, 3, right);
    EXPECT_EQ (std::vector<float> (right, right + 4), (std::vector<float> { 10, 11, 12, -1 }));
    float mono[3] {};
    pack->read (1, 0, 3, mono);
    EXPECT_EQ (std::vector<float> (mono, mono + 3), (std::vector<float> { 100, 101, 102 }));
}

TEST (RoomPack, ReadsOutsideARecordAreRefusedWithTheirCodes)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    writeSmallPack (path);
    const auto pack = Pack::open (path);
    float out[8] {};
    struct Case { const char* name; size_t record; int channel; uint64_t frames; const char* code; };
    // The valid indices are records 0 and 1. A bad record has its own code, while a bad channel
    // and too many frames share one. Asking for no frames is allowed and must not throw.
    const Case cases[] = {
        { "record past the end", 2, 0, 1, "R266|" },
        { "huge record index", SIZE_MAX, 0, 1, "R266|" },
        { "second channel of a mono record", 1, 1, 1, "R277|" },
        { "negative channel", 0, -1, 1, "R277|" },
        { "one frame too many", 0, 0, 6, "R277|" },
        { "no frames", 0, 0, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string message;
        try { pack->read (c.record, c.channel, c.frames, out); } catch (const rvb::rooms::PackError& e) { message = e.what(); }
        if (*c.code == 0)
            EXPECT_EQ (message, "");
        else
        {
            EXPECT_THAT (message, StartsWith (c.code));
            EXPECT_THAT (message, HasSubstr (path));
        }
    }
}

TEST (RoomPack, RefusesDamagedFilesWithACodeAndTheFileName)
{
    testsupport::TemporaryFolder folder;
    const auto good = folder.path() + "/good.vxm";
    writeSmallPack (good);
    const auto valid = testsupport::readFileBytes (good);
    const size_t size = valid.size();
    // The layout the cases rely on: a 24-byte header with the version at 8, the record count at 12
    // and the catalogue length at 16, then the catalogue, then 24 bytes per record. Within a table
    // entry, frames are at 0, channels at 8, the rate at 12 and the data offset at 16. So tableAt
    // + 40 is record 1's offset and tableAt + 36 its rate.
    const size_t tableAt = 24 + kCatalogue.size();
    const size_t dataAt = tableAt + 2 * 24;
    // With the 69-byte catalogue the table is at 93, the samples at 141 and the end at 141 + 52 +
    // 4 = 197. Every offset below depends on this, so a mismatch stops the test at once.
    ASSERT_EQ (size, dataAt + (10 + 3) * 4 + 4);

    struct Case { const char* name; std::function<void (Bytes&)> damage; const char* code; const char* message; };
    // No case reseals the file, so the expected codes also fix the order of checks: structure is
    // judged before the checksum. The flip at tableAt + 13 turns the rate 48000 into 47744, still
    // in range, so only the checksum can catch it. With the last byte missing, 196 - 4 leaves
    // samples up to 192, one short of the 193 that record 1 needs. The frame count 2^62 times 2
    // channels times 4 bytes is 2^65, which wraps to 0 in 64 bits and would pass a plain size
    // comparison.
    const Case cases[] = {
        { "untouched", [] (Bytes&) {}, "", "" },
        { "empty file", [] (Bytes& b) { b.clear(); }, "R274|", "is empty" },
        { "half the magic", [] (Bytes& b) { b.resize (4); }, "R274|", "ends inside its header" },
        { "inside the header", [] (Bytes& b) { b.resize (20); }, "R274|", "ends inside its header" },
        { "cut in the catalogue", [] (Bytes& b) { b.resize (40); }, "R274|", "catalogue length runs past" },
        { "cut in the table", [&] (Bytes& b) { b.resize (tableAt + 30); }, "R274|", "record table runs past" },
        { "cut in the samples", [&] (Bytes& b) { b.resize (dataAt + 20); }, "R274|", "samples of record 0 run past" },
        { "last byte missing", [&] (Bytes& b) { b.resize (size - 1); }, "R274|", "samples of record 1 run past" },
        { "catalogue length 2^64-1", [] (Bytes& b) { putU64 (b, 16, ~uint64_t {}); }, "R274|", "catalogue length runs past" },
        { "4 billion records", [] (Bytes& b) { putU32 (b, 12, ~uint32_t {}); }, "R274|", "record table runs past" },
        { "a terabyte of frames", [&] (Bytes& b) { putU64 (b, tableAt, uint64_t { 1 } << 40); }, "R274|", "record 0 run past" },
        { "frames that wrap when multiplied", [&] (Bytes& b) { putU64 (b, tableAt, uint64_t { 1 } << 62); }, "R274|", "record 0 run past" },
        { "offset past the end", [&] (Bytes& b) { putU64 (b, tableAt + 40, uint64_t { 1 } << 50); }, "R276|", "record 1 does not begin" },
        { "overlapping records", [&] (Bytes& b) { putU64 (b, tableAt + 40, dataAt); }, "R276|", "record 1 does not begin" },
        { "three channels", [&] (Bytes& b) { putU32 (b, tableAt + 8, 3); }, "R276|", "has 3 channels" },
        { "no channels", [&] (Bytes& b) { putU32 (b, tableAt + 8, 0); }, "R276|", "has 0 channels" },
        { "rate 0", [&] (Bytes& b) { putU32 (b, tableAt + 36, 0); }, "R276|", "sample rate 0" },
        { "rate above a megahertz", [&] (Bytes& b) { putU32 (b, tableAt + 12, 1000001); }, "R276|", "sample rate 1000001" },
        { "fewer frames than the data", [&] (Bytes& b) { putU64 (b, tableAt + 24, 2); }, "R276|", "4 bytes longer" },
        { "one byte too many", [] (Bytes& b) { b.push_back (0); }, "R276|", "1 bytes longer" },
        { "not a room pack", [] (Bytes& b) { std::memcpy (b.data(), "RIFF\0\0\0\0", 8); }, "R272|", "is not a Sonavel room pack" },
        { "a model file", [] (Bytes& b) { b[3] = 'M'; }, "R272|", "is not a Sonavel room pack" },
        { "short and foreign", [] (Bytes& b) { b = { 'R', 'I', 'F' }; }, "R272|", "is not a Sonavel room pack" },
        { "newer format", [] (Bytes& b) { b[8] = 2; }, "R273|", "has format version 2" },
        { "bit flip in the catalogue", [] (Bytes& b) { b[30] ^= 0x01; }, "R275|", "checksum does not match" },
        { "bit flip in the table", [&] (Bytes& b) { b[tableAt + 13] ^= 0x01; }, "R275|", "checksum does not match" },
        { "bit flip in the samples", [&] (Bytes& b) { b[dataAt + 7] ^= 0x10; }, "R275|", "checksum does not match" },
        { "bit flip in the checksum", [&] (Bytes& b) { b[size - 1] ^= 0x01; }, "R275|", "checksum does not match" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh copy for each case, so that damage does not add up.
        auto bytes = valid;
        c.damage (bytes);
        const auto message = refusalOf (folder, bytes);
        if (*c.code == 0)
        {
            EXPECT_EQ (message, "");
            continue;
        }
        EXPECT_THAT (message, StartsWith (c.code));
        EXPECT_THAT (message, HasSubstr (c.message));
        EXPECT_THAT (message, HasSubstr ("\"" + folder.path() + "/case.vxm\""));
    }
}

TEST (RoomPack, RandomBytesAreRefusedNeverReadPastTheirEnd)
{
    testsupport::TemporaryFolder folder;
    const auto good = folder.path() + "/good.vxm";
    writeSmallPack (good);
    const auto valid = testsupport::readFileBytes (good);
    // The fixed seed makes each round repeatable, so the traced round number is enough to find a
    // failing input again.
    std::mt19937 random (7);
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        auto bytes = valid;
        // Keep the header's magic and version now and then, so the fuzzing reaches the lengths.
        const size_t from = round % 2 == 0 ? 12 : 0;
        const int changes = 1 + static_cast<int> (random() % 8);
        for (int i = 0; i < changes; ++i)
            bytes[from + random() % (bytes.size() - from)] = static_cast<unsigned char> (random());
        // The cut comes after the changes because it can leave no bytes at all, and the remainder
        // taken in the loop above would then divide by zero.
        if (round % 3 == 0)
            bytes.resize (random() % bytes.size());
        // Must come last: any later change would make the checksum wrong and most rounds would
        // stop there.
        reseal (bytes);
        try
        {
            const auto pack = Pack::fromBytes (bytes, "random.vxm");
            std::vector<float> out;
            // Bytes that are accepted must also be readable in full, so each channel is read at
            // the length its record claims, into a buffer of just that size.
            for (size_t r = 0; r < pack->recordCount(); ++r)
                for (int c = 0; c < pack->record (r).channels; ++c)
                {
                    out.assign (pack->record (r).frames, 0);
                    pack->read (r, c, pack->record (r).frames, out.data());
                }
        }
        catch (const rvb::rooms::PackError& e)
        {
            EXPECT_THAT (e.what(), HasSubstr ("|"));
        }
    }
}

TEST (RoomPack, OpensOnlyRegularFiles)
{
    testsupport::TemporaryFolder folder;
    const auto fifo = folder.path() + "/fifo.vxm";
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a pack that
    // opened before looking at the file type would hang the test.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    struct Case { const char* name; std::string path; const char* message; };
    const Case cases[] = {
        { "missing", folder.path() + "/none.vxm", "can't open room pack" },
        { "folder", folder.path(), "is not a regular file" },
        { "FIFO, which would block an open", fifo, "is not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            Pack::open (c.path);
            ADD_FAILURE() << "opened";
        }
        catch (const rvb::rooms::PackError& e)
        {
            // All three refusals share one code; only the wording tells a missing file from one of
            // the wrong kind.
            EXPECT_THAT (e.what(), StartsWith ("R271|"));
            EXPECT_THAT (e.what(), HasSubstr (c.message));
        }
    }
}

TEST (RoomPack, SeveralThreadsReadAtOnce)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    // Whole numbers up to 19999 are exact in a float, so the threads can compare for equality. The
    // opposite signs make a mix-up of the channels visible.
    const uint64_t frames = 20000;
    std::vector<float> left (frames), right (frames);
    for (uint64_t i = 0; i < frames; ++i)
    {
        left[i] = static_cast<float> (i);
        right[i] = -static_cast<float> (i);
    }
    PackWriter writer (path, "{}", { { frames, 2, 48000 } });
    writer.write (left.data(), left.size());
    writer.write (right.data(), right.size());
    writer.finish();

    const auto pack = Pack::open (path);
    std::vector<std::thread> threads;
    // The threads only count mismatches, and the single expectation is made after they have ended.
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&, t] {
            std::vector<float> out (frames);
            for (int round = 0; round < 50; ++round)
            {
                pack->read (0, t, frames, out.data());
                if (out != (t == 0 ? left : right))
                    ++wrong;
            }
        });
    // The threads hold references to the pack and to both expected channels, so they must end
    // before these go out of scope, and before the count is read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (wrong.load(), 0);
}

TEST (RoomPackWriter, RefusesWhatTheFormatCannotHoldAndLeavesNoFile)
{
    testsupport::TemporaryFolder folder;
    const auto path = folder.path() + "/rooms.vxm";
    EXPECT_THROW (PackWriter (path, "{}", { { 1, 3, 48000 } }), std::invalid_argument);
    EXPECT_THROW (PackWriter (path, "{}", { { 1, 2, 0 } }), std::invalid_argument);
    {
        // The inner scope destroys the writer before the checks for leftover files, so they see
        // what an abandoned writer leaves on disk.
        PackWriter writer (path, "{}", { { 2, 1, 48000 } });
        const float one = 1;
        // One sample of the two promised: finishing is refused while the record is short, and so
        // is a further write of three samples, where only one was still due.
        writer.write (&one, 1);
        EXPECT_THROW (writer.finish(), std::runtime_error);
        const float three[3] {};
        EXPECT_THROW (writer.write (three, 3), std::runtime_error);
    }
    EXPECT_FALSE (std::filesystem::exists (path));
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));
}

} // namespace
