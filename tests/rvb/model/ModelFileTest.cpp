/*
 * Checks the model file format from its bytes up to the loaded model: the checksum, writing,
 * reading from disk and from memory, and building a model or only its description. A file is a
 * 44-byte header with magic, version and four section lengths, then name, manifest, attributes and
 * payload, then a 4-byte CRC-32 of all before it. The writer needs the payload's length up front,
 * takes the floats in pieces and puts the file under its final name in finish. Most damage tests
 * start from the same small valid model and change a few bytes of it.
 */
#include "rvb/model/Crc32.h"
#include "rvb/model/ModelFile.h"
#include "rvb/model/ModelFileWriter.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

using testing::HasSubstr;

namespace
{
using Bytes = std::vector<unsigned char>;

// The payload size given to the constructor must equal the number of floats written by the time
// finish is called. Without finish there is no file under the path.
void writeModelFile (const std::string& path, const rvb::ModelFile& file)
{
    rvb::ModelFileWriter writer (path, file.name, file.manifest, file.attributes, file.payload.size());
    writer.write (file.payload.data(), file.payload.size());
    writer.finish();
}

// The sections take 11, 12, 11 and 24 bytes, so the name starts at byte 44, the manifest at 55,
// the attributes at 67 and the payload at 78. The damage table relies on these positions, so a
// change to this model moves its targets.
rvb::ModelFile smallModel()
{
    return { "small model", "5 0 6 2 2 3\n", "3 256\n12 1\n", { 0.5f, -1.0f, 2.0f, 0.0f, 1e-30f, 3.25f } };
}

// Writes the value as eight bytes, lowest first, the way the header stores its lengths. The caller
// has to make sure that eight bytes exist from that position on.
void putU64 (Bytes& bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<unsigned char> (value >> (8 * i));
}

/** The message a model file's bytes are refused with, read from disk and from memory; the two
    must agree. Empty when the file is accepted. */
std::string refusalOf (const testsupport::TemporaryFolder& folder, const Bytes& bytes)
{
    const auto path = (folder.path() + "/" + "case.vxm");
    testsupport::writeFileBytes (path, bytes);
    std::string fromDisk, fromMemory;
    try { rvb::readModelFile (path); }
    catch (const std::runtime_error& e) { fromDisk = e.what(); }
    // The memory reader gets the same path as its label, so the two messages can match to the
    // letter.
    try { rvb::parseModelFile (bytes.data(), bytes.size(), path); }
    catch (const std::runtime_error& e) { fromMemory = e.what(); }
    EXPECT_EQ (fromDisk, fromMemory);
    return fromDisk;
}
} // namespace

TEST (Crc32, MatchesTheStandardCheckValue)
{
    // 0xCBF43926 is the published check value of the common CRC-32 for these nine digits. Feeding
    // 2 and then 7 bytes must give the same value, because the writer and the reader may pass data
    // in pieces.
    const std::string text = "123456789";
    rvb::Crc32 whole;
    whole.update (text.data(), text.size());
    EXPECT_EQ (whole.value(), 0xCBF43926u);

    rvb::Crc32 pieces;
    pieces.update (text.data(), 2);
    pieces.update (text.data() + 2, 7);
    EXPECT_EQ (pieces.value(), 0xCBF43926u);

    EXPECT_EQ (rvb::Crc32().value(), 0u);
}

TEST (ModelFile, RoundTripsEveryByte)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "m.vxm");
    // The name has a character of more than one byte and a line feed, and the attributes end in a
    // line without a value. The file must carry sections as bytes, without interpreting them.
    rvb::ModelFile original { "naïve name\nwith a line feed", "1 0 8 1 8\n", "1 2\n9 \n", {} };
    original.payload = { 0.0f, -0.0f, 1.0f, -2.5f, std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::max() };
    writeModelFile (path, original);

    const auto read = rvb::readModelFile (path);
    EXPECT_EQ (read.name, original.name);
    EXPECT_EQ (read.manifest, original.manifest);
    EXPECT_EQ (read.attributes, original.attributes);
    ASSERT_EQ (read.payload.size(), original.payload.size());
    // The bytes are compared because a NaN is unequal to itself, and because comparing floats
    // would let -0.0 pass for 0.0.
    EXPECT_EQ (std::memcmp (read.payload.data(), original.payload.data(), original.payload.size() * 4), 0);
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));
}

