/*
 * Composes minidump bytes in memory, by two routes. The builder's setters only record what is
 * wanted; build() then lays out header, directory and streams, filling in a stream's directory
 * entry once its position is known. Damage values replace numbers as they are written and move no
 * data, so the rest of a damaged dump stays in place. moduleListMinidump() does without the
 * builder and computes its positions up front, which lets many records or directory entries point
 * at the same bytes.
 */
#include "tests/telemetry/support/MinidumpBuilder.h"

namespace testsupport
{
namespace
{
    constexpr std::uint32_t headerBytes = 32;
    constexpr std::uint32_t entryBytes = 12;
    constexpr std::uint32_t moduleBytes = 108;
    constexpr std::uint32_t miscInfoBytes = 24;

    // Appends the low byte first on any machine: 0xA793 becomes 93 A7 00 00.
    void put32 (std::string& bytes, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back (static_cast<char> ((value >> shift) & 0xFF));
    }

    // Overwrites four bytes that must already exist, so callers resize first.
    void set32 (std::string& bytes, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t> (i)] = static_cast<char> ((value >> (8 * i)) & 0xFF);
    }

    std::u16string utf16Of (const std::string& utf8)
    {
        std::u16string units;
        for (std::size_t i = 0; i < utf8.size();)
        {
            const auto lead = static_cast<unsigned char> (utf8[i]);
            const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            // The mask keeps the lead byte's payload: 0x1F with one byte to follow, 0x0F with two,
            // 0x07 with three.
            std::uint32_t codePoint = extra == 0 ? lead : lead & (0x3F >> extra);
            // A sequence cut off by the end of the text yields a unit from the bits it has,
            // without a read past the end.
            for (int k = 1; k <= extra && i + static_cast<std::size_t> (k) < utf8.size(); ++k)
                codePoint = (codePoint << 6) | (static_cast<unsigned char> (utf8[i + static_cast<std::size_t> (k)]) & 0x3F);
            i += static_cast<std::size_t> (extra) + 1;
            if (codePoint >= 0x10000)
            {
                // Makes a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
                codePoint -= 0x10000;
                units.push_back (static_cast<char16_t> (0xD800 + (codePoint >> 10)));
                units.push_back (static_cast<char16_t> (0xDC00 + (codePoint & 0x3FF)));
            }
            else
            {
                units.push_back (static_cast<char16_t> (codePoint));
            }
        }
        return units;
    }

    struct Stream
    {
        std::uint32_t type;
        std::string data;
    };
} // namespace

MinidumpBuilder& MinidumpBuilder::stamp (std::uint32_t secondsSinceEpoch) { timeDateStamp = secondsSinceEpoch; return *this; }
MinidumpBuilder& MinidumpBuilder::exception (std::uint32_t code) { exceptionCode = code; return *this; }
MinidumpBuilder& MinidumpBuilder::module (const std::string& utf8Name) { return moduleUnits (utf16Of (utf8Name)); }
MinidumpBuilder& MinidumpBuilder::fillerStreams (std::uint32_t count) { fillers = count; return *this; }
// Replaces the whole set, so a second call drops what the first one set.
MinidumpBuilder& MinidumpBuilder::damage (const Damage& newDamage) { damaged = newDamage; return *this; }

MinidumpBuilder& MinidumpBuilder::moduleUnits (const std::u16string& units)
{
    // The list comes into being with its first module; a builder given none writes no module-list
    // stream.
    if (! moduleNames)
        moduleNames.emplace();
    moduleNames->push_back (units);
    return *this;
}

MinidumpBuilder& MinidumpBuilder::miscInfo (std::uint32_t flags, std::uint32_t pid, std::uint32_t createTimeSeconds)
{
    miscFlags = flags;
    miscPid = pid;
    miscCreateTime = createTimeSeconds;
    return *this;
}

