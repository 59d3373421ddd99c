/*
 * Changes environment variables for a while and puts them back, and makes temporary folders that
 * go with their object. IsolatedHome joins the two, through pointFoldersAt.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport
{

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : saved)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

void ScopedEnvironment::set (const std::string& name, const std::optional<std::string>& value)
{
    // Only the first change records the old value: HOME going from "/a" to "/b" to "/c" comes back
    // as "/a".
    if (saved.find (name) == saved.end())
    {
        const char* old = std::getenv (name.c_str());
        // Copied, as setenv may overwrite the text getenv points to; nullopt marks a variable that
        // was unset, which differs from an empty one.
        saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
    }
    if (value)
        ::setenv (name.c_str(), value->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

TemporaryFolder::TemporaryFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "sonavel-test-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary folder");
    folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The overload with an error code, since an exception leaving a destructor would end the
    // process.
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

void pointFoldersAt (const std::string& folder, ScopedEnvironment& environment)
{
    const std::filesystem::path base = folder;
    environment.set ("HOME", base / "home");
    environment.set ("XDG_DATA_HOME", base / "data");
    environment.set ("XDG_CONFIG_HOME", base / "config");
    environment.set ("XDG_CACHE_HOME", base / "cache");
    environment.set ("XDG_STATE_HOME", base / "state");
    environment.set ("XDG_DESKTOP_DIR", base / "desktop");
    environment.set ("XDG_DATA_DIRS", (base / "system").string());
    std::filesystem::create_directories (base / "home");
    // Without it the machine-wide folder falls back to the real one.
    std::filesystem::create_directories (base / "system" / "Quorvane Labs" / "Sonavel");
}

IsolatedHome::IsolatedHome()
{
    // The root member is declared before the environment, so the folder exists by now, and the
    // variables are restored before it is removed.
    pointFoldersAt (root.path(), environment);
}

} // namespace testsupport
