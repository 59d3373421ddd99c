/*
 * Checks the event that reports a session which ended without a clean shutdown, from the marker
 * the session left behind to the finished JSON text. A marker is parsed from JSON and built into
 * an event; the state of the session's log file is then inspected, and tags, extra fields and
 * breadcrumbs are added to the same event. The order of those calls decides the order of the keys,
 * which several tests compare. Log tests write real files with chosen modification times, since
 * the verdict on a log compares its age with the marker's last heartbeat.
 */
#include "telemetry/DeadSessionContext.h"
#include "telemetry/JsonWriter.h"
#include "telemetry/LogTailState.h"
#include "telemetry/TelemetryService.h"
#include "telemetry/TimeText.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

namespace
{

using rev::telem::json::Value;

juce::var markerOf (const char* jsonText)
{
    return juce::JSON::parse (juce::String (jsonText));
}

// Keeps the order in which the members were added, so comparing the result checks order as well as
// presence.
std::vector<std::string> keysOf (const Value& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.members)
        keys.push_back (member.key);
    return keys;
}

// A missing key reads as empty text. Where absent and empty must be told apart, the tests also ask
// has().
std::string text (const Value& object, const char* key)
{
    return object.find (key).stringOrEmpty();
}

// Relies on find() giving a null value for a key that is not there.
bool has (const Value& object, const char* key)
{
    return ! object.find (key).isNull();
}

// Everything but the marker is fixed here, so differences between two events come from their
// markers alone.
Value uncleanEventOf (const juce::var& marker)
{
    Value event;
    rev::telem::TelemetryService::buildUncleanShutdownEvent (event, marker, "0123456789abcdef0123456789abcdef",
                                                             "2026-01-02T03:04:05.006Z", "linux 6.1", "install-1");
    return event;
}

/** A folder of its own under the temporary folder, removed at the end. */
struct LogFolder
{
    // Only picks a name that is not taken yet; the constructor creates the folder. Tests running
    // side by side or leftovers of an earlier run thus do not share files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("unclean-event-test", {}, false);
    LogFolder() { folder.createDirectory(); }
    ~LogFolder() { folder.deleteRecursively(); }

    // Returns the full path, which is what the log functions take. With an mtimeMs of 0 the file
    // keeps the time at which it was written.
    std::string write (const std::string& name, const std::string& bytes, std::int64_t mtimeMs) const
    {
        const auto file = folder.getChildFile (name);
        // The content goes in before the time is set, because writing would move the modification
        // time to now.
        file.replaceWithData (bytes.data(), bytes.size());
        if (mtimeMs > 0)
        {
            // to the nanosecond: the verdict must not depend on whole seconds
            const timespec times[2] = { { mtimeMs / 1000, (mtimeMs % 1000) * 1000000 + 999999 },
                                        { mtimeMs / 1000, (mtimeMs % 1000) * 1000000 + 999999 } };
            ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0);
        }
        return file.getFullPathName().toStdString();
    }
};

// The fixed prefix is 25 characters long, with the two blanks that separate it from the message;
// the size checks below build on these lines.
std::string logLine (const std::string& message)
{
    return "2024-05-01 10:10:10.123  " + message + "\n";
}

