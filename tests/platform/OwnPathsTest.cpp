#include "platform/Folders.h"
#include "platform/OwnPaths.h"
#include "tests/platform/FileAge.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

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

/** The owner lock file of the cache folder `owner` (a track folder, or an item in the root). */
fs::path ownerLockOf (const fs::path& owner)
{
    return owner.parent_path() / ("sonavel-" + owner.filename().string() + ".lock");
}
} // namespace

// At the next start the side files of crashed writes go from the settings and support folders, the
// folders of the list below them and the program's own analysis folders; a fresh one (a running copy
// may still be writing it) stays, and so does everything in a folder a link stands in for or in a
// folder of the user's. An analysis folder whose owner lives in another process keeps its side files
// however old (an armed take writes nothing for as long as it waits); one whose lock file nobody holds
// is swept.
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
        leftover (cache / "Tracks" / "ffeeddccbbaa99887766554433221100" / "Take 0246ace0", 2 * own::leftoverAgeMs),
    };
    std::ofstream (ownerLockOf (cache / "Tracks" / "ffeeddccbbaa99887766554433221100"));
    const auto fresh = leftover (support / "telemetry" / "fresh", 0);
    const auto users = fs::path (home.path()) / "users";
    // The cache root may be a folder of the user's: the folders in it that are not the program's own
    // keep their files, however cache-like they look.
    fs::create_directories (cache / "site");
    std::ofstream (cache / "site" / "meta.json") << "{}";
    const fs::path kept[] = { leftover (support / "Room Presets-real", 2 * own::leftoverAgeMs), leftover (users, 2 * own::leftoverAgeMs),
                              leftover (support / "telemetry" / "kept", 60'000), leftover (cache / "site", 2 * own::leftoverAgeMs),
                              leftover (cache / "Tracks" / "Album" / "Disc 1", 2 * own::leftoverAgeMs),
                              leftover (cache / "Tracks" / "app-0123456789abcdef0123456789abcdef" / "Take 13579bdf", 2 * own::leftoverAgeMs),
                              leftover (cache / "Tracks" / "00000000000000000000000000000001" / "Take 02468ace", 2 * own::leftoverAgeMs),
                              leftover (marked (cache / "Take 89abcdef"), 2 * own::leftoverAgeMs) };
    fs::create_symlink (users, support / "Room Presets");
    std::vector<std::unique_ptr<testsupport::LockInOtherProcess>> owners;
    for (const auto* owner : { "Tracks/app-0123456789abcdef0123456789abcdef", "Tracks/00000000000000000000000000000001", "Take 89abcdef" })
    {
        owners.push_back (std::make_unique<testsupport::LockInOtherProcess> (ownerLockOf (cache / owner).string(), true));
        ASSERT_TRUE (owners.back()->locked);
    }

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
    for (const auto& path : own::allOwnPaths())
    {
        SCOPED_TRACE (path.name);
        EXPECT_FALSE (fs::path (path.where).is_absolute());
        EXPECT_EQ (std::string (path.where).find (".."), std::string::npos);
        const bool read = path.kind == rev::platform::OwnPath::Kind::file || path.kind == rev::platform::OwnPath::Kind::streamedFile;
        if (read)
        {
            EXPECT_GT (path.rule.maxBytes, 0);
        }
    }
}

