#pragma once

#include "telemetry/Attachment.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/IpsReport.h"
#include "telemetry/LogTailState.h"

#include <string>
#include <vector>

namespace rev::telem
{

/** The files a crash event carries, in order: the record's minidump with user names and form values
    blanked (in place, in `record.dump`); the scrubbed OS report text (kinds 2 and 3, a second time as
    the OS crash report unless the file is a ".wer"), or for a ".ips" report its reduced form; and
    the log tail when its file is present. Report texts are cut at 524288 bytes. Telemetry thread. */
void buildCrashAttachments (std::vector<Attachment>& attachments, FoundRecord& record, const LogTailFile& log);
void buildCrashAttachments (std::vector<Attachment>& attachments, FoundRecord& record, const std::string& logPath);

/** The parsed report cut down to what a crash needs: its header line, then a body of the copied keys
    in body order and "threads" holding the faulting thread and every thread that runs through one
    of the product's images, each with its "index"; user paths scrubbed. */
std::string reducedReportText (const IpsReport& report);

} // namespace rev::telem