TEST (UncleanEvent, WhatEachMarkerGives)
{
    const std::string hostMessage = "host ended without a clean shutdown while Sonavel was loaded: ";
    struct Row
    {
        const char* marker;
        std::string message;
        std::string release;
        std::string duringTeardown;
        bool teardownStarted;
        std::string stalledTag;      // empty: no "main_thread_stalled_s"
        std::string outlived;
        // The tag and the extra field hold the same seconds, one as text and one as a number, and
        // both are absent when the marker has no stall value.
        std::int64_t stalledSeconds; // -1: no "main_thread_stalled_seconds"
        std::int64_t sessionSeconds;
        std::string fingerprintHost;
    };
    // Only the exact format "Standalone" selects the standalone message; lower case or a trailing
    // blank falls back to the host message. Stall times are cut to whole seconds, and the main
    // thread counts as outlived from 10000 ms on: 9999 gives "9" and "no", 10000 gives "10" and
    // "yes". A teardownMs of 0 means no teardown. From 1700000000000 to 1700000059999 is 59999 ms,
    // so 59 session seconds. A marker's own release prefix is ignored, and a marker that is no
    // object still gives a full event with an empty host.
    const Row rows[] = {
        { R"j({"format":"Standalone","host":"Sonavel (standalone)","version":"1.2.0"})j",
          "the Sonavel standalone app ended without a clean shutdown (no crash record found)", "sonavel@1.2.0", "no",
          false, "", "unknown", -1, 0, "Sonavel (standalone)" },
        { R"j({"format":"standalone","host":"Live"})j", hostMessage + "Live (no crash record found)", "sonavel@", "no",
          false, "", "unknown", -1, 0, "Live" },
        { R"j({"format":"Standalone ","host":"Live","releasePrefix":"evil@","version":"2.0"})j",
          hostMessage + "Live (no crash record found)", "sonavel@2.0", "no", false, "", "unknown", -1, 0, "Live" },
        { R"j({"format":"VST3","host":"Live","teardownMs":0,"mainThreadStallMs":9999})j",
          hostMessage + "Live (no crash record found)", "sonavel@", "no", false, "9", "no", 9, 0, "Live" },
        { R"j({"format":"VST3","host":"Live","teardownMs":1700000000000,"mainThreadStallMs":10000})j",
          hostMessage + "Live (no crash record found)", "sonavel@", "yes", true, "10", "yes", 10, 0, "Live" },
        { R"j({"format":"AU","host":"Logic","mainThreadStallMs":0,"startMs":1700000000000,"beatMs":1700000059999})j",
          hostMessage + "Logic (no crash record found)", "sonavel@", "no", false, "0", "no", 0, 59, "Logic" },
        { R"j({"format":"AU"})j", hostMessage + " (no crash record found)", "sonavel@", "no", false, "", "unknown", -1, 0, "" },
        { R"j([1,2])j", hostMessage + " (no crash record found)", "sonavel@", "no", false, "", "unknown", -1, 0, "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.marker);
        const auto event = uncleanEventOf (markerOf (row.marker));
        const auto& tags = event.find ("tags");
        const auto& extra = event.find ("extra");

        EXPECT_EQ (text (event, "message"), row.message);
        EXPECT_EQ (text (event, "release"), row.release);
        EXPECT_EQ (text (tags, "during_teardown"), row.duringTeardown);
        // The time appears only when a teardown began, and is compared through isoTimeText because
        // its text depends on the local zone.
        EXPECT_EQ (has (extra, "teardown_started"), row.teardownStarted);
        if (row.teardownStarted)
            EXPECT_EQ (text (extra, "teardown_started"), rev::telem::isoTimeText (1700000000000));
        EXPECT_EQ (has (tags, "main_thread_stalled_s"), ! row.stalledTag.empty());
        EXPECT_EQ (text (tags, "main_thread_stalled_s"), row.stalledTag);
        EXPECT_EQ (text (tags, "telemetry_outlived_main_thread"), row.outlived);
        if (row.stalledSeconds < 0)
            EXPECT_FALSE (has (extra, "main_thread_stalled_seconds"));
        else
            EXPECT_EQ (extra.find ("main_thread_stalled_seconds").text, std::to_string (row.stalledSeconds));
        EXPECT_EQ (extra.find ("session_seconds").text, std::to_string (row.sessionSeconds));

        const auto& fingerprint = event.find ("fingerprint");
        // The host is part of the fingerprint, so the same kind of exit in two hosts gives two
        // fingerprints.
        ASSERT_EQ (fingerprint.items.size(), 2u);
        EXPECT_EQ (fingerprint.items[0].stringOrEmpty(), "unclean-exit");
        EXPECT_EQ (fingerprint.items[1].stringOrEmpty(), row.fingerprintHost);

        EXPECT_EQ (text (tags, "crash_record"), "none");
        EXPECT_EQ (text (extra, "crash_record"), "none");
        // The event is built before any search for a crash record, so it says "none" and leaves
        // out the fields that would describe one.
        for (const auto* key : { "crash_record_file", "crash_time", "crash_record_match" })
            EXPECT_FALSE (has (extra, key)) << key;
    }
}

TEST (UncleanEvent, KeysTagsAndContextInTheirOrder)
{
    // This marker fills in each optional field, so the lists below show the optional keys next to
    // the fixed ones.
    const auto marker = markerOf (R"j({"format":"VST3","host":"Live","hostPath":"/Applications/Live.app/Contents/MacOS/Live",
        "startMs":1700000000000,"beatMs":1700000030000,"crashSdk":true,"mainThreadStallMs":12000,
        "mainThreadMs":1700000010000,"teardownMs":1700000020000})j");
    const auto event = uncleanEventOf (marker);

    EXPECT_EQ (keysOf (event), (std::vector<std::string> { "event_id", "timestamp", "platform", "level", "release",
                                                           "environment", "message", "tags", "user", "extra", "fingerprint" }));
    EXPECT_EQ (keysOf (event.find ("tags")),
               (std::vector<std::string> { "kind", "during_teardown", "host", "plugin_format", "crash_record", "os",
                                           "main_thread_stalled_s", "telemetry_outlived_main_thread", "host_exe" }));
    // The file name at the end of the path is used here, not the bundle "Live.app" that contains
    // it.
    EXPECT_EQ (text (event.find ("tags"), "host_exe"), "Live");
    EXPECT_EQ (text (event.find ("user"), "id"), "install-1");
    EXPECT_EQ (keysOf (event.find ("extra")),
               (std::vector<std::string> { "session_start", "last_heartbeat", "session_seconds", "plugin_format", "host",
                                           "crash_sdk", "crash_record", "teardown_started", "main_thread_stalled_seconds",
                                           "main_thread_last_ran" }));
    EXPECT_TRUE (event.find ("extra").find ("crash_sdk").flag);
}

