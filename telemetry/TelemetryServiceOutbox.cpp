// The service's outbox: writing envelopes and the sender pass.
#include "telemetry/TelemetryService.h"

#include "app/SettingsFile.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/EnvelopeBytes.h"
#include "telemetry/JsonWriter.h"
#include "telemetry/OutboxEntry.h"
#include "telemetry/SendOutcome.h"
#include "telemetry/TimeText.h"

#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <algorithm>
#include <cstdio>

namespace rev::telem
{

namespace
{
constexpr std::int64_t staleFileMs = 3600000;
constexpr std::size_t maxWaitingFiles = 32;
constexpr std::int64_t maxWaitingBytes = 67108864;
constexpr int maxSendsPerPass = 4;
constexpr int maxAttempts = 24;
constexpr std::int64_t maxEnvelopeAgeMs = 2592000000;
constexpr std::int64_t maxBackOffMs = 21600000;

/** The host of "name[:port]" or "[address][:port]", in lower case. */
std::string hostNameOf (const std::string& host)
{
    const auto name = ! host.empty() && host.front() == '[' ? host.substr (0, host.find (']') + 1) : host.substr (0, host.find (':'));
    return juce::String (name).toLowerCase().toStdString();
}

bool isLoopbackHost (const std::string& host)
{
    const auto name = hostNameOf (host);
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

/** Hosts under ".invalid" name no real ingest service: a build that was given none. */
bool isPlaceholderHost (const std::string& host)
{
    const auto name = hostNameOf (host);
    return name.empty() || name == "invalid" || juce::String (name).endsWith (".invalid");
}

/** Read from the file before every post: another copy of the program (the standalone, a plug-in in
    another host) may have switched it off since this one loaded its settings. */
bool userAllowsSending()
{
    return SettingsFile::instance().readBoolFromFile ("sendDiagnostics", false);
}

/** `name` (which ends in `from`) ending in `to` instead. */
std::string withSuffix (const std::string& name, std::string_view from, std::string_view to)
{
    return name.substr (0, name.size() - from.size()) + std::string (to);
}
} // namespace

std::string TelemetryService::envelopeUrl()
{
    Ingest target;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        target = ingest;
    }
    const std::string scheme = isLoopbackHost (target.host) ? "http://" : "https://";
    return scheme + target.host + "/api/" + target.project + "/envelope/";
}

std::string TelemetryService::authHeaders()
{
    std::string key;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        key = ingest.key;
    }
    return "Content-Type: application/x-sentry-envelope\r\n"
           "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=sonavel-telemetry/1.0, sentry_key=" + key + "\r\n";
}

bool TelemetryService::writeEnvelope (const std::string& eventId, const json::Value& event,
                                      const std::vector<Attachment>& attachments, int source)
{
    const auto now = clocks.wallMs();
    const auto bytes = envelopeBytes (eventId, now, event, attachments);

    std::string line = "D 0x0A40";
    for (const auto number : { (std::size_t) source, (std::size_t) 0, bytes.size(), attachments.size() })
        line.append (" ").append (std::to_string (number));
    for (const auto& attachment : attachments)
        line.append (" ").append (std::to_string (attachment.data.size()));
    if (! eventId.empty())
        line += " | " + eventId;
    log (line);

    std::string copiedFolder;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        copiedFolder = folder;
    }
    if (copiedFolder.empty())
        return false;
    const std::filesystem::path telemetry (copiedFolder);
    const auto outbox = platform::OwnFolder::make (telemetry.parent_path(), telemetry.filename() / "outbox");
    if (! outbox.replace (outboxFileName ({ {}, now, eventId, 0 }), bytes))
        return false;
    wakeEvent.signal();
    return true;
}

void TelemetryService::sendOutbox (const Timings& copied)
{
    std::string copiedFolder;
    Transport send;
    Ingest target;
    {
        const std::lock_guard<InheritingMutex> held (stateLock);
        copiedFolder = folder;
        send = transport;
        target = ingest;
    }
    // Each folder is opened as itself: a link standing in for it (to a folder of the user's) is left
    // alone, never listed or cleaned.
    if (! copiedFolder.empty())
    {
        const std::filesystem::path telemetry (copiedFolder);
        sendFolder (platform::OwnFolder::open (telemetry.parent_path(), telemetry.filename() / "outbox"), copied, send, target);
    }
    // The crash reporter's events wait in its database and leave by the same rules.
    if (const std::filesystem::path pending = CrashReporter::pendingFolder(); ! pending.empty())
        sendFolder (platform::OwnFolder::open (pending.parent_path().parent_path(), pending.parent_path().filename() / pending.filename()),
                    copied, send, target);
}

