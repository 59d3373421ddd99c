/*
 * Turns an outbox file name into an entry and back, so the name alone carries the creation time,
 * event id and attempt count.
 */
#include "telemetry/OutboxEntry.h"

namespace rev::telem
{

namespace
{
bool allDigits (const std::string& text)
{
    return ! text.empty() && text.find_first_not_of ("0123456789") == std::string::npos;
}
} // namespace

std::optional<OutboxEntry> OutboxEntry::parse (const juce::File& file)
{
    const auto name = file.getFileName().toStdString();
    constexpr std::string_view suffix = ".env";
    if (name.size() < 8 || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const auto stem = name.substr (0, name.size() - suffix.size());
    // In a stem like "1700-ab.2" the dash is at 4 and the dot at 7, which gives "1700", "ab" and
    // "2"; this id would then fail the length check.
    const auto dash = stem.find ('-');
    const auto dot = stem.rfind ('.');
    if (dash == std::string::npos || dot == std::string::npos || dot <= dash + 1)
        return std::nullopt;
    const auto created = stem.substr (0, dash);
    const auto eventId = stem.substr (dash + 1, dot - dash - 1);
    const auto attempts = stem.substr (dot + 1);
    if (! allDigits (created) || ! allDigits (attempts) || attempts.size() > 4 || eventId.size() != 32
        || eventId.find_first_not_of ("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    OutboxEntry entry;
    entry.file = file;
    // Eighteen digits always fit a signed 64-bit number, so the conversion cannot throw; further
    // digits are cut off.
    entry.createdMs = (std::int64_t) std::stoull (created.substr (0, 18));
    entry.eventId = eventId;
    entry.attempts = std::stoi (attempts);
    return entry;
}

std::string outboxFileName (const OutboxEntry& entry)
{
    return std::to_string (entry.createdMs) + "-" + entry.eventId + "." + std::to_string (entry.attempts) + ".env";
}

} // namespace rev::telem
