/*
 * Checks what becomes of an error message: log records, a report in the service's queue, a call to
 * the crash reporter's hooks, or an event posted to a server. Most tests save the log's sequence
 * number, call reportErrorMessage, and then read the log lines and the queue. The reported codes,
 * device tags, fault clock, last engine exit and installed hooks are shared by the whole process,
 * so a test has to set up the ones it depends on before it reports. The last test lets the service
 * thread run and reads the envelope that a local server received.
 */
#include "app/CrashHooks.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "telemetry/DeviceTags.h"
#include "telemetry/EngineExit.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/TelemetryService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/telemetry/EnvelopeServer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace
{
using rev::telem::ErrorReport;
using rev::telem::TelemetryService;

// A test saves this number before it acts and hands it to linesSince, which leaves out the lines
// logged earlier.
std::uint64_t nextSequence()
{
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    return rev::diag::logMemory().nextSequence;
}

/** The log's lines since `from` whose message starts with `prefix`, without time stamp and line end. */
std::vector<std::string> linesSince (std::uint64_t from, const std::string& prefix)
{
    const std::lock_guard<std::mutex> held (rev::diag::memoryMutex);
    std::vector<std::string> lines;
    for (const auto& line : rev::diag::logMemory().recentLines)
    {
        if (line.sequence < from)
            continue;
        // The message starts after the first double space, and + 2 steps over those two
        // characters.
        auto text = line.text.substr (line.text.find ("  ") + 2);
        // For a text of nothing but line ends find_last_not_of gives npos, and npos + 1 is 0, so
        // the whole text is erased.
        text.erase (text.find_last_not_of ("\r\n") + 1);
        if (text.rfind (prefix, 0) == 0)
            lines.push_back (text);
    }
    return lines;
}

// Milliseconds for the fake clock. The time stands still between writes, so the age of a noted
// fault is exact to the millisecond and no test has to sleep for it.
std::atomic<std::int64_t> faultNow { 0 };
std::int64_t fakeFaultClock() { return faultNow; }

/** A registered service (its thread not running) whose queue the reports reach. */
struct RegisteredService
{
    // Holding this pointer keeps the service and its queue alive until the test or case is over.
    std::shared_ptr<TelemetryService> service = TelemetryService::getShared();

    RegisteredService()
    {
        // A code reported earlier in the process would be dropped as a repeat, and it would count
        // towards the eight that are let through.
        rev::telem::resetReportedCodesForTesting();
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
    }

    std::vector<ErrorReport> queued()
    {
        // The queue is copied under its lock, so the checks can run on the copy without holding
        // it.
        const std::lock_guard<rev::telem::InheritingMutex> held (service->queueLock);
        return { service->errorQueue.begin(), service->errorQueue.end() };
    }
};

using Tags = std::vector<std::pair<std::string, std::string>>;

TEST (ErrorEvent, WhatEachMessageBecomes)
{
    rev::telem::setFaultClockForTesting (fakeFaultClock);
    // Large enough that a fault noted 60000 ms ago still has a positive time, 9940000. A notedMs
    // of 0 is what the checks below expect of a cleared note.
    faultNow = 10000000;
    struct Case
    {
        const char* name;
        const char* message;
        int place;
        std::int32_t faultCode;          // noted before the report when faultAgoMs >= 0
        std::int64_t faultAgoMs;
        const char* device;
        const char* adapter;
        std::vector<std::string> records;
        Tags tags;                       // of the queued report; none queued when empty
    };
    // The 0x0703 record carries the code and the place, and the 0x0A44 record ends in 1 when the
    // report is queued. An empty message leaves no record at all; one without a number leaves just
    // the first, with code 0. The device is tagged only when its kind is known, and the adapter,
    // if there is one, takes the place of the device as compute_name.
    const Case cases[] = {
        { "empty", "", 1, 0, -1, "", "", {}, {} },
        { "no number", "Something failed.", 6, 0, -1, "", "", { "D 0x0703 0 6" }, {} },
        { "first 230", "Can't open /home/alice/x.wav (error 230)", 3, 0, -1, "", "",
          { "D 0x0703 230 3", "D 0x0A44 230 0 1" }, { { "where", "3" } } },
        { "place 0", "Nope (error 231)", 0, 0, -1, "", "", { "D 0x0703 231 0", "D 0x0A44 231 0 1" }, { { "where", "0" } } },
        { "place 7", "Nope (error 232)", 7, 0, -1, "", "", { "D 0x0703 232 7", "D 0x0A44 232 0 1" }, { { "where", "7" } } },
        { "104, access violation 60000 ms ago", "Stopped (error 104)", 1, (std::int32_t) 0xC0000005, 60000, "", "",
          { "D 0x0703 104 1", "D 0x0A44 104 0 1" }, { { "where", "1" }, { "engine_fault", "access_violation (0xc0000005)" } } },
        { "device of a known kind", "Slow (error 240)", 1, 0, -1, "MTL0 Apple M2", "", { "D 0x0703 240 1", "D 0x0A44 240 0 1" },
          { { "where", "1" }, { "compute_device", "Metal" }, { "compute_name", "MTL0 Apple M2" } } },
        { "adapter names it", "Slow (error 241)", 1, 0, -1, "CUDA0", "RTX 4090", { "D 0x0703 241 1", "D 0x0A44 241 0 1" },
          { { "where", "1" }, { "compute_device", "CUDA" }, { "compute_name", "RTX 4090" } } },
        { "no kind", "Slow (error 242)", 1, 0, -1, "metal", "", { "D 0x0703 242 1", "D 0x0A44 242 0 1" }, { { "where", "1" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RegisteredService registered;
        // An empty device in the table is set as "none", so the tags of the case before can't
        // reach this one.
        rev::telem::deviceTags().set (c.device[0] != 0 ? c.device : "none", c.adapter);
        if (c.faultAgoMs >= 0)
            rev::telem::lastEngineExit.note (c.faultCode, faultNow - c.faultAgoMs);
        const auto from = nextSequence();
        rev::telem::reportErrorMessage (c.message, c.place);
        // The two kinds of record are collected one after the other, so the comparison doesn't
        // depend on how they are interleaved in the log.
        auto records = linesSince (from, "D 0x0703");
        const auto reports = linesSince (from, "D 0x0A44");
        records.insert (records.end(), reports.begin(), reports.end());
        EXPECT_EQ (records, c.records);
        const auto queued = registered.queued();
        ASSERT_EQ (queued.size(), c.tags.empty() ? 0u : 1u);
        if (! queued.empty())
        {
            EXPECT_EQ (queued[0].tags, c.tags);
            // The queue keeps the message as it was shown, home folder included. The user's name
            // is replaced later, as the last test's event shows.
            EXPECT_EQ (queued[0].message, c.message);
            EXPECT_EQ (queued[0].place, rev::telem::errorPlaceText (c.place));
        }
        // Reporting uses up the noted fault, so a later error can't be blamed on it.
        EXPECT_EQ (rev::telem::lastEngineExit.notedMs, 0);
    }
    rev::telem::deviceTags().set ("none", "");
    rev::telem::setFaultClockForTesting (nullptr);
}

TEST (ErrorEvent, EngineFaultDetails)
{
    // A code beginning with 0xC that has no name of its own still gives "exception" with its
    // number, while 1, 137 and 0x80000003 give no detail.
    const std::pair<std::uint32_t, const char*> cases[] = {
        { 0xC0000005u, "access_violation (0xc0000005)" }, { 0xC00000FDu, "stack_overflow (0xc00000fd)" },
        { 0xC000008Eu, "exception (0xc000008e)" }, { 1u, "" }, { 0x80000003u, "" }, { 137u, "" },
    };
    for (const auto& [code, detail] : cases)
        EXPECT_EQ (rev::telem::engineFaultDetail (code), detail) << code;

    // A note 60001 ms old gives no detail, and is cleared all the same.
    rev::telem::setFaultClockForTesting (fakeFaultClock);
    RegisteredService registered;
    // One millisecond past the limit: at 60000 ms, in the table above, the tag is still there.
    rev::telem::lastEngineExit.note ((std::int32_t) 0xC0000005u, faultNow - 60001);
    rev::telem::reportErrorMessage ("Stopped (error 104)", 1);
    ASSERT_EQ (registered.queued().size(), 1u);
    EXPECT_EQ (registered.queued()[0].tags, (Tags { { "where", "1" } }));
    EXPECT_EQ (rev::telem::lastEngineExit.notedMs, 0);
    rev::telem::setFaultClockForTesting (nullptr);
}

TEST (ErrorEvent, OncePerCodeEightCodesAndUnregisteredServices)
{
    rev::telem::resetReportedCodesForTesting();
    {
        const auto from = nextSequence();
        rev::telem::reportErrorMessage ("Nobody (error 9)", 2); // no registered service
        EXPECT_EQ (linesSince (from, "D 0x0A44"), std::vector<std::string> { "D 0x0A44 9 0 0" });
    }
    // The constructor clears the reported codes, so code 9 from the block above doesn't take one
    // of the eight places here.
    RegisteredService registered;
    const auto from = nextSequence();
    // Codes 1 to 8 fill the places and code 9 finds none left.
    for (int code = 1; code <= 9; ++code)
        rev::telem::reportErrorMessage ("Failed (error " + juce::String (code) + ")", 1);
    // Neither the new text nor the new place makes the code a new one.
    rev::telem::reportErrorMessage ("Failed again, elsewhere (error 1)", 4);
    const auto records = linesSince (from, "D 0x0A44");
    // Nine codes and one repeat make ten records: a dropped report is logged too, with a 0 at the
    // end.
    ASSERT_EQ (records.size(), 10u);
    EXPECT_EQ (records[7], "D 0x0A44 8 0 1");
    EXPECT_EQ (records[8], "D 0x0A44 9 0 0") << "a ninth code is dropped";
    EXPECT_EQ (records[9], "D 0x0A44 1 0 0") << "a repeated code is dropped";
    EXPECT_EQ (registered.queued().size(), 8u);
}

// Four threads race through the same 20 codes, 80 reports in all. Which codes win depends on the
// timing, so the test checks only that eight are queued and that no two are alike.
TEST (ErrorEvent, FourThreadsReportEachCodeOnce)
{
    RegisteredService registered;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([]
        {
            for (int code = 500; code < 520; ++code)
                rev::telem::reportErrorMessage ("Failed (error " + juce::String (code) + ")", 1);
        });
    for (auto& thread : threads)
        thread.join();
    std::set<int> codes;
    // insert gives false in `second` for a code that is already in the set, which is how a
    // duplicate shows.
    for (const auto& report : registered.queued())
        EXPECT_TRUE (codes.insert (report.code).second) << report.code;
    EXPECT_EQ (codes.size(), 8u);
}

struct HookCalls
{
    std::vector<std::string> calls;
};
// Has to be a global, because the hooks are plain function pointers and can't carry a pointer to
// the test's own data.
HookCalls hookCalls;
bool hooksEnabled() { return true; }
void hookSetTag (const char* key, const char* value) { hookCalls.calls.push_back (std::string ("tag ") + key + "=" + value); }
bool hookErrorDialog (int code, const char* place, const char* message, const char* extraKey, const char* extraValue)
{
    // A null key or value is written as "-", since adding a null pointer to a std::string is
    // undefined.
    hookCalls.calls.push_back ("dialog " + std::to_string (code) + " " + place + " " + message + " " + (extraKey != nullptr ? extraKey : "-")
                               + " " + (extraValue != nullptr ? extraValue : "-"));
    return true;
}

TEST (ErrorEvent, AnEnabledCrashReporterTakesTheReport)
{
    rev::telem::setFaultClockForTesting (fakeFaultClock);
    const rev::telem::CrashHooks hooks { nullptr, nullptr, hooksEnabled, 1, hookSetTag, hookErrorDialog };
    // Kept so that the hooks found here can be put back below; `hooks` is a local and the global
    // pointer must not outlive it.
    const auto* installed = rev::telem::installedCrashHooks;
    rev::telem::installedCrashHooks = &hooks;
    hookCalls.calls.clear();
    RegisteredService registered;
    rev::telem::deviceTags().set ("CPU", "");
    rev::telem::lastEngineExit.note ((std::int32_t) 0xC0000409u, faultNow - 10);
    const auto from = nextSequence();
    rev::telem::reportErrorMessage ("Stopped (error 104)", 6);
    rev::telem::installedCrashHooks = installed;
    rev::telem::deviceTags().set ("none", "");
    rev::telem::setFaultClockForTesting (nullptr);
    // The order counts: both device tags are set before the dialog call, so they are in place when
    // the report is made. The fault detail travels as the extra key and value, and place 6 arrives
    // as its text, "Room". With no adapter given, "CPU" serves as both kind and name.
    EXPECT_EQ (hookCalls.calls, (std::vector<std::string> { "tag compute_device=CPU", "tag compute_name=CPU",
                                                            "dialog 104 Room Stopped (error 104) engine_fault stack_buffer_overrun (0xc0000409)" }));
    EXPECT_TRUE (registered.queued().empty());
    // The middle number is 1 here and 0 for a report that went to the queue.
    EXPECT_EQ (linesSince (from, "D 0x0A44"), std::vector<std::string> { "D 0x0A44 104 1 1" });
}

// Gives consent for as long as it lives. The destructor removes the key, so a value stored
// beforehand doesn't come back.
struct Consent
{
    Consent() { rev::SettingsFile::instance().setValue ("sendDiagnostics", true); }
    ~Consent() { rev::SettingsFile::instance().removeValue ("sendDiagnostics"); }
};

// The whole road with consent: a message shown, its event built on the service thread, written to
// the outbox and posted to the ingest service (here a local one).
TEST (ErrorEvent, AReportedMessageArrivesAsOneEvent)
{
    // Declared before the server, the folder and the service, so it is destroyed after them and
    // consent lasts as long as they do.
    const Consent consent;
    rev::telem::resetReportedCodesForTesting();
    // Each line has over 100 characters, so 2000 of them exceed the 163840 bytes allowed for the
    // attachment below. Each also holds the user name that must not turn up in the body.
    for (int i = 0; i < 2000; ++i)
        rev::diag::log ("line " + std::to_string (i) + " opened /home/alice/music/take.wav " + std::string (60, 'x'));
    EnvelopeServer server;
    const testsupport::TemporaryFolder temp;
    auto service = TelemetryService::getShared();
    {
        // The whole setup is done under the lock and before startThread, so the thread can't begin
        // with a half-filled service.
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = temp.path() + "/telemetry";
        service->ingest.host = server.host();
        service->instance.version = "1.01";
        service->instance.host = "Host A";
        service->instance.format = "VST3";
        service->instance.os = "Linux 6.1";
        service->instance.hostPath = "/home/alice/bin/hosta";
        service->instance.sourceCommit = "0123456789abcdef";
    }
    service->startThread();
    rev::telem::reportErrorMessage ("Can't open /home/alice/x.wav (error 230)", 3);
    // Waits at most 500 times 10 ms, about five seconds, and goes on as soon as the first request
    // is in.
    for (int i = 0; i < 500 && server.requests().empty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    service.reset();
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);

    const auto& body = requests[0].body;
    // The newlines end the envelope header, the item header and the event, so the event's text
    // lies between the second and the third.
    const auto first = body.find ('\n'), second = body.find ('\n', first + 1), third = body.find ('\n', second + 1);
    const auto eventText = body.substr (second + 1, third - second - 1);
    const auto event = juce::JSON::parse (juce::String::fromUTF8 (eventText.data(), (int) eventText.size()));
    std::vector<std::string> keys;
    for (const auto& property : event.getDynamicObject()->getProperties())
        keys.push_back (property.name.toString().toStdString());
    // Comparing vectors checks the order of the keys as well as their names, so a new or moved
    // field in the event needs a change here.
    EXPECT_EQ (keys, (std::vector<std::string> { "event_id", "timestamp", "platform", "level", "release", "environment",
                                                 "message", "tags", "user", "fingerprint", "breadcrumbs" }));
    std::vector<std::string> tagKeys;
    for (const auto& property : event["tags"].getDynamicObject()->getProperties())
        tagKeys.push_back (property.name.toString().toStdString() + "=" + property.value.toString().toStdString());
    // host_exe is the last part of hostPath without its folders, and source_commit is cut to the
    // first 12 of its 16 characters.
    EXPECT_EQ (tagKeys, (std::vector<std::string> { "kind=error-dialog", "error_code=230", "host=Host A", "plugin_format=VST3",
                                                    "os=Linux 6.1", "where=3", "host_exe=hosta", "source_commit=0123456789ab" }));
    EXPECT_EQ (event["message"].toString(), "error dialog (error 230): Export - Can't open /home/USER/x.wav (error 230)");
    EXPECT_EQ (event["release"].toString(), "sonavel@1.01");
    EXPECT_EQ (juce::JSON::toString (event["fingerprint"], true), "[\"error-code-230\"]");
    EXPECT_TRUE (std::regex_match (event["user"]["id"].toString().toStdString(), std::regex ("[0-9a-f]{32}")));
    EXPECT_GT (event["breadcrumbs"]["values"].size(), 0);
    // Searches the whole body, so it covers the attached log as well as the event.
    EXPECT_EQ (body.find ("alice"), std::string::npos);

    // The line after the third newline is the item header of the attachment.
    const auto itemHeader = juce::JSON::parse (juce::String (body.substr (third + 1, body.find ('\n', third + 1) - third - 1)));
    EXPECT_EQ (itemHeader["filename"].toString(), "sonavel_log.txt");
    // The lower bound shows that a long piece of the log went along, the upper one that it was cut
    // to 160 * 1024 bytes.
    EXPECT_GT ((int) itemHeader["length"], 100000);
    EXPECT_LE ((int) itemHeader["length"], 163840);
}

} // namespace
