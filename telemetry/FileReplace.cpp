/*
 * Writes a temporary file completely, then renames it over the target.
 */
#include "telemetry/FileReplace.h"

#include <cstdio>

namespace rev::telem
{

bool replaceFileContent (const std::string& path, std::string_view bytes)
{
    const auto temp = path + ".tmp";
    auto* file = std::fopen (temp.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose (file) == 0;
    if (! written || ! closed || std::rename (temp.c_str(), path.c_str()) != 0)
    {
        std::remove (temp.c_str());
        return false;
    }
    return true;
}

} // namespace rev::telem
