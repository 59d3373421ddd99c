#pragma once

#include "telemetry/CrashFiles.h"

#include <functional>

namespace rev::telem
{

/** Another CrashFiles seen through a stop request: once `stopRequested` says true, every folder
    reads as missing and every file as unreadable, so a search that is asked to stop ends at its next
    file instead of reading dumps and reports to the end. The answers of a stopped search are
    incomplete; the caller drops them. Telemetry thread. */
class StoppableCrashFiles : public CrashFiles
{
public:
    StoppableCrashFiles (const CrashFiles& inner, std::function<bool()> stopRequested);

    std::vector<std::filesystem::path> list (const std::filesystem::path& folder, std::string_view suffix) const override;
    bool isFolder (const std::filesystem::path& folder) const override;
    std::int64_t sizeOf (const std::filesystem::path& file) const override;
    std::int64_t modifiedMs (const std::filesystem::path& file) const override;
    bool load (const std::filesystem::path& file, std::int64_t maxBytes, std::string& bytes) const override;
    std::int64_t attribute (const std::filesystem::path& file, const char* name, std::size_t maxBytes,
                            std::string& value) const override;

private:
    const CrashFiles& inner;
    std::function<bool()> stopRequested;
};

} // namespace rev::telem
