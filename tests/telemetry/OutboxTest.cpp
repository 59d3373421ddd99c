/*
 * Exercises the outbox, the folder where telemetry envelopes wait as files until they are posted.
 * A file's name carries its creation time, event id and attempt count, and its modification time
 * tells when it was last touched, so the tests steer the sender by choosing names and times. Most
 * of them set up an OutboxFixture, run passes by hand on the test's own thread, then compare the
 * files left, the requests made and the lines logged. Posts go to a scripted function or to a
 * local server. Consent is read from the settings file, and a few tests change it, or share the
 * outbox, from child processes.
 */
#include "app/SettingsFile.h"
#include "telemetry/JsonWriter.h"
#include "telemetry/OutboxEntry.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TelemetryService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/telemetry/EnvelopeReader.h"
#include "tests/telemetry/EnvelopeServer.h"
#include "tests/telemetry/SpawnChild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using rev::telem::TelemetryService;

const std::string idA = "0123456789abcdef0123456789abcdef";

// Pads to the 32 hex digits a file name needs, so idNumber (10) ends in "0a" after 30 zeros. The
// buffer has one more place for the terminator. Ids made this way sort in number order.
std::string idNumber (int n)
{
    char text[33];
    std::snprintf (text, sizeof (text), "%032x", n);
    return text;
}

TEST (Outbox, FileNames)
{
    struct Case { const char* name; bool parses; std::int64_t created; int attempts; };
    // A valid name is a time in ms, a dash, 32 lowercase hex digits, a dot, one to four digits of
    // attempts and ".env". So 9999 attempts parse but 12345 don't, and neither does an id with one
    // capital letter.
    const Case cases[] = {
        { "1765900000000-0123456789abcdef0123456789abcdef.3.env", true, 1765900000000, 3 },
        { "1765900000000-0123456789abcdef0123456789abcde.3.env", false, 0, 0 },
        { "1765900000000-0123456789abcdef0123456789abcdeF.3.env", false, 0, 0 },
        { "1765900000000-0123456789abcdef0123456789abcdef.12345.env", false, 0, 0 },
        { "1765900000000-0123456789abcdef0123456789abcdef.9999.env", true, 1765900000000, 9999 },
        { "17659000000000123456789abcdef0123456789abcdef.3.env", false, 0, 0 },
        { "-0123456789abcdef0123456789abcdef.3.env", false, 0, 0 },
        { "1765900000000-0123456789abcdef0123456789abcdef..env", false, 0, 0 },
        { "1-.0.env", false, 0, 0 },
        { "a.env", false, 0, 0 },
        { "1765900000000-0123456789abcdef0123456789abcdef.3.env.tmp", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto entry = rev::telem::OutboxEntry::parse (juce::File ("/tmp/outbox").getChildFile (c.name));
        ASSERT_EQ (entry.has_value(), c.parses);
        if (! entry)
            continue;
        EXPECT_EQ (entry->createdMs, c.created);
        EXPECT_EQ (entry->attempts, c.attempts);
        // The accepted rows have a 13-digit time, so with the dash the id begins at 14.
        EXPECT_EQ (entry->eventId, std::string (c.name).substr (14, 32));
        EXPECT_EQ (rev::telem::outboxFileName (*entry), c.name);
    }
}

// Kept outside the fixture because keepLine is a plain function with no fixture to write to. The
// mutex is needed since a started service may log from its own thread.
std::vector<std::string> serviceLines;
std::mutex serviceLinesMutex;
void keepLine (const std::string& text)
{
    const std::lock_guard<std::mutex> held (serviceLinesMutex);
    serviceLines.push_back (text);
}

// Matches at the start of a line only; an empty prefix returns every line.
std::vector<std::string> keptLines (const std::string& prefix)
{
    const std::lock_guard<std::mutex> held (serviceLinesMutex);
    std::vector<std::string> lines;
    for (const auto& line : serviceLines)
        if (line.rfind (prefix, 0) == 0)
            lines.push_back (line);
    return lines;
}

/** A registered service on a folder of its own, not running its thread. */
struct OutboxFixture
{
    // Has to stay the first member: `outbox` is initialised from its path, and the members are
    // destroyed in reverse order, so the fixture lets go of the service before the folder.
    testsupport::TemporaryFolder temp;
    std::shared_ptr<TelemetryService> service = std::make_shared<TelemetryService>();
    juce::File outbox { juce::File (temp.path()).getChildFile ("telemetry/outbox") };
    std::vector<std::string> calls;
    // Statuses for the scripted transport, used up front to back; 0 stands for no reply.
    std::deque<int> replies;

    // Clears the shared lines, so a test sees what was logged since its latest fixture was made.
    // Two fixtures alive at once would mix their lines.
    OutboxFixture()
    {
        {
            const std::lock_guard<std::mutex> held (serviceLinesMutex);
            serviceLines.clear();
        }
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        // Must be the parent of `outbox`, or the service would work in a folder the tests don't
        // look at.
        service->folder = temp.path() + "/telemetry";
        service->logFn = keepLine;
        service->ingest.host = "ingest.example.org";
        outbox.createDirectory();
    }

    void useScriptedTransport()
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        // The function holds a pointer to the fixture, so the fixture must stay in place while the
        // service can still post.
        service->transport = [this] (const juce::String& url, const juce::String&, const juce::MemoryBlock& body)
        {
            calls.push_back (url.toStdString() + " " + std::to_string (body.getSize()));
            // Once the script has run out every post succeeds, so a test lists replies only where
            // they matter.
            if (replies.empty())
                return 204;
            const auto status = replies.front();
            replies.pop_front();
            return status;
        };
    }

    // The two times are independent: createdMs goes into the name and decides when the envelope
    // expires, ageMs sets the modification time and decides whether a retry is due.
    juce::File envelope (std::int64_t createdMs, const std::string& id, int attempts, std::int64_t ageMs, std::int64_t bytes = 10)
    {
        const auto file = outbox.getChildFile (rev::telem::outboxFileName ({ {}, createdMs, id, attempts }));
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Sets the length without writing any data, so even an envelope of nearly 64 MiB is made
        // quickly. Its content reads as zero bytes.
        [[maybe_unused]] const auto done = ::ftruncate (fd, bytes);
        ::close (fd);
        // Comes last, because creating and resizing the file set its modification time to now.
        file.setLastModificationTime (juce::Time (juce::Time::currentTimeMillis() - ageMs));
        return file;
    }

    juce::File oldFile (const std::string& name, std::int64_t ageMs)
    {
        const auto file = outbox.getChildFile (name);
        file.replaceWithText ("x");
        file.setLastModificationTime (juce::Time (juce::Time::currentTimeMillis() - ageMs));
        return file;
    }

    // Sorted because a folder listing has no fixed order. With times of equal length, the names
    // then run from oldest to newest.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const auto& file : outbox.findChildFiles (juce::File::findFiles, false))
            list.push_back (file.getFileName().toStdString());
        std::sort (list.begin(), list.end());
        return list;
    }

    // One pass on the calling thread. When it returns, files, calls and lines can be compared
    // without waiting.
    void pass() { service->sendOutbox (service->timings); }
};

