/*
 * Parses an OS crash report in two passes, since the file is two JSON documents in a row: the body
 * reader starts at the byte where the header reader stopped. The wanted members are then copied
 * into plain fields, and the crashed thread's index selects which frames are kept. A member that
 * is absent or of the wrong type gets a default, so only an unreadable document makes the whole
 * report fail. Times are converted with integer calendar arithmetic, independent of locale and
 * time zone settings.
 */
#include "telemetry/IpsReport.h"

#include "telemetry/JsonReader.h"

#include <algorithm>
#include <limits>

namespace rev::telem
{
namespace
{
    std::string textOf (const json::Value& object, std::string_view key)
    {
        return object.find (key).stringOrEmpty();
    }

    /** The signed conversion of a number member as an int, or `fallback` when it is no number. */
    int intOf (const json::Value& object, std::string_view key, int fallback)
    {
        const auto& value = object.find (key);
        if (! value.isNumber())
            return fallback;
        const auto number = json::toInt64 (value.text);
        // Clamping keeps a large number from wrapping: 3000000000 becomes 2147483647 rather than a
        // negative index.
        return static_cast<int> (std::clamp<std::int64_t> (number, std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max()));
    }

    std::uint64_t unsignedOf (const json::Value& object, std::string_view key)
    {
        const auto& value = object.find (key);
        return value.isNumber() ? json::toUint64 (value.text) : 0;
    }

    IpsImage imageOf (const json::Value& element)
    {
        IpsImage image;
        image.name = textOf (element, "name");
        image.path = textOf (element, "path");
        image.uuid = textOf (element, "uuid");
        image.arch = textOf (element, "arch");
        image.bundleId = textOf (element, "CFBundleIdentifier");
        image.base = unsignedOf (element, "base");
        image.size = unsignedOf (element, "size");
        return image;
    }

    IpsFrame frameOf (const json::Value& element)
    {
        IpsFrame frame;
        frame.imageIndex = intOf (element, "imageIndex", -1);
        frame.imageOffset = unsignedOf (element, "imageOffset");
        frame.symbol = textOf (element, "symbol");
        return frame;
    }

    /** Reads one object document at `reader.pos`; false when it fails or is no object. */
    bool readObject (json::Reader& reader, json::Value& document)
    {
        // On success reader.pos is left just behind the object, which is how parseIpsReport finds
        // the second document.
        reader.readValue (document);
        return ! reader.failed && document.isObject();
    }

