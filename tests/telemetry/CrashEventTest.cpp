/*
 * Checks what a crash record found after a session turns into: the telemetry event and the
 * attachments sent with it. Small helpers make the input, which is a session marker as JSON text,
 * a record and, where needed, an .ips report put together from images and frames. `crashEventOf`
 * turns marker and record into an event, which the tests read by key, by key order or as whole
 * JSON text. The attachment tests pass records straight to `buildCrashAttachments`. Several tests
 * run a table of rows through one loop of checks, with the row's name in the trace.
 */
#include "telemetry/CrashAttachments.h"
#include "telemetry/JsonReader.h"
#include "telemetry/JsonWriter.h"
#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

using rev::telem::FoundRecord;
using rev::telem::json::Value;

// A session inside a plug-in host. The host's name comes back in the expected message and in the
// "host-crash" fingerprints.
const std::string hostMarker = R"j({"format":"VST3","host":"Live","hostPath":"/opt/live/Live","version":"1.0"})j";
// A session without a host, for which the rows expect the kind "standalone-crash" and a message of
// its own.
const std::string standaloneMarker = R"j({"format":"Standalone","host":"Sonavel (standalone)","version":"1.0"})j";

// The id, time, system and install values are fixed, so the outcome depends only on marker and
// record. The system text comes back in the standalone fingerprint.
Value crashEventOf (const std::string& marker, const FoundRecord& record)
{
    Value event;
    rev::telem::TelemetryService::buildCrashEvent (event, juce::JSON::parse (juce::String (marker)), record,
                                                   "0123456789abcdef0123456789abcdef", "2026-01-02T03:04:05.006Z",
                                                   "macOS 14.4", "install-1");
    return event;
}

// Keeps the order of the members, so comparing the result checks the order of the keys as well as
// their presence.
std::vector<std::string> keysOf (const Value& object)
{
    std::vector<std::string> keys;
    for (const auto& member : object.members)
        keys.push_back (member.key);
    return keys;
}

// An absent key reads as an empty text. Tests that must tell absent from empty ask `has` too.
std::string text (const Value& object, const char* key)
{
    return object.find (key).stringOrEmpty();
}

// A key that holds an explicit null counts as absent.
bool has (const Value& object, const char* key)
{
    return ! object.find (key).isNull();
}

// "none" stands for an event without a fingerprint; otherwise this is the JSON array as text, so
// one string comparison covers both cases.
std::string fingerprintOf (const Value& event)
{
    return has (event, "fingerprint") ? rev::telem::json::toText (event.find ("fingerprint")) : "none";
}

FoundRecord recordOf (int kind, std::string file, std::string reportText = {})
{
    FoundRecord record;
    record.kind = kind;
    record.file = std::move (file);
    record.text = std::move (reportText);
    // The event reports this match value as "pid" in "crash_record_match", which the first test
    // checks.
    record.match = 1;
    return record;
}

/** An image of a report's "usedImages". */
std::string image (const std::string& path, const std::string& uuid, std::uint64_t base = 4096)
{
    // An empty `uuid` leaves the key out altogether, which is how a test gets an image that has no
    // id. The default base of 4096 shows up as 0x1000 in the expected addresses.
    return R"j({"name":"x","path":")j" + path + R"j(","base":)j" + std::to_string (base)
        + R"j(,"size":8192,"arch":"arm64")j" + (uuid.empty() ? std::string() : R"j(,"uuid":")j" + uuid + "\"") + "}";
}

/** A report whose crashed thread (thread 1, named `threadName`) has `frames`. */
std::string ipsReport (const std::vector<std::string>& images, const std::string& frames,
                       const std::string& threadName = "worker", const std::string& backtrace = "[]")
{
    std::string imageList;
    for (const auto& each : images)
        imageList += (imageList.empty() ? "" : ",") + each;
    // An .ips report is one line of JSON followed by a JSON body. "faultingThread" is a position,
    // not an id: 1 picks the second thread, whose id is 7. The "secret" member and the user name
    // in the queue are there so that tests can see the first dropped and the second masked.
    return R"j({"app_name":"Live","bug_type":"309"}
{"pid":42,"procName":"Live","procPath":"/Applications/Live.app/Contents/MacOS/Live","secret":"kept out",
"exception":{"type":"EXC_BAD_ACCESS","signal":"SIGSEGV","subtype":"KERN_INVALID_ADDRESS"},"faultingThread":1,
"usedImages":[)j" + imageList + R"j(],
"threads":[{"id":1,"frames":[{"imageIndex":0,"imageOffset":1}]},{"id":7,"name":")j" + threadName + R"j(","queue":"/Users/alice/q","frames":)j" + frames + R"j(},
{"id":9,"frames":[{"imageIndex":1,"imageOffset":2}]}],
"lastExceptionBacktrace":)j" + backtrace + "}\n";
}