namespace
{
/** A literal name in the code, where it was found. */
struct Literal
{
    std::string file;
    int line = 0;
    std::string text;
};

/** Whether `literal` can be a name, or the fixed part of one, of a path on the list: a whole
    component of an entry ("source.wav", "outbox") or a piece of one between its "*"s ("dry_",
    ".exit"). A literal with "/" must be so in each of its parts. */
bool isOnTheList (const std::string& literal)
{
    std::vector<std::string> pieces;
    for (const auto& path : own::allOwnPaths())
        for (const auto& component : fs::path (path.where))
        {
            const auto text = component.string();
            pieces.push_back (text);
            for (std::size_t start = 0, star; start <= text.size(); start = star + 1)
            {
                star = std::min (text.find ('*', start), text.size());
                pieces.push_back (text.substr (start, star - start));
            }
        }
    for (const auto& part : fs::path (literal))
    {
        const auto text = part.string();
        const bool found = std::any_of (pieces.begin(), pieces.end(), [&] (const std::string& piece) {
            return ! piece.empty() && piece.find (text) != std::string::npos;
        });
        if (! text.empty() && ! found)
            return false;
    }
    return true;
}

/** Every string literal the program's code passes as a name to the file layer, or to a framework
    call that names a file inside a folder: the calls that take only names (child, below, openFile,
    getChildFile ...) with any literal, and the ones whose names are shared with other types (read,
    replace, remove ...) with a literal that looks like a file's name (an extension, a leading dot). */
std::vector<Literal> literalNamesInTheCode()
{
    static const std::regex namingCall (
        R"re(\b(getChildFile|getSiblingFile|child|makeChild|below|makeBelow|readFile|replaceFile|removeFile|createNew|openFile|isRegular|moveExclusive|removeTree|removeEmptyFolder|openLockAt)\s*\(([^;{}]*))re");
    static const std::regex sharedCall (R"re(\.(read|replace|append|remove|rename|entry)\s*\(([^;{}]*))re");
    static const std::regex literal (R"re("((?:[^"\\]|\\.)*)")re");
    static const std::regex looksLikeAFile (R"re((^\.[A-Za-z])|(\.[A-Za-z0-9]{2,5}$))re");
    const fs::path source (SONAVEL_SOURCE_DIR);
    std::vector<Literal> found;
    for (const char* folder : { "app", "analysis", "ara", "live", "platform", "processor", "rooms", "roomengine", "scene", "session",
                                "standalone", "telemetry", "ui" })
        for (const auto& entry : fs::recursive_directory_iterator (source / folder))
        {
            const auto extension = entry.path().extension();
            if (! entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in (entry.path());
            std::string line;
            for (int number = 1; std::getline (in, line); ++number)
            {
                const auto code = line.substr (0, line.find ("//"));
                for (const auto* call : { &namingCall, &sharedCall })
                    for (std::sregex_iterator match (code.begin(), code.end(), *call), end; match != end; ++match)
                    {
                        const auto arguments = (*match)[2].str();
                        for (std::sregex_iterator text (arguments.begin(), arguments.end(), literal); text != end; ++text)
                        {
                            const auto name = (*text)[1].str();
                            if (name.empty() || name.find ('\\') != std::string::npos || name == "."
                                || (call == &sharedCall && ! std::regex_search (name, looksLikeAFile)))
                                continue;
                            found.push_back ({ fs::relative (entry.path(), source).string(), number, name });
                        }
                    }
            }
        }
    return found;
}
} // namespace

// The list is the only source of the names the program opens under its bases: a literal name passed
// to the file layer (or to a framework call that names a file in a folder) that is not a name on the
// list, or a fixed piece of one, fails here with where it stands.
TEST (OwnPaths, EveryLiteralNameTheCodeOpensIsOnTheList)
{
    // Names of folders that are not the program's: the freedesktop Trash's own layout, and the
    // default export folder in the user's music folder.
    const std::pair<std::string, std::string> notOurs[] = {
        { "platform/Trash.cpp", "files" }, { "platform/Trash.cpp", "info" }, { "platform/Trash.cpp", ".Trash" },
        { "ui/views/panels/ExportPanel.cpp", "Sonavel Exports" },
    };
    const auto names = literalNamesInTheCode();
    EXPECT_GT (names.size(), 10u) << "the scan found the code";
    for (const auto& name : names)
    {
        const bool exempt = std::any_of (std::begin (notOurs), std::end (notOurs), [&] (const auto& other) {
            return other.first == name.file && other.second == name.text;
        });
        EXPECT_TRUE (exempt || isOnTheList (name.text)) << name.file << ":" << name.line << " opens \"" << name.text
                                                        << "\", which is not on the list of own paths (platform/OwnPaths.h)";
    }
}
