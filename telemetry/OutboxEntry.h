#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rev::telem
{

/** One envelope waiting in the outbox, read from its file name
    `createdMs` "-" `eventId` "." `attempts` ".env". */
struct OutboxEntry
{
    juce::File file;
    std::int64_t createdMs = 0;
    std::string eventId;   // 32 lower-case hexadecimal digits
    int attempts = 0;

    /** The entry named by `file`, or nothing when the name breaks any rule: at least 8 characters
        ending ".env"; a "-" in the stem ending `createdMs`; a "." after it, the last one, starting
        `attempts`, with something between the two; both numbers non-empty decimal digits, at most 4
        of them for `attempts`; `eventId` exactly 32 of "0123456789abcdef". */
    static std::optional<OutboxEntry> parse (const juce::File& file);
};

/** The ".env" file name of `entry`. */
std::string outboxFileName (const OutboxEntry& entry);

} // namespace rev::telem