// The three paths stand for the cases the tests tell apart: the product's own binary, a system
// library and another vendor's plug-in.
const std::string ownImage = "/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel";
const std::string systemImage = "/usr/lib/system/libsystem_kernel.dylib";
const std::string otherPlugin = "/Library/Audio/Plug-Ins/VST3/Other.vst3/Contents/MacOS/Other";

// Covers the records that give no parsed report, so the message, tags, platform and fingerprint
// have to come from the marker, the kind of record and its raw text.
TEST (CrashEvent, WhatEachRecordGives)
{
    struct Row
    {
        const char* name;
        std::string marker;
        FoundRecord record;
        std::string message;      // after "host crashed while Sonavel was loaded: Live" for host sessions
        std::string kind;
        std::string inReport;     // empty: no "sonavel_in_report"
        std::string platform;
        std::string fingerprint;
    };
    auto minidump = recordOf (FoundRecord::hostMinidump, "crash.dmp");
    minidump.dump = "MDMP and more";
    // These three fields come back as the "host_blamed_" tags that are checked after the loop.
    minidump.blamedModule = "Other.vst3";
    minidump.blamedPluginName = "Other";
    minidump.blamedPluginVersion = "2.1";
    // The bundle id in the text counts as naming the product, while its plain name in lower case
    // does not. The host minidump expects "yes" although neither its text nor its dump names the
    // product. An .ips text that fails to parse still gives a "native" event, but no fingerprint.
    const Row rows[] = {
        { "standalone kind 5", standaloneMarker, recordOf (FoundRecord::standaloneSdkMinidump, ""),
          "the Sonavel standalone app crashed", "standalone-crash", "", "c", R"j(["standalone-crash","macOS 14.4"])j" },
        { "kind 2 naming the bundle id", hostMarker, recordOf (FoundRecord::osCrashReport, "a.crash", "in com.quorvanelabs.sonavel.vst3"),
          " (Sonavel present in OS crash report)", "host-crash-sentinel", "yes", "c", R"j(["host-crash","Live","with-sonavel"])j" },
        { "kind 2 naming neither", hostMarker, recordOf (FoundRecord::osCrashReport, "a.crash", "sonavel in lower case"),
          " (Sonavel NOT named in OS crash report)", "host-crash-sentinel", "no", "c", R"j(["host-crash","Live","without-sonavel"])j" },
        { "kind 4", hostMarker, minidump, " (Sonavel present in OS crash report)", "host-crash-sentinel", "yes", "native", "none" },
        { "kind 1 that does not parse", hostMarker, recordOf (FoundRecord::osIps, "a.ips", "{not json /Users/alice/x"),
          " (Sonavel NOT named in OS crash report)", "host-crash-sentinel", "no", "native", "none" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto event = crashEventOf (row.marker, row.record);
        const auto& tags = event.find ("tags");
        const auto standalone = row.kind == "standalone-crash";
        // For host sessions a row holds only the ending, and the common beginning is added here;
        // the standalone row holds its whole message.
        EXPECT_EQ (text (event, "message"), standalone ? row.message : "host crashed while Sonavel was loaded: Live" + row.message);
        EXPECT_EQ (text (tags, "kind"), row.kind);
        // Presence is checked apart from the value, because a missing tag and an empty one read
        // the same through `text`.
        EXPECT_EQ (has (tags, "sonavel_in_report"), ! row.inReport.empty());
        EXPECT_EQ (text (tags, "sonavel_in_report"), row.inReport);
        EXPECT_EQ (text (event, "platform"), row.platform);
        EXPECT_EQ (text (event, "level"), "fatal");
        EXPECT_EQ (fingerprintOf (event), row.fingerprint);
        EXPECT_EQ (keysOf (event)[2], "platform");
        // Exception, images and thread details need a parsed report, which none of these rows has.
        for (const auto* key : { "exception", "debug_meta" })
            EXPECT_FALSE (has (event, key)) << key;
        for (const auto* key : { "sonavel_frames", "crashed_thread" })
            EXPECT_FALSE (has (tags, key)) << key;
        EXPECT_FALSE (has (event.find ("extra"), "crashed_thread_name"));
    }

    // Compares the full list of tags in order, so a tag that is added, lost or moved makes this
    // fail.
    const auto blamed = crashEventOf (hostMarker, minidump);
    EXPECT_EQ (keysOf (blamed.find ("tags")),
               (std::vector<std::string> { "kind", "host", "plugin_format", "sonavel_in_report", "os", "crash_record",
                                           "telemetry_outlived_main_thread", "host_blamed_module", "host_blamed_plugin",
                                           "host_blamed_plugin_version", "host_exe" }));
    EXPECT_EQ (text (blamed.find ("tags"), "host_blamed_module"), "Other.vst3");
    EXPECT_EQ (text (blamed.find ("extra"), "crash_record_file"), "crash.dmp");
    EXPECT_EQ (text (blamed.find ("extra"), "crash_record_match"), "pid");
}

TEST (CrashEvent, AParsedReportGivesFramesImagesAndTheThread)
{
    // The four frames cover a hit in each image, an index past the end of the list and an index of
    // -1. The thread's name carries a home folder to show that names are masked too.
    const auto report = ipsReport ({ image (ownImage, "U0", 0x10000), image (systemImage, "U1") },
                                   R"j([{"imageIndex":1,"imageOffset":16,"symbol":"__pthread_kill"},{"imageIndex":0,"imageOffset":255},
                                        {"imageIndex":5,"imageOffset":7},{"imageIndex":-1,"imageOffset":4096,"symbol":"start"}])j",
                                   "worker /home/alice/x");
    const auto event = crashEventOf (hostMarker, recordOf (FoundRecord::osIps, "a.ips", report));
    const auto& tags = event.find ("tags");

    EXPECT_EQ (text (event, "platform"), "native");
    EXPECT_FALSE (has (event, "fingerprint"));
    // Only the frame at offset 255 lies in the product's own image.
    EXPECT_EQ (text (tags, "sonavel_frames"), "1");
    // The marker lists no thread ids and the name does not mark the thread as the product's, so it
    // counts as "other".
    EXPECT_EQ (text (tags, "crashed_thread"), "other");
    // A frame of the product on the crashed stack rules out blaming another module.
    EXPECT_FALSE (has (tags, "crashing_module"));
    EXPECT_EQ (text (event.find ("extra"), "crashed_thread_name"), "worker /home/USER/x");
    EXPECT_EQ (text (event.find ("extra"), "crashed_thread_queue"), "/Users/USER/q");
    EXPECT_EQ (keysOf (event), (std::vector<std::string> { "event_id", "timestamp", "platform", "level", "release", "environment",
                                                           "message", "tags", "user", "extra", "exception", "debug_meta" }));

    // The frames come out in reverse, outermost call first. An address is the image's base plus
    // the offset: 0x10000 + 255 is 0x100ff and 0x1000 + 16 is 0x1010. Without a valid image the
    // offset stands alone, so 7 gives 0x7 and 4096 gives 0x1000, and no package is named. Only the
    // product's own image is marked "in_app": true.
    EXPECT_EQ (rev::telem::json::toText (event.find ("exception")),
               R"j({"values":[{"type":"EXC_BAD_ACCESS","value":"SIGSEGV / KERN_INVALID_ADDRESS","mechanism":{"type":"ips","handled":false},)j"
               R"j("stacktrace":{"frames":[{"instruction_addr":"0x1000","function":"start"},{"instruction_addr":"0x7"},)j"
               R"j({"instruction_addr":"0x100ff","package":"/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel","in_app":true},)j"
               R"j({"instruction_addr":"0x1010","package":"/usr/lib/system/libsystem_kernel.dylib","in_app":false,"function":"__pthread_kill"}]}}]})j");
    // Bases are written as hexadecimal text, while sizes stay plain numbers.
    EXPECT_EQ (rev::telem::json::toText (event.find ("debug_meta")),
               R"j({"images":[{"type":"macho","debug_id":"U0","code_file":"/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel",)j"
               R"j("image_addr":"0x10000","image_size":8192,"arch":"arm64"},)j"
               R"j({"type":"macho","debug_id":"U1","code_file":"/usr/lib/system/libsystem_kernel.dylib","image_addr":"0x1000","image_size":8192,"arch":"arm64"}]})j");
}

