/*
 * Turns a model file, on disk or in memory, into a ModelFile or a Model. decode does the parsing
 * for both through a Source that gives bytes strictly in file order: magic, rest of the header,
 * name, manifest, attributes, payload, checksum. Section lengths are checked against the total
 * size before memory is allocated for them, and the CRC is updated as the bytes arrive. The load
 * functions pass the decoded parts to modelOf, which builds the Model; a description load stops
 * before the payload and drops the manifest.
 */
#include "rvb/model/ModelFile.h"

#include "platform/OwnFile.h"
#include "platform/OwnPaths.h"

#include "rvb/model/Crc32.h"
#include "rvb/model/ModelFileFormat.h"
#include "rvb/model/Wipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvb
{
namespace
{
    namespace format = modelformat;

    std::string quotedPath (const std::string& path)
    {
        return "\"" + path + "\"";
    }

    [[noreturn]] void truncated (const std::string& path)
    {
        throw std::runtime_error ("model file " + quotedPath (path) + " is truncated");
    }

    [[noreturn]] void damaged (const std::string& path, const std::string& what)
    {
        throw std::runtime_error ("model file " + quotedPath (path) + " is damaged: " + what);
    }

    /** Where the bytes come from: a file or memory. A short read means the file ended early. */
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual void read (void* into, size_t bytes) = 0;
    };

    // Borrows both the bytes and the path, which must outlive it.
    class MemorySource final : public Source
    {
    public:
        MemorySource (const unsigned char* bytes, size_t size, const std::string& path)
            : next (bytes), left (size), path (path) {}

        void read (void* into, size_t bytes) override
        {
            if (bytes > left)
                truncated (path);
            // memcpy needs valid pointers even for zero bytes, so an empty section skips the call.
            if (bytes > 0)
                std::memcpy (into, next, bytes);
            next += bytes;
            left -= bytes;
        }

    private:
        const unsigned char* next;
        size_t left;
        const std::string& path;
    };

    // Reads from a descriptor it does not own: readModelFile keeps the FileHandle alive around it.
    class FileSource final : public Source
    {
    public:
        FileSource (int fd, const std::string& path) : fd (fd), path (path) {}

        void read (void* into, size_t bytes) override
        {
            auto* to = static_cast<char*> (into);
            while (bytes > 0)
            {
                // read may return fewer bytes than asked, so the loop goes on until the request is
                // filled; one call asks for at most 1 GiB.
                const auto got = ::read (fd, to, std::min<size_t> (bytes, size_t { 1 } << 30));
                // A signal arrived before any byte was transferred; nothing has moved, so the same
                // request is repeated.
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    throw std::runtime_error ("can't read model file " + quotedPath (path) + ": " + std::strerror (errno));
                if (got == 0)
                    truncated (path);   // the file shrank after its size was taken
                to += got;
                bytes -= static_cast<size_t> (got);
            }
        }

    private:
        int fd;
        const std::string& path;
    };

    // Owns one descriptor and closes it at the end of the scope. Copying is disabled because two
    // copies would close the same number twice.
    class FileHandle
    {
    public:
        explicit FileHandle (int fd) : fd (fd) {}
        ~FileHandle() { if (fd >= 0) ::close (fd); }
        FileHandle (const FileHandle&) = delete;
        FileHandle& operator= (const FileHandle&) = delete;
        int fd;
    };

    /** Reads `bytes` bytes into `text` and the checksum. */
    void readText (Source& source, Crc32& crc, uint64_t bytes, std::string& text)
    {
        // decode has already held this length against the file size, so a damaged header can't
        // cause an allocation larger than the file.
        text.resize (static_cast<size_t> (bytes));
        source.read (text.data(), text.size());
        crc.update (text.data(), text.size());
    }

    /** Asks for transparent huge pages over the 2 MiB-aligned middle of a reserved buffer, before its
        pages are first touched. A full-size model's payload is hundreds of MiB; touching it 4 KiB
        page by page costs far more than reading it (seconds on virtual machines), and huge pages
        cut the faults 512-fold. Only a hint: the kernel may ignore it. */
    void preferHugePages (void* data, size_t bytes)
    {
        constexpr uintptr_t hugePage = uintptr_t { 2 } << 20;
        // The start is rounded up and the end down, so neighbouring memory is left alone. A buffer
        // of 8 MiB at address 3 MiB spans 3 to 11 MiB, of which 4 to 10 MiB gets the hint; a small
        // buffer may contain no aligned block at all.
        const auto begin = (reinterpret_cast<uintptr_t> (data) + hugePage - 1) & ~(hugePage - 1);
        const auto end = (reinterpret_cast<uintptr_t> (data) + bytes) & ~(hugePage - 1);
        if (end > begin)
            ::madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE);
    }

    void readPayload (Source& source, Crc32& crc, uint64_t bytes, std::vector<float>& payload)
    {
        // The order matters: reserve allocates without writing the elements, the hint follows, and
        // resize then zero-fills and so touches the pages. It stays within the reserved capacity,
        // so the hinted address remains the payload's.
        payload.reserve (static_cast<size_t> (bytes / 4));
        preferHugePages (payload.data(), static_cast<size_t> (bytes));
        payload.resize (static_cast<size_t> (bytes / 4));
        // In pieces, so the checksum runs over bytes still in the cache.
        constexpr size_t pieceFloats = size_t { 1 } << 18;
        // A piece is 2^18 floats, or 1 MiB, and the last may be shorter: 600000 floats are read as
        // 262144, 262144 and 75712. An empty payload reads nothing.
        for (size_t at = 0; at < payload.size(); at += pieceFloats)
        {
            const auto n = std::min (pieceFloats, payload.size() - at);
            source.read (payload.data() + at, n * sizeof (float));
            crc.update (payload.data() + at, n * sizeof (float));
        }
    }

    void wipe (ModelFile& file)
    {
        wipeText (file.manifest);
        wipeText (file.attributes);
        wipeFloats (file.payload);
    }

    enum class Contents
    {
        whole,
        description  // name, manifest and attributes; no payload and so no checksum
    };

    // Parses one file of `size` bytes from `source`, which must stand at its first byte. `path` is
    // used only in messages. Checks run from general to specific, so the first message names the
    // plainest cause: empty, not a model file, too short, another version, bad lengths, and last
    // the checksum.
    ModelFile decode (Source& source, uint64_t size, const std::string& path, Contents contents)
    {
        unsigned char header[format::headerBytes];
        if (size == 0)
            throw std::runtime_error ("model file " + quotedPath (path) + " is empty");
        // Too short to hold the magic: if the bytes present match its beginning, the file was cut
        // off, otherwise it is something else.
        if (size < sizeof format::magic)
        {
            source.read (header, static_cast<size_t> (size));
            if (std::equal (header, header + size, format::magic))
                truncated (path);
            throw std::runtime_error (quotedPath (path) + " is not a Sonavel model file");
        }
        source.read (header, sizeof format::magic);
        if (! std::equal (header, header + sizeof format::magic, format::magic))
            throw std::runtime_error (quotedPath (path) + " is not a Sonavel model file");
        // Also keeps the subtraction that sets `left` from wrapping below zero.
        if (size < format::headerBytes + format::trailerBytes)
            truncated (path);
        source.read (header + sizeof format::magic, format::headerBytes - sizeof format::magic);

        // Tested before the lengths are used, so a file of another version is reported as such and
        // not as damaged.
        const auto version = format::getU32 (header + 8);
        if (version != format::version)
            throw std::runtime_error ("model file " + quotedPath (path) + " has format version " + std::to_string (version)
                                      + "; this program reads version " + std::to_string (format::version));

        struct Section { const char* what; uint64_t bytes; };
        const Section sections[] = {
            { "name", format::getU64 (header + 12) },
            { "manifest", format::getU64 (header + 20) },
            { "attribute text", format::getU64 (header + 28) },
            { "payload", format::getU64 (header + 36) },
        };
        // Each length is compared with what is left, never summed first, so no length can wrap.
        uint64_t left = size - format::headerBytes - format::trailerBytes;
        // With 100 bytes left, lengths 10, 40, 20 and 30 end at 0; a payload length of 40 would
        // fail, as only 30 remain by then.
        for (const auto& section : sections)
        {
            if (section.bytes > left)
                throw std::runtime_error ("model file " + quotedPath (path) + " is truncated or damaged: its "
                                          + section.what + " length runs past the end of the file");
            left -= section.bytes;
        }
        // readPayload divides by 4 and would silently drop a remainder.
        if (sections[3].bytes % 4 != 0)
            damaged (path, "its payload length is not a whole number of floats");
        // From here on, header, four sections and trailer add up to exactly `size`.
        if (left != 0)
            damaged (path, "it is " + std::to_string (left) + " bytes longer than its header says");

        Crc32 crc;
        // The checksum covers the header too, so a changed length or version field also shows up.
        // Pieces must be added in file order; the trailer that stores the sum is left out.
        crc.update (header, sizeof header);
        ModelFile file;
        try
        {
            readText (source, crc, sections[0].bytes, file.name);
            readText (source, crc, sections[1].bytes, file.manifest);
            readText (source, crc, sections[2].bytes, file.attributes);
            // The payload's length has been checked by now, but its bytes are neither read nor
            // verified.
            if (contents == Contents::description)
                return file;
            readPayload (source, crc, sections[3].bytes, file.payload);
            unsigned char trailer[format::trailerBytes];
            source.read (trailer, sizeof trailer);
            if (format::getU32 (trailer) != crc.value())
                damaged (path, "its checksum does not match its contents");
        }
        catch (...)
        {
            // A failure can come halfway through the payload or at the checksum, when `file`
            // already holds weights.
            wipe (file);
            throw;
        }
        return file;
    }
} // namespace

