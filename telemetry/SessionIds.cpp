/*
 * Makes random ids for sessions and installs, and keeps the install id in a file so that later
 * runs find it again. All ids draw on one generator shared by the process.
 */
#include "telemetry/SessionIds.h"

#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <random>

namespace rev::telem
{

namespace
{
std::uint64_t nextRandom()
{
    // The generator changes its state on each draw, so threads must take turns.
    static std::mutex mutex;
    static std::mt19937_64 generator { std::random_device {}() ^ (std::uint64_t) juce::Time::getHighResolutionTicks() };
    const std::lock_guard<std::mutex> held (mutex);
    return generator();
}

std::string hexDigits (std::uint64_t value)
{
    char text[17];
    std::snprintf (text, sizeof (text), "%llx", (unsigned long long) value);
    return text;
}

} // namespace

std::string newVersion4Id()
{
    std::uint8_t bytes[16];
    for (int half = 0; half < 2; ++half)
    {
        // One 64-bit draw fills eight bytes, lowest first.
        const auto value = nextRandom();
        for (int i = 0; i < 8; ++i)
            bytes[half * 8 + i] = (std::uint8_t) (value >> (8 * i));
    }
    // Sets the version and variant bits of a version 4 UUID: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF below.
    bytes[6] = (std::uint8_t) ((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (std::uint8_t) ((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (const auto byte : bytes)
    {
        char pair[3];
        std::snprintf (pair, sizeof (pair), "%02x", byte);
        id += pair;
    }
    return id;
}
std::string newSessionId()
{
    // The low 24 bits give at most 16777215, so the id has at most 8 + 1 + 8 characters and passes
    // `isUsableSessionId`.
    const auto low24 = (std::uint64_t) juce::Time::currentTimeMillis() & 0xFFFFFFu;
    return std::to_string (low24) + "-" + hexDigits (nextRandom()).substr (0, 8);
}

bool isUsableSessionId (std::string_view id)
{
    return ! id.empty() && id.size() <= 32
           && id.find_first_not_of ("0123456789abcdef-") == std::string_view::npos;
}

std::string loadInstallId (const std::string& folder)
{
    // Threads load one at a time, so a second caller can read the id the first one stored instead
    // of making its own.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> held (mutex);
    const std::filesystem::path path (folder);
    const auto telemetry = platform::OwnFolder::make (path.parent_path(), path.filename());
    const auto name = std::filesystem::path (platform::ownpaths::installId.where).filename().string();
    const auto kept = telemetry.read (name, platform::ownpaths::installId.rule);
    if (kept.wasRead())
    {
        auto trimmed = juce::String::fromUTF8 (kept.bytes.data(), (int) kept.bytes.size()).trim().toStdString();
        // Only the length is checked; text of another length leads to a new id.
        if (trimmed.size() == 32)
            return trimmed;
    }
    const auto id = newVersion4Id();
    // An id that could not be read now is still there: this session goes under a new one, and the
    // kept one stays for the next.
    if (kept.outcome != platform::OwnFile::Outcome::unavailable)
        telemetry.replace (name, id);
    return id;
}

} // namespace rev::telem
