/*
 * Both numbers come from a single stat call, so they describe the file at one moment; a failed
 * call gives the zero stamp.
 */
#include "analysis/FileStamp.h"

#include <sys/stat.h>

namespace rev
{

FileStamp FileStamp::of (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return {};
    return { static_cast<std::int64_t> (info.st_size),
             static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000 };
}

} // namespace rev