void TelemetryService::sendFolder (const platform::OwnFolder& outbox, const Timings& copied, const Transport& send, const Ingest& target)
{
    if (! outbox.isOpen())
        return;

    const auto now = clocks.wallMs();
    const auto ageOf = [now] (std::int64_t modified) { return modified == 0 ? now : now - modified; };
    const auto isStale = [&] (const std::string& name) {
        const auto entry = outbox.entry (name);
        return entry && ageOf (entry->modifiedMs) > staleFileMs;
    };

    for (const auto& item : outbox.entries())
    {
        if (item.type == platform::OwnFolder::Type::folder || ageOf (item.modifiedMs) <= staleFileMs)
            continue;
        if (item.name.ends_with (".sending"))
        {
            const auto waiting = withSuffix (item.name, ".sending", ".env");
            if (! outbox.moveExclusive (item.name, waiting) && outbox.entry (waiting) && isStale (item.name))
                outbox.remove (item.name);
        }
        else if (item.name.ends_with (".tmp") || item.name.ends_with (".lock"))
        {
            outbox.remove (item.name);
        }
    }

    struct Waiting
    {
        OutboxEntry entry;
        std::string name;
        std::int64_t bytes = 0;
    };
    std::vector<Waiting> entries;
    std::int64_t totalBytes = 0;
    for (const auto& item : outbox.entries())
    {
        if (item.type == platform::OwnFolder::Type::folder || ! item.name.ends_with (".env"))
            continue;
        // Only a regular file can be an envelope this product wrote: a link or a FIFO is removed
        // (the name, never what it points at) before anything reads or touches it.
        auto entry = OutboxEntry::parse (juce::File (juce::String ((outbox.path() / item.name).string())));
        if (! entry || item.type != platform::OwnFolder::Type::regular)
        {
            outbox.remove (item.name);
            continue;
        }
        totalBytes += item.bytes;
        entries.push_back ({ std::move (*entry), item.name, item.bytes });
    }
    std::sort (entries.begin(), entries.end(), [] (const Waiting& a, const Waiting& b) { return a.entry.createdMs < b.entry.createdMs; });

    std::size_t first = 0;
    while (entries.size() - first > maxWaitingFiles || totalBytes > maxWaitingBytes)
    {
        const auto& oldest = entries[first++];
        outbox.remove (oldest.name);
        totalBytes -= oldest.bytes;
        logSendOutcome (*this, droppedByLimits, 0, oldest.entry.attempts, oldest.entry.eventId);
    }

    // Nothing leaves the machine unless the build names a real ingest host and the user allows it
    // at the moment of each post; the clean-up, the limits and the expiry above and below still keep
    // the outbox bounded.
    const bool hostAllows = send != nullptr && ! isPlaceholderHost (target.host);
    bool userWithdrew = false;
    const auto url = envelopeUrl();
    int sends = 0;
    for (auto index = first; index < entries.size() && ! threadShouldExit() && sends < maxSendsPerPass; ++index)
    {
        const auto& entry = entries[index].entry;
        const auto& name = entries[index].name;
        if (entry.attempts >= maxAttempts || now - entry.createdMs > maxEnvelopeAgeMs)
        {
            outbox.remove (name);
            logSendOutcome (*this, expired, 0, entry.attempts, entry.eventId);
            continue;
        }
        if (! hostAllows || userWithdrew)
            continue;
        if (entry.attempts > 0)
        {
            const auto shift = std::min (entry.attempts - 1, 20);
            const auto wait = std::min (copied.retryBaseMs * ((std::int64_t) 1 << shift), maxBackOffMs);
            const auto current = outbox.entry (name);
            if (current && ageOf (current->modifiedMs) < wait)
                continue;
        }
        // Another copy of the program may have switched it off during the post before this one.
        if (! userAllowsSending())
        {
            userWithdrew = true;
            continue;
        }

        outbox.setModifiedMs (name, now);
        const auto sending = withSuffix (name, ".env", ".sending");
        if (! outbox.moveExclusive (name, sending))
            continue;
        const auto next = outboxFileName ({ {}, entry.createdMs, entry.eventId, entry.attempts + 1 });
        const auto putBack = [&]
        {
            if (outbox.moveExclusive (sending, next))
                outbox.setModifiedMs (next, clocks.wallMs());
        };

        juce::MemoryBlock body;
        if (const auto read = outbox.read (sending, platform::ownpaths::envelope.rule); read.wasRead())
        {
            body.replaceAll (read.bytes.data(), read.bytes.size());
        }
        else
        {
            putBack();
            continue;
        }
        int status = 0;
        try
        {
            status = send (juce::String (url), juce::String (authHeaders()), body);
        }
        catch (...)
        {
            status = 0;
        }
        int outcome = sent;
        if (status >= 200 && status <= 299)
            outbox.remove (sending);
        else if (status > 0 && status <= 499 && status != 408 && status != 429)
        {
            outbox.remove (sending);
            outcome = rejected;
        }
        else
        {
            putBack();
            outcome = keptForRetry;
        }
        logSendOutcome (*this, outcome, status, entry.attempts + 1, entry.eventId);
        ++sends;
    }
}

int TelemetryService::defaultTransport (const juce::String& url, const juce::String& headers, const juce::MemoryBlock& body)
{
    try
    {
        juce::WebInputStream request (juce::URL (url).withPOSTData (body), true);
        // A redirect would carry the ingest key in the extra headers to another host, or to plain http.
        request.withExtraHeaders (headers).withConnectionTimeout (8000).withNumRedirectsToFollow (0);
        {
            const std::lock_guard<InheritingMutex> held (requestLock);
            if (threadShouldExit())
                return 0;
            inFlight = &request;
        }
        int status = 0;
        if (request.connect (nullptr))
        {
            char reply[256];
            request.read (reply, (int) sizeof (reply));
            status = request.getStatusCode();
        }
        const std::lock_guard<InheritingMutex> held (requestLock);
        inFlight = nullptr;
        return status;
    }
    catch (...)
    {
        const std::lock_guard<InheritingMutex> held (requestLock);
        inFlight = nullptr;
        return 0;
    }
}

} // namespace rev::telem
