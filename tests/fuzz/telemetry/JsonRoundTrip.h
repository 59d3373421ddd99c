#pragma once

#include "telemetry/JsonReader.h"
#include "telemetry/JsonWriter.h"

namespace fuzzsupport
{

/** Write, read back, write again: both texts must match and the read must take all of it; traps
    otherwise, so that the fuzzer keeps the input. */
inline void checkJsonRoundTrip (const rev::telem::json::Value& value)
{
    const auto text = rev::telem::json::toText (value);
    rev::telem::json::Reader reader;
    reader.data = text.data();
    reader.size = text.size();
    rev::telem::json::Value again;
    reader.readValue (again);
    if (reader.failed || reader.pos != text.size() || reader.depth != 0 || rev::telem::json::toText (again) != text)
        __builtin_trap();
}

} // namespace fuzzsupport