    /** Reads `count` digits at `at` into `value`; false when one is not a digit or the text ends. */
    bool digits (std::string_view text, std::size_t at, std::size_t count, int& value)
    {
        // One check of the whole range up front lets the loop index without further tests.
        if (at + count > text.size())
            return false;
        value = 0;
        for (std::size_t i = at; i < at + count; ++i)
        {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    }

    bool byteIs (std::string_view text, std::size_t at, char expected)
    {
        return at < text.size() && text[at] == expected;
    }
} // namespace

std::int64_t daysFromCivil (std::int64_t year, int month, int day)
{
    // Years are counted from March, so that a leap day falls at the very end of a year. January
    // and February therefore belong to the year before: 1970-01-01 is counted in 1969.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives era -1, not 0.
    const auto era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = year - era * 400;
    // March is month 0 here, and the fraction yields the days before each month: April gives (153
    // * 1 + 2) / 5 = 31.
    const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years or 146097 days, and the last term moves day 0 to 1970-01-01. For that
    // date era is 4, yearOfEra 369 and dayOfYear 306, so dayOfEra is 135080 and 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

std::int64_t parseIpsTime (std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The fields sit at fixed positions, and each helper checks the text's length itself, so a
    // short text fails here instead of being read past its end.
    if (! digits (text, 0, 4, year) || ! byteIs (text, 4, '-') || ! digits (text, 5, 2, month)
        || ! byteIs (text, 7, '-') || ! digits (text, 8, 2, day) || ! byteIs (text, 10, ' ')
        || ! digits (text, 11, 2, hour) || ! byteIs (text, 13, ':') || ! digits (text, 14, 2, minute)
        || ! byteIs (text, 16, ':') || ! digits (text, 17, 2, second))
        return 0;
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour >= 24 || minute >= 60 || second >= 61)
        return 0;

    std::size_t at = 19;
    int ms = 0;
    if (byteIs (text, at, '.'))
    {
        const auto first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        {
            // Digits after the third are skipped but still consumed, so that `at` ends on the
            // space before the offset: ".123456" gives 123.
            if (at - first < 3)
                ms = ms * 10 + (text[at] - '0');
            ++at;
        }
        if (at == first)
            return 0;
        // Short fractions are scaled up to ms: ".5" reads as 5 and is multiplied by 10 twice,
        // giving 500.
        for (auto taken = std::min<std::size_t> (at - first, 3); taken < 3; ++taken)
            ms *= 10;
    }

    int offsetHours = 0, offsetMinutes = 0;
    if (! byteIs (text, at, ' ') || ! (byteIs (text, at + 1, '+') || byteIs (text, at + 1, '-'))
        || ! digits (text, at + 2, 2, offsetHours) || ! digits (text, at + 4, 2, offsetMinutes))
        return 0;
    const auto offsetSeconds = static_cast<std::int64_t> (offsetHours * 60 + offsetMinutes) * 60;

    auto seconds = ((daysFromCivil (year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    // The written time is local, so an offset ahead of UTC is taken off: "1970-01-02 00:00:00.5
    // +0100" is 86400 - 3600 = 82800 seconds, and the result is 82800500.
    seconds += text[at + 1] == '-' ? offsetSeconds : -offsetSeconds;
    return seconds * 1000 + ms;
}

std::int64_t crashedThreadIndex (const IpsReport& report)
{
    return report.faultingThread < 1 ? 0 : report.faultingThread;
}

IpsReport parseIpsReport (const char* data, std::size_t size)
{
    IpsReport report;
    json::Reader headerReader;
    headerReader.data = data;
    headerReader.size = size;
    // A fresh report is returned on failure, so that a half-read header or body never reaches the
    // caller.
    if (! readObject (headerReader, report.header))
        return {};
    json::Reader bodyReader;
    bodyReader.data = data + headerReader.pos;
    bodyReader.size = size - headerReader.pos;
    if (! readObject (bodyReader, report.body))
        return {};

    const auto& header = report.header;
    report.appName = textOf (header, "app_name");
    report.appVersion = textOf (header, "app_version");
    report.osVersion = textOf (header, "os_version");
    report.incidentId = textOf (header, "incident_id");
    report.reportType = textOf (header, "bug_type");

    const auto& body = report.body;
    report.procName = textOf (body, "procName");
    report.procPath = textOf (body, "procPath");
    report.captureTime = textOf (body, "captureTime");
    const auto& pid = body.find ("pid");
    report.pid = pid.isNumber() ? json::toInt64 (pid.text) : 0;
    report.faultingThread = intOf (body, "faultingThread", -1);
    const auto& exception = body.find ("exception");
    report.exceptionType = textOf (exception, "type");
    report.exceptionSignal = textOf (exception, "signal");
    report.exceptionSubtype = textOf (exception, "subtype");
    report.launchMs = parseIpsTime (textOf (body, "procLaunch"));

    for (const auto& element : body.find ("usedImages").items)
        report.images.push_back (imageOf (element));

    const auto& threads = body.find ("threads");
    // This needs faultingThread to be filled in already. The index is never negative, so the cast
    // below is exact, and an index past the last thread leaves the frames empty.
    const auto t = crashedThreadIndex (report);
    if (threads.isArray() && t < static_cast<std::int64_t> (threads.items.size()))
        for (const auto& element : threads.items[static_cast<std::size_t> (t)].find ("frames").items)
            report.frames.push_back (frameOf (element));

    report.ok = true;
    return report;
}

std::shared_ptr<const IpsReport> parsedReport (const FoundRecord& record)
{
    if (record.report != nullptr)
        return record.report;
    // The record is const, so this result is not kept in it and each such call parses again. The
    // pointer is never null; text that does not parse gives a report with `ok` false.
    return std::make_shared<const IpsReport> (parseIpsReport (record.text.data(), record.text.size()));
}

} // namespace rev::telem
