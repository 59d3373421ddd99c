/*
 * Converts between wall-clock milliseconds and local calendar time, both ways by the C library's
 * time zone rules.
 */
#include "telemetry/TimeText.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace rev::telem
{

std::string isoTimeText (std::int64_t msSinceEpoch)
{
    auto seconds = msSinceEpoch / 1000;
    auto ms = msSinceEpoch % 1000;
    // Division truncates toward zero, so an instant before 1970 leaves a negative remainder: -1
    // gives 0 s and -1 ms, turned here into -1 s and 999 ms.
    if (ms < 0)
    {
        ms += 1000;
        --seconds;
    }
    const auto time = static_cast<std::time_t> (seconds);
    std::tm local {};
    localtime_r (&time, &local);

    char text[64];
    // Seconds and milliseconds print as one padded number: 5 s and 7 ms give "05.007".
    auto length = std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%06.03f",
                                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min, local.tm_sec + static_cast<double> (ms) / 1000.0);
    std::string result (text, static_cast<std::size_t> (length));

    const long offsetMinutes = local.tm_gmtoff / 60;
    if (offsetMinutes == 0)
        return result + "Z";
    // The sign is printed apart from the absolute values: -210 minutes gives "-03:30".
    std::snprintf (text, sizeof (text), "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                   std::labs (offsetMinutes) / 60, std::labs (offsetMinutes) % 60);
    return result + text;
}

std::int64_t localTimeMs (int year, int month, int day, int hour, int minute, int second, int ms)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<std::int64_t> (std::mktime (&local)) * 1000 + ms;
}

} // namespace rev::telem