// Sets the diagnostics switch for a scope and removes it at the end, so that the next test, or the
// next round of a loop, starts with the setting missing rather than false.
struct Consent
{
    explicit Consent (bool allowed) { rev::SettingsFile::instance().setValue ("sendDiagnostics", allowed); }
    ~Consent() { rev::SettingsFile::instance().removeValue ("sendDiagnostics"); }
};

std::string name (std::int64_t created, const std::string& id, int attempts, const char* extension = "env")
{
    return std::to_string (created) + "-" + id + "." + std::to_string (attempts) + "." + extension;
}

// One envelope at a time meets the sender: its attempts, its age and the reply decide its fate.
TEST (Outbox, SenderDecidesEachEnvelopeByAgeAttemptsAndReply)
{
    const Consent consent (true);
    const auto now = juce::Time::currentTimeMillis();
    // leftAttempts is the count in the name of the file that remains, or -1 when none does. A null
    // line means nothing is logged, as for an envelope that isn't due yet.
    struct Case { const char* name; int attempts; std::int64_t createdAgoMs, modifiedAgoMs; int reply;
                  bool requested; int leftAttempts; const char* line; };
    const auto id = idA;
    // After two attempts, 100 s is too short a wait and 121 s is enough. The first number logged
    // is the outcome: 0 sent, 1 kept, 2 rejected, 3 expired; then come the status and the
    // attempts. A post counts itself, so an envelope with 2 attempts logs 3, while an expired one
    // logs its 24 unchanged. 30 days are 2592000000 ms, and one more expires it.
    const Case cases[] = {
        { "2 attempts, 100 s ago: not due", 2, 1000, 100000, 204, false, 2, nullptr },
        { "2 attempts, 121 s ago: sent", 2, 1000, 121000, 204, true, -1, "D 0x0A41 0 204 3 | " },
        { "24 attempts: expired", 24, 1000, 0, 204, false, -1, "D 0x0A41 3 0 24 | " },
        { "30 days and 1 ms old: expired", 0, 2592000001, 0, 204, false, -1, "D 0x0A41 3 0 0 | " },
        { "429: kept", 0, 1000, 0, 429, true, 1, "D 0x0A41 1 429 1 | " },
        { "503: kept", 0, 1000, 0, 503, true, 1, "D 0x0A41 1 503 1 | " },
        { "408: kept", 0, 1000, 0, 408, true, 1, "D 0x0A41 1 408 1 | " },
        { "no reply: kept", 0, 1000, 0, 0, true, 1, "D 0x0A41 1 0 1 | " },
        { "400: rejected", 0, 1000, 0, 400, true, -1, "D 0x0A41 2 400 1 | " },
        { "204: sent", 0, 1000, 0, 204, true, -1, "D 0x0A41 0 204 1 | " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutboxFixture box;
        box.useScriptedTransport();
        // Stays unused in the rows where no request is expected.
        box.replies = { c.reply };
        const auto createdMs = now - c.createdAgoMs;
        box.envelope (createdMs, id, c.attempts, c.modifiedAgoMs);
        box.pass();
        EXPECT_EQ (box.calls.size(), c.requested ? 1u : 0u);
        std::vector<std::string> expectedLeft;
        if (c.leftAttempts >= 0)
            expectedLeft.push_back (name (createdMs, id, c.leftAttempts));
        EXPECT_EQ (box.names(), expectedLeft);
        const auto lines = keptLines ("D 0x0A41");
        EXPECT_EQ (lines, c.line == nullptr ? std::vector<std::string>() : std::vector<std::string> { c.line + id });
        if (! expectedLeft.empty() && c.requested)
        {
            // The wait before the next attempt is measured from the modification time, so a failed
            // post has to renew it.
            const auto age = now - box.outbox.getChildFile (expectedLeft[0]).getLastModificationTime().toMilliseconds();
            EXPECT_LT (age, 60000) << "a kept envelope's time is fresh";
        }
    }
}

TEST (Outbox, LimitsCleanUpAndFourSendsAPass)
{
    const Consent consent (true);
    const auto now = juce::Time::currentTimeMillis();
    {
        SCOPED_TRACE ("35 waiting");
        OutboxFixture box;
        box.useScriptedTransport();
        // Three over the limit of 32: numbers 0 to 2 are dropped as the oldest, 3 to 6 are sent,
        // and 35 - 3 - 4 = 28 remain, starting with 7.
        for (int i = 0; i < 35; ++i)
            box.envelope (now - 100000 + i, idNumber (i), 0, 0);
        box.pass();
        const auto dropped = keptLines ("D 0x0A41 4");
        EXPECT_EQ (dropped, (std::vector<std::string> { "D 0x0A41 4 0 0 | " + idNumber (0), "D 0x0A41 4 0 0 | " + idNumber (1),
                                                        "D 0x0A41 4 0 0 | " + idNumber (2) }));
        EXPECT_EQ (box.calls.size(), 4u);
        EXPECT_EQ (box.names().size(), 28u);
        EXPECT_EQ (box.names().front(), name (now - 100000 + 7, idNumber (7), 0));
        box.pass();
        EXPECT_EQ (box.calls.size(), 8u) << "four more in the next pass";
    }
    {
        SCOPED_TRACE ("64 MiB and 1 byte");
        OutboxFixture box;
        box.useScriptedTransport();
        // The sizes add up to 67108865, one byte above 64 MiB. Dropping the oldest, 2 bytes long,
        // leaves 67108863, so one drop is enough. With 30 attempts the others expire in the same
        // pass, which keeps the huge file from being posted. The line for the first shows outcome
        // 4, so the size limit is applied before expiry.
        box.envelope (now - 3000, idNumber (1), 30, 0, 2);
        box.envelope (now - 2000, idNumber (2), 30, 0, 3);
        box.envelope (now - 1000, idNumber (3), 30, 0, 67108864 - 4);
        box.pass();
        EXPECT_EQ (keptLines ("D 0x0A41 4"), std::vector<std::string> { "D 0x0A41 4 0 30 | " + idNumber (1) });
        EXPECT_EQ (box.names().size(), 0u) << "the rest expired (30 attempts)";
    }
    {
        SCOPED_TRACE ("6 due");
        OutboxFixture box;
        box.useScriptedTransport();
        // Six due envelopes take two passes, four and then two, oldest first.
        for (int i = 0; i < 6; ++i)
            box.envelope (now - 100000 + i, idNumber (i), 0, 0);
        box.pass();
        EXPECT_EQ (box.calls.size(), 4u);
        EXPECT_EQ (box.names(), (std::vector<std::string> { name (now - 100000 + 4, idNumber (4), 0), name (now - 100000 + 5, idNumber (5), 0) }));
        box.pass();
        EXPECT_EQ (box.calls.size(), 6u);
        EXPECT_TRUE (box.names().empty());
    }
    {
        SCOPED_TRACE ("stale and foreign files");
        OutboxFixture box;
        box.useScriptedTransport();
        // Both due envelopes get a 503, so they stay in the folder and their raised counts can be
        // read: 2 becomes 3 and 0 becomes 1.
        box.replies = { 503, 503 };
        // Back from ".sending", the first keeps its 2 attempts and its old time, so it is due at once.
        const auto created = now - 5000;
        // Claims left for two hours are given back, those a minute old may still be in use.
        // Temporary and lock files go after 3700 s but stay at 60 s. The two ".env" files whose
        // names don't parse are removed even when new.
        box.oldFile (name (created, idNumber (1), 2, "sending"), 7200000);                 // back to .env
        box.oldFile (name (created, idNumber (2), 0, "sending"), 7200000);                 // its .env exists
        box.envelope (created, idNumber (2), 0, 0);
        box.oldFile (name (created, idNumber (3), 0, "sending"), 60000);                   // young: stays
        box.oldFile (name (created, idNumber (4), 0, "env.tmp"), 3700000);
        box.oldFile (name (created, idNumber (5), 0, "env.tmp"), 60000);
        box.oldFile ("x.lock", 3700000);
        box.oldFile ("y.lock", 60000);
        box.oldFile ("1-0123456789abcdef0123456789ABCDEF.0.env", 0);
        box.oldFile ("notes.env", 0);
        box.pass();
        EXPECT_EQ (box.names(), (std::vector<std::string> { name (created, idNumber (1), 3), name (created, idNumber (2), 1),
                                                            name (created, idNumber (3), 0, "sending"),
                                                            name (created, idNumber (5), 0, "env.tmp"), "y.lock" }));
        EXPECT_EQ (box.calls.size(), 2u);
    }
}

TEST (Outbox, EnvelopeLayout)
{
    OutboxFixture box;
    auto event = rev::telem::json::Value::makeObject();
    event.set ("event_id", rev::telem::json::Value::makeString (idA));
    event.set ("message", rev::telem::json::Value::makeString ("a \"quoted\" line"));
    // The explicit length keeps the zero byte, where a plain literal would end. With the line
    // break inside, the reader can find this attachment's end only by the length in its header.
    const std::string binary ("\x01\n\x00\xff", 4);
    const std::vector<rev::telem::Attachment> attachments {
        { "sonavel_log.txt", "line one\r\n", "event.attachment", "text/plain" },
        { "dump.bin", binary, "event.minidump", "application/octet-stream" },
    };
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (box.service->writeEnvelope (idA, event, attachments, 1));
    const auto files = box.outbox.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    const auto entry = rev::telem::OutboxEntry::parse (files[0]);
    ASSERT_TRUE (entry.has_value());
    EXPECT_EQ (entry->attempts, 0);
    EXPECT_GE (entry->createdMs, before);

    juce::MemoryBlock data;
    files[0].loadFileAsData (data);
    const std::string bytes ((const char*) data.getData(), data.getSize());
    const telemetrytest::EnvelopeReader reader (bytes);
    ASSERT_TRUE (reader.ok);
    EXPECT_TRUE (std::regex_match (reader.header, std::regex ("\\{\"event_id\":\"" + idA + "\",\"sent_at\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}(Z|[+-][0-9]{2}:[0-9]{2})\"\\}")))
        << reader.header;
    // The event's header has no length, unlike those of the attachments, so the event must be
    // written without raw line breaks.
    EXPECT_EQ (reader.itemHeader, "{\"type\":\"event\"}");
    EXPECT_EQ (reader.event, rev::telem::json::toText (event));
    ASSERT_EQ (reader.attachments.size(), 2u);
    EXPECT_EQ (reader.attachments[0].first, "{\"type\":\"attachment\",\"length\":10,\"filename\":\"sonavel_log.txt\",\"attachment_type\":\"event.attachment\",\"content_type\":\"text/plain\"}");
    EXPECT_EQ (reader.attachments[0].second, "line one\r\n");
    EXPECT_EQ (reader.attachments[1].first, "{\"type\":\"attachment\",\"length\":4,\"filename\":\"dump.bin\",\"attachment_type\":\"event.minidump\",\"content_type\":\"application/octet-stream\"}");
    EXPECT_EQ (reader.attachments[1].second, binary);
    // The line holds the size of the whole file, then the 2 attachments with 10 and 4 bytes.
    EXPECT_EQ (keptLines ("D 0x0A40"), std::vector<std::string> { "D 0x0A40 1 0 " + std::to_string (bytes.size()) + " 2 10 4 | " + idA });

    // An outbox that cannot be made: no envelope, no ".tmp".
    box.outbox.deleteRecursively();
    // A plain file at the outbox path makes it impossible to create the folder. The search for
    // leftovers covers the parent folder and all below it.
    box.outbox.replaceWithText ("in the way");
    EXPECT_FALSE (box.service->writeEnvelope (idA, event, attachments, 0));
    EXPECT_TRUE (box.outbox.getParentDirectory().findChildFiles (juce::File::findFiles, true, "*.tmp").isEmpty());
}

// Consent decides whether anything leaves the machine; the outbox stays bounded either way, and the
// ingest key travels only in the request's header.
TEST (Outbox, ConsentAndTheIngestHost)
{
    EnvelopeServer server;
    OutboxFixture box;
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
        box.service->ingest = { server.host(), "77", "fedcba9876543210fedcba9876543210" };
    }
    const auto now = juce::Time::currentTimeMillis();
    auto event = rev::telem::json::Value::makeObject();
    event.set ("message", rev::telem::json::Value::makeString ("hello"));
    // More than the limit of 32, so the rounds that send nothing still have to trim the outbox.
    for (int i = 0; i < 40; ++i)
        box.envelope (now - 100000 + i, idNumber (i), 0, 0);

    struct Case { const char* name; std::optional<bool> consent; const char* host; std::size_t requests; };
    const auto realHost = server.host();
    const Case cases[] = {
        { "setting missing", std::nullopt, nullptr, 0 },
        { "setting false", false, nullptr, 0 },
        { "placeholder host", true, "ingest.sonavel.invalid", 0 },
        { "allowed", true, nullptr, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared inside the loop, so each round ends by removing the setting again and "setting
        // missing" means what it says.
        std::optional<Consent> consent;
        if (c.consent)
            consent.emplace (*c.consent);
        {
            const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
            box.service->ingest.host = c.host != nullptr ? c.host : realHost;
        }
        ASSERT_TRUE (box.service->writeEnvelope (idNumber (1000), event, {}, 0));
        // The server adds up requests over all rounds, so each round compares the difference.
        const auto before = server.requests().size();
        box.pass();
        EXPECT_EQ (server.requests().size() - before, c.requests);
        EXPECT_LE (box.names().size(), 32u);
    }

    const auto requests = server.requests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests[0].line, "POST /api/77/envelope/ HTTP/1.1");
    EXPECT_NE (requests[0].headers.find ("Content-Type: application/x-sentry-envelope\r\n"), std::string::npos);
    EXPECT_NE (requests[0].headers.find ("X-Sentry-Auth: Sentry sentry_version=7, sentry_client=sonavel-telemetry/1.0, sentry_key=fedcba9876543210fedcba9876543210"),
               std::string::npos);

    const std::string key = "fedcba9876543210fedcba9876543210";
    for (const auto& line : keptLines (""))
        EXPECT_EQ (line.find (key), std::string::npos) << line;
    // Searches the whole temporary folder, not just the outbox, for any file the key might have
    // been written to.
    for (const auto& file : juce::File (box.temp.path()).findChildFiles (juce::File::findFiles, true))
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        EXPECT_EQ (std::string ((const char*) data.getData(), data.getSize()).find (key), std::string::npos) << file.getFullPathName();
    }
}

