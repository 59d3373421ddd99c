#pragma once

#include <string>

namespace rev::telem
{

/** Moves `from` to `to` unless `to` exists, in one step, so that of several processes racing for a
    file exactly one wins. Where the file system has no exclusive rename it links `to` and then
    removes `from`. False when `to` exists, `from` is gone, or the move failed. Any thread. */
bool moveFileExclusive (const std::string& from, const std::string& to);

/** Seam for tests: replaces the exclusive rename call (same contract as renameat2 with
    RENAME_NOREPLACE: 0 or -1 with errno set); nullptr restores it. */
void setExclusiveRenameForTesting (int (*rename) (const char* from, const char* to));

} // namespace rev::telem
