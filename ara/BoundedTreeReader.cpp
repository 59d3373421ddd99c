#include "ara/BoundedTreeReader.h"

#include <cstring>

namespace rev
{
namespace
{
    // The framework's marker of an array value: the one value form that nests.
    constexpr char arrayMarker = 7;
} // namespace

juce::ValueTree BoundedTreeReader::read (const void* data, std::size_t size, int maxDepth)
{
    BoundedTreeReader reader (data, size, maxDepth);
    return reader.tree (1).value_or (juce::ValueTree());
}

BoundedTreeReader::BoundedTreeReader (const void* data, std::size_t byteCount, int depthLimit)
    : bytes (static_cast<const char*> (data)), size ((std::int64_t) byteCount), maxDepth (depthLimit)
{
}

std::optional<juce::ValueTree> BoundedTreeReader::tree (int depth)
{
    if (depth > maxDepth)
        return std::nullopt;
    const auto type = text();
    if (! type || type->isEmpty())
        return std::nullopt;
    juce::ValueTree made (*type);

    const auto properties = count (size);
    if (! properties)
        return std::nullopt;
    for (int i = 0; i < *properties; ++i)
    {
        // A name given twice is refused: the writer never writes one, and setting it again has the
        // framework compare two empty binary values through a null pointer.
        const auto name = text();
        if (! name || name->isEmpty() || made.hasProperty (juce::Identifier (*name)))
            return std::nullopt;
        auto read = value (depth);
        if (! read)
            return std::nullopt;
        made.setProperty (*name, std::move (*read), nullptr);
    }

    const auto children = count (size);
    if (! children)
        return std::nullopt;
    for (int i = 0; i < *children; ++i)
    {
        auto child = tree (depth + 1);
        if (! child)
            return std::nullopt;
        made.appendChild (*child, nullptr);
    }
    return made;
}

std::optional<juce::var> BoundedTreeReader::value (int depth)
{
    // A value is its byte count (the marker and the content), the marker and the content.
    const auto start = position;
    const auto length = count (size);
    if (! length)
        return std::nullopt;
    if (*length == 0)
        return juce::var();
    const auto end = position + *length;
    if (bytes[position] != arrayMarker)
    {
        // Every other form is flat: the framework reads it, bounded by its own bytes.
        juce::MemoryInputStream own (bytes + start, (std::size_t) (end - start), false);
        position = end;
        return juce::var::readFromStream (own);
    }
    if (depth + 1 > maxDepth)
        return std::nullopt;
    ++position;
    const auto items = count (end);
    if (! items)
        return std::nullopt;
    juce::Array<juce::var> list;
    for (int i = 0; i < *items; ++i)
    {
        auto item = value (depth + 1);
        if (! item || position > end)
            return std::nullopt;
        list.add (std::move (*item));
    }
    position = end;
    return juce::var (std::move (list));
}

std::optional<int> BoundedTreeReader::compressedInt()
{
    if (position >= size)
        return std::nullopt;
    const auto head = (unsigned char) bytes[position++];
    const int length = head & 0x7f;
    if (length > 4 || size - position < length)
        return std::nullopt;
    std::uint32_t magnitude = 0;
    for (int i = 0; i < length; ++i)
        magnitude |= (std::uint32_t) (unsigned char) bytes[position++] << (8 * i);
    const auto signedValue = (std::int64_t) magnitude;
    return (int) ((head & 0x80) != 0 ? -signedValue : signedValue);
}

std::optional<int> BoundedTreeReader::count (std::int64_t end)
{
    const auto read = compressedInt();
    if (! read || *read < 0 || *read > end - position)
        return std::nullopt;
    return read;
}

std::optional<juce::String> BoundedTreeReader::text()
{
    if (position >= size)
        return std::nullopt;
    const auto* start = bytes + position;
    const auto* zero = static_cast<const char*> (std::memchr (start, 0, (std::size_t) (size - position)));
    if (zero == nullptr)
        return std::nullopt;
    const auto length = (int) (zero - start);
    position += length + 1;
    // A text the framework would write back as other bytes (not UTF-8, or a character in more bytes
    // than it takes) is refused: taken as it reads, it would make the next stored archive unreadable.
    auto read = juce::String::fromUTF8 (start, length);
    if (read.getNumBytesAsUTF8() != (std::size_t) length || std::memcmp (read.toRawUTF8(), start, (std::size_t) length) != 0)
        return std::nullopt;
    return read;
}

} // namespace rev