TEST (UncleanEvent, ContextOfAFoundRecord)
{
    struct Row
    {
        int kind;
        std::string file;
        std::int64_t timeMs;
        int match;
        std::vector<std::string> recordKeys;
        std::string kindText, fileText, matchText;
    };
    // An empty file name or a time of 0 leaves its key out, while the match is written for each of
    // these records. Numbers without a name of their own, kind 7 and match 9, read as "none". The
    // user name in a record's path is replaced like in other texts.
    const Row rows[] = {
        { 4, "/home/alice/crash.dmp", 1700000000000, 1, { "crash_record_file", "crash_time", "crash_record_match" },
          "host-minidump", "/home/USER/crash.dmp", "pid" },
        { 5, "", 0, 3, { "crash_record_match" }, "standalone-sdk-minidump", "", "time" },
        { 1, "a.ips", 0, 9, { "crash_record_file", "crash_record_match" }, "os-ips", "a.ips", "none" },
        { 7, "", 0, 2, { "crash_record_match" }, "none", "", "launch" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.kind);
        rev::telem::FoundRecord record;
        record.kind = row.kind;
        record.file = row.file;
        record.timeMs = row.timeMs;
        record.match = row.match;
        Value context;
        // An empty marker adds no optional fields, so what follows the fixed keys comes from the
        // record alone.
        rev::telem::buildSessionContext (context, markerOf ("{}"), record);
        auto keys = keysOf (context);
        // Drops the seven keys that stand in front in each context, session_start to crash_record.
        // A new fixed key has to be counted here too, or it turns up in every row's list.
        keys.erase (keys.begin(), keys.begin() + 7);
        EXPECT_EQ (keys, row.recordKeys);
        EXPECT_EQ (text (context, "crash_record"), row.kindText);
        EXPECT_EQ (text (context, "crash_record_file"), row.fileText);
        EXPECT_EQ (text (context, "crash_record_match"), row.kind == 0 ? "" : row.matchText);
    }
}

