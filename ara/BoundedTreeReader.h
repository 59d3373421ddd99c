#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>

namespace rev
{

/** Reads a tree in the framework's binary tree form (juce::ValueTree::writeToStream) from bytes that
    come from outside, such as a host's document archive, with the bounds the framework's own reader
    lacks: trees, and arrays inside values, nest at most `maxDepth` levels deep, and a count of
    properties, children or array items is believed only as far as the bytes left can hold. Nothing is
    allocated for a count before its bytes are there, and the recursion is as deep as the nesting, so
    no input can exhaust the stack or the memory. Any thread. */
class BoundedTreeReader
{
public:
    /** The tree that `size` bytes at `data` hold; an invalid tree when they nest deeper than
        `maxDepth` (the root is level 1), claim more than they hold, end early or are malformed (a
        type or property name that is not UTF-8 as the framework writes it included). */
    static juce::ValueTree read (const void* data, std::size_t size, int maxDepth);

private:
    BoundedTreeReader (const void* data, std::size_t size, int maxDepth);

    std::optional<juce::ValueTree> tree (int depth);
    std::optional<juce::var> value (int depth);
    /** A compressed integer (the framework's form: a byte count with a sign bit, then up to four
        bytes, least significant first). */
    std::optional<int> compressedInt();
    /** A compressed integer from 0 up to the bytes left before `end`. */
    std::optional<int> count (std::int64_t end);
    /** A text up to its zero byte; nothing when the bytes end before it or are not the UTF-8 the
        framework writes. */
    std::optional<juce::String> text();

    const char* const bytes;
    const std::int64_t size;
    const int maxDepth;
    std::int64_t position = 0;
};

} // namespace rev
