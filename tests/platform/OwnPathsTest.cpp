#include "platform/Folders.h"
#include "platform/OwnPaths.h"
#include "tests/platform/FileAge.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
namespace own = rev::platform::ownpaths;

using testsupport::nowMs;

/** A side file a crashed write left, `ageMs` old. */
fs::path leftover (const fs::path& folder, std::int64_t ageMs)
{
    fs::create_directories (folder);
    const auto file = folder / ".install-id.part-0123456789abcdef";
    std::ofstream (file) << "half";
    testsupport::setAge (file, ageMs);
    return file;
}

/** `folder`, made, with the mark the program leaves in an analysis folder it makes in the root. */
fs::path marked (const fs::path& folder)
{
    fs::create_directories (folder);
    std::ofstream (folder / fs::path (own::itemMark.where).filename());
    return folder;
}
} // namespace

// At the next start the side files of crashed writes go from the settings and support folders, the
// folders of the list below them and the program's own analysis folders; a fresh one (a running copy
// may still be writing it) stays, and so does everything in a folder a link stands in for or in a
// folder of the user's.
TEST (OwnPaths, LeftoversGoFromTheOwnFoldersAndFromNothingElse)
{
    const testsupport::IsolatedHome home;
    const auto support = rev::platform::userSupportFolder();
    const auto cache = rev::platform::defaultCacheFolder();
    const fs::path gone[] = {
        leftover (rev::platform::settingsFolder(), 2 * own::leftoverAgeMs),
        leftover (support, 2 * own::leftoverAgeMs),
        leftover (support / "telemetry", 2 * own::leftoverAgeMs),
        leftover (support / "telemetry" / "outbox", 2 * own::leftoverAgeMs),
        leftover (support / "SentryDB" / "pending", 2 * own::leftoverAgeMs),
        leftover (support / "EQ Presets", 2 * own::leftoverAgeMs),
        leftover (marked (cache / "Song 0123abcd"), 2 * own::leftoverAgeMs),
        leftover (cache / "Tracks" / "app-00112233445566778899aabbccddeeff" / "Song 4567cdef", 2 * own::leftoverAgeMs),
    };
    const auto fresh = leftover (support / "telemetry" / "fresh", 0);
    const auto users = fs::path (home.path()) / "users";
    // The cache root may be a folder of the user's: the folders in it that are not the program's own
    // keep their files, however cache-like they look.
    fs::create_directories (cache / "site");
    std::ofstream (cache / "site" / "meta.json") << "{}";
    const fs::path kept[] = { leftover (support / "Room Presets-real", 2 * own::leftoverAgeMs), leftover (users, 2 * own::leftoverAgeMs),
                              leftover (support / "telemetry" / "kept", 60'000), leftover (cache / "site", 2 * own::leftoverAgeMs),
                              leftover (cache / "Tracks" / "Album" / "Disc 1", 2 * own::leftoverAgeMs) };
    fs::create_symlink (users, support / "Room Presets");

    EXPECT_EQ (own::removeLeftovers (cache, nowMs()), (int) std::size (gone));
    for (const auto& file : gone)
        EXPECT_FALSE (fs::exists (file)) << file;
    EXPECT_TRUE (fs::exists (fresh));
    for (const auto& file : kept)
        EXPECT_TRUE (fs::exists (file)) << file;
}

// Every path of the list lies below its base, names a kind, and a file's rule has a budget.
TEST (OwnPaths, EveryPathHasABaseAKindAndABudget)
{
    for (const auto* path : own::allOwnPaths())
    {
        SCOPED_TRACE (path->name);
        EXPECT_FALSE (fs::path (path->where).is_absolute());
        EXPECT_EQ (std::string (path->where).find (".."), std::string::npos);
        const bool read = path->kind == rev::platform::OwnPath::Kind::file || path->kind == rev::platform::OwnPath::Kind::streamedFile;
        if (read)
        {
            EXPECT_GT (path->rule.maxBytes, 0);
        }
    }
}
