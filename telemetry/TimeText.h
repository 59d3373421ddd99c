#pragma once

#include <cstdint>
#include <string>

namespace rev::telem
{

/** The time text of every event, envelope and marker: the instant `msSinceEpoch` (wall-clock ms) in
    the process's local time as "%04d-%02d-%02dT%02d:%02d:%06.03f", then "Z" when the local offset is
    zero, else a sign and "HH:MM". Any thread. */
std::string isoTimeText (std::int64_t msSinceEpoch);

/** The instant of a local calendar time (month 1-12), daylight saving left to the system's rules, in
    ms since 1970. */
std::int64_t localTimeMs (int year, int month, int day, int hour, int minute, int second, int ms);

} // namespace rev::telem
