#pragma once

#include <string>
#include <string_view>

namespace rev::telem
{

/** Replaces the content of the file at `path` as a whole: the bytes go to `path` + ".tmp", which is
    then renamed over `path`, so that a reader sees the old content or the new, never a part. On any
    failure the temporary file is removed and false returned; the old file stays. Any thread; two
    writers of one path must not overlap. */
bool replaceFileContent (const std::string& path, std::string_view bytes);

} // namespace rev::telem
