#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** The few facts the crash-record search reads from a minidump. The bytes come from other programs'
    crash writers: every read stays inside them, counts and lengths are bounded before anything is
    allocated for them, and nothing here throws for bad input. Pure; any thread. */
namespace rev::telem
{

struct MinidumpInfo
{
    bool ok = false;                      // the dump read
    std::uint32_t timeDateStamp = 0;      // header time stamp, seconds since the epoch
    bool hasException = false;            // an exception stream lies inside the data
    std::uint32_t exceptionCode = 0;
    std::vector<std::string> modules;     // module paths of the module list, UTF-8, in stream order
    std::uint32_t pid = 0;                // misc-info stream; 0 when absent
    std::uint32_t processCreateTime = 0;  // misc-info stream, seconds since the epoch; 0 when absent
};

/** Reads the header, the stream directory (at most 4096 streams) and the exception, first module-list
    (at most 8192 modules, names of at most 65536 bytes and 4 MiB in all, no two at one position) and
    misc-info streams; further module lists are passed over. A dump that breaks those limits, is
    shorter than its 24-byte header, lacks "MDMP" or has a directory entry or module record outside
    the data gives a fresh record with `ok` false. A module name whose text runs past the data reads
    as empty. */
MinidumpInfo readMinidump (const std::uint8_t* data, std::size_t size);

/** The same over the bytes of a text. */
MinidumpInfo readMinidump (const std::string& bytes);

} // namespace rev::telem
