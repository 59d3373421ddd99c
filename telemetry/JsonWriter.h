#pragma once

#include "telemetry/JsonValue.h"

#include <string>
#include <string_view>

/** The compact JSON writer of the telemetry's value tree: no whitespace, members in their order
    (duplicates included), numbers as their text ("0" when it is empty). Any thread. */
namespace rev::telem::json
{

/** Appends `value` to `out`. */
void write (const Value& value, std::string& out);

/** Appends `bytes` as a quoted string: tab, line feed and carriage return as \t, \n and \r, '"' and
    '\\' escaped, other bytes below 0x20 as \u00xx (lower-case hex), everything else (0x7F, '/', the
    bytes of multi-byte UTF-8) unchanged. */
void writeString (std::string_view bytes, std::string& out);

/** write into a new string. */
std::string toText (const Value& value);

} // namespace rev::telem::json
