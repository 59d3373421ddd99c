#include "telemetry/OsReportSearch.h"

#include "platform/Folders.h"
#include "telemetry/CrashAnalysis.h"
#include "telemetry/IpsReport.h"

#include <algorithm>
#include <array>

namespace rev::telem
{
namespace
{
    constexpr std::int64_t maxReportBytes = 64 * 1024 * 1024;
    constexpr std::array<std::string_view, 2> suffixes { ".ips", ".crash" };

    struct Candidate
    {
        std::filesystem::path file;
        std::int64_t timeMs = 0;
        std::string text;
    };

    bool imagesNameProduct (const IpsReport& report)
    {
        return std::any_of (report.images.begin(), report.images.end(),
                            [] (const IpsImage& image) { return imageNamesProduct (image); });
    }

    /** Whether a report belongs to the session and the product and was not reported before. */
    bool acceptReport (const std::string& fileName, const std::string& text, std::int64_t timeMs,
                       const law::SessionIdentity& session, std::string_view sentRecords)
    {
        if (law::isSentRecord (sentRecords, law::recordKey (fileName, timeMs)))
            return false;
        if (law::matchSession (session, law::recordIds (fileName, text, timeMs)) == 0)
            return false;
        if (law::isIpsName (fileName))
            if (const auto report = parseIpsReport (text.data(), text.size()); report.ok)
                return imagesNameProduct (report);
        return law::textNamesProduct (text);
    }

    std::vector<std::filesystem::path> reportsOf (const std::filesystem::path& folder, std::string_view hostName,
                                                 const CrashFiles& files)
    {
        std::vector<std::filesystem::path> reports;
        if (! files.isFolder (folder))
            return reports;
        for (const auto suffix : suffixes)
            for (auto& file : files.list (folder, suffix))
                if (file.filename().string().compare (0, hostName.size(), hostName) == 0)
                    reports.push_back (std::move (file));
        return reports;
    }
} // namespace

bool findOsCrashReport (std::string_view hostName, const law::SessionIdentity& session, law::Window window,
                        std::string_view sentRecords, FoundRecord& out, const CrashFiles& files)
{
    const auto reports = platform::logsFolder() / "DiagnosticReports";
    Candidate best;
    for (const auto& folder : { reports, reports / "Retired" })
    {
        for (const auto& file : reportsOf (folder, hostName, files))
        {
            const auto timeMs = std::max<std::int64_t> (files.modifiedMs (file), 0);
            if (timeMs <= best.timeMs || timeMs > window.endMs || timeMs < window.startMs)
                continue;
            if (files.sizeOf (file) > maxReportBytes)
                continue;
            std::string text;
            if (! files.load (file, maxReportBytes, text))
                continue;
            if (acceptReport (file.filename().string(), text, timeMs, session, sentRecords))
                best = { file, timeMs, std::move (text) };
        }
    }
    if (best.text.empty())
        return false;

    const auto fileName = best.file.filename().string();
    const auto ids = law::recordIds (fileName, best.text, best.timeMs);
    const bool parsedIps = law::isIpsName (fileName) && parseIpsReport (best.text.data(), best.text.size()).ok;
    out = FoundRecord();
    out.kind = parsedIps ? FoundRecord::osIps : FoundRecord::osCrashReport;
    out.file = fileName;
    out.text = std::move (best.text);
    out.timeMs = best.timeMs;
    out.key = law::recordKey (fileName, out.timeMs);
    out.match = law::matchSession (session, ids);
    return true;
}

} // namespace rev::telem