TEST (Outbox, DefaultTransportAgainstALocalServer)
{
    const Consent consent (true);
    const auto now = juce::Time::currentTimeMillis();
    {
        // The replies go out in order, so the older envelope gets the 204 and the newer one the
        // 503.
        EnvelopeServer server ({ 204, 503 });
        OutboxFixture box;
        {
            const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
            box.service->ingest.host = server.host();
        }
        const auto first = box.envelope (now - 2000, idNumber (1), 0, 0, 0);
        first.replaceWithText ("envelope one");
        box.envelope (now - 1000, idNumber (2), 0, 0);
        box.pass();
        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_EQ (requests[0].line, "POST /api/" + box.service->ingest.project + "/envelope/ HTTP/1.1");
        EXPECT_EQ (requests[0].body, "envelope one");
        EXPECT_EQ (keptLines ("D 0x0A41"), (std::vector<std::string> { "D 0x0A41 0 204 1 | " + idNumber (1), "D 0x0A41 1 503 1 | " + idNumber (2) }));
        EXPECT_EQ (box.names(), std::vector<std::string> { name (now - 1000, idNumber (2), 1) });
    }
    {
        SCOPED_TRACE ("a silent server");
        EnvelopeServer server ({}, true);
        OutboxFixture box;
        {
            const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
            box.service->ingest.host = server.host();
            // Set before the thread starts, so its first scan comes at once and the test doesn't
            // sit through the usual delay.
            box.service->timings.firstScanDelayMs = 0;
        }
        box.envelope (now - 1000, idNumber (3), 0, 0);
        box.service->startThread();
        // Waits until the post has reached the server, so the service is destroyed in the middle
        // of a request and not before it.
        while (server.requests().empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const auto start = juce::Time::getMillisecondCounter();
        // Destroying the service must cut off the waiting post and end its thread within 4 s. The
        // envelope then returns to the outbox with one attempt counted.
        box.service.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 4000u);
        EXPECT_EQ (box.names(), std::vector<std::string> { name (now - 1000, idNumber (3), 1) }) << "a cut request counts as no reply";
    }
}

