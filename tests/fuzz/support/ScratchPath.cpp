/*
 * Hands out one path per name and deletes what lies there at exit. scratchPath() builds a path on
 * the first request and keeps it in a map, which removeScratch() walks when the process ends. Both
 * take the same mutex.
 */
#include "tests/fuzz/support/ScratchPath.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace fuzzsupport
{
namespace
{
struct Scratch
{
    std::mutex mutex;
    std::map<std::string, std::string> paths; // by name
};

/** Never destroyed: the removal at exit runs after the static objects made before it have gone. */
Scratch& scratch()
{
    static auto* const made = new Scratch();
    return *made;
}

void removeScratch()
{
    auto& all = scratch();
    const std::lock_guard<std::mutex> held (all.mutex);
    for (const auto& [name, path] : all.paths)
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
}
} // namespace

const std::string& scratchPath (const std::string& name, const std::string& extension)
{
    auto& all = scratch();
    const std::lock_guard<std::mutex> held (all.mutex);
    // Entries are never erased, so the map is empty only before the first path and the handler is
    // registered once.
    if (all.paths.empty())
        std::atexit (removeScratch);
    // A known name keeps its first path, even if the extension now differs.
    auto [entry, added] = all.paths.try_emplace (name);
    if (added)
    {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path (error);
        if (error)
            folder = "/tmp";
        // The process id keeps parallel runs apart: "wav" with ".wav" in process 4242 ends in
        // "sonavel-fuzz-wav-4242.wav".
        entry->second = (folder / ("sonavel-fuzz-" + name + "-" + std::to_string (::getpid()) + extension)).string();
    }
    // The reference stays valid after the lock is released, because map nodes don't move when
    // others are added.
    return entry->second;
}

} // namespace fuzzsupport
