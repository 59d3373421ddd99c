/*
 * Implements the read-only disk access of the crash-record search with POSIX calls and the
 * platform's own folder and file readers. Failures come back as an empty list, false or -1 and not
 * as filesystem exceptions. The methods share no state, so one constant object serves as the
 * default for callers.
 */
#include "telemetry/CrashFiles.h"

#include "platform/OwnFolder.h"

#include <system_error>

#include <cerrno>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace rev::telem
{

std::vector<std::filesystem::path> CrashFiles::list (const std::filesystem::path& folder, std::string_view suffix) const
{
    std::vector<std::filesystem::path> files;
    // The folders of other programs may lie behind a link the user made; an entry that is a link is
    // no record the crash writers made, and is not followed out of the folder.
    for (const auto& entry : platform::OwnFolder::openChosen (folder).entries())
    {
        const auto& name = entry.name;
        // The length test comes first so that the subtraction cannot wrap; a name that is just the
        // suffix passes.
        if (name.size() < suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (entry.type == platform::OwnFolder::Type::regular)
            files.push_back (folder / name);
    }
    return files;
}

bool CrashFiles::isFolder (const std::filesystem::path& folder) const
{
    std::error_code error;
    // The overload with an error code does not throw; a missing or unreachable folder gives false.
    return std::filesystem::is_directory (folder, error);
}

std::int64_t CrashFiles::sizeOf (const std::filesystem::path& file) const
{
    struct stat info {};
    // stat follows links, unlike load, so a link can have a size here and still be refused there.
    if (::stat (file.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t> (info.st_size);
}

std::int64_t CrashFiles::modifiedMs (const std::filesystem::path& file) const
{
    struct stat info {};
    if (::stat (file.c_str(), &info) != 0)
        return -1;
    // Integer division drops the part below a millisecond: 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool CrashFiles::load (const std::filesystem::path& file, std::int64_t maxBytes, std::string& bytes) const
{
    auto content = platform::OwnFile::read (file, { maxBytes });
    if (! content.wasRead())
        return false;
    // Reached only after a successful read, so `bytes` keeps its old content on failure.
    bytes = std::move (content.bytes);
    return true;
}

std::int64_t CrashFiles::attribute (const std::filesystem::path& file, const char* name, std::size_t maxBytes,
                                    std::string& value) const
{
    // getxattr writes straight into the string, so it needs its full length first. With `maxBytes`
    // 7 and a stored "1", seven NULs are laid out, one byte is written and the string shrinks to
    // "1".
    value.assign (maxBytes, '\0');
    const auto got = ::getxattr (file.c_str(), name, value.data(), maxBytes);
    if (got < 0)
    {
        // errno is read before any other call can change it; ERANGE means the value did not fit
        // the buffer.
        const auto tooLong = errno == ERANGE;
        value.clear();
        return tooLong ? (std::int64_t) maxBytes + 1 : -1;
    }
    value.resize ((std::size_t) got);
    return got;
}

const CrashFiles& CrashFiles::disk()
{
    static const CrashFiles files;
    return files;
}

} // namespace rev::telem
