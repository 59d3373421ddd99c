/*
 * Walks the two report folders and keeps the best candidate so far, so that a file must be newer
 * than it to be loaded at all. The checks run from cheap to costly: time, size, loading, parsing,
 * and then the match against sent records, session and product. The caller's record is written
 * only after both folders are done.
 */
#include "telemetry/OsReportSearch.h"

#include "platform/Folders.h"
#include "telemetry/CrashAnalysis.h"
#include "telemetry/IpsReport.h"

#include <algorithm>
#include <array>
#include <memory>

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
        std::shared_ptr<const IpsReport> report;   // ".ips" names only: the text parsed once
    };

    bool imagesNameProduct (const IpsReport& report)
    {
        return std::any_of (report.images.begin(), report.images.end(),
                            [] (const IpsImage& image) { return imageNamesProduct (image); });
    }

    // The choice depends on whether a report object exists, which the file name decides, and not
    // on whether it parsed.
    law::RecordIds idsOf (const Candidate& candidate)
    {
        return candidate.report != nullptr ? law::recordIds (*candidate.report, candidate.timeMs)
                                           : law::recordIds (candidate.file.filename().string(), candidate.text, candidate.timeMs);
    }

    /** Whether a report belongs to the session and the product and was not reported before. */
    bool acceptReport (const Candidate& candidate, const law::SessionIdentity& session, std::string_view sentRecords)
    {
        // The key is built from file name and time exactly as `out.key` is below, so a stored key
        // is recognised by a later search.
        if (law::isSentRecord (sentRecords, law::recordKey (candidate.file.filename().string(), candidate.timeMs)))
            return false;
        if (law::matchSession (session, idsOf (candidate)) == 0)
            return false;
        // An ".ips" file that did not parse is judged by its text, like a ".crash" file.
        if (candidate.report != nullptr && candidate.report->ok)
            return imagesNameProduct (*candidate.report);
        return law::textNamesProduct (candidate.text);
    }

    std::vector<std::filesystem::path> reportsOf (const std::filesystem::path& folder, std::string_view hostName,
                                                 const CrashFiles& files)
    {
        std::vector<std::filesystem::path> reports;
        if (! files.isFolder (folder))
            return reports;
        // The outer loop puts every ".ips" file before the ".crash" files, which decides between
        // equal times. An empty host name matches every file.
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
            // Negative times become 0, and since `best.timeMs` starts at 0 the next test skips
            // such files.
            const auto timeMs = std::max<std::int64_t> (files.modifiedMs (file), 0);
            // With times 500, 700 and 700, the first 700 replaces the 500 if accepted, and the
            // second is skipped unread.
            if (timeMs <= best.timeMs || timeMs > window.endMs || timeMs < window.startMs)
                continue;
            if (files.sizeOf (file) > maxReportBytes)
                continue;
            Candidate candidate { file, timeMs, {}, nullptr };
            if (! files.load (file, maxReportBytes, candidate.text))
                continue;
            if (law::isIpsName (file.filename().string()))
                candidate.report = std::make_shared<const IpsReport> (parseIpsReport (candidate.text.data(), candidate.text.size()));
            // A rejected candidate leaves `best` alone, so an older file can still win over a
            // newer one that belongs to another session.
            if (acceptReport (candidate, session, sentRecords))
                best = std::move (candidate);
        }
    }
    // The text stays empty until a candidate is accepted.
    if (best.text.empty())
        return false;

    const auto fileName = best.file.filename().string();
    const bool parsedIps = best.report != nullptr && best.report->ok;
    out = FoundRecord();
    out.kind = parsedIps ? FoundRecord::osIps : FoundRecord::osCrashReport;
    out.file = fileName;
    out.timeMs = best.timeMs;
    out.key = law::recordKey (fileName, out.timeMs);
    // Must come before the text is moved out below, because `idsOf` reads it for reports without a
    // parsed form.
    out.match = law::matchSession (session, idsOf (best));
    out.text = std::move (best.text);
    if (parsedIps)
        out.report = std::move (best.report);
    return true;
}

} // namespace rev::telem
