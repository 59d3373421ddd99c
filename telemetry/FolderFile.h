#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rev::telem
{

/** The one way the telemetry reads and writes the files of its folder and reads the crash records of
    other programs. Every process of the product shares the folder, and anything that can write to the
    user's files may have left something else under one of its names: a FIFO or a device (a reader
    would wait for ever, or never reach the end), a link (to a file elsewhere that a reader would send,
    or a writer would overwrite), or a file far larger than the product ever writes. So a read opens
    the name itself without following a link and without waiting, checks the opened descriptor
    (fstat) for a regular file and reads at most a bound given per kind of file; a write fills a new
    side file that no link can stand in for (rev::platform::SideFile, created exclusively) and renames
    it over the name, replacing whatever was there as a name and never writing through it.

    Any thread; nothing throws; no state. */
class FolderFile
{
public:
    /** Bounds in bytes, per kind of file. What the product writes stays far below each. */
    static constexpr std::int64_t markerBytes = 65536;             // one JSON line of paths and numbers
    static constexpr std::int64_t installIdBytes = 4096;           // 32 characters
    static constexpr std::int64_t sentRecordsBytes = 256 * 512;    // 256 keys of a file name and a time
    static constexpr std::int64_t logTailBytes = 655360;           // the largest log tail read for breadcrumbs
    static constexpr std::int64_t envelopeBytes = 67108864;        // the whole outbox's limit

    /** What a file longer than the bound gives. */
    enum class Longer
    {
        refused,   // nothing: the file is not one of the product's
        head,      // its first `maxBytes` bytes
        end        // its last `maxBytes` bytes (a list whose newest lines come last)
    };

    enum class Outcome
    {
        read,      // `bytes` hold the file (or the part `Longer` allows)
        missing,   // no file of that name
        refused    // a link, a FIFO, a device, a folder, a file over the bound, or a read error
    };

    struct Content
    {
        Outcome outcome = Outcome::missing;
        std::string bytes;
        std::int64_t fileBytes = 0;    // the file's whole size
        std::int64_t modifiedMs = 0;   // its modification time, ms since the epoch
        bool cut = false;              // `bytes` hold only part of a longer file

        bool wasRead() const { return outcome == Outcome::read; }
    };

    /** Reads the regular file named `file` (never through a link) when it holds at most `maxBytes`, or
        the part of a longer one that `longer` allows. */
    static Content read (const std::filesystem::path& file, std::int64_t maxBytes, Longer longer = Longer::refused);

    /** Replaces the file named `file` with `bytes` as a whole: a reader sees the old content or the
        new. A link of that name is replaced, never followed. False when it could not be written (the
        old file stays). */
    static bool replace (const std::filesystem::path& file, std::string_view bytes);

    /** Creates `file` empty, exclusively and never through a link; true when it is there now as a
        regular file (also when it already was). Safe while the process exits: no allocation. */
    static bool createEmpty (const char* file) noexcept;

    /** Whether `file` names a regular file itself (a link to one does not count). */
    static bool isRegular (const std::filesystem::path& file) noexcept;
};

} // namespace rev::telem
