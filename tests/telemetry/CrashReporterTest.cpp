/*
 * Exercises crash reporting from the hook calls down to the files on disk. Tests build a
 * CrashSetUp, hand its config to crashHookInit, then log lines or raise error dialogs, and read
 * the envelope left in the database's pending folder back through readEnvelope. The reporter, the
 * log callback and the thread starter are process-wide, so the fixture's destructor puts them back
 * between tests. The signal handler tests start the reporter directly, and real crashes happen in
 * a child run of this same program, whose dump the parent then reads from the completed folder.
 */
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "telemetry/CrashHookTable.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/CrashSignalHandler.h"
#include "telemetry/ErrorReport.h"
#include "telemetry/JsonReader.h"
#include "telemetry/MinidumpInfo.h"
#include "telemetry/ProcessFacts.h"
#include "telemetry/TelemetryService.h"
#include "tests/support/LogLines.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/telemetry/EnvelopeServer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

namespace
{
using rev::telem::CrashConfig;
using rev::telem::CrashReporter;

/** A crash database and log-tail file in a temporary folder, the texts a table would hand `init`. */
struct CrashSetUp
{
    testsupport::TemporaryFolder home; // the test program already keeps HOME and XDG_* in a folder of its own
    // Built from home.path(), as the attachment path is, so home has to stay declared before them
    // both.
    std::string database = home.path() + "/support/SentryDB";
    // The test program itself serves as the handler: it is a file that surely exists, which init
    // demands, and the prepared dump is later expected to list it as its first module.
    std::string handler = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string attachment = home.path() + "/log-1-abcd.txt";
    std::string userId = "0123456789abcdef0123456789abcdef";

    CrashSetUp()
    {
        // The line ending is given explicitly because JUCE would otherwise write CR LF, and the
        // attachment is later compared byte for byte.
        juce::File (attachment).replaceWithText ("2026-01-01 10:00:00.000  tail line\n", false, false, "\n");
    }

    // Undoes the process-wide state even when an ASSERT leaves a test early. It runs before the
    // members are destroyed, so the temporary folder still exists while the reporter closes.
    ~CrashSetUp()
    {
        rev::telem::crashHookClose();
        // Needed besides the hook's close for tests that start the reporter without going through
        // crashHookInit.
        CrashReporter::shared().close();
        CrashReporter::failStartsForTesting (false);
        rev::telem::setCrashThreadStarterForTesting (nullptr);
    }

    // The fields are filled from c_str() pointers into this fixture, so keep the fixture alive and
    // its strings unchanged while the config is in use.
    CrashConfig config() const
    {
        CrashConfig config;
        config.version = "1.01";
        config.databasePath = database.c_str();
        config.handlerPath = handler.c_str();
        config.userId = userId.c_str();
        config.attachmentPath = attachment.c_str();
        // Twenty characters on purpose: the source_commit tag is expected to hold just the first
        // twelve, "0123456789ab".
        config.sourceCommit = "0123456789abcdef0123";
        return config;
    }

