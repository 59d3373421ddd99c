/*
 * Writes a file under a hidden name and renames it into place once complete. A non-empty side name
 * means a file is still to be removed: the constructor sets it, a successful commit clears it, and
 * the destructor discards what remains.
 */
#include "platform/OwnSideFile.h"

#include "platform/OwnFile.h"
#include "platform/SideFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace rev::platform
{

OwnSideFile::OwnSideFile (const OwnFolder& in, std::string target, unsigned mode) : name (std::move (target))
{
    failure = in.error();
    // The object holds a descriptor of its own, so commit and discard do not need the caller's
    // folder object to live on.
    if (in.isOpen())
        folder = Descriptor (OwnFile::openFolderBeneath (in.descriptor(), ""));
    if (in.isOpen() && ! folder.isOpen())
        failure = errno;
    // A taken side name (a link among them) is passed over for another.
    for (int attempt = 0; attempt < 8 && folder.isOpen() && ! file.isOpen(); ++attempt)
    {
        side = hiddenName (name, "part");
        file = Descriptor (OwnFile::openNamed (folder.get(), side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
        failure = file.isOpen() ? 0 : errno;
        if (failure != EEXIST)
            break;
    }
    if (! file.isOpen())
        side.clear();
}

OwnSideFile::~OwnSideFile()
{
    discard();
}

void OwnSideFile::discard() noexcept
{
    if (side.empty())
        return;
    file.reset();
    ::unlinkat (folder.get(), side.c_str(), 0);
    side.clear();
}

bool OwnSideFile::commit()
{
    if (! file.isOpen())
        return false;
    // Synced before the rename, so that a crash cannot leave the name on unwritten data.
    const bool synced = ::fsync (file.get()) == 0;
    const bool closed = ::close (file.release()) == 0;
    if (! synced || ! closed || ::renameat (folder.get(), side.c_str(), folder.get(), name.c_str()) != 0)
    {
        failure = errno;
        discard();
        return false;
    }
    side.clear();
    ::fsync (folder.get());
    return true;
}

} // namespace rev::platform
