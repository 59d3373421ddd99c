/*
 * Streams a room pack out in one pass: the constructor writes header, catalogue and record table
 * from the announced shapes, and the samples follow through write(). The count of samples still
 * owed ties the steps together: the constructor adds it up, write() counts it down and finish()
 * demands zero.
 */
#include "rvb/rooms/PackWriter.h"

#include "rvb/rooms/PackFormat.h"

#include <algorithm>
#include <stdexcept>

namespace rvb::rooms
{
namespace
{
    namespace format = packformat;

    void checkShapes (const std::vector<PackWriter::Shape>& records)
    {
        if (records.size() > UINT32_MAX)
            throw std::invalid_argument ("a room pack holds at most 2^32 - 1 records");
        for (const auto& r : records)
        {
            if (r.channels != 1 && r.channels != 2)
                throw std::invalid_argument ("a room pack record has 1 or 2 channels, not " + std::to_string (r.channels));
            if (r.sampleRate == 0 || r.sampleRate > format::maxSampleRate)
                throw std::invalid_argument ("a room pack record can't have the sample rate " + std::to_string (r.sampleRate));
            // The limit is 2^60 - 1 frames, so 2 channels of 4-byte samples stay below 2^63 bytes
            // and one record's size can't wrap.
            if (r.frames > (UINT64_MAX >> 4))
                throw std::invalid_argument ("a room pack record can't be that long");
        }
    }

    // Runs while `path` is initialised, ahead of `file`, so a bad shape throws before the file
    // writer is constructed.
    std::string checkedPath (std::string path, const std::vector<PackWriter::Shape>& records)
    {
        checkShapes (records);
        return path;
    }
} // namespace

PackWriter::PackWriter (std::string filePath, const std::string& catalogueText, const std::vector<Shape>& records)
    : path (checkedPath (std::move (filePath), records)), file (path, "room pack")
{
    unsigned char header[format::headerBytes];
    std::copy (std::begin (format::magic), std::end (format::magic), header);
    format::putU32 (header + 8, format::version);
    format::putU32 (header + 12, static_cast<uint32_t> (records.size()));
    format::putU64 (header + 16, catalogueText.size());
    file.put (header, sizeof header);
    file.put (catalogueText.data(), catalogueText.size());

    // With a 100-byte catalogue and two records, the first record's data start at 24 + 100 + 48 =
    // 172; if it holds 1000 stereo frames, the second's start at 8172.
    uint64_t offset = format::headerBytes + catalogueText.size() + records.size() * format::recordBytes;
    for (const auto& r : records)
    {
        unsigned char entry[format::recordBytes];
        format::putU64 (entry, r.frames);
        format::putU32 (entry + 8, static_cast<uint32_t> (r.channels));
        format::putU32 (entry + 12, r.sampleRate);
        format::putU64 (entry + 16, offset);
        file.put (entry, sizeof entry);
        const uint64_t samples = r.frames * static_cast<uint64_t> (r.channels);
        offset += samples * 4;
        samplesLeft += samples;
    }
}

void PackWriter::write (const float* samples, size_t count)
{
    // Tested before the subtraction, which would otherwise wrap. Only the total is counted, so
    // keeping record and channel order is up to the caller.
    if (count > samplesLeft)
        throw std::runtime_error ("room pack \"" + path + "\": more samples written than its table announced");
    samplesLeft -= count;
    file.put (samples, count * sizeof (float));
}

void PackWriter::finish()
{
    // Refusing here leaves an incomplete pack without its final name.
    if (samplesLeft != 0)
        throw std::runtime_error ("room pack \"" + path + "\": " + std::to_string (samplesLeft)
                                  + " samples were announced but not written");
    file.finish();
}

} // namespace rvb::rooms
