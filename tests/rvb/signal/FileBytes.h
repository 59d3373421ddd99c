/*
 * Gives signal tests named paths in a temporary folder, and reads and writes whole files as
 * unchanged bytes.
 */
#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace signaltest
{

/** A temporary folder that names files inside it. */
class TempFolder
{
public:
    std::string path (const std::string& name) const { return folder.path() + "/" + name; }

private:
    testsupport::TemporaryFolder folder;
};

// A file that cannot be opened gives an empty vector, just as an empty file does; no error is
// raised.
inline std::vector<unsigned char> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

inline void writeBytes (const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
}

} // namespace signaltest