// The search hands on the report it parsed: the event and the attachment read that, not the text.
TEST (CrashEvent, TheReportTheSearchParsedIsNotParsedAgain)
{
    const auto reportText = ipsReport ({ image (ownImage, "U0") }, R"j([{"imageIndex":0,"imageOffset":1}])j");
    // The record's text is broken on purpose: frames in the event can then come only from
    // `record.report`.
    auto record = recordOf (FoundRecord::osIps, "a.ips", "{not json");
    record.report = std::make_shared<const rev::telem::IpsReport> (rev::telem::parseIpsReport (reportText.data(), reportText.size()));
    // Stops here if the report itself did not parse, since the checks below would then say nothing
    // about reuse.
    ASSERT_TRUE (record.report->ok);

    const auto event = crashEventOf (hostMarker, record);
    EXPECT_TRUE (has (event, "exception"));
    EXPECT_EQ (text (event.find ("tags"), "sonavel_frames"), "1");

    std::vector<rev::telem::Attachment> attachments;
    rev::telem::buildCrashAttachments (attachments, record, std::string());
    ASSERT_EQ (attachments.size(), 1u);
    EXPECT_EQ (attachments[0].data, rev::telem::reducedReportText (*record.report));
}

TEST (CrashEvent, DebugMetaListsAtMost128ReferencedImagesWithUuids)
{
    std::vector<std::string> images;
    std::string frames = "[";
    // Each of the 200 images has an id and a frame that refers to it, so the limit alone decides
    // which are left out: U128 to U199.
    for (int i = 0; i < 200; ++i)
    {
        images.push_back (image ("/usr/lib/lib" + std::to_string (i) + ".dylib", "U" + std::to_string (i)));
        frames += (i == 0 ? "" : ",") + std::string (R"j({"imageIndex":)j") + std::to_string (i) + R"j(,"imageOffset":1})j";
    }
    // This image has no id and no frame refers to it, so it must not be listed either.
    images.push_back (image (otherPlugin, ""));
    frames += "]";
    const auto event = crashEventOf (hostMarker, recordOf (FoundRecord::osIps, "a.ips", ipsReport (images, frames)));
    const auto& listed = event.find ("debug_meta").find ("images").items;
    // An assertion rather than an expectation, because `front` and `back` below need a list that
    // is not empty.
    ASSERT_EQ (listed.size(), 128u);
    EXPECT_EQ (text (listed.front(), "debug_id"), "U0");
    EXPECT_EQ (text (listed.back(), "debug_id"), "U127");
}