TEST (UncleanEvent, LogTailStates)
{
    const LogFolder logs;
    // An hour back, so that even the log written five seconds after the heartbeat does not lie in
    // the future.
    const std::int64_t beatMs = juce::Time::currentTimeMillis() - 3600000;
    // One line that is kept and one that the filter drops; the attachment must hold the first
    // alone.
    const auto present = logLine ("I 0x0101 loaded") + logLine ("L 0x0202 noise");
    std::string large;
    // Each line has 95 bytes, so the loop stops at 7369 lines or 700055 bytes, and the resize
    // takes off the last 55. No line is of a kind the filter drops, which lets the attachment be
    // compared with the raw text.
    while (large.size() < 700000)
        large += logLine ("I 0x0101 " + std::string (60, 'x'));
    large.resize (700000);

    enum { noFile, onlyBlanks, loadedLine, firstBytes };
    struct Row
    {
        const char* name;
        std::string path;
        std::string status;
        std::int64_t ageSeconds;
        bool breadcrumbs;
        int attachment; // noFile, onlyBlanks, loadedLine or firstBytes
    };
    // A log is stale when it is more than 60000 ms older than the heartbeat: 61000 is stale,
    // exactly 60000 is still present. A log newer than the heartbeat has age 0 instead of a
    // negative one. A path that names a folder counts as missing. A log whose lines are all
    // filtered away is "empty" yet still gets its breadcrumbs key, whereas the large one is
    // present but gets none.
    const Row rows[] = {
        { "no path", "", "missing", 0, false, noFile },
        { "no file", logs.folder.getChildFile ("absent.txt").getFullPathName().toStdString(), "missing", 0, false, noFile },
        { "a folder", logs.folder.getFullPathName().toStdString(), "missing", 0, false, noFile },
        { "filtered away", logs.write ("filtered.txt", logLine ("L 0x0101 a") + logLine ("W 0x0102 b") + " \n\t\n", beatMs),
          "empty", 0, true, onlyBlanks },
        { "stale", logs.write ("stale.txt", present, beatMs - 61000), "stale", 61, true, loadedLine },
        { "just fresh", logs.write ("fresh.txt", present, beatMs - 60000), "present", 60, true, loadedLine },
        { "after the beat", logs.write ("after.txt", present, beatMs + 5000), "present", 0, true, loadedLine },
        { "large", logs.write ("large.txt", large, beatMs), "present", 0, false, firstBytes },
    };
    const auto marker = markerOf (("{\"format\":\"VST3\",\"beatMs\":" + std::to_string (beatMs) + "}").c_str());
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        rev::telem::LogTailState state;
        // The heartbeat in the marker is what the file's age is measured against, so the state
        // needs the marker as well as the path.
        rev::telem::inspectLogTail (state, marker, row.path);
        auto event = uncleanEventOf (marker);
        rev::telem::addLogTailFields (event, state);
        rev::telem::addBreadcrumbsFromLogFile (event, row.path);

        EXPECT_EQ (text (event.find ("tags"), "log_tail"), row.status);
        EXPECT_EQ (event.find ("extra").find ("log_tail_age_seconds").text, std::to_string (row.ageSeconds));
        EXPECT_EQ (has (event, "breadcrumbs"), row.breadcrumbs);
        // Missing and empty logs both report 0 bytes; the status tag is what tells them apart.
        if (row.status == "missing" || row.status == "empty")
            EXPECT_EQ (event.find ("extra").find ("log_tail_bytes").text, "0");
        if (row.attachment == noFile)
        {
            EXPECT_FALSE (rev::telem::readLogTailFile (row.path).present);
            // A missing log has nothing to attach, so the checks below apply only to files that
            // could be read.
            continue;
        }
        rev::telem::Attachment attachment;
        rev::telem::makeLogAttachment (attachment, row.path);
        EXPECT_EQ (attachment.fileName, "sonavel_log.txt");
        EXPECT_EQ (attachment.attachmentType, "event.attachment");
        EXPECT_EQ (attachment.contentType, "text/plain");
        if (row.attachment == onlyBlanks)
            EXPECT_EQ (attachment.data.find_first_not_of (" \t\n"), std::string::npos) << attachment.data;
        // The newline of the kept line stays in the attachment, unlike in the byte count, which is
        // taken from trimmed text.
        if (row.attachment == loadedLine)
            EXPECT_EQ (attachment.data, logLine ("I 0x0101 loaded"));
        // The limit counts bytes and ignores line ends: 163840 is 1724 whole lines of 95 bytes and
        // 60 bytes of the next.
        if (row.attachment == firstBytes)
            EXPECT_EQ (attachment.data, large.substr (0, 163840));
    }
}

