#pragma once

#include "platform/Descriptor.h"
#include "platform/OwnFolder.h"

#include <string>

namespace rev::platform
{

/** A file of an opened folder written under a hidden side name and put in its place only when it is
    complete: the side name is made new, exclusively and never through a link (O_CREAT | O_EXCL |
    O_NOFOLLOW, relative to the folder's descriptor), the writer writes through descriptor(), and
    commit() flushes it to the disk and renames it onto its name in the same folder in one step. The
    name holds the old file or the whole new one, never a part; a side file that is not committed is
    removed when the object goes. For writers that stream (audio) what OwnFile's replace does for a
    file written whole.

    One thread at a time (the descriptor may be written on another while this object stays put).
    Not copyable. */
class OwnSideFile
{
public:
    /** Makes the side file of `name` in `folder` with `mode` (less the umask). */
    OwnSideFile (const OwnFolder& folder, std::string name, unsigned mode = 0644);
    ~OwnSideFile();

    OwnSideFile (const OwnSideFile&) = delete;
    OwnSideFile& operator= (const OwnSideFile&) = delete;

    bool isOpen() const noexcept { return file.isOpen(); }

    /** The errno of a side file that could not be made (0 when it was). */
    int error() const noexcept { return failure; }

    /** The side file, to write through; -1 when it could not be made or once committed. */
    int descriptor() const noexcept { return file.get(); }

    /** Syncs the side file and renames it onto the name; true when the name now holds it. On
        failure the side file is removed and the name keeps what it held. Once only. */
    bool commit();

    /** Removes the side file now (nothing happens once committed). */
    void discard() noexcept;

private:
    Descriptor folder, file;
    std::string name, side;
    int failure = 0;
};

} // namespace rev::platform
