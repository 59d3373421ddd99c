#include "telemetry/CrashDatabase.h"

#include "telemetry/MinidumpInfo.h"

namespace rev::telem
{
namespace
{
    constexpr std::int64_t minDumpBytes = 33;
    constexpr std::int64_t maxDumpBytes = 20 * 1024 * 1024;

    bool isSessionDump (const std::filesystem::path& file, law::Window window, const law::SessionIdentity& session,
                        const CrashFiles& files)
    {
        const auto size = files.sizeOf (file);
        std::string bytes;
        if (size < minDumpBytes || size > maxDumpBytes || ! files.load (file, maxDumpBytes, bytes))
            return false;
        const auto info = readMinidump (bytes);
        if (! info.ok)
            return false;
        const auto ids = law::recordIds (info);
        return window.holds (ids.crashMs) && law::matchSession (session, ids) != 0;
    }
} // namespace

bool crashDatabaseHasSessionDump (const juce::File& database, law::Window window, const law::SessionIdentity& session,
                                  const CrashFiles& files)
{
    const std::filesystem::path root (database.getFullPathName().toStdString());
    if (! files.isFolder (root))
        return false;
    for (const auto* subfolder : { "new", "pending", "completed" })
        for (const auto& file : files.list (root / subfolder, ".dmp"))
            if (isSessionDump (file, window, session, files))
                return true;
    return false;
}

} // namespace rev::telem
