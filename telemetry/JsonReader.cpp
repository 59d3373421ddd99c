/*
 * A recursive-descent JSON reader over a byte range, with `pos` as the single cursor that all
 * methods advance. Errors are not thrown: the first one sets `failed`, and the array and object
 * loops then stop, so the recursion unwinds quickly. What was read up to then stays in the value,
 * so a caller must test `failed` before using it. Depth and the total number of values are
 * limited, which bounds stack and memory on hostile or broken input.
 */
#include "telemetry/JsonReader.h"

#include <cstring>

namespace rev::telem::json
{
namespace
{
    bool isWhitespace (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    bool isNumberByte (char c)
    {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    }

    int hexDigit (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
} // namespace

void appendUtf8 (std::string& out, std::uint32_t codePoint)
{
    const auto byte = [&out] (std::uint32_t bits) { out += static_cast<char> (bits); };
    if (codePoint < 0x80)
    {
        byte (codePoint);
    }
    else if (codePoint < 0x800)
    {
        // The lead byte takes the bits above the lowest six: U+00E9 becomes 0xC3 0xA9.
        byte (0xC0 | (codePoint >> 6));
        byte (0x80 | (codePoint & 0x3F));
    }
    else if (codePoint <= 0xFFFF)
    {
        byte (0xE0 | (codePoint >> 12));
        byte (0x80 | ((codePoint >> 6) & 0x3F));
        byte (0x80 | (codePoint & 0x3F));
    }
    else
    {
        byte (0xF0 | ((codePoint >> 18) & 0x07));
        byte (0x80 | ((codePoint >> 12) & 0x3F));
        byte (0x80 | ((codePoint >> 6) & 0x3F));
        byte (0x80 | (codePoint & 0x3F));
    }
}

void Reader::skipWhitespace()
{
    while (! atEnd() && isWhitespace (data[pos]))
        ++pos;
}

void Reader::readValue (Value& value)
{
    skipWhitespace();
    if (atEnd())
    {
        failed = true;
        return;
    }
    // Both limits are tested before anything is changed, so these early returns leave the depth
    // balanced. Containers count as values too: "[1,2]" uses up three.
    if (depth >= maxDepth || valuesLeft == 0)
    {
        failed = true;
        return;
    }
    ++depth;
    --valuesLeft;

    // The remaining length guards each memcmp, so a text ending in "tru" is not read past its end.
    const auto remaining = size - pos;
    const char* at = data + pos;
    if (*at == '"')
    {
        value.kind = Value::string;
        readString (value.text);
    }
    else if (*at == '[')
    {
        readArray (value);
    }
    else if (*at == '{')
    {
        readObject (value);
    }
    else if (remaining >= 4 && std::memcmp (at, "true", 4) == 0)
    {
        value = Value::makeBoolean (true);
        pos += 4;
    }
    else if (remaining >= 5 && std::memcmp (at, "false", 5) == 0)
    {
        value = Value::makeBoolean (false);
        pos += 5;
    }
    else if (remaining >= 4 && std::memcmp (at, "null", 4) == 0)
    {
        // Nothing is assigned for null, so callers must pass in a fresh Value, as the array and
        // object readers do.
        pos += 4;
    }
    else
    {
        readNumber (value);
    }
    --depth;
}

void Reader::readNumber (Value& value)
{
    const auto start = pos;
    while (! atEnd() && isNumberByte (data[pos]))
        ++pos;
    // This is also where every unknown token ends up: a byte that can start no value consumes
    // nothing and fails.
    if (pos == start)
    {
        failed = true;
        return;
    }
    value.kind = Value::number;
    value.text.assign (data + start, pos - start);
}

void Reader::readArray (Value& value)
{
    value.kind = Value::array;
    ++pos; // '['
    skipWhitespace();
    // Only an empty array may close here. After a comma a value is required, so "[1,]" fails when
    // readValue meets the bracket.
    if (! atEnd() && data[pos] == ']')
    {
        ++pos;
        return;
    }
    for (;;)
    {
        value.items.emplace_back();
        // The reference to the last item stays valid during the recursion, because nested reads
        // grow only that item's own lists.
        readValue (value.items.back());
        skipWhitespace();
        if (atEnd())
        {
            failed = true;
            return;
        }
        const char next = data[pos];
        // A comma is followed only while nothing has failed; otherwise the loop would go on after
        // a bad element.
        if (next == ',' && ! failed)
        {
            ++pos;
            continue;
        }
        if (next == ']')
            ++pos;
        else
            failed = true;
        return;
    }
}

void Reader::readObject (Value& value)
{
    value.kind = Value::object;
    ++pos; // '{'
    skipWhitespace();
    if (! atEnd() && data[pos] == '}')
    {
        ++pos;
        return;
    }
    while (! failed)
    {
        skipWhitespace();
        Member member;
        // The key must open with a quote, so a closing brace after a comma fails here.
        if (! readString (member.key))
            return;
        skipWhitespace();
        if (atEnd() || data[pos] != ':')
        {
            failed = true;
            return;
        }
        ++pos;
        readValue (member.value);
        // Members are appended as they come, so order and repeated keys are preserved.
        value.members.push_back (std::move (member));
        skipWhitespace();
        if (atEnd())
        {
            failed = true;
            return;
        }
        const char next = data[pos++];
        if (next == '}')
            return;
        if (next != ',')
            failed = true;
    }
}

bool Reader::readString (std::string& out)
{
    // Even an empty string needs its two quotes, hence the minimum of two bytes.
    if (pos >= size || size - pos < 2 || data[pos] != '"')
    {
        failed = true;
        return false;
    }
    ++pos;
    while (! atEnd())
    {
        const char c = data[pos++];
        if (c == '"')
            return true;
        if (c != '\\')
        {
            // Bytes are copied unchanged, so UTF-8 sequences pass through as they are.
            out += c;
            continue;
        }
        if (! readEscape (out))
        {
            failed = true;
            return false;
        }
    }
    failed = true;
    return false;
}

bool Reader::readEscape (std::string& out)
{
    if (atEnd())
        return false;
    switch (data[pos++])
    {
        case '"': out += '"'; return true;
        case '/': out += '/'; return true;
        case '\\': out += '\\'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
    }

    std::uint32_t unit = 0;
    if (! readHexUnit (unit))
        return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && size - pos >= 6 && data[pos] == '\\' && data[pos + 1] == 'u')
    {
        pos += 2;
        std::uint32_t second = 0;
        if (! readHexUnit (second))
            return false;
        // The second unit's range is not checked: whatever it is, the pair makes one code point.
        unit = (unit - 0xD800) * 0x400 + second - 0xDC00 + 0x10000;
    }
    appendUtf8 (out, unit);
    return true;
}

bool Reader::readHexUnit (std::uint32_t& unit)
{
    // `pos` never exceeds `size`, so the unsigned subtraction cannot wrap.
    if (size - pos < 4)
        return false;
    unit = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = hexDigit (data[pos++]);
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "00e9" runs through 0, 0, 14 and
        // 233.
        unit = unit * 16 + static_cast<std::uint32_t> (digit);
    }
    return true;
}

} // namespace rev::telem::json