// `bytes` is only read, and its contents are copied into the result, so the caller may free it
// afterwards.
ModelFile parseModelFile (const unsigned char* bytes, size_t size, const std::string& path)
{
    MemorySource source (bytes, size, path);
    return decode (source, size, path, Contents::whole);
}

namespace
{
    ModelFile readModelFile (const std::string& path, Contents contents)
    {
        // Never waiting on a FIFO or reading a device standing under the name.
        auto opened = rev::platform::OwnFile::open (path, rev::platform::ownpaths::model.rule);
        if (opened.outcome == rev::platform::OwnFile::Outcome::refused)
            throw std::runtime_error ("model file " + quotedPath (path) + " is not a regular file");
        if (! opened.isOpen())
            throw std::runtime_error ("can't open model file " + quotedPath (path) + ": " + std::strerror (errno));
        // From here the descriptor is closed on every way out, also when decode throws.
        FileHandle file (opened.descriptor.release());
        struct stat status {};
        // The size comes from the open descriptor, not the path, so it belongs to the file being
        // read even if the name is replaced meanwhile.
        if (::fstat (file.fd, &status) != 0)
            throw std::runtime_error ("can't read model file " + quotedPath (path) + ": " + std::strerror (errno));
        ::posix_fadvise (file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

        FileSource source (file.fd, path);
        // The size is fixed at this point: bytes appended later are not read.
        return decode (source, static_cast<uint64_t> (status.st_size), path, contents);
    }

    // Builds a Model from the decoded parts. It takes `file` by value, so this function holds the
    // only copy it has to wipe.
    std::unique_ptr<Model> modelOf (ModelFile file, const std::string& path)
    {
        // The Model is named after `path`; the name stored in the file is not used.
        wipeText (file.name);
        try
        {
            // The parts are passed as rvalue references and change hands only inside the Model's
            // constructor, so a failed allocation of the Model leaves them in `file`.
            return std::make_unique<Model> (path, std::move (file.payload), std::move (file.manifest),
                                            std::move (file.attributes));
        }
        catch (...)
        {
            wipe (file);   // the Model wipes what it took over; this covers a failure before that
            throw;
        }
    }
} // namespace

ModelFile readModelFile (const std::string& path)
{
    return readModelFile (path, Contents::whole);
}

std::unique_ptr<Model> loadModel (const std::string& path)
{
    return modelOf (readModelFile (path, Contents::whole), path);
}

// Gives a Model with name and attributes only. Its tensor table is empty, so tensor() throws
// "R140" for every id, while attributeInt works as usual.
std::unique_ptr<Model> loadModelDescription (const std::string& path)
{
    auto file = readModelFile (path, Contents::description);
    // Without the payload, the manifest would point past its end: the description has no tensors.
    wipeText (file.manifest);
    // The emptied manifest parses to zero records, which agrees with the empty payload.
    return modelOf (std::move (file), path);
}

} // namespace rvb