// Another module is named only when neither the crashed thread nor its stacks belong to the
// product. That name then also becomes the fingerprint, which groups such crashes by module.
TEST (CrashEvent, CrashingModuleOnlyWithoutTheProduct)
{
    const auto images = std::vector<std::string> { image (systemImage, "U0"), image (otherPlugin, "U1"), image (ownImage, "U2") };
    // The innermost frame is in a system library and the next in the plug-in. The expected blame
    // goes past the system frame to the plug-in, under the name of its bundle, "Other.vst3", not
    // of the binary inside it.
    const std::string throughPlugin = R"j([{"imageIndex":0,"imageOffset":1},{"imageIndex":1,"imageOffset":2}])j";
    struct Row
    {
        const char* name;
        std::string marker;
        std::string threadName;
        std::string frames;
        std::string backtrace;
        std::string threadClass;
        std::string module;  // empty: no "crashing_module" and no fingerprint
    };
    // The 7 is the id of the faulting thread in `ipsReport`, whose position is 1, so these markers
    // match by id.
    const std::string audioMarker = R"j({"format":"VST3","host":"Live","audioThreads":[7]})j";
    const std::string ownMarker = R"j({"format":"VST3","host":"Live","ownThreads":[7]})j";
    // The first two rows name the plug-in, and being on the audio thread does not prevent that.
    // The other four each have one reason not to: the thread's name, its id, a frame of the
    // product on the stack, or one in the exception's backtrace alone.
    const Row rows[] = {
        { "outside plug-in", hostMarker, "worker", throughPlugin, "[]", "other", "Other.vst3" },
        { "audio thread", audioMarker, "", throughPlugin, R"j([{"imageIndex":1}])j", "sonavel-audio", "Other.vst3" },
        { "own named thread", hostMarker, "Sonavel room", throughPlugin, "[]", "sonavel-thread", "" },
        { "own thread by id", ownMarker, "", throughPlugin, "[]", "sonavel-thread", "" },
        { "own frame", hostMarker, "worker", R"j([{"imageIndex":2,"imageOffset":1},{"imageIndex":1,"imageOffset":2}])j", "[]", "other", "" },
        { "own frame in the backtrace", hostMarker, "worker", throughPlugin, R"j([{"imageIndex":2}])j", "other", "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto event = crashEventOf (row.marker, recordOf (FoundRecord::osIps, "a.ips",
                                                               ipsReport (images, row.frames, row.threadName, row.backtrace)));
        EXPECT_EQ (text (event.find ("tags"), "crashed_thread"), row.threadClass);
        EXPECT_EQ (text (event.find ("tags"), "crashing_module"), row.module);
        EXPECT_EQ (fingerprintOf (event), row.module.empty() ? "none" : R"j(["third-party-crash",")j" + row.module + "\"]");
        // The fingerprint is expected last, after the exception and the images.
        if (! row.module.empty())
            EXPECT_EQ (keysOf (event).back(), "fingerprint");
    }
}

