#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/** How the crash-record search reaches the disk: it lists folders, reads sizes, modification
    times and extended attributes, and loads whole files. It never writes, moves or deletes anything. The default reads the
    file system; tests derive from it to count what is opened. Telemetry thread. */
namespace rev::telem
{

class CrashFiles
{
public:
    virtual ~CrashFiles() = default;

    /** The regular files directly inside `folder` whose names end in `suffix` (case-sensitive), in
        the file system's listing order (links are left out); empty when the folder cannot be listed. */
    virtual std::vector<std::filesystem::path> list (const std::filesystem::path& folder, std::string_view suffix) const;

    /** Whether `folder` exists and is a folder. */
    virtual bool isFolder (const std::filesystem::path& folder) const;

    /** The file's size in bytes, or -1 when it cannot be read. */
    virtual std::int64_t sizeOf (const std::filesystem::path& file) const;

    /** The modification time in ms since the epoch (seconds × 1000 + nanoseconds / 1000000), or -1
        when it cannot be read. */
    virtual std::int64_t modifiedMs (const std::filesystem::path& file) const;

    /** Loads the whole file into `bytes` (platform::OwnFile::read: never through a link, regular
        files only); false when it cannot be read or holds more than `maxBytes`. */
    virtual bool load (const std::filesystem::path& file, std::int64_t maxBytes, std::string& bytes) const;

    /** The extended attribute `name` of the file: its size in bytes with its first bytes (at most
        `maxBytes`) in `value`; -1 when the file has no such attribute or it cannot be read. A value
        longer than `maxBytes` gives maxBytes + 1 and an empty `value`. */
    virtual std::int64_t attribute (const std::filesystem::path& file, const char* name, std::size_t maxBytes,
                                    std::string& value) const;

    /** The file system as it is. */
    static const CrashFiles& disk();
};

} // namespace rev::telem
