/*
 * Puts a stop check in front of each call to another CrashFiles. The stop function is asked anew
 * on every call, and once it says true the inner object isn't reached: lists come back empty,
 * tests false and numbers -1. A call already inside the inner object runs to its end.
 */
#include "telemetry/StoppableCrashFiles.h"

namespace rev::telem
{

// Keeps a reference, so innerFiles must outlive this object; an empty stop function would throw at
// the first call.
StoppableCrashFiles::StoppableCrashFiles (const CrashFiles& innerFiles, std::function<bool()> stop)
    : inner (innerFiles), stopRequested (std::move (stop))
{
}

std::vector<std::filesystem::path> StoppableCrashFiles::list (const std::filesystem::path& folder, std::string_view suffix) const
{
    return stopRequested() ? std::vector<std::filesystem::path>() : inner.list (folder, suffix);
}

bool StoppableCrashFiles::isFolder (const std::filesystem::path& folder) const
{
    return ! stopRequested() && inner.isFolder (folder);
}

std::int64_t StoppableCrashFiles::sizeOf (const std::filesystem::path& file) const
{
    return stopRequested() ? -1 : inner.sizeOf (file);
}

std::int64_t StoppableCrashFiles::modifiedMs (const std::filesystem::path& file) const
{
    return stopRequested() ? -1 : inner.modifiedMs (file);
}

bool StoppableCrashFiles::load (const std::filesystem::path& file, std::int64_t maxBytes, std::string& bytes) const
{
    return ! stopRequested() && inner.load (file, maxBytes, bytes);
}

std::int64_t StoppableCrashFiles::attribute (const std::filesystem::path& file, const char* name, std::size_t maxBytes,
                                             std::string& value) const
{
    return stopRequested() ? -1 : inner.attribute (file, name, maxBytes, value);
}

} // namespace rev::telem
