#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport
{

/** Sets and unsets environment variables for the life of the object and restores every variable it
    touched when it goes. Not thread-safe: use it where no other thread reads the environment. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    /** Sets `name` to `value` (an empty text too), or unsets it when `value` is nullopt. */
    void set (const std::string& name, const std::optional<std::string>& value);

    /** Leaves every variable as it is now when the object goes. */
    void keep() { saved.clear(); }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

/** A fresh folder under the system's temporary folder, removed with everything in it when the object
    goes. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

/** Points HOME and every XDG folder variable at folders inside `base` through `environment`: a home
    folder that exists, and a machine-wide folder (through XDG_DATA_DIRS) whose "Quorvane Labs/Sonavel"
    exists, so that what is installed in the real machine-wide folder is never found. */
void pointFoldersAt (const std::string& base, ScopedEnvironment& environment);

/** Points HOME and every XDG folder variable at folders inside a temporary folder (pointFoldersAt),
    so that code under test never reads or writes the real home folder, and restores them when it
    goes. */
class IsolatedHome
{
public:
    IsolatedHome();

    const std::string& path() const { return root.path(); }

private:
    TemporaryFolder root;
    ScopedEnvironment environment;
};

} // namespace testsupport