TEST (ModelFile, EmptySectionsRoundTrip)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "empty.vxm");
    writeModelFile (path, {});
    // The header's 44 bytes and the checksum's 4 are all that is left when the sections are empty.
    EXPECT_EQ (std::filesystem::file_size (path), 48u);
    const auto read = rvb::readModelFile (path);
    EXPECT_TRUE (read.name.empty() && read.manifest.empty() && read.attributes.empty() && read.payload.empty());
}

TEST (ModelFile, LayoutIsTheDocumentedOne)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "m.vxm");
    writeModelFile (path, { "ab", "cde", "f", { 1.0f } });
    const auto bytes = testsupport::readFileBytes (path);
    // Eight bytes of magic, a 4-byte version and four 8-byte lengths, lowest byte first. The first
    // three lengths count bytes, and so does the fourth: one float gives 4. 1.0f is 0x3F800000,
    // stored from its low end.
    const Bytes expected = {
        'S', 'V', 'X', 'M', '\r', '\n', 0x1A, '\n',
        1, 0, 0, 0,
        2, 0, 0, 0, 0, 0, 0, 0,
        3, 0, 0, 0, 0, 0, 0, 0,
        1, 0, 0, 0, 0, 0, 0, 0,
        4, 0, 0, 0, 0, 0, 0, 0,
        'a', 'b', 'c', 'd', 'e', 'f',
        0x00, 0x00, 0x80, 0x3F,
    };
    ASSERT_EQ (bytes.size(), expected.size() + 4);
    EXPECT_TRUE (std::equal (expected.begin(), expected.end(), bytes.begin()));
    rvb::Crc32 crc;
    crc.update (expected.data(), expected.size());
    // The checksum follows 44 bytes of header, 6 of text and 4 of payload, so it starts at byte
    // 54. The last byte is made unsigned before the shift, since a shift by 24 could reach the
    // sign bit of an int.
    const uint32_t stored = bytes[54] | bytes[55] << 8 | bytes[56] << 16 | uint32_t (bytes[57]) << 24;
    EXPECT_EQ (stored, crc.value());
}