    // Looks at the disk afresh on each call and does not descend into subfolders. A folder that
    // does not exist gives an empty array, so a size of 0 alone does not prove that the folder is
    // there.
    juce::Array<juce::File> pending() const
    {
        return juce::File (database).getChildFile ("pending").findChildFiles (juce::File::findFiles, false, "*");
    }
};

/** The event item and the attachment items of an envelope. */
struct Envelope
{
    rev::telem::json::Value event;
    // Each pair is the item's own JSON header and the raw payload bytes that follow it.
    std::vector<std::pair<rev::telem::json::Value, std::string>> attachments;
};

// Walks the envelope with one byte position: two header lines, the event JSON, then pairs of item
// header and payload until the bytes run out. It expects the event to be the first item and treats
// whatever follows as an attachment.
Envelope readEnvelope (const std::string& bytes)
{
    using rev::telem::json::Reader;
    using rev::telem::json::Value;
    Envelope envelope;
    const auto lineEnd = [&] (std::size_t from) { return bytes.find ('\n', from); };
    auto at = lineEnd (0) + 1;       // the header
    at = lineEnd (at) + 1;           // {"type":"event"}
    Reader reader { bytes.data(), bytes.size(), at };
    reader.readValue (envelope.event);
    // The event's end is where the JSON reader stopped, not a declared length; the extra 1 steps
    // over the newline after it.
    at = reader.pos + 1;
    while (at < bytes.size())
    {
        Value item;
        Reader itemReader { bytes.data(), bytes.size(), at };
        itemReader.readValue (item);
        // Bytes that do not parse as an item header end the walk, and the attachments found so far
        // are kept.
        if (itemReader.failed)
            break;
        // The payload is cut by its declared length because it may contain newlines itself. The
        // fixture's log tail is 35 bytes and its last byte is a newline, which belongs to the
        // payload.
        const auto length = std::stoul (item.find ("length").text);
        envelope.attachments.push_back ({ item, bytes.substr (itemReader.pos + 1, length) });
        // Skips the newline after the item header, the payload, and the newline that closes the
        // payload.
        at = itemReader.pos + 1 + length + 1;
    }
    return envelope;
}

// A missing tag and an empty one both come back as "", so a test that must tell them apart has to
// ask the value isNull().
std::string tagOf (const rev::telem::json::Value& event, const std::string& key)
{
    return event.find ("tags").find (key).stringOrEmpty();
}

// Keeps the order of the event, in which the newest crumb is last.
std::vector<std::string> crumbMessages (const rev::telem::json::Value& event)
{
    std::vector<std::string> messages;
    for (const auto& crumb : event.find ("breadcrumbs").find ("values").items)
        messages.push_back (crumb.find ("message").stringOrEmpty());
    return messages;
}

// A refused handler must leave nothing half set up: init returns false, logs one record, and
// neither enables the hook nor installs the log callback.
TEST (CrashHooks, InitRefusesAHandlerThatIsMissingOrAFolder)
{
    CrashSetUp setUp;
    const auto folder = setUp.home.path();
    const auto missing = setUp.home.path() + "/no-such-handler";
    for (const auto* handler : { "", missing.c_str(), folder.c_str() })
    {
        SCOPED_TRACE (handler);
        auto config = setUp.config();
        // Only the handler differs from a config that works, so the refusal can have no other
        // cause.
        config.handlerPath = handler;
        // Marks the place in the log where this round starts, so that records of earlier rounds
        // and tests are not counted.
        const auto from = testsupport::nextLogSequence();
        EXPECT_FALSE (rev::telem::crashHookInit (config));
        // The prefix covers the records 0x0A00 to 0x0A0F, and comparing the whole list means that
        // an unexpected further record fails the test too.
        EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A0"), std::vector<std::string> { "D 0x0A02" });
        EXPECT_FALSE (rev::telem::crashHookIsEnabled());
        EXPECT_EQ (rev::diag::lineCallback.load(), nullptr);
    }
}

TEST (CrashHooks, InitReportsAReporterThatDoesNotStart)
{
    CrashSetUp setUp;
    // The handler is valid here, so init gets past that check and fails at the reporter's start,
    // which has a record of its own.
    CrashReporter::failStartsForTesting (true);
    const auto from = testsupport::nextLogSequence();
    EXPECT_FALSE (rev::telem::crashHookInit (setUp.config()));
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A0"), std::vector<std::string> { "D 0x0A03" });
    EXPECT_FALSE (rev::telem::crashHookIsEnabled());
    EXPECT_EQ (rev::diag::lineCallback.load(), nullptr);
    // After a failed init a caller may still use the hooks: setting a tag and closing must do no
    // harm, and a dialog must say that nothing was reported.
    rev::telem::crashHookSetTag ("kind", "x");
    EXPECT_FALSE (rev::telem::crashHookErrorDialog (230, "Room browser", "m", "", ""));
    rev::telem::crashHookClose();
}

TEST (CrashHooks, InitStartsTheReporterWithItsScope)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    // Keeps a value from the surrounding environment out of the test. Even an empty value arms the
    // test crash, which would add a record and tags that the exact comparisons below do not allow.
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    const auto from = testsupport::nextLogSequence();
    ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A0"), std::vector<std::string> { "D 0x0A04 0" });
    EXPECT_TRUE (rev::telem::crashHookIsEnabled());
    EXPECT_EQ (rev::diag::lineCallback.load(), &rev::telem::crashHookLogToBreadcrumb);
    EXPECT_TRUE (juce::File (setUp.database).getChildFile ("completed").isDirectory());
    EXPECT_TRUE (juce::File (setUp.database).getChildFile ("pending").isDirectory());