std::string MinidumpBuilder::build() const
{
    std::vector<Stream> streams;
    // Whether a code was set decides, not its value: a code of 0 still gets a stream.
    if (exceptionCode)
    {
        Stream stream { 6, {} };
        put32 (stream.data, 1);               // thread id
        put32 (stream.data, 0);               // alignment
        put32 (stream.data, *exceptionCode);
        put32 (stream.data, 0);               // flags
        streams.push_back (stream);
    }
    if (moduleNames)
        streams.push_back ({ 4, {} });        // laid out below: its names need absolute positions
    if (miscFlags)
    {
        Stream stream { 15, {} };
        put32 (stream.data, miscInfoBytes);
        put32 (stream.data, *miscFlags);
        put32 (stream.data, miscPid);
        put32 (stream.data, miscCreateTime);
        put32 (stream.data, 0);
        put32 (stream.data, 0);
        streams.push_back (stream);
    }
    const auto streamCount = static_cast<std::uint32_t> (streams.size()) + fillers;

    std::string bytes = "MDMP";
    put32 (bytes, 0xA793);                    // version
    put32 (bytes, damaged.streamCount.value_or (streamCount));
    put32 (bytes, damaged.directoryPosition.value_or (headerBytes));
    put32 (bytes, 0);                         // checksum
    put32 (bytes, timeDateStamp);
    put32 (bytes, 0);                         // flags, 64 bits
    put32 (bytes, 0);

    const auto directory = bytes.size();
    // The whole directory is reserved before any stream data, because each position is read off
    // the current size as data is appended. The true count is used even when the header carries a
    // damaged one.
    bytes.resize (directory + std::size_t { streamCount } * entryBytes, '\0');
    for (std::uint32_t i = 0; i < fillers; ++i)
        set32 (bytes, directory + (streams.size() + i) * entryBytes, 0xFFFF); // ignored type, empty data

    for (std::size_t s = 0; s < streams.size(); ++s)
    {
        const auto entry = directory + s * entryBytes;
        const auto position = static_cast<std::uint32_t> (bytes.size());
        std::string data = streams[s].data;
        if (streams[s].type == 4)
        {
            const auto count = static_cast<std::uint32_t> (moduleNames->size());
            put32 (data, damaged.moduleCount.value_or (count));
            data.resize (4 + std::size_t { count } * moduleBytes, '\0');
            std::string names;
            for (std::uint32_t m = 0; m < count; ++m)
            {
                const auto& units = (*moduleNames)[m];
                // Names follow the records, and positions count from the start of the dump: with
                // the module list as the only directory entry and one module, the data starts at
                // 44 and the name at 44 + 4 + 108 = 156.
                const auto namePosition = position + 4 + count * moduleBytes + static_cast<std::uint32_t> (names.size());
                auto byteCount = static_cast<std::uint32_t> (units.size() * 2);
                // Damage alters the stated length alone; the units are still written in full, so
                // later names stay where their records say.
                if (m == 0)
                    byteCount = damaged.firstNameByteCount.value_or (byteCount);
                set32 (data, 4 + m * moduleBytes + 20,
                       m == 0 ? damaged.firstNamePosition.value_or (namePosition) : namePosition);
                put32 (names, byteCount);
                for (auto unit : units)
                {
                    names.push_back (static_cast<char> (unit & 0xFF));
                    names.push_back (static_cast<char> (unit >> 8));
                }
            }
            data += names;
        }
        auto size = static_cast<std::uint32_t> (data.size());
        // The directory entry alone takes the damaged size; the stream's own first field still
        // says 24.
        if (streams[s].type == 15)
            size = damaged.miscInfoSize.value_or (size);
        set32 (bytes, entry, streams[s].type);
        set32 (bytes, entry + 4, size);
        set32 (bytes, entry + 8, position);
        bytes += data;
    }
    return bytes;
}

std::string minidumpNaming (const std::string& moduleName, std::uint32_t stampSeconds, std::uint32_t pid,
                            std::uint32_t createTimeSeconds)
{
    MinidumpBuilder builder;
    builder.stamp (stampSeconds).exception (0xC0000005).module (moduleName);
    // A 0 means not given: pid 42 with creation time 0 gives flags 1, and two zeros leave the
    // stream out.
    const std::uint32_t flags = (pid != 0 ? 1u : 0u) | (createTimeSeconds != 0 ? 2u : 0u);
    if (flags != 0)
        builder.miscInfo (flags, pid, createTimeSeconds);
    return builder.build();
}

std::string moduleListMinidump (std::uint32_t moduleCount, std::uint32_t nameBytes, ModuleNames names,
                                std::uint32_t listEntries)
{
    std::string name;
    put32 (name, nameBytes);
    const std::string text = "Sonavel";
    // Two bytes per character, low byte first. An odd count leaves one byte for the resize below
    // to fill: 5 gives two characters and a zero byte.
    for (std::uint32_t i = 0; i + 1 < nameBytes; i += 2)
    {
        name.push_back (i / 2 < text.size() ? text[i / 2] : 'x');
        name.push_back ('\0');
    }
    name.resize (4 + std::size_t { nameBytes }, '\0');

    const std::uint32_t directoryAt = headerBytes;
    // With 1 entry and 2 modules the list is at 32 + 12 = 44 and the names at 44 + 4 + 216 = 264.
    const std::uint32_t listAt = directoryAt + listEntries * entryBytes;
    const std::uint32_t namesAt = listAt + 4 + moduleCount * moduleBytes;
    std::string bytes = "MDMP";
    put32 (bytes, 0xA793);
    put32 (bytes, listEntries);
    put32 (bytes, directoryAt);
    put32 (bytes, 0);
    put32 (bytes, 1700000000);
    put32 (bytes, 0);
    put32 (bytes, 0);
    // Covers the count and the records but not the names, whereas build() includes the names in
    // its size.
    const auto listBytes = 4 + moduleCount * moduleBytes;
    for (std::uint32_t i = 0; i < listEntries; ++i)
    {
        put32 (bytes, 4);
        put32 (bytes, listBytes);
        put32 (bytes, listAt);
    }
    put32 (bytes, moduleCount);
    for (std::uint32_t m = 0; m < moduleCount; ++m)
    {
        std::string entry (moduleBytes, '\0');
        // The step includes the 4-byte length: 14-byte names lie 18 bytes apart.
        const auto at = names == ModuleNames::shared ? namesAt : namesAt + m * static_cast<std::uint32_t> (name.size());
        set32 (entry, 20, at);
        bytes += entry;
    }
    for (std::uint32_t m = 0; m < (names == ModuleNames::shared ? 1 : moduleCount); ++m)
        bytes += name;
    return bytes;
}

std::string sharedNameMinidump()
{
    // The name is stored once, so the size is 44 + 4 + 8192 * 108 + 4 + 65536 = 950324 bytes.
    return moduleListMinidump (8192, 65536, ModuleNames::shared);
}

} // namespace testsupport