/** Runs the session child that switches diagnostics in the settings file; true when it ended well. */
bool switchDiagnosticsInAnotherProcess (bool allowed)
{
    const auto pid = telemetrytest::spawnChild ({ TELEMETRY_SESSION_CHILD, "consent", "/nonexistent", allowed ? "1" : "0" });
    int status = 0;
    // False if the child didn't start, couldn't be waited for, was ended by a signal or returned
    // an error. The exit status is looked at only after a normal exit, where it has a meaning.
    return pid != 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// The switch is read from the settings file at every pass, so that another copy of the program that
// switches it off stops this one at its next pass; what was written meanwhile waits and goes once it
// is switched on again.
TEST (Outbox, ConsentWithdrawnInAnotherProcessStopsTheNextPass)
{
    const Consent consent (true);
    EnvelopeServer server;
    OutboxFixture box;
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
        box.service->ingest.host = server.host();
    }
    auto event = rev::telem::json::Value::makeObject();
    event.set ("message", rev::telem::json::Value::makeString ("hello"));

    struct Step { const char* name; std::optional<bool> otherProcess; bool writes; std::size_t posts, waiting; };
    // An empty otherProcess leaves the switch as it was. The first envelope is posted at once, the
    // next two pile up while the switch is off, and the last step writes nothing but posts both.
    const Step steps[] = {
        { "allowed here", std::nullopt, true, 1, 0 },
        { "switched off elsewhere", false, true, 0, 1 },
        { "still off", std::nullopt, true, 0, 2 },
        { "switched on elsewhere", true, false, 2, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        if (step.otherProcess)
            ASSERT_TRUE (switchDiagnosticsInAnotherProcess (*step.otherProcess));
        if (step.writes)
            ASSERT_TRUE (box.service->writeEnvelope (rev::telem::newVersion4Id(), event, {}, 0));
        const auto before = server.requests().size();
        box.pass();
        EXPECT_EQ (server.requests().size() - before, step.posts);
        EXPECT_EQ (box.names().size(), step.waiting);
    }
    EXPECT_TRUE (rev::SettingsFile::instance().getBoolValue ("sendDiagnostics", false)) << "this copy's own set was never reloaded";
}

// The switch is read again before each post of a pass: withdrawn by another process while the first
// of four due envelopes is being posted, the other three are not sent, and they wait.
TEST (Outbox, ConsentWithdrawnDuringAPostStopsThePostsAfterIt)
{
    const Consent consent (true);
    OutboxFixture box;
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
        // A transport of its own, so that the switch goes off while the first post is under way.
        // That post still reports 204 and its envelope is removed, which leaves 4 - 1 = 3.
        box.service->transport = [&box] (const juce::String& url, const juce::String&, const juce::MemoryBlock& body) {
            box.calls.push_back (url.toStdString() + " " + std::to_string (body.getSize()));
            if (box.calls.size() == 1)
                EXPECT_TRUE (switchDiagnosticsInAnotherProcess (false));
            return 204;
        };
    }
    const auto now = juce::Time::currentTimeMillis();
    for (int i = 0; i < 4; ++i)
        box.envelope (now - 60'000 + i, std::string (31, '0') + std::to_string (i), 0, 1000);

    box.pass();

    EXPECT_EQ (box.calls.size(), 1u);
    EXPECT_EQ (box.names().size(), 3u);
}

// A redirect is not followed: the ingest key in the headers would go to another host, or over plain http.
TEST (Outbox, DefaultTransportFollowsNoRedirect)
{
    const Consent consent (true);
    EnvelopeServer elsewhere;
    // Answers with a 302 that points to the second server, which would record a request if the
    // transport followed it.
    EnvelopeServer server ({ 302 }, false, "http://" + elsewhere.host() + "/collect");
    OutboxFixture box;
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (box.service->stateLock);
        box.service->ingest = { server.host(), "77", "fedcba9876543210fedcba9876543210" };
    }
    box.envelope (juce::Time::currentTimeMillis() - 1000, idNumber (1), 0, 0);
    box.pass();
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_TRUE (elsewhere.requests().empty());
    // Outcome 2: a redirect counts as a rejection, like a 400, not as a failure to try again.
    EXPECT_EQ (keptLines ("D 0x0A41"), std::vector<std::string> { "D 0x0A41 2 302 1 | " + idNumber (1) });
}