    auto& reporter = CrashReporter::shared();
    // Compared as a whole map, so a tag that is added to init later has to be added here as well.
    const std::map<std::string, std::string> tags { { "source_commit", "0123456789ab" },
                                                    { "plugin_format", "Standalone" },
                                                    { "host", "Sonavel (standalone)" } };
    EXPECT_EQ (reporter.tags(), tags);
    EXPECT_EQ (reporter.user(), setUp.userId);
    EXPECT_EQ (reporter.transaction(), "init");
    const auto options = reporter.options();
    EXPECT_EQ (options.release, "sonavel@1.01");
    EXPECT_EQ (options.environment, "production");
    EXPECT_EQ (options.maxBreadcrumbs, 200u);
    EXPECT_EQ (options.attachmentPath, setUp.attachment);
    // Only the shape is checked: https, a hexadecimal key, a host and a numeric project.
    EXPECT_TRUE (std::regex_match (options.dsn, std::regex ("https://[0-9a-f]+@[^/]+/[0-9]+")));

    rev::telem::crashHookSetTag ("gpu", "none");
    EXPECT_EQ (reporter.tags().at ("gpu"), "none");

    rev::telem::crashHookClose();
    EXPECT_FALSE (rev::telem::crashHookIsEnabled());
    EXPECT_EQ (rev::diag::lineCallback.load(), nullptr);
    EXPECT_FALSE (reporter.isStarted());
    // Closing twice has to be harmless; the fixture's destructor closes once more after this.
    rev::telem::crashHookClose();
}

TEST (CrashHooks, LogLinesBecomeTheNewestBreadcrumbs)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
    for (int i = 0; i < 250; ++i)
        rev::diag::log ("line " + std::to_string (i));
    auto messages = CrashReporter::shared().breadcrumbMessages();
    ASSERT_EQ (messages.size(), 200u);
    EXPECT_NE (messages.front().find ("  line 50"), std::string::npos) << messages.front();
    EXPECT_NE (messages.back().find ("  line 249"), std::string::npos) << messages.back();

    for (const auto* skipped : { "W 0x0123 a warning", "L 0x0010 a level", "D 0x030B" })
        rev::diag::log (skipped);
    // Covers two changes at once: the trailing spaces go, and the user's folder name becomes USER.
    rev::diag::log ("opened /home/somebody/x  ");
    // Handed straight to the callback because a line from the log would carry the time and two
    // spaces in front. Without that separator the text is kept whole, less its newline.
    rev::telem::crashHookLogToBreadcrumb ("no separator at all\n");

    messages = CrashReporter::shared().breadcrumbMessages();
    ASSERT_EQ (messages.size(), 200u);
    EXPECT_NE (messages[197].find ("  line 249"), std::string::npos) << messages[197];
    // The first 25 characters are a 23 character time and the two separating spaces; the message
    // proper starts at index 25.
    EXPECT_TRUE (std::regex_match (messages[198].substr (0, 25), std::regex ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ")));
    EXPECT_EQ (messages[198].substr (25), "opened /home/USER/x");
    EXPECT_EQ (messages[199], "no separator at all");

    // The same crumbs are now checked in the written event, where each has a type and an ISO 8601
    // time with Z or an offset.
    ASSERT_TRUE (rev::telem::crashHookErrorDialog (5, "p", "m", "", ""));
    const auto files = setUp.pending();
    ASSERT_EQ (files.size(), 1);
    const auto event = readEnvelope (files[0].loadFileAsString().toStdString()).event;
    const auto& crumbs = event.find ("breadcrumbs").find ("values").items;
    ASSERT_EQ (crumbs.size(), 200u);
    EXPECT_EQ (crumbs.back().find ("type").stringOrEmpty(), "default");
    EXPECT_TRUE (std::regex_match (crumbs.back().find ("timestamp").stringOrEmpty(),
                                   std::regex ("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)")));
}

TEST (CrashHooks, NoBreadcrumbFollowsClose)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
    std::atomic<bool> stop { false };
    std::atomic<int> logged { 0 };
    // Logs without pause from a second thread, so that close has to take the callback away while
    // lines are arriving.
    std::thread logger ([&]
    {
        while (! stop)
        {
            rev::diag::log ("busy line");
            ++logged;
        }
    });
    // Waits until the thread is really logging; otherwise close could finish before the first line
    // and the test would prove nothing.
    while (logged < 50)
        std::this_thread::yield();
    rev::telem::crashHookClose();
    EXPECT_FALSE (rev::telem::crashHookIsEnabled());
    // Start the reporter alone again: a crumb would show up now if the callback still fired.
    CrashReporter::Options options;
    options.databasePath = setUp.database;
    ASSERT_TRUE (CrashReporter::shared().start (options));
    // Another 50 lines after the restart give a callback left in place ample chance to add a
    // crumb. The count is taken after the start, so lines logged earlier do not satisfy the wait.
    const auto before = logged.load();
    while (logged < before + 50)
        std::this_thread::yield();
    stop = true;
    logger.join();
    EXPECT_TRUE (CrashReporter::shared().breadcrumbMessages().empty());
}

