/*
 * Looks through the crash reporter's database folders for minidumps that belong to one session.
 * Both searches use readSessionDump, which checks size, format, time window and identity in that
 * order and reports a failure at any step as match 0. One search stops at the first matching dump
 * in any of three folders; the other goes through "completed" and keeps the newest dump neither
 * uploaded nor already sent.
 */
#include "telemetry/CrashDatabase.h"

#include "telemetry/MinidumpInfo.h"

#include "platform/OwnPaths.h"

namespace rev::telem
{
namespace
{
    constexpr std::int64_t minDumpBytes = 33;
    constexpr std::int64_t maxDumpBytes = platform::ownpaths::crashDump.rule.maxBytes;
    // Enough for the one-byte "1" looked for; a longer value comes back as size 8 with an empty
    // text, which isUploadedDump takes as not uploaded.
    constexpr std::size_t maxAttributeBytes = 7;

    /** A dump of the session read from `file`: its bytes, what it says of its process and how that
        matches the session (0 when it is no dump of the session or cannot be read). */
    struct SessionDump
    {
        std::string bytes;
        law::RecordIds ids;
        int match = 0;
    };

    SessionDump readSessionDump (const std::filesystem::path& file, law::Window window, const law::SessionIdentity& session,
                                 const CrashFiles& files)
    {
        SessionDump dump;
        const auto size = files.sizeOf (file);
        // An unreadable file has size -1 and fails the lower bound. The limit is passed to load
        // again because the file may grow after its size was read.
        if (size < minDumpBytes || size > maxDumpBytes || ! files.load (file, maxDumpBytes, dump.bytes))
            return dump;
        const auto info = readMinidump (dump.bytes);
        if (! info.ok)
            return dump;
        dump.ids = law::recordIds (info);
        if (window.holds (dump.ids.crashMs))
            dump.match = law::matchSession (session, dump.ids);
        return dump;
    }

    std::filesystem::path pathOf (const juce::File& folder)
    {
        return folder.getFullPathName().toStdString();
    }
} // namespace

bool crashDatabaseHasSessionDump (const juce::File& database, law::Window window, const law::SessionIdentity& session,
                                  const CrashFiles& files)
{
    const auto root = pathOf (database);
    if (! files.isFolder (root))
        return false;
    // A missing subfolder lists nothing, so the search just moves on to the next.
    for (const auto* subfolder : { "new", "pending", "completed" })
        for (const auto& file : files.list (root / subfolder, ".dmp"))
            if (readSessionDump (file, window, session, files).match != 0)
                return true;
    return false;
}

bool isUploadedDump (const std::filesystem::path& file, const CrashFiles& files)
{
    for (const std::string name : { "org.chromium.crashpad.database.uploaded", "com.googlecode.crashpad.uploaded" })
        for (const auto& spelled : { name, "user." + name })
        {
            std::string value;
            // A missing (-1) or empty (0) attribute lets the next spelling be tried. The first one
            // with content decides, so a "0" there gives false even if a later name holds "1".
            if (files.attribute (file, spelled.c_str(), maxAttributeBytes, value) >= 1)
                return value == "1";
        }
    return false;
}

bool findCrashDatabaseDump (const juce::File& database, law::Window window, const law::SessionIdentity& session,
                            std::string_view sentRecords, FoundRecord& out, const CrashFiles& files)
{
    const auto root = pathOf (database);
    if (! files.isFolder (root))
        return false;
    bool chosen = false;
    for (const auto& file : files.list (root / "completed", ".dmp"))
    {
        // Asked first because it needs only attributes, which spares loading a dump of up to 20
        // MiB.
        if (isUploadedDump (file, files))
            continue;
        auto dump = readSessionDump (file, window, session, files);
        // `out` holds the best dump so far, and its time is read only once one was chosen. For
        // crash times 500, 900 and 900 the second is kept, since a tie does not replace.
        if (dump.match == 0 || (chosen && dump.ids.crashMs <= out.timeMs))
            continue;
        const auto name = file.filename().string();
        auto key = law::recordKey (name, dump.ids.crashMs);
        // A sent dump is skipped before `out` is touched, so it cannot displace an older unsent
        // one.
        if (law::isSentRecord (sentRecords, key))
            continue;
        FoundRecord found;
        found.kind = FoundRecord::standaloneSdkMinidump;
        found.match = dump.match;
        found.file = name;
        found.dump = std::move (dump.bytes);
        found.timeMs = dump.ids.crashMs;
        found.key = std::move (key);
        out = std::move (found);
        chosen = true;
    }
    return chosen;
}

} // namespace rev::telem