TEST (CrashAttachments, WhatEachRecordCarries)
{
    // Picks a name not yet taken in the temporary folder, so leftovers of an earlier run cannot
    // get in the way.
    const auto logFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("crash-attachments", {}, false);
    logFolder.createDirectory();
    const auto logPath = logFolder.getChildFile ("log.txt");
    const std::string logLine = "2024-05-01 10:10:10.123  I 0x0101 loaded\n";
    logPath.replaceWithData (logLine.data(), logLine.size());
    const auto log = logPath.getFullPathName().toStdString();

    // The user name in the path has to be masked in each attachment made from this text.
    const std::string reportText = "Process: Live /Users/alice/Live.app\nSonavel";
    auto minidump = recordOf (FoundRecord::hostMinidump, "host-crash.dmp");
    // In a dump the five letters of the user name become five underscores, so the length stays the
    // same. A minidump finds its parts by offset, and a shorter replacement such as the USER used
    // in texts would shift them.
    minidump.dump = "MDMP /home/alice/x";
    // Has both a text and a dump, so two attachments are expected, the dump first.
    auto wer = recordOf (FoundRecord::windowsErrorReport, "Report.WER", reportText);
    wer.dump = "MDMP";
    struct Row
    {
        const char* name;
        FoundRecord record;
        std::string logPath;
        std::vector<std::string> expected;  // name|type|data
    };
    const std::string scrubbed = "Process: Live /Users/USER/Live.app\nSonavel";
    // The standalone record has no report and gives only the log. The .crash text goes out twice,
    // as a plain attachment and as an Apple crash report. The .WER row passes the folder instead
    // of the log file and expects no log attachment. A broken .ips report is sent as raw text,
    // masked like the others.
    const Row rows[] = {
        { "standalone kind 5", recordOf (FoundRecord::standaloneSdkMinidump, ""), log,
          { "sonavel_log.txt|event.attachment|" + logLine } },
        { "kind 4", minidump, "", { "host-crash.dmp|event.minidump|MDMP /home/_____/x" } },
        { ".crash", recordOf (FoundRecord::osCrashReport, "Live.crash", reportText), "",
          { "Live.crash|event.attachment|" + scrubbed, "Live.crash|event.applecrashreport|" + scrubbed } },
        { ".WER with a dump", wer, logFolder.getFullPathName().toStdString(),
          { "minidump.dmp|event.minidump|MDMP", "Report.WER|event.attachment|" + scrubbed } },
        { "kind 1 that does not parse", recordOf (FoundRecord::osIps, "a.ips", "{broken /home/alice/"), "",
          { "a.ips|event.attachment|{broken /home/USER/" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto record = row.record;
        std::vector<rev::telem::Attachment> attachments;
        rev::telem::buildCrashAttachments (attachments, record, row.logPath);
        std::vector<std::string> got;
        for (const auto& attachment : attachments)
        {
            EXPECT_EQ (attachment.contentType, attachment.attachmentType == "event.minidump" ? "application/octet-stream" : "text/plain");
            // Joining name, type and data lets one comparison check the number, order and content
            // of the attachments, and a failure prints them readably.
            got.push_back (attachment.fileName + "|" + attachment.attachmentType + "|" + attachment.data);
        }
        EXPECT_EQ (got, row.expected);
    }
    // Reached even when a row fails, because the loop only uses EXPECT; an ASSERT there would
    // return early and leave the folder behind.
    logFolder.deleteRecursively();
}

TEST (CrashAttachments, LongReportsAreCut)
{
    // Longer than the limit checked below, 524288 bytes, which is 512 x 1024. The .crash type is
    // why two attachments are expected.
    auto record = recordOf (FoundRecord::osCrashReport, "a.crash", std::string (600000, 'x'));
    std::vector<rev::telem::Attachment> attachments;
    rev::telem::buildCrashAttachments (attachments, record, "");
    ASSERT_EQ (attachments.size(), 2u);
    EXPECT_EQ (attachments[0].data.size(), 524288u);
}

// Checks which threads and members of a parsed report are kept in its attachment, and that this is
// still a header line followed by a JSON body.
TEST (CrashAttachments, TheReducedReport)
{
    const auto images = std::vector<std::string> { image (systemImage, "U0"), image (otherPlugin, "U1"), image (ownImage, "U2") };
    // thread 0 runs through the product, thread 1 crashed, thread 2 neither
    auto reportText = ipsReport (images, R"j([{"imageIndex":0,"imageOffset":1}])j");
    const std::string firstThread = R"j({"id":1,"frames":[{"imageIndex":0)j";
    // Finds the start of thread 0 in the finished text, so that its frame can be pointed at image
    // 2, the product's; `ipsReport` itself only lets a test choose the frames of thread 1.
    const auto own = reportText.find (firstThread);
    // Guards the replacement: `replace` throws when its position is `npos`.
    ASSERT_NE (own, std::string::npos);
    reportText.replace (own, firstThread.size(), R"j({"id":1,"frames":[{"imageIndex":2)j");
    auto record = recordOf (FoundRecord::osIps, "a.ips", reportText);
    std::vector<rev::telem::Attachment> attachments;
    rev::telem::buildCrashAttachments (attachments, record, "");
    ASSERT_EQ (attachments.size(), 1u);
    const auto& reduced = attachments[0].data;
    const auto lineEnd = reduced.find ('\n');
    ASSERT_NE (lineEnd, std::string::npos);
    // The header line has to come through unchanged.
    EXPECT_EQ (reduced.substr (0, lineEnd), R"j({"app_name":"Live","bug_type":"309"})j");
    EXPECT_EQ (reduced.back(), '\n');

    rev::telem::json::Reader reader;
    // Kept in a variable of its own because the reader gets only a pointer and a size; the text
    // has to stay alive while it is read.
    const auto bodyText = reduced.substr (lineEnd + 1);
    reader.data = bodyText.data();
    reader.size = bodyText.size();
    Value body;
    reader.readValue (body);
    ASSERT_FALSE (reader.failed);
    // "pid" and "secret" are gone, and the threads come last although they stood before the
    // backtrace in the input.
    EXPECT_EQ (keysOf (body), (std::vector<std::string> { "procName", "procPath", "exception", "faultingThread", "usedImages",
                                                          "lastExceptionBacktrace", "threads" }));
    const auto& threads = body.find ("threads").items;
    // The third thread, with id 9, is dropped: it did not crash and has no frame in the product.
    ASSERT_EQ (threads.size(), 2u);
    // "index" records the thread's position in the full report, so "faultingThread" can still be
    // matched after threads are dropped. Here position 0 has id 1.
    EXPECT_EQ (threads[0].find ("index").text, "0");
    EXPECT_EQ (threads[0].find ("id").text, "1");
    EXPECT_EQ (threads[1].find ("index").text, "1");
    // Masking reaches the strings inside the kept threads as well.
    EXPECT_EQ (text (threads[1], "queue"), "/Users/USER/q");
}

} // namespace
