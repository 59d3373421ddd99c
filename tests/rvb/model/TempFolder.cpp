/*
 * Makes and removes temporary folders and sets environment variables for a limited time, undoing
 * both in destructors.
 */
#include "tests/rvb/model/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace rvbtest
{

TempFolder::TempFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "sonavel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
    // buffer.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("can't make a temporary folder");
    folder = pattern;
}

TempFolder::~TempFolder()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

ScopedEnv::ScopedEnv (const char* variable, const char* value) : name (variable)
{
    if (const char* old = std::getenv (variable))
    {
        hadValue = true;
        // Copied before the change below, since setenv may invalidate getenv's pointer.
        oldValue = old;
    }
    if (value != nullptr)
        ::setenv (variable, value, 1);
    else
        ::unsetenv (variable);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        ::setenv (name.c_str(), oldValue.c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

} // namespace rvbtest
