/*
 * Takes a serialized envelope apart so that a test can look at each piece. The constructor does
 * all the work and moves one offset through the bytes: three lines first, then a header line and a
 * payload at a time; it returns early at the first mismatch, so `ok` turns true only when the
 * bytes end exactly after an item.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace telemetrytest
{

/** Reads an envelope back: the header line, the event item and each attachment by its length. */
struct EnvelopeReader
{
    std::string header, itemHeader, event;
    std::vector<std::pair<std::string, std::string>> attachments; // item header, bytes
    bool ok = false;

    explicit EnvelopeReader (const std::string& bytes)
    {
        std::size_t at = 0;
        const auto line = [&] (std::string& out)
        {
            const auto end = bytes.find ('\n', at);
            if (end == std::string::npos)
                return false;
            out = bytes.substr (at, end - at);
            at = end + 1;
            return true;
        };
        if (! line (header) || ! line (itemHeader) || ! line (event))
            return;
        while (at < bytes.size())
        {
            std::string item;
            if (! line (item))
                return;
            const auto length = (std::size_t) (juce::int64) juce::JSON::parse (juce::String (item))["length"];
            // The payload may hold newlines itself, so it is taken by length, and the newline that
            // must follow it counts in the size check.
            if (at + length + 1 > bytes.size() || bytes[at + length] != '\n')
                return;
            attachments.emplace_back (item, bytes.substr (at, length));
            at += length + 1;
        }
        ok = true;
    }
};

} // namespace telemetrytest
