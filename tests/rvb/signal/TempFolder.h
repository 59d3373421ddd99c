/*
 * Gives tests a scratch folder that lives as long as its object, and helpers that move whole files
 * to and from byte vectors.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace signaltest
{

/** A fresh folder under the system's temporary folder, removed with everything in it at the end. */
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp overwrites the six trailing X's in place, so it needs a writable string ending
        // in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "sonavel-signal-XXXXXX").string();
        if (! ::mkdtemp (pattern.data()))
            throw std::runtime_error ("can't make a temporary folder");
        root = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all (root, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    std::string path (const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

// A file that can't be opened reads as empty.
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
