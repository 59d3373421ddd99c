/*
 * Builds the files sent with a crash event from one found record and the log tail. The dump goes
 * first and is blanked inside the record itself, so the record is changed by the call. What
 * follows depends on the record's kind: plain OS reports are scrubbed and cut, while ".ips"
 * reports are parsed, reduced to the relevant threads, scrubbed and then cut. The log tail comes
 * last.
 */
#include "telemetry/CrashAttachments.h"

#include "telemetry/CrashAnalysis.h"
#include "telemetry/JsonWriter.h"
#include "telemetry/LogTailState.h"
#include "telemetry/MinidumpBlanking.h"
#include "telemetry/UserPaths.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace rev::telem
{

namespace
{
constexpr std::size_t maxReportBytes = 524288;

// "threads" is left out of this list because reducedReportText adds its own filtered array under
// that key; listing it here would write the key twice.
constexpr std::array<std::string_view, 18> copiedBodyKeys = {
    "asi", "cpuType", "procName", "procPath", "osVersion", "exception", "parentProc", "procLaunch", "translated",
    "usedImages", "bundleInfo", "legacyInfo", "captureTime", "termination", "ktriageinfo", "faultingThread",
    "instructionByteStream", "lastExceptionBacktrace"
};

std::string firstBytes (std::string text)
{
    // The minimum keeps resize from padding a shorter text with NUL bytes.
    text.resize (std::min (text.size(), maxReportBytes));
    return text;
}

bool endsWithWer (const std::string& name)
{
    // Without this test the subtraction below would wrap for a name like "abc" and substr would
    // throw.
    if (name.size() < 4)
        return false;
    auto extension = name.substr (name.size() - 4);
    // Folds ASCII letters only, whatever the locale, so "Report.WER" counts as well.
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; });
    return extension == ".wer";
}

bool runsThroughOwnImage (const IpsReport& report, const json::Value& thread)
{
    for (const auto& frame : thread.find ("frames").items)
    {
        const auto& index = frame.find ("imageIndex");
        if (! index.isNumber())
            continue;
        const auto i = json::toInt64 (index.text);
        // The index comes from the report's text, so it is checked before use: with three images,
        // 0 to 2 are looked up, while -1 and 3 are passed over.
        if (i >= 0 && static_cast<std::size_t> (i) < report.images.size()
            && imageNamesProduct (report.images[static_cast<std::size_t> (i)]))
            return true;
    }
    return false;
}

Attachment textAttachment (const std::string& name, std::string data, const char* type)
{
    return { name, std::move (data), type, "text/plain" };
}
} // namespace

std::string reducedReportText (const IpsReport& report)
{
    auto body = json::Value::makeObject();
    // Walking the report's members instead of the key list keeps the body's own order.
    for (const auto& member : report.body.members)
        if (std::find (copiedBodyKeys.begin(), copiedBodyKeys.end(), member.key) != copiedBodyKeys.end())
            body.members.push_back (member);

    auto threads = json::Value::makeArray();
    const auto& all = report.body.find ("threads").items;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        // The faulting thread stays even when none of its frames is in a product image.
        if (static_cast<std::int64_t> (i) != report.faultingThread && ! runsThroughOwnImage (report, all[i]))
            continue;
        auto thread = all[i];
        // Filtering shifts positions, so each thread keeps its old one: if threads 2 and 5 remain,
        // they sit at 0 and 1 but carry "index" 2 and 5, and the copied "faultingThread" still
        // points to the right one.
        if (thread.isObject())
            thread.set ("index", json::Value::makeNumber (std::to_string (i)));
        threads.items.push_back (std::move (thread));
    }
    body.members.push_back ({ "threads", std::move (threads) });

    std::string text;
    json::write (report.header, text);
    text += '\n';
    json::write (body, text);
    text += '\n';
    return scrubUserPaths (text);
}

void buildCrashAttachments (std::vector<Attachment>& attachments, FoundRecord& record, const LogTailFile& log)
{
    attachments.clear();
    if (! record.dump.empty())
    {
        Attachment minidump;
        // For a Windows error report `record.file` names the report text attached below, so the
        // dump gets a fixed name.
        makeMinidumpAttachment (minidump, record.dump, record.fieldValues,
                                record.kind == FoundRecord::windowsErrorReport ? std::string ("minidump.dmp") : record.file);
        attachments.push_back (std::move (minidump));
    }

    if (record.kind == FoundRecord::osCrashReport || record.kind == FoundRecord::windowsErrorReport)
    {
        // Scrubbing comes before the cut; the other way round, a user path split at the limit
        // might no longer be recognised.
        auto text = firstBytes (scrubUserPaths (record.text));
        attachments.push_back (textAttachment (record.file, text, "event.attachment"));
        if (! endsWithWer (record.file))
            attachments.push_back (textAttachment (record.file, std::move (text), "event.applecrashreport"));
    }
    else if (record.kind == FoundRecord::osIps)
    {
        const auto report = parsedReport (record);
        // A report that did not parse is sent as its whole scrubbed text; the reduced form has
        // been scrubbed already.
        attachments.push_back (textAttachment (
            record.file, firstBytes (report->ok ? reducedReportText (*report) : scrubUserPaths (record.text)), "event.attachment"));
    }

    if (log.present)
    {
        Attachment attachment;
        makeLogAttachment (attachment, log);
        attachments.push_back (std::move (attachment));
    }
}

void buildCrashAttachments (std::vector<Attachment>& attachments, FoundRecord& record, const std::string& logPath)
{
    buildCrashAttachments (attachments, record, readLogTailFile (logPath));
}

} // namespace rev::telem