// Follows one dialog through all that the envelope carries: message, tags, user, fingerprint,
// crumbs and attachment. It also covers the calls that must write nothing: those before init,
// those with a code that is not positive, and those whose file cannot be written.
TEST (CrashHooks, ErrorDialogsBecomeEnvelopesInPending)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    EXPECT_FALSE (rev::telem::crashHookErrorDialog (230, "Room browser", "not started", "", ""));
    ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
    rev::diag::log ("before the dialog");

    for (const auto code : { 0, -1 })
        EXPECT_FALSE (rev::telem::crashHookErrorDialog (code, "Room browser", "m", "room", "Hall"));
    EXPECT_EQ (setUp.pending().size(), 0);

    struct Case
    {
        const char* extraKey;
        const char* extraValue;
        std::vector<std::string> fingerprint;
    };
    // The extra pair counts only when the key is not empty and the value is not null. Then it adds
    // a tag and a second fingerprint part; otherwise the fingerprint is the error code alone, as
    // in { "error-code-230" }.
    for (const auto& c : { Case { "room", "Hall", { "error-code-230", "Hall" } },
                           Case { "", "Hall", { "error-code-230" } },
                           Case { "room", nullptr, { "error-code-230" } } })
    {
        SCOPED_TRACE (c.extraKey);
        // The reporter and its database live through all the rounds, so the last round's envelope
        // is removed to let the count of one hold again.
        for (const auto& file : setUp.pending())
            file.deleteFile();
        ASSERT_TRUE (rev::telem::crashHookErrorDialog (230, "Room browser", "cannot read /home/somebody/r.wav", c.extraKey, c.extraValue));
        const auto files = setUp.pending();
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(), std::regex ("[0-9]+-[0-9a-f]{32}\\.0\\.env")));
        const auto envelope = readEnvelope (files[0].loadFileAsString().toStdString());
        const auto& event = envelope.event;
        EXPECT_EQ (event.find ("message").stringOrEmpty(), "error dialog (error 230): Room browser - cannot read /home/USER/r.wav");
        EXPECT_EQ (event.find ("level").stringOrEmpty(), "error");
        EXPECT_EQ (event.find ("logger").stringOrEmpty(), "sonavel");
        EXPECT_EQ (event.find ("release").stringOrEmpty(), "sonavel@1.01");
        EXPECT_EQ (tagOf (event, "kind"), "error-dialog");
        EXPECT_EQ (tagOf (event, "error_code"), "230");
        EXPECT_EQ (tagOf (event, "plugin_format"), "Standalone");
        // A fingerprint of two parts marks the round whose extra pair was accepted; in the others
        // tagOf gives "" for the tag that is not there.
        EXPECT_EQ (tagOf (event, "room"), c.fingerprint.size() == 2 ? "Hall" : "");
        EXPECT_EQ (event.find ("user").find ("id").stringOrEmpty(), setUp.userId);
        std::vector<std::string> fingerprint;
        for (const auto& part : event.find ("fingerprint").items)
            fingerprint.push_back (part.stringOrEmpty());
        EXPECT_EQ (fingerprint, c.fingerprint);
        const auto crumbs = crumbMessages (event);
        ASSERT_FALSE (crumbs.empty());
        // Holds in each round, so the earlier dialogs have not put crumbs of their own behind this
        // line.
        EXPECT_NE (crumbs.back().find ("before the dialog"), std::string::npos);
        ASSERT_EQ (envelope.attachments.size(), 1u);
        EXPECT_EQ (envelope.attachments[0].first.find ("attachment_type").stringOrEmpty(), "event.attachment");
        EXPECT_EQ (envelope.attachments[0].first.find ("filename").stringOrEmpty(), "log-1-abcd.txt");
        EXPECT_EQ (envelope.attachments[0].second, "2026-01-01 10:00:00.000  tail line\n");
    }

    // A capture that cannot be written is no report sent, neither for the hook nor in record 0x0A44.
    const auto pending = juce::File (setUp.database).getChildFile ("pending");
    // A plain file in place of the folder makes the write fail whatever rights the test runs with,
    // which taking away permissions would not do for root.
    ASSERT_TRUE (pending.deleteRecursively());
    ASSERT_TRUE (pending.replaceWithText ("a file where the folder belongs"));
    EXPECT_FALSE (rev::telem::crashHookErrorDialog (230, "Room browser", "m", "", ""));
    const auto* installed = rev::telem::installedCrashHooks;
    // reportErrorMessage reaches the hooks through this pointer, so the real table is put in for
    // one call and the former one is restored before the check.
    rev::telem::installedCrashHooks = &rev::telem::crashHooks;
    rev::telem::resetReportedCodesForTesting();
    const auto from = testsupport::nextLogSequence();
    rev::telem::reportErrorMessage ("Unwritten (error 233)", 2);
    rev::telem::installedCrashHooks = installed;
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A44"), std::vector<std::string> { "D 0x0A44 233 1 0" });
}

