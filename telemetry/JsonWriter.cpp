/*
 * Serialises a value tree by appending to one string that the caller owns. write calls itself for
 * array items and member values, and passes keys and string values alike through writeString, so
 * escaping is decided in one place. The recursion goes as deep as the tree and sets no limit of
 * its own.
 */
#include "telemetry/JsonWriter.h"

#include <cstdio>

namespace rev::telem::json
{

void writeString (std::string_view bytes, std::string& out)
{
    out += '"';
    for (char c : bytes)
    {
        switch (c)
        {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast
                // they would count as control bytes and be escaped.
                if (static_cast<unsigned char> (c) < 0x20)
                {
                    char escape[8];
                    std::snprintf (escape, sizeof (escape), "\\u%04x", static_cast<unsigned> (c));
                    out += escape;
                }
                else
                {
                    out += c;
                }
        }
    }
    out += '"';
}

void write (const Value& value, std::string& out)
{
    switch (value.kind)
    {
        case Value::boolean:
            out += value.flag ? "true" : "false";
            break;
        case Value::number:
            out += value.text.empty() ? std::string_view ("0") : std::string_view (value.text);
            break;
        case Value::string:
            writeString (value.text, out);
            break;
        case Value::array:
            out += '[';
            for (std::size_t i = 0; i < value.items.size(); ++i)
            {
                if (i > 0)
                    out += ',';
                write (value.items[i], out);
            }
            out += ']';
            break;
        case Value::object:
            out += '{';
            for (std::size_t i = 0; i < value.members.size(); ++i)
            {
                if (i > 0)
                    out += ',';
                writeString (value.members[i].key, out);
                out += ':';
                write (value.members[i].value, out);
            }
            out += '}';
            break;
        // An unknown kind is written like null, which keeps the output well formed.
        default:
            out += "null";
    }
}

std::string toText (const Value& value)
{
    std::string out;
    write (value, out);
    return out;
}

} // namespace rev::telem::json
