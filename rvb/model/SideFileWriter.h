#pragma once

#include "rvb/model/Crc32.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace rvb
{

/** Writes a file that ends in the CRC-32 of everything before it (model files, room packs) without
    ever leaving a half-written file under its final name: the bytes go to the path followed by
    ".part", and finish() appends the checksum, flushes everything to the disk and renames the side
    file into place. A writer destroyed without finish() removes its side file.

    Failures throw std::runtime_error: the action, `what` (such as "model file"), the quoted path and
    the system's reason. One thread at a time. */
class SideFileWriter
{
public:
    SideFileWriter (std::string path, std::string what);
    ~SideFileWriter();

    SideFileWriter (const SideFileWriter&) = delete;
    SideFileWriter& operator= (const SideFileWriter&) = delete;

    /** Appends bytes (buffered) and adds them to the checksum. */
    void put (const void* data, size_t bytes);

    /** Appends the checksum, writes everything to the disk and renames the file into place. */
    void finish();

    const std::string& path() const { return finalPath; }

private:
    void flush();
    [[noreturn]] void failed (const char* action) const;

    std::string finalPath;
    std::string sidePath;
    std::string what;
    int fd = -1;
    Crc32 crc;
    std::string buffer;
};

} // namespace rvb