TEST (ModelFile, RefusesDamagedFilesNamingThem)
{
    testsupport::TemporaryFolder folder;
    const auto good = (folder.path() + "/" + "good.vxm");
    writeModelFile (good, smallModel());
    const auto valid = testsupport::readFileBytes (good);
    const size_t size = valid.size();
    const auto model = smallModel();
    const size_t payloadAt = 44 + model.name.size() + model.manifest.size() + model.attributes.size();
    // Guards the positions used below: 24 bytes are the six floats and 4 the checksum.
    ASSERT_EQ (size, payloadAt + 24 + 4);

    struct Case { const char* name; std::function<void (Bytes&)> damage; const char* message; };
    // The stored checksum isn't brought up to date after the damage, so a message about lengths,
    // magic or version also shows that this check comes before the checksum. A short file that
    // begins like the magic is truncated, while one that begins differently is no model file. For
    // the payload that isn't whole floats, the name grows from 11 to 12 bytes as the payload
    // shrinks from 24 to 23, so the total still fits and only the odd length is wrong.
    const Case cases[] = {
        { "untouched", [] (Bytes&) {}, "" },
        { "empty file", [] (Bytes& b) { b.clear(); }, "is empty" },
        { "half the magic", [] (Bytes& b) { b.resize (4); }, "is truncated" },
        { "magic only", [] (Bytes& b) { b.resize (8); }, "is truncated" },
        { "inside the header", [] (Bytes& b) { b.resize (30); }, "is truncated" },
        { "header only", [] (Bytes& b) { b.resize (44); }, "is truncated" },
        { "cut in the manifest", [] (Bytes& b) { b.resize (60); }, "length runs past the end of the file" },
        { "cut in the payload", [&] (Bytes& b) { b.resize (payloadAt + 10); }, "payload length runs past the end" },
        { "last byte missing", [&] (Bytes& b) { b.resize (size - 1); }, "payload length runs past the end" },
        { "one byte too many", [] (Bytes& b) { b.push_back (0); }, "is damaged: it is 1 bytes longer than its header says" },
        { "not a model", [] (Bytes& b) { std::memcpy (b.data(), "RIFF\0\0\0\0", 8); }, "is not a Sonavel model file" },
        { "short and foreign", [] (Bytes& b) { b = { 'R', 'I', 'F' }; }, "is not a Sonavel model file" },
        { "text-mode line ends", [] (Bytes& b) { b.erase (b.begin() + 4); }, "is not a Sonavel model file" },
        { "newer format", [] (Bytes& b) { b[8] = 2; }, "has format version 2; this program reads version 1" },
        { "name length past the end", [] (Bytes& b) { putU64 (b, 12, 1000); }, "its name length runs past the end" },
        { "manifest length 2^64-1", [] (Bytes& b) { putU64 (b, 20, ~uint64_t {}); }, "its manifest length runs past" },
        { "lengths that would wrap when summed", [] (Bytes& b) {
              // Added up in 64 bits, 1 + (2^64 - 11) + 20 wraps round to 10, which would look
              // small enough. Each length therefore has to be held against the bytes still left,
              // not against a sum.
              putU64 (b, 12, 1); putU64 (b, 20, ~uint64_t {} - 10); putU64 (b, 28, 20); }, "manifest length runs past" },
        { "a terabyte of payload", [] (Bytes& b) { putU64 (b, 36, uint64_t { 1 } << 40); }, "its payload length runs past" },
        { "payload not whole floats", [] (Bytes& b) { putU64 (b, 12, 12); putU64 (b, 36, 23); }, "not a whole number of floats" },
        { "shorter payload than the file", [] (Bytes& b) { putU64 (b, 36, 20); }, "is 4 bytes longer than its header says" },
        { "bit flip in the name", [] (Bytes& b) { b[45] ^= 0x01; }, "is damaged: its checksum does not match its contents" },
        { "bit flip in the manifest", [] (Bytes& b) { b[44 + 11] ^= 0x04; }, "checksum does not match" },
        { "bit flip in the attributes", [] (Bytes& b) { b[44 + 23] ^= 0x80; }, "checksum does not match" },
        { "bit flip in the payload", [&] (Bytes& b) { b[payloadAt + 13] ^= 0x10; }, "checksum does not match" },
        { "bit flip in the checksum", [&] (Bytes& b) { b[size - 1] ^= 0x01; }, "checksum does not match" },
        { "zeroed payload", [&] (Bytes& b) { std::fill (b.begin() + payloadAt, b.end() - 4, 0); }, "checksum does not match" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case damages a fresh copy, so no damage carries over to the next one.
        auto bytes = valid;
        c.damage (bytes);
        const auto message = refusalOf (folder, bytes);
        if (std::string (c.message).empty())
        {
            EXPECT_EQ (message, "");
            continue;
        }
        EXPECT_THAT (message, HasSubstr (c.message));
        // A refusal has to quote the path, so that a user with several models knows which one is
        // meant.
        EXPECT_THAT (message, HasSubstr ("\"" + (folder.path() + "/" + "case.vxm") + "\""));
    }
}

TEST (ModelFile, RandomBytesAreRefusedNeverReadPastTheirEnd)
{
    testsupport::TemporaryFolder folder;
    const auto good = (folder.path() + "/" + "good.vxm");
    writeModelFile (good, smallModel());
    const auto valid = testsupport::readFileBytes (good);

    // The seed is fixed and mt19937 gives the same sequence everywhere, so a round that fails can
    // be repeated by its number.
    std::mt19937 random (20261216);
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        // Lengths run from 0 to 199, so empty input and input shorter than the header both occur.
        Bytes bytes (random() % 200);
        for (auto& b : bytes)
            b = static_cast<unsigned char> (random());
        // Every other round keeps a valid magic and version, so the lengths get exercised.
        if (round % 2 == 1 && bytes.size() >= 12)
            std::copy (valid.begin(), valid.begin() + 12, bytes.begin());
        // Exactly as many bytes as the input holds, so a read past the end is a heap overflow
        // that the sanitizer builds catch.
        auto copy = std::make_unique<unsigned char[]> (bytes.size());
        std::copy (bytes.begin(), bytes.end(), copy.get());
        EXPECT_THROW (rvb::parseModelFile (copy.get(), bytes.size(), "random"), std::runtime_error);
    }
}

