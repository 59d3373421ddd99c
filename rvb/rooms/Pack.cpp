/*
 * Opens a room pack from a file or from memory, checks it completely while constructing it, and
 * afterwards hands out single channels of its records as floats. The bytes run in a fixed order:
 * header, catalogue, record table, samples, checksum trailer. Both kinds of input sit behind one
 * Source, so the parsing, the checksum pass and later sample reads share the same code. The
 * constructor loads the catalogue and the table but leaves the samples in the source, and read()
 * fetches them on demand. Failures leave as PackError.
 */
#include "rvb/rooms/Pack.h"

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"

#include "rvb/model/Crc32.h"
#include "rvb/rooms/PackFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvb::rooms
{

/** Where a pack's bytes come from: an open file read with positioned reads, or memory. */
class Pack::Source
{
public:
    virtual ~Source() = default;
    // Fixed when the source is created. A file that shrinks later still reports its old size and
    // shows the loss through a false from readAt.
    virtual uint64_t size() const = 0;
    /** Reads exactly `bytes` bytes at `offset`; false when the source ends first. Throws PackError
        on an I/O failure. */
    virtual bool readAt (uint64_t offset, void* into, size_t bytes) const = 0;
};

namespace
{
    namespace format = packformat;

    std::string quotedPath (const std::string& path)
    {
        return "\"" + path + "\"";
    }

    // Joins code and detail with a bar, as in "R274|room pack ... is empty", so the code can be
    // split off at the first bar.
    [[noreturn]] void fail (const char* code, const std::string& detail)
    {
        throw PackError (std::string (code) + "|" + detail);
    }

    [[noreturn]] void truncated (const std::string& name, const std::string& what)
    {
        fail ("R274", "room pack " + quotedPath (name) + " is truncated or damaged: " + what);
    }

    // Owns the descriptor and closes it on destruction. Positioned reads leave the file offset
    // alone, so one read does not disturb where another starts.
    class FileSource final : public Pack::Source
    {
    public:
        FileSource (int fd, uint64_t bytes, std::string name) : fd (fd), bytes (bytes), name (std::move (name)) {}
        ~FileSource() override { ::close (fd); }

        uint64_t size() const override { return bytes; }

        bool readAt (uint64_t offset, void* into, size_t count) const override
        {
            auto* to = static_cast<char*> (into);
            while (count > 0)
            {
                // One call asks for at most 1 GiB and may return less, so the loop advances by
                // what arrived; 3 GiB takes at least three calls. An interrupted call has moved
                // nothing and is repeated from the same place.
                const auto got = ::pread (fd, to, std::min<size_t> (count, size_t { 1 } << 30), static_cast<off_t> (offset));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    fail ("R278", "can't read room pack " + quotedPath (name) + ": " + std::strerror (errno));
                // Zero means the end of the file, not an error. The caller decides what that
                // means: damage while opening, a failed read later on.
                if (got == 0)
                    return false;
                to += got;
                offset += static_cast<uint64_t> (got);
                count -= static_cast<size_t> (got);
            }
            return true;
        }

    private:
        int fd;
        uint64_t bytes;
        std::string name;
    };

    class MemorySource final : public Pack::Source
    {
    public:
        explicit MemorySource (std::vector<unsigned char> bytes) : bytes (std::move (bytes)) {}

        uint64_t size() const override { return bytes.size(); }

        bool readAt (uint64_t offset, void* into, size_t count) const override
        {
            // Testing the offset first keeps the subtraction from wrapping, and no sum is formed
            // that could overflow. With 100 bytes held, offset 90 and count 20 fail because 20
            // exceeds the remaining 10.
            if (offset > bytes.size() || count > bytes.size() - offset)
                return false;
            // An empty vector may give a null data pointer, which memcpy must not receive even for
            // zero bytes; an empty catalogue leads here.
            if (count > 0)
                std::memcpy (into, bytes.data() + offset, count);
            return true;
        }

    private:
        std::vector<unsigned char> bytes;
    };

    /** Opens a regular file without blocking on a FIFO or a device: O_NONBLOCK lets open() return
        for anything, and fstat() then refuses what is not a regular file. */
    std::unique_ptr<Pack::Source> openFile (const std::string& path)
    {
        auto opened = rev::platform::OwnFile::open (path, rev::platform::ownpaths::roomPack.rule);
        if (opened.outcome == rev::platform::OwnFile::Outcome::refused)
            fail ("R271", "room pack " + quotedPath (path) + " is not a regular file");
        if (! opened.isOpen())
            fail ("R271", "can't open room pack " + quotedPath (path) + ": " + std::strerror (errno));
        // Ownership moves from the opened handle to the FileSource. The non-blocking flag has
        // served its purpose once the file is known to be regular, so it is cleared before the
        // first read.
        const int fd = opened.descriptor.release();
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        return std::make_unique<FileSource> (fd, static_cast<uint64_t> (opened.fileBytes), path);
    }

    void checkChecksum (const Pack::Source& source, const std::string& name)
    {
        // Covers everything before the trailer, header included. The constructor has already
        // refused sizes below header plus trailer, so this cannot wrap.
        const uint64_t body = source.size() - format::trailerBytes;
        // A fixed 1 MiB buffer keeps memory use independent of the pack's size: a body of 2.5 MiB
        // is summed as 1, 1 and 0.5 MiB.
        std::vector<unsigned char> piece (size_t { 1 } << 20);
        Crc32 crc;
        for (uint64_t at = 0; at < body;)
        {
            const auto n = static_cast<size_t> (std::min<uint64_t> (piece.size(), body - at));
            if (! source.readAt (at, piece.data(), n))
                truncated (name, "it shrank while it was read");
            crc.update (piece.data(), n);
            at += n;
        }
        unsigned char trailer[format::trailerBytes];
        if (! source.readAt (body, trailer, sizeof trailer))
            truncated (name, "it shrank while it was read");
        if (format::getU32 (trailer) != crc.value())
            fail ("R275", "room pack " + quotedPath (name) + " is damaged: its checksum does not match its contents");
    }
} // namespace

std::shared_ptr<Pack> Pack::open (const std::string& path)
{
    // The constructor does the checking, so the caller gets a verified pack or an exception, never
    // a half-read one.
    return std::shared_ptr<Pack> (new Pack (openFile (path), path));
}

std::shared_ptr<Pack> Pack::fromBytes (std::vector<unsigned char> bytes, const std::string& name)
{
    return std::shared_ptr<Pack> (new Pack (std::make_unique<MemorySource> (std::move (bytes)), name));
}

Pack::~Pack() = default;

// The order of checks decides which error is reported: magic, version, lengths, records, and last
// the checksum, which is the only step that reads the samples.
Pack::Pack (std::unique_ptr<Source> from, std::string name) : source (std::move (from)), fileName (std::move (name))
{
    const uint64_t size = source->size();
    unsigned char header[format::headerBytes] {};
    // A file shorter than the header is read as far as it goes, so that a 3-byte text file is
    // reported as not being a pack instead of as a truncated one.
    const auto headerRead = static_cast<size_t> (std::min<uint64_t> (size, sizeof header));
    if (size == 0)
        fail ("R274", "room pack " + quotedPath (fileName) + " is empty");
    if (! source->readAt (0, header, headerRead))
        truncated (fileName, "it shrank while it was read");
    const auto magicRead = std::min (headerRead, sizeof format::magic);
    if (! std::equal (header, header + magicRead, format::magic))
        fail ("R272", quotedPath (fileName) + " is not a Sonavel room pack");
    if (size < format::headerBytes + format::trailerBytes)
        truncated (fileName, "it ends inside its header");
    const auto fileVersion = format::getU32 (header + 8);
    if (fileVersion != format::version)
        fail ("R273", "room pack " + quotedPath (fileName) + " has format version " + std::to_string (fileVersion)
                          + "; this program reads version " + std::to_string (format::version));

    // Every length is compared with what is left of the real file, never summed first, so no value
    // can wrap or make us allocate more than the file holds.
    uint64_t left = size - format::headerBytes - format::trailerBytes;
    const uint64_t catalogueBytes = format::getU64 (header + 16);
    if (catalogueBytes > left)
        truncated (fileName, "its catalogue length runs past the end of the file");
    left -= catalogueBytes;
    const uint64_t count = format::getU32 (header + 12);
    if (count > left / format::recordBytes)
        truncated (fileName, "its record table runs past the end of the file");
    left -= count * format::recordBytes;

    catalogue.resize (static_cast<size_t> (catalogueBytes));
    std::vector<unsigned char> table (static_cast<size_t> (count * format::recordBytes));
    if (! source->readAt (format::headerBytes, catalogue.data(), catalogue.size())
        || ! source->readAt (format::headerBytes + catalogueBytes, table.data(), table.size()))
        truncated (fileName, "it shrank while it was read");

    records.reserve (static_cast<size_t> (count));
    // Records must follow each other without gaps or overlaps. A stereo record of 100 frames fills
    // 800 bytes, so the next has to start exactly 800 bytes later.
    uint64_t expectedOffset = format::headerBytes + catalogueBytes + count * format::recordBytes;
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* entry = table.data() + i * format::recordBytes;
        Record r;
        r.frames = format::getU64 (entry);
        const uint32_t channels = format::getU32 (entry + 8);
        r.sampleRate = format::getU32 (entry + 12);
        r.offset = format::getU64 (entry + 16);
        const auto where = "room pack " + quotedPath (fileName) + ": record " + std::to_string (i);
        if (channels != 1 && channels != 2)
            fail ("R276", where + " has " + std::to_string (channels) + " channels; 1 or 2 are allowed");
        if (r.sampleRate == 0 || r.sampleRate > format::maxSampleRate)
            fail ("R276", where + " has the sample rate " + std::to_string (r.sampleRate));
        if (r.offset != expectedOffset)
            fail ("R276", where + " does not begin where the record before it ends");
        r.channels = static_cast<int> (channels);
        // Dividing avoids a product that a huge frame count could wrap. With 1000 bytes left, a
        // stereo record may have at most 1000 / 8 = 125 frames.
        if (r.frames > left / (4 * channels))
            truncated (fileName, "the samples of record " + std::to_string (i) + " run past the end of the file");
        left -= r.frames * 4 * channels;
        expectedOffset += r.frames * 4 * channels;
        records.push_back (r);
    }
    // Bytes that no record claims would never be read, so they count as damage.
    if (left != 0)
        fail ("R276", "room pack " + quotedPath (fileName) + " is damaged: it is " + std::to_string (left)
                          + " bytes longer than its record table says");
    checkChecksum (*source, fileName);
}

// The reference points into the pack's own table and is valid only while the pack lives.
const Pack::Record& Pack::record (size_t index) const
{
    if (index >= records.size())
        fail ("R266", "room pack " + quotedPath (fileName) + " has no record " + std::to_string (index));
    return records[index];
}

// Reads the first `frames` frames of one channel; `out` must have room for that many floats. The
// bytes are copied unconverted.
void Pack::read (size_t index, int channel, uint64_t frames, float* out) const
{
    const Record& r = record (index);
    if (channel < 0 || channel >= r.channels || frames > r.frames)
        fail ("R277", "room pack " + quotedPath (fileName) + ": record " + std::to_string (index) + " has no "
                          + std::to_string (frames) + " frames of channel " + std::to_string (channel));
    // Channels are stored one after the other, not interleaved: for a record at offset 1000 with
    // 100 frames, channel 1 starts at 1000 + 400 = 1400. The step uses the record's full length
    // even when fewer frames are wanted.
    const uint64_t start = r.offset + static_cast<uint64_t> (channel) * r.frames * 4;
    if (! source->readAt (start, out, static_cast<size_t> (frames * 4)))
        fail ("R278", "can't read room pack " + quotedPath (fileName) + ": the file ended early");
}

} // namespace rvb::rooms