// The attachment is this session's log tail file, in the telemetry folder that others may write to:
// a FIFO or a link planted under its name is not read (an event would wait for ever, or carry
// another file), and the event is written all the same.
TEST (CrashHooks, TheAttachmentIsReadOnlyFromARegularFileOfItsOwn)
{
    // The plant functions return void because the ASSERT macros of GoogleTest can only be used in
    // such functions.
    struct Case { const char* name; std::function<void (const std::string& at, const std::string& outside)> plant; };
    const Case cases[] = {
        { "a FIFO", [] (const std::string& at, const std::string&) { ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0); } },
        { "a link to a file outside", [] (const std::string& at, const std::string& outside) { ASSERT_EQ (::symlink (outside.c_str(), at.c_str()), 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture for each round gives an empty database, so one pending file is the
        // expected count both times.
        CrashSetUp setUp;
        const auto outside = setUp.home.path() + "/outside.txt";
        juce::File (outside).replaceWithText ("2026-01-01 10:00:00.000  outside line\n");
        // The fixture has already written a regular file under this name, and mkfifo and symlink
        // both fail when the name is taken.
        std::remove (setUp.attachment.c_str());
        c.plant (setUp.attachment, outside);
        ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
        ASSERT_TRUE (rev::telem::crashHookErrorDialog (231, "Room browser", "m", "", ""));
        const auto files = setUp.pending();
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (readEnvelope (files[0].loadFileAsString().toStdString()).attachments.empty());
    }
}

TEST (CrashHooks, PendingEventsLeaveOnlyThroughTheSenderWithConsent)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
    ASSERT_TRUE (rev::telem::crashHookErrorDialog (230, "Room browser", "m", "", ""));

    EnvelopeServer server;
    const auto service = std::make_shared<rev::telem::TelemetryService>();
    {
        // The service's fields are set under its state lock, and the lock is let go at the end of
        // this block, before sendOutbox is called.
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
        service->folder = setUp.home.path() + "/telemetry";
        // The second value ends up in the request path: "77" gives /api/77/envelope/.
        service->ingest = { server.host(), "77", "fedcba9876543210fedcba9876543210" };
    }
    // Refusal comes first on purpose: the same envelope must survive that round untouched and then
    // leave the folder once sending is allowed.
    for (const auto allowed : { false, true })
    {
        SCOPED_TRACE (allowed);
        rev::SettingsFile::instance().setValue ("sendDiagnostics", allowed);
        service->sendOutbox (service->timings);
        const auto requests = server.requests();
        EXPECT_EQ (requests.size(), allowed ? 1u : 0u);
        EXPECT_EQ (setUp.pending().size(), allowed ? 0 : 1);
        if (allowed && ! requests.empty())
        {
            EXPECT_EQ (requests[0].line, "POST /api/77/envelope/ HTTP/1.1");
            EXPECT_NE (requests[0].body.find ("error dialog (error 230): Room browser - m"), std::string::npos);
        }
    }
    // The settings object is shared by the whole program, so the choice is removed again for the
    // tests that follow.
    rev::SettingsFile::instance().removeValue ("sendDiagnostics");
}

TEST (CrashHooks, PendingKeepsTheNewestEnvelopes)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    ASSERT_TRUE (rev::telem::crashHookInit (setUp.config()));
    // Counts from 1 because code 0 is refused. Five reports beyond the limit must still succeed
    // while the number of files stays at the limit.
    for (int i = 1; i <= (int) CrashReporter::maxPendingEnvelopes + 5; ++i)
        ASSERT_TRUE (rev::telem::crashHookErrorDialog (i, "p", "m", "", ""));
    EXPECT_EQ ((std::size_t) setUp.pending().size(), CrashReporter::maxPendingEnvelopes);
}