TEST (ModelFile, MissingOrOddPathsAreRefusedNamingThem)
{
    testsupport::TemporaryFolder folder;
    struct Case { std::string path; const char* message; };
    // A folder and a device may well open for reading, so they are refused for their kind and not
    // because opening fails.
    const Case cases[] = {
        { (folder.path() + "/" + "absent.vxm"), "can't open model file" },
        { folder.path(), "is not a regular file" },
        { "/dev/null", "is not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        try
        {
            rvb::readModelFile (c.path);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_THAT (e.what(), HasSubstr (c.message));
            EXPECT_THAT (e.what(), HasSubstr ("\"" + c.path + "\""));
        }
    }
}

TEST (ModelFileWriter, LeavesNothingUnderTheFinalNameUnlessFinished)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "m.vxm");
    const float values[] = { 1, 2, 3 };
    {
        // The inner block destroys the writer before the checks. It was given 2 of the 3 floats
        // announced and finish was not called, so both the final name and the ".part" file must be
        // absent.
        rvb::ModelFileWriter writer (path, "n", "", "", 3);
        writer.write (values, 2);
    }
    EXPECT_FALSE (std::filesystem::exists (path));
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));

    {
        rvb::ModelFileWriter writer (path, "n", "", "", 3);
        writer.write (values, 2);
        // The header announces 3 floats, so finishing after 2 must throw; otherwise the file would
        // contradict its own length.
        EXPECT_THROW (writer.finish(), std::runtime_error);
    }
    EXPECT_FALSE (std::filesystem::exists (path));
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));

    rvb::ModelFileWriter writer (path, "n", "", "", 3);
    writer.write (values, 3);
    // Too many floats are refused at once by write, without waiting for finish.
    EXPECT_THROW (writer.write (values, 1), std::runtime_error);
}

TEST (ModelFileWriter, ReplacesAnOlderFileWhole)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "m.vxm");
    writeModelFile (path, smallModel());
    // The new run has to overwrite such a remnant. If it appended to it or refused to start, one
    // crash would spoil later writes to the same path.
    testsupport::writeFileBytes (path + ".part", { 'o', 'l', 'd' });   // left over by a run that died
    writeModelFile (path, { "second", "", "", { 7.0f } });
    const auto read = rvb::readModelFile (path);
    EXPECT_EQ (read.name, "second");
    EXPECT_EQ (read.payload, (std::vector<float> { 7.0f }));
    EXPECT_FALSE (std::filesystem::exists (path + ".part"));
}

TEST (ModelFileWriter, ReportsAFolderItCannotWriteIn)
{
    try
    {
        // The failure is expected from the constructor, before any data is handed over, and it
        // names the final path that the caller gave.
        rvb::ModelFileWriter writer ("/nonexistent-folder/m.vxm", "n", "", "", 0);
        ADD_FAILURE() << "created";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_THAT (e.what(), HasSubstr ("can't create model file \"/nonexistent-folder/m.vxm\""));
    }
}

