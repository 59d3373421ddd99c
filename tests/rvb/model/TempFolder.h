#pragma once

#include <string>

namespace rvbtest
{

/** A fresh folder under the system's temporary folder, removed with everything in it when the
    object goes. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::string& path() const { return folder; }
    std::string file (const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};

/** Sets an environment variable for the life of the object, then restores the old value. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const char* value);   // a null value unsets the variable
    ~ScopedEnv();

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    std::string name;
    std::string oldValue;
    bool hadValue = false;
};

} // namespace rvbtest