// Two processes empty one outbox at once: the exclusive claims let each envelope go once.
TEST (Outbox, TwoProcessesSendEachEnvelopeOnce)
{
    const Consent consent (true);
    EnvelopeServer server;
    const testsupport::TemporaryFolder temp;
    // The children are told only the temporary folder, so this path has to match the one they
    // derive from it.
    const auto outbox = juce::File (temp.path()).getChildFile ("Quorvane Labs/Sonavel/telemetry/outbox");
    outbox.createDirectory();
    const auto now = juce::Time::currentTimeMillis();
    // Different texts, so a body received by the server identifies its envelope.
    for (int i = 0; i < 24; ++i)
        outbox.getChildFile (name (now - 1000 + i, idNumber (i), 0)).replaceWithText ("envelope " + juce::String (i));

    const std::string program = TELEMETRY_SESSION_CHILD;
    std::vector<pid_t> children;
    // Both children are started before either is waited for, so that their work on the outbox can
    // overlap.
    for (int child = 0; child < 2; ++child)
    {
        const auto pid = telemetrytest::spawnChild ({ program, "send", temp.path(), server.host() });
        ASSERT_NE (pid, 0);
        children.push_back (pid);
    }
    for (const auto pid : children)
    {
        int status = 0;
        waitpid (pid, &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }
    // A multiset keeps repeats. 24 bodies in total and 24 different ones together mean that none
    // was lost and none went twice; a set alone would hide a repeat.
    std::multiset<std::string> bodies;
    for (const auto& request : server.requests())
        bodies.insert (request.body);
    EXPECT_EQ (bodies.size(), 24u);
    EXPECT_EQ (std::set<std::string> (bodies.begin(), bodies.end()).size(), 24u) << "each envelope once";
    // Looks at every file, so a claim left behind as ".sending" would fail here too.
    EXPECT_TRUE (outbox.findChildFiles (juce::File::findFiles, false).isEmpty());
}

} // namespace
