#pragma once

#include "telemetry/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace rev::telem::json
{

/** One read of JSON values over bytes in memory, for files written by other programs: a single
    forward pass that never reads past `size`, never throws and nests at most 96 levels deep (the top
    value is level 0), so a hostile file can neither overrun the data nor exhaust the stack.

    Set `data` and `size`, then call readValue; success is `failed` still false, and `pos` is then just
    past the value, so a second read can follow the first. Whitespace is space, tab, LF and CR only.
    Numbers are any run of "+-0123456789.eE", kept as text and not checked further. The literals
    true, false and null are recognised only while at least 4 bytes remain. One read makes at most
    `maxValues` values (each costs about 90 bytes, so a file of tiny elements would cost many times
    its size): past that it fails like a syntax error. Any thread; one reader per thread. */
struct Reader
{
    static constexpr int maxDepth = 96;
    static constexpr std::size_t maxValues = 262144;

    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    int depth = 0;
    bool failed = false;
    std::size_t valuesLeft = maxValues;

    /** Reads one value at `pos` into `value` (which should be null); sets `failed` on a syntax error,
        leaving what was read so far in `value`. */
    void readValue (Value& value);

    /** Reads a quoted string at `pos`, escapes decoded, into `out`; false (and `failed` set) when
        there is no string or it breaks off. Raw control bytes are kept as they are. */
    bool readString (std::string& out);

private:
    void skipWhitespace();
    bool atEnd() const { return pos >= size; }
    void readArray (Value& value);
    void readObject (Value& value);
    void readNumber (Value& value);
    bool readEscape (std::string& out);
    bool readHexUnit (std::uint32_t& unit);
};

/** Appends `codePoint` as UTF-8: one byte below 0x80, two below 0x800, three up to 0xFFFF, else
    four. Surrogates are written as they are. */
void appendUtf8 (std::string& out, std::uint32_t codePoint);

} // namespace rev::telem::json
