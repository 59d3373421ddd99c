#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rev
{

/** A file's size and modification time as the cache keys and the engine stamps use them. */
struct FileStamp
{
    std::int64_t sizeBytes = 0;
    std::int64_t modifiedMs = 0;  // since 1970: seconds × 1000 + nanoseconds ÷ 1 000 000, truncated

    /** The stamp of `file` (symbolic links followed); both 0 when its path is empty or it cannot be
        examined. Any thread. */
    static FileStamp of (const juce::File& file);
};

} // namespace rev
