/*
 * Moves a file by exclusive rename, falling back to a hard link and then a plain rename.
 */
#include "telemetry/MoveFileExclusive.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rev::telem
{

namespace
{
int systemExclusiveRename (const char* from, const char* to)
{
    return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::atomic<int (*) (const char*, const char*)> exclusiveRename { systemExclusiveRename };
} // namespace

bool moveFileExclusive (const std::string& from, const std::string& to)
{
    if (exclusiveRename.load() (from.c_str(), to.c_str()) == 0)
        return true;
    // These two errors mean that the exclusive flag is not supported here; any other, such as
    // EEXIST, is final.
    if (errno != ENOTSUP && errno != EINVAL)
        return false;
    // A hard link fails with EEXIST when the target exists, so this way never replaces a file
    // either.
    if (::link (from.c_str(), to.c_str()) == 0)
    {
        ::unlink (from.c_str());
        return true;
    }
    if (errno == EEXIST || errno == ENOENT)
        return false;
    struct stat target {};
    if (::lstat (to.c_str(), &target) == 0)
        return false;
    return std::rename (from.c_str(), to.c_str()) == 0;
}

void setExclusiveRenameForTesting (int (*rename) (const char*, const char*))
{
    exclusiveRename = rename != nullptr ? rename : systemExclusiveRename;
}

} // namespace rev::telem
