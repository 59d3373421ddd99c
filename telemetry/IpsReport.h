#pragma once

#include "telemetry/FoundRecord.h"
#include "telemetry/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/** The operating system's crash reports (".ips"): a JSON header document followed by a JSON body
    document. parseIpsReport reads both with the telemetry's own bounded JSON reader and draws out
    what crash events and the crash-record search need. The bytes come from files other programs
    wrote: every read stays inside them and nothing here throws for bad input. Pure; any thread. */
namespace rev::telem
{

/** One element of the crashed thread's "frames". */
struct IpsFrame
{
    int imageIndex = -1;             // "imageIndex"; -1 when not a number
    std::uint64_t imageOffset = 0;   // "imageOffset"
    std::string symbol;              // "symbol"
};

/** One element of "usedImages". */
struct IpsImage
{
    std::string name, path, uuid, arch;
    std::string bundleId;            // "CFBundleIdentifier"
    std::uint64_t base = 0, size = 0;
};

struct IpsReport
{
    bool ok = false;                 // both documents read and both are objects
    std::string appName;             // header "app_name"
    std::string appVersion;          // header "app_version"
    std::string osVersion;           // header "os_version"
    std::string incidentId;          // header "incident_id"
    std::string reportType;          // header "bug_type"
    std::string procName;            // body "procName"
    std::string procPath;            // body "procPath"
    std::string exceptionType;       // body "exception" -> "type"
    std::string exceptionSignal;     // body "exception" -> "signal"
    std::string exceptionSubtype;    // body "exception" -> "subtype"
    std::string captureTime;         // body "captureTime", as written
    std::int64_t pid = 0;            // body "pid"
    std::int64_t launchMs = 0;       // body "procLaunch" (parseIpsTime)
    int faultingThread = -1;         // body "faultingThread"; -1 when not a number
    std::vector<IpsFrame> frames;    // the crashed thread's frames
    std::vector<IpsImage> images;    // body "usedImages", in report order
    json::Value header;
    json::Value body;
};

/** Reads a report. A report that is not two JSON objects gives `ok` false with every other field
    empty, 0 or null and `faultingThread` -1. Bytes after the body are ignored. */
IpsReport parseIpsReport (const char* data, std::size_t size);

/** The record's parsed report: the one its search kept, else `text` parsed now. */
std::shared_ptr<const IpsReport> parsedReport (const FoundRecord& record);

/** The index of the crashed thread in the body's "threads": `faultingThread`, or 0 below 1. */
std::int64_t crashedThreadIndex (const IpsReport& report);

/** "YYYY-MM-DD HH:MM:SS[.fraction] +HHMM" (or "-HHMM") in ms since 1970; the first three fraction
    digits give the ms. Months must be 01-12, days 01-31 (in any month), hours below 24, minutes
    below 60 and seconds below 61; anything else, or a text without its offset, gives 0. Text after
    the offset is ignored. */
std::int64_t parseIpsTime (std::string_view text);

/** Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (month 1-12; a day
    past the month's end counts on into the next month). */
std::int64_t daysFromCivil (std::int64_t year, int month, int day);

} // namespace rev::telem