// Neither starter runs the body it is given, so no thread crashes the test program. This one
// returns an error number as a failed thread start would; countStart counts the call and reports
// success.
int startFails (void (*)()) { return EAGAIN; }
int startedBodies = 0;
int countStart (void (*)()) { ++startedBodies; return 0; }

TEST (CrashHooks, TheTestCrashIsArmedByTheVariable)
{
    struct Case
    {
        const char* value;
        rev::telem::CrashThreadStarter starter;
        std::vector<std::string> records;
        int started;
    };
    const auto failure = "D 0x0A06 " + std::to_string (EAGAIN);
    // An empty value arms the crash just as "e2e" does, since it is enough that the variable is
    // set. In the last round the thread cannot start: that adds a record with the error number,
    // yet init still succeeds and the tags are still set.
    for (const auto& c : { Case { "e2e", countStart, { "D 0x0A04 0", "D 0x0A05" }, 1 },
                           Case { "", countStart, { "D 0x0A04 0", "D 0x0A05" }, 1 },
                           Case { "e2e", startFails, { "D 0x0A04 0", "D 0x0A05", failure }, 0 } })
    {
        SCOPED_TRACE (c.value);
        CrashSetUp setUp;
        testsupport::ScopedEnvironment environment;
        environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::string (c.value));
        // Has to be in place before init, because init itself starts the crash thread.
        rev::telem::setCrashThreadStarterForTesting (c.starter);
        startedBodies = 0;
        const auto from = testsupport::nextLogSequence();
        EXPECT_TRUE (rev::telem::crashHookInit (setUp.config()));
        EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A0"), c.records);
        EXPECT_EQ (startedBodies, c.started);

        ASSERT_TRUE (rev::telem::crashHookErrorDialog (7, "p", "m", "", ""));
        const auto files = setUp.pending();
        ASSERT_EQ (files.size(), 1);
        const auto event = readEnvelope (files[0].loadFileAsString().toStdString()).event;
        EXPECT_EQ (tagOf (event, "synthetic_test"), "sonavel");
        EXPECT_EQ (tagOf (event, "test_kind"), c.value);
        EXPECT_EQ (tagOf (event, "test_platform"), "linux");
        // Needed for the round with the empty value: there tagOf would give "" even if the tag
        // were missing.
        EXPECT_FALSE (event.find ("tags").find ("test_kind").isNull());
    }
}

TEST (CrashHooks, WithoutTheVariableNoTestCrashIsArmed)
{
    CrashSetUp setUp;
    testsupport::ScopedEnvironment environment;
    environment.set ("SONAVEL_SENTRY_TEST_CRASH", std::nullopt);
    rev::telem::setCrashThreadStarterForTesting (countStart);
    startedBodies = 0;
    const auto from = testsupport::nextLogSequence();
    EXPECT_TRUE (rev::telem::crashHookInit (setUp.config()));
    EXPECT_EQ (testsupport::logLinesSince (from, "D 0x0A0"), std::vector<std::string> { "D 0x0A04 0" });
    EXPECT_EQ (startedBodies, 0);
    // The tags that mark a test crash must be absent too, or real reports would look like
    // synthetic ones.
    EXPECT_EQ (CrashReporter::shared().tags().count ("synthetic_test"), 0u);
}