TEST (LoadModel, BuildsTheModelNamedAfterItsFile)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "m.vxm");
    writeModelFile (path, smallModel());
    const auto model = rvb::loadModel (path);
    // The model goes by its path, not by the name stored in the file, which is "small model" here.
    EXPECT_EQ (model->name, path);
    // Tensor 5 is 2 by 3 and starts at byte 0, so it covers all six floats and equals the whole
    // payload.
    EXPECT_EQ (model->floats (5, { 2, 3 }), smallModel().payload);
    // The attribute line "3 256" is id 3 with 256 as its first value, which is index 0.
    EXPECT_EQ (model->attributeInt (3, 0), 256);
    EXPECT_EQ (model->attributeInt (12, 0), 1);
}

// A description trades the checksum for not reading the payload: a flipped payload byte goes
// unnoticed, while damage up to the end of the attributes is still refused.
TEST (LoadModel, ADescriptionReadsTheAttributesAndStopsBeforeThePayload)
{
    testsupport::TemporaryFolder folder;
    const auto path = (folder.path() + "/" + "m.vxm");
    writeModelFile (path, smallModel());
    const auto bytes = testsupport::readFileBytes (path);
    const auto model = smallModel();
    const size_t payloadAt = 44 + model.name.size() + model.manifest.size() + model.attributes.size();

    struct Case { const char* name; std::function<void (Bytes&)> change; const char* refusal; };
    const Case cases[] = {
        { "a sound file", [] (Bytes&) {}, "" },
        { "a damaged payload, which only the whole read's checksum finds", [&] (Bytes& b) { b[payloadAt + 2] ^= 0xFF; }, "" },
        { "cut in the attributes", [&] (Bytes& b) { b.resize (payloadAt - 2); }, "length runs past the end of the file" },
        { "not a model", [] (Bytes& b) { std::memcpy (b.data(), "RIFF\0\0\0\0", 8); }, "is not a Sonavel model file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto changed = bytes;
        c.change (changed);
        testsupport::writeFileBytes (path, changed);
        try
        {
            const auto description = rvb::loadModelDescription (path);
            // Fails when a row that expects a refusal was accepted.
            EXPECT_STREQ (c.refusal, "");
            EXPECT_EQ (description->name, path);
            EXPECT_EQ (description->attributeInt (3, 0), 256);
            EXPECT_EQ (description->attributeInt (12, 0), 1);
            EXPECT_TRUE (description->tensors.empty());
            EXPECT_TRUE (description->payload.empty());
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_THAT (e.what(), HasSubstr (c.refusal));
            // An empty text is a substring of every message, so the check above can't catch a
            // refusal of a row meant to load. This one does.
            EXPECT_STRNE (c.refusal, "");
        }
    }
}

TEST (LoadModel, AManifestThatLiesGivesItsCode)
{
    testsupport::TemporaryFolder folder;
    struct Case { const char* manifest; const char* code; };
    // The small model holds 6 floats, or 24 bytes. A count of 7 runs past them, tensor 6 at byte 8
    // lies inside tensor 5, 3 by 3 is 9 and not 6, and the final id has no numbers after it.
    const Case cases[] = {
        { "5 0 7 1 7\n", "R309" },          // one float more than the payload holds
        { "5 0 6 2 2 3\n6 8 1 1 1\n", "R310" },
        { "5 0 6 2 3 3\n", "R307" },
        { "5 0 6 2 2 3\n6", "R301" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.manifest);
        const auto path = (folder.path() + "/" + "lie.vxm");
        auto file = smallModel();
        file.manifest = c.manifest;
        // The writer computes the checksum over the false manifest, so the file itself is intact
        // and only the manifest's own checks can refuse it.
        writeModelFile (path, file);
        try
        {
            rvb::loadModel (path);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            // The message is the code alone, without the path that refusals of damaged files
            // carry.
            EXPECT_STREQ (e.what(), c.code);
        }
    }
}