TEST (UncleanEvent, LogBytesCountTheFilteredTrimmedText)
{
    const LogFolder logs;
    // The time argument 0 leaves the file at the current time, which plays no part here because
    // the marker has no heartbeat.
    const auto path = logs.write ("log.txt", " \n\t\n" + logLine ("L 0x0101 dropped") + logLine ("I 0x0101 kept") + "\n\n", 0);
    rev::telem::LogTailState state;
    rev::telem::inspectLogTail (state, markerOf ("{}"), path);
    EXPECT_EQ (state.status, rev::telem::LogTailState::present);
    // The blank lines around the text and the dropped line do not count, nor does the final
    // newline: the kept line has 39 bytes, so 38 remain.
    EXPECT_EQ (state.bytes, static_cast<std::int64_t> (logLine ("I 0x0101 kept").size() - 1));
    // Without a heartbeat there is nothing to compare with, and the age stays 0.
    EXPECT_EQ (state.ageMs, 0);
}

TEST (UncleanEvent, TheAttachmentIsScrubbed)
{
    const LogFolder logs;
    // The user name sits inside a line that is kept, so a correct result needs the filter to pass
    // the line and the scrubbing to change it.
    const auto path = logs.write ("log.txt", logLine ("I 0x0101 opened /home/alice/song.wav"), 0);
    rev::telem::Attachment attachment;
    rev::telem::makeLogAttachment (attachment, path);
    EXPECT_EQ (attachment.data, logLine ("I 0x0101 opened /home/USER/song.wav"));
}

TEST (UncleanEvent, TheFinishedEventEndsInItsOrder)
{
    const LogFolder logs;
    const std::int64_t beatMs = juce::Time::currentTimeMillis() - 3600000;
    const auto path = logs.write ("log.txt", logLine ("I 0x0101 loaded"), beatMs);
    const auto marker = markerOf (("{\"format\":\"VST3\",\"host\":\"Live\",\"hostPath\":\"/opt/live/Live\","
                                   "\"sourceCommit\":\"0123456789abcdef\",\"beatMs\":" + std::to_string (beatMs) + "}").c_str());
    auto event = uncleanEventOf (marker);
    // The commit goes in before the log fields, which puts source_commit ahead of log_tail in the
    // tags. The sixteen digits of the marker are cut to twelve on the way.
    rev::telem::addSourceCommitTag (event, rev::telem::markerSourceCommit (marker));
    rev::telem::LogTailState state;
    rev::telem::inspectLogTail (state, marker, path);
    rev::telem::addLogTailFields (event, state);
    rev::telem::addBreadcrumbsFromLogFile (event, path);

    // Searching the written text shows the real neighbours of each key, including the brackets
    // that close an object.
    const auto json = rev::telem::json::toText (event);
    // The closing brace is part of the search, so log_tail has to be the last tag.
    EXPECT_NE (json.find (R"j("host_exe":"Live","source_commit":"0123456789ab","log_tail":"present"})j"), std::string::npos) << json;
    EXPECT_NE (json.find (R"j("log_tail_bytes":)j"), std::string::npos);
    const auto extra = json.find (R"j("extra":{)j");
    // Begins with the brace that closes "extra" and runs into "breadcrumbs", so nothing may stand
    // between these three parts.
    const auto fingerprint = json.find (R"j(},"fingerprint":["unclean-exit","Live"],"breadcrumbs":{"values":[)j");
    ASSERT_NE (extra, std::string::npos);
    ASSERT_NE (fingerprint, std::string::npos) << json;
    EXPECT_LT (extra, fingerprint);
    EXPECT_EQ (json.back(), '}');
    EXPECT_EQ (keysOf (event).back(), "breadcrumbs");
}

} // namespace