// Reads the dump in memory without a crash: the signal and time passed in must come back, along
// with facts about this process. The reporter is started directly, as the hook plays no part here.
TEST (CrashSignalHandler, ThePreparedDumpReadsBack)
{
    CrashSetUp setUp;
    CrashReporter::Options options;
    options.databasePath = setUp.database;
    ASSERT_TRUE (CrashReporter::shared().start (options));
    const auto startMs = rev::telem::processLaunchMs();
    const auto dump = rev::telem::CrashSignalHandler::preparedDumpForTesting (SIGBUS, 1700000000u, 42u);
    const auto info = rev::telem::readMinidump (dump);
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (info.timeDateStamp, 1700000000u);
    EXPECT_TRUE (info.hasException);
    EXPECT_EQ (info.exceptionCode, (std::uint32_t) SIGBUS);
    EXPECT_EQ (info.pid, (std::uint32_t) getpid());
    // The dump holds whole seconds while the launch time is in milliseconds, hence the division.
    EXPECT_EQ (info.processCreateTime, (std::uint32_t) (startMs / 1000));
    ASSERT_FALSE (info.modules.empty());
    EXPECT_EQ (info.modules.front(), setUp.handler);
    // Searched for as a part of the name because the folder and the ending of the C library differ
    // between systems.
    EXPECT_TRUE (std::any_of (info.modules.begin(), info.modules.end(),
                              [] (const std::string& name) { return name.find ("libc.so") != std::string::npos; }));

    // The prepared dump lasts only as long as the reporter runs; after close there are no bytes to
    // hand out.
    CrashReporter::shared().close();
    EXPECT_TRUE (rev::telem::CrashSignalHandler::preparedDumpForTesting (SIGBUS, 1u, 1u).empty());
}

// Run again in a child process by the test below: starts the reporter on the named database and
// crashes in the way asked for.
TEST (CrashSignalHandlerChild, CrashesWhenAsked)
{
    const auto* database = std::getenv ("SONAVEL_TEST_CRASH_DATABASE");
    const auto* how = std::getenv ("SONAVEL_TEST_CRASH_HOW");
    // In an ordinary run of the whole program the variables are not set, and the test steps aside
    // instead of crashing it.
    if (database == nullptr || how == nullptr)
        GTEST_SKIP() << "only run as a child";
    CrashReporter::Options options;
    options.databasePath = database;
    ASSERT_TRUE (CrashReporter::shared().start (options));
    if (std::string (how) == "abort")
        std::abort();
    if (std::string (how) == "thread")
    {
        // Crashes on a thread other than the main one. The join keeps the main thread waiting, so
        // that the test cannot finish before the signal arrives.
        std::thread crasher (rev::telem::syntheticCrashThread);
        crasher.join();
    }
}

TEST (CrashSignalHandler, AFatalSignalLeavesOneDumpInCompleted)
{
    struct Case
    {
        const char* how;
        int signal;
    };
    for (const auto& c : { Case { "abort", SIGABRT }, Case { "thread", SIGSEGV } })
    {
        SCOPED_TRACE (c.how);
        testsupport::TemporaryFolder folder;
        const auto database = folder.path() + "/SentryDB";
        testsupport::ScopedEnvironment environment;
        environment.set ("SONAVEL_TEST_CRASH_DATABASE", database);
        environment.set ("SONAVEL_TEST_CRASH_HOW", std::string (c.how));
        const auto before = juce::Time::currentTimeMillis() / 1000;
        // The filter picks only the child test, so the new process does not start this test again
        // and spawn further children.
        const auto run = testsupport::runProgram (testsupport::thisProgram(), { "--gtest_filter=CrashSignalHandlerChild.*" });
        const auto after = juce::Time::currentTimeMillis() / 1000;
        // The child should die of its signal rather than exit with a test result; its output is
        // shown if it did not.
        EXPECT_EQ (run.status, -1) << run.out << run.err;

        const auto files = juce::File (database).getChildFile ("completed").findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(), std::regex ("[0-9a-f]{32}\\.dmp")));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (files[0].loadFileAsData (bytes));
        const auto info = rev::telem::readMinidump (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        ASSERT_TRUE (info.ok);
        EXPECT_EQ (info.exceptionCode, (std::uint32_t) c.signal);
        EXPECT_NE (info.pid, 0u);
        // Shows that the dump describes the child and not the process that reads it.
        EXPECT_NE (info.pid, (std::uint32_t) getpid());
        EXPECT_GE ((std::int64_t) info.timeDateStamp, before);
        EXPECT_LE ((std::int64_t) info.timeDateStamp, after);
        // The start time may lie up to one second before the measured window, whereas the crash
        // time above has to fall inside it.
        EXPECT_GE ((std::int64_t) info.processCreateTime, before - 1);
        EXPECT_LE ((std::int64_t) info.processCreateTime, after);
        ASSERT_FALSE (info.modules.empty());
        EXPECT_EQ (info.modules.front(), testsupport::thisProgram());
    }
}

} // namespace
