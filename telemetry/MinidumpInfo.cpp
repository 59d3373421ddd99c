#include "telemetry/MinidumpInfo.h"

#include "telemetry/JsonReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rev::telem
{
namespace
{
    constexpr std::size_t headerBytes = 24;
    constexpr std::uint32_t maxStreams = 4096;
    constexpr std::uint32_t maxModules = 8192;
    constexpr std::uint32_t maxNameBytes = 65536;
    // Every module may point at one long name, so the limits per name and per list alone would let a
    // small dump ask for gigabytes: all names together get this much.
    constexpr std::uint64_t maxTotalNameBytes = 4 * 1024 * 1024;
    constexpr std::uint64_t directoryEntryBytes = 12;
    constexpr std::uint64_t moduleEntryBytes = 108;
    constexpr std::uint64_t moduleNameField = 20;

    constexpr std::uint32_t exceptionStream = 6;
    constexpr std::uint32_t moduleListStream = 4;
    constexpr std::uint32_t miscInfoStream = 15;

    /** Little-endian reads that say whether the bytes lay inside the data. Offsets are 64-bit so
        that position + length never wraps. */
    struct Bytes
    {
        const std::uint8_t* data;
        std::uint64_t size;

        bool inside (std::uint64_t offset, std::uint64_t length) const
        {
            return offset <= size && length <= size - offset;
        }

        bool read32 (std::uint64_t offset, std::uint32_t& value) const
        {
            if (! inside (offset, 4))
                return false;
            const auto* p = data + offset;
            value = static_cast<std::uint32_t> (p[0]) | static_cast<std::uint32_t> (p[1]) << 8
                  | static_cast<std::uint32_t> (p[2]) << 16 | static_cast<std::uint32_t> (p[3]) << 24;
            return true;
        }

        std::uint32_t unit16 (std::uint64_t offset) const
        {
            return static_cast<std::uint32_t> (data[offset]) | static_cast<std::uint32_t> (data[offset + 1]) << 8;
        }
    };

    /** UTF-16LE code units to UTF-8. A high surrogate takes the next unit as its pair without
        checking that unit's range, as the dumps' writers do. */
    std::string utf8FromUtf16 (const Bytes& bytes, std::uint64_t offset, std::uint32_t byteCount)
    {
        std::string text;
        std::uint64_t at = offset;
        const std::uint64_t end = offset + byteCount;
        while (end - at >= 2)
        {
            const auto unit = bytes.unit16 (at);
            at += 2;
            auto codePoint = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && end - at >= 2)
            {
                const auto second = bytes.unit16 (at);
                at += 2;
                codePoint = (unit - 0xD800) * 0x400 + second - 0xDC00 + 0x10000;
            }
            json::appendUtf8 (text, codePoint);
        }
        return text;
    }

    void readException (const Bytes& bytes, std::uint64_t position, MinidumpInfo& info)
    {
        if (! bytes.inside (position, 12))
            return;
        info.hasException = true;
        bytes.read32 (position + 8, info.exceptionCode);
    }

    /** The module list. A list whose names together exceed maxTotalNameBytes, or in which two
        modules share one name's position (no writer does that), does not read. */
    bool readModules (const Bytes& bytes, std::uint64_t position, MinidumpInfo& info)
    {
        std::uint32_t count = 0;
        if (! bytes.read32 (position, count) || count > maxModules)
            return false;
        std::vector<std::uint32_t> namePositions;
        namePositions.reserve (count);
        std::uint64_t totalNameBytes = 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto entry = position + 4 + i * moduleEntryBytes;
            std::uint32_t namePosition = 0, nameBytes = 0;
            if (! bytes.read32 (entry + moduleNameField, namePosition) || ! bytes.read32 (namePosition, nameBytes)
                || nameBytes > maxNameBytes)
                return false;
            totalNameBytes += nameBytes;
            if (totalNameBytes > maxTotalNameBytes)
                return false;
            namePositions.push_back (namePosition);
            const std::uint64_t textStart = std::uint64_t { namePosition } + 4;
            info.modules.push_back (bytes.inside (textStart, nameBytes) ? utf8FromUtf16 (bytes, textStart, nameBytes)
                                                                       : std::string());
        }
        std::sort (namePositions.begin(), namePositions.end());
        return std::adjacent_find (namePositions.begin(), namePositions.end()) == namePositions.end();
    }

    void readMiscInfo (const Bytes& bytes, std::uint32_t dataSize, std::uint64_t position, MinidumpInfo& info)
    {
        if (dataSize <= 23 || ! bytes.inside (position, 16))
            return;
        std::uint32_t flags = 0;
        bytes.read32 (position + 4, flags);
        if ((flags & 1u) != 0)
            bytes.read32 (position + 8, info.pid);
        if ((flags & 2u) != 0)
            bytes.read32 (position + 12, info.processCreateTime);
    }

    bool readStreams (const Bytes& bytes, MinidumpInfo& info)
    {
        std::uint32_t streamCount = 0, directory = 0;
        bytes.read32 (8, streamCount);
        bytes.read32 (12, directory);
        bytes.read32 (20, info.timeDateStamp);
        if (streamCount > maxStreams)
            return false;
        bool modulesRead = false;
        for (std::uint32_t i = 0; i < streamCount; ++i)
        {
            const auto entry = std::uint64_t { directory } + i * directoryEntryBytes;
            if (! bytes.inside (entry, directoryEntryBytes))
                return false;
            std::uint32_t type = 0, dataSize = 0, position = 0;
            bytes.read32 (entry, type);
            bytes.read32 (entry + 4, dataSize);
            bytes.read32 (entry + 8, position);
            if (type == exceptionStream)
                readException (bytes, position, info);
            else if (type == moduleListStream && ! modulesRead)
            {
                // Only the first list: a dump has one, and each further one would cost as much again.
                if (! readModules (bytes, position, info))
                    return false;
                modulesRead = true;
            }
            else if (type == miscInfoStream)
                readMiscInfo (bytes, dataSize, position, info);
        }
        return true;
    }
} // namespace

MinidumpInfo readMinidump (const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < headerBytes || std::memcmp (data, "MDMP", 4) != 0)
        return {};
    MinidumpInfo info;
    if (! readStreams (Bytes { data, size }, info))
        return {};
    info.ok = true;
    return info;
}

MinidumpInfo readMinidump (const std::string& bytes)
{
    return readMinidump (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
}

} // namespace rev::telem
