/*
 * Checks the reading of macOS crash reports and the conclusions drawn from them. sampleReport
 * builds a report text whose faultingThread member can be swapped, parse turns it into an
 * IpsReport, and the tests look at its fields or hand it on to the functions that find the crashed
 * thread, the product's exception frames and the module to blame. The CrashAnalysis tests skip the
 * parser and fill in threads, images and frames by hand, so each rule can be tried alone.
 */
#include "telemetry/CrashAnalysis.h"
#include "telemetry/IpsReport.h"
#include "telemetry/MarkerThreadIds.h"
#include "tests/support/BoundedChild.h"

#include <gtest/gtest.h>

namespace
{

using rev::telem::IpsReport;
using rev::telem::ThreadInfo;

IpsReport parse (const std::string& text)
{
    return rev::telem::parseIpsReport (text.data(), text.size());
}

/** A report as the system writes it: header line, then the body, with a host crashing in a plug-in. */
std::string sampleReport (const std::string& faultingThread = "\"faultingThread\":1,")
{
    // The argument is pasted into the body as it is, so it must bring its own trailing comma, or
    // be empty to leave the member out. Some elements are wrong on purpose: a string among the
    // images, a bare 7 among the frames and text as an imageIndex. They show that one bad element
    // doesn't spoil the report.
    return R"ips({"app_name":"Host","app_version":"12.1","bug_type":"309","os_version":"macOS 14.4 (23E214)","incident_id":"ABCD-1234"}
{
  "pid" : 4242, "procName" : "Host", "procPath" : "/Applications/Host.app/Contents/MacOS/Host",
  "procLaunch" : "2024-05-01 10:10:10.1234 +0200", "captureTime" : "2024-05-01 10:12:00.0000 +0200",
  "exception" : {"type":"EXC_BAD_ACCESS","signal":"SIGSEGV","subtype":"KERN_INVALID_ADDRESS at 0x0"},
  )ips" + faultingThread + R"ips(
  "usedImages" : [
    {"name":"libsystem_kernel.dylib","path":"/usr/lib/system/libsystem_kernel.dylib","base":4096,"size":8192,"uuid":"u0","arch":"arm64e"},
    {"name":"Host","path":"/Applications/Host.app/Contents/MacOS/Host","base":65536,"size":1024,"CFBundleIdentifier":"com.example.host"},
    {"name":"Sonavel","path":"/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel","CFBundleIdentifier":"com.quorvanelabs.sonavel.vst3"},
    "not an object"
  ],
  "threads" : [
    {"id":100,"queue":"com.apple.main-thread","frames":[{"imageIndex":1,"imageOffset":16}]},
    {"id":200,"name":"Sonavel room","frames":[{"imageIndex":0,"imageOffset":32,"symbol":"__pthread_kill"},{"imageIndex":2,"imageOffset":48},7,{"imageIndex":"x"}]}
  ],
  "lastExceptionBacktrace" : [{"imageIndex":2},{"imageIndex":2},{"imageIndex":1},{"imageIndex":9},{"imageIndex":-1},{"imageIndex":"2"},3]
}
trailing bytes are ignored)ips";
}

TEST (IpsReport, ReadsEveryField)
{
    const auto report = parse (sampleReport());
    ASSERT_TRUE (report.ok);
    EXPECT_EQ (report.appName, "Host");
    EXPECT_EQ (report.appVersion, "12.1");
    EXPECT_EQ (report.osVersion, "macOS 14.4 (23E214)");
    EXPECT_EQ (report.incidentId, "ABCD-1234");
    EXPECT_EQ (report.reportType, "309");
    EXPECT_EQ (report.procName, "Host");
    EXPECT_EQ (report.procPath, "/Applications/Host.app/Contents/MacOS/Host");
    EXPECT_EQ (report.exceptionType, "EXC_BAD_ACCESS");
    EXPECT_EQ (report.exceptionSignal, "SIGSEGV");
    EXPECT_EQ (report.exceptionSubtype, "KERN_INVALID_ADDRESS at 0x0");
    EXPECT_EQ (report.captureTime, "2024-05-01 10:12:00.0000 +0200");
    EXPECT_EQ (report.pid, 4242);
    // 10:10:10.1234 at +0200 is 08:10:10.123 UTC; the fourth decimal is cut off.
    EXPECT_EQ (report.launchMs, 1714551010123);
    EXPECT_EQ (report.faultingThread, 1);

    // The entry that isn't an object stays in the list as an empty image. Frames name images by
    // position, so leaving it out would shift the ones after it.
    ASSERT_EQ (report.images.size(), 4u);
    EXPECT_EQ (report.images[0].name, "libsystem_kernel.dylib");
    EXPECT_EQ (report.images[0].path, "/usr/lib/system/libsystem_kernel.dylib");
    EXPECT_EQ (report.images[0].uuid, "u0");
    EXPECT_EQ (report.images[0].arch, "arm64e");
    EXPECT_EQ (report.images[0].base, 4096u);
    EXPECT_EQ (report.images[0].size, 8192u);
    EXPECT_EQ (report.images[1].bundleId, "com.example.host");
    EXPECT_EQ (report.images[3].name, "");
    EXPECT_EQ (report.images[3].base, 0u);

    // These are the frames of thread 1, the faulting one. Broken frames keep their place too, with
    // -1 as their image.
    ASSERT_EQ (report.frames.size(), 4u);
    EXPECT_EQ (report.frames[0].imageIndex, 0);
    EXPECT_EQ (report.frames[0].imageOffset, 32u);
    EXPECT_EQ (report.frames[0].symbol, "__pthread_kill");
    EXPECT_EQ (report.frames[1].imageIndex, 2);
    EXPECT_EQ (report.frames[2].imageIndex, -1);   // not an object
    EXPECT_EQ (report.frames[3].imageIndex, -1);   // not a number

    EXPECT_EQ (report.header.find ("bug_type").text, "309");
    EXPECT_TRUE (report.body.find ("threads").isArray());

    const auto thread = rev::telem::crashedThreadInfo (report);
    EXPECT_EQ (thread.id, 200u);
    EXPECT_EQ (thread.name, "Sonavel room");
    EXPECT_EQ (thread.queue, "");

    // Only the first two entries count. Image 1 is the host, 9 and -1 are outside the list, "2" is
    // text and the bare 3 is no object.
    EXPECT_EQ (rev::telem::countProductExceptionFrames (report), 2);
    // Frame 0 is in a system library, so frame 1 decides, and the module is named after the bundle
    // folder in its path.
    EXPECT_EQ (rev::telem::crashingModule (report), "Sonavel.vst3");
}

TEST (IpsReport, BrokenReportsAreNotOk)
{
    const std::string cases[] = {
        "",
        "[1,2]\n{\"pid\":1}",
        "{\"app_name\":\"Host\"}",
        "{\"app_name\":\"Host\"}\n",
        "{\"app_name\":\"Host\"}\n[]",
        "{\"app_name\":\"Host\"}\n{\"pid\":1",
        "{\"app_name\":\"Host\"",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        const auto report = parse (text);
        EXPECT_FALSE (report.ok);
        EXPECT_EQ (report.faultingThread, -1);
        // Several cases have a well-formed header with an app_name, yet nothing of it is kept: a
        // failed parse gives back an empty report.
        EXPECT_EQ (report.appName, "");
        EXPECT_TRUE (report.header.isNull());
        EXPECT_TRUE (report.body.isNull());
        EXPECT_TRUE (report.images.empty());
    }
    // The two documents need no line break between them.
    EXPECT_TRUE (parse ("{}{}").ok);
}

// Each element cost about 90 bytes: a 16-MiB report of empty arrays grew by 712 MB.
TEST (IpsReport, AReportOfTinyElementsStaysWithinItsBudget)
{
    std::string text = "{\"app_name\":\"Host\"}\n{\"threads\":[[]";
    // Each element adds three bytes, so the 16 MiB of text hold about 5.6 million empty arrays.
    while (text.size() < (16u << 20))
        text += ",[]";
    text += "]}";
    // 256u << 20 is 256 MiB, far less than the growth described above. The parser is expected to
    // give up on the report, not to read it through.
    EXPECT_EQ (testsupport::runBoundedChild (256u << 20, [&] { return ! parse (text).ok; }), 0);
}

TEST (IpsReport, FaultingThreadSelectsTheFrames)
{
    struct Case { std::string member; int faultingThread; std::size_t frames; };
    // A missing member, a text value or -1 selects the first thread, which has one frame. 2 is
    // past the two threads and selects none, and a number too large for an int is held at
    // 2147483647.
    const Case cases[] = {
        { "\"faultingThread\":-1,", -1, 1 },
        { "\"faultingThread\":0,", 0, 1 },
        { "", -1, 1 },
        { "\"faultingThread\":\"1\",", -1, 1 },
        { "\"faultingThread\":1,", 1, 4 },
        { "\"faultingThread\":2,", 2, 0 },
        { "\"faultingThread\":99999999999,", 2147483647, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.member);
        const auto report = parse (sampleReport (c.member));
        ASSERT_TRUE (report.ok);
        EXPECT_EQ (report.faultingThread, c.faultingThread);
        EXPECT_EQ (report.frames.size(), c.frames);
    }
    EXPECT_EQ (rev::telem::crashedThreadInfo (parse (sampleReport (""))).queue, "com.apple.main-thread");
    // No thread 2 exists, so the thread info stays empty with id 0.
    EXPECT_EQ (rev::telem::crashedThreadInfo (parse (sampleReport ("\"faultingThread\":2,"))).id, 0u);
}

TEST (IpsReport, LaunchTimes)
{
    struct Case { const char* text; std::int64_t ms; };
    // 0 is the answer for a text that can't be read. The day is only checked against 1 to 31, so
    // 30 February counts on to 1 March, and second 60 runs into the next day. Time zone digits
    // have no upper limit: +9999 means 99 hours and 99 minutes. Half a second past midnight at
    // -0130 is 01:30:00.5 UTC, or 5400500 ms.
    const Case cases[] = {
        { "2024-05-01 10:10:10.1234 +0200", 1714551010123 },
        { "2024-05-01 10:10:10.1234", 0 },
        { "2024-05-01 10:10:10.1234 ", 0 },
        { "2024-02-30 10:00:00 +0000", 1709287200000 },
        { "2024-13-01 10:00:00 +0000", 0 },
        { "2024-00-01 10:00:00 +0000", 0 },
        { "2024-01-00 10:00:00 +0000", 0 },
        { "2024-01-32 10:00:00 +0000", 0 },
        { "2024-01-01 24:00:00 +0000", 0 },
        { "2024-01-01 23:60:00 +0000", 0 },
        { "2024-01-01 23:59:60 +0000", 1704153600000 },
        { "2024-01-01 23:59:61 +0000", 0 },
        { "1970-01-01 00:00:00.5 -0130 and more", 5400500 },
        { "1970-01-01 00:00:00 +9999", -(99 * 60 + 99) * 60000LL },
        { "1970-01-01 00:00:00. +0000", 0 },
        { "1970-01-01T00:00:00 +0000", 0 },
        { "1970-1-01 00:00:00 +0000", 0 },
        { "1970-01-01 00:00:00 0000", 0 },
        { "1970-01-01 00:00:00 +000", 0 },
        { "", 0 },
        { "1600-03-01 00:00:00 +0000", -11670912000000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (rev::telem::parseIpsTime (c.text), c.ms);
    }
    EXPECT_EQ (rev::telem::daysFromCivil (1970, 1, 1), 0);
    // 400 years have 146097 days, so 1600-03-01 is day 11017 - 146097 = -135080, which gives the
    // negative time in the last case above.
    EXPECT_EQ (rev::telem::daysFromCivil (2000, 3, 1), 11017);
    EXPECT_EQ (rev::telem::daysFromCivil (1969, 12, 31), -1);
}

TEST (CrashAnalysis, ClassifiesTheCrashedThread)
{
    // 400 is in both lists on purpose, to show which of them wins.
    const std::vector<std::int64_t> audio { 300, 400 }, own { 400, 500 };
    struct Case { ThreadInfo thread; const char* kind; };
    // The cases fix the order of the rules. An own id or a name of ours comes first, then an audio
    // id, which beats even the main queue. After those the queue and the name decide. With id 0 an
    // ordinary queue gives "unknown", while a thread with a real id gives "dispatch-queue" or,
    // with no queue either, "unnamed".
    const Case cases[] = {
        { { 0, "Sonavel room", "" }, "sonavel-thread" },
        { { 9, "reverb-worker", "q" }, "sonavel-thread" },
        { { 9, "Sonave", "" }, "other" },
        { { 0, "", "com.apple.main-thread" }, "main-thread" },
        { { 0, "", "com.example.queue" }, "unknown" },
        { { 0, "worker", "" }, "other" },
        { { 300, "", "com.apple.main-thread" }, "sonavel-audio" },
        { { 400, "", "" }, "sonavel-thread" },     // an own id wins over an audio id
        { { 500, "", "" }, "sonavel-thread" },
        { { 600, "worker", "" }, "other" },
        { { 600, "", "com.example.queue" }, "dispatch-queue" },
        { { 600, "", "" }, "unnamed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.thread.name + " " + std::to_string (c.thread.id));
        EXPECT_EQ (rev::telem::classifyThread (c.thread, audio, own), c.kind);
    }

    const auto marker = juce::JSON::parse (R"({"audioThreads":[5,0,-3,12],"ownThreads":"7"})");
    // Zero and negative ids are left out and the rest keep their order.
    EXPECT_EQ (rev::telem::markerThreadIds (marker, "audioThreads"), (std::vector<std::int64_t> { 5, 12 }));
    // A single id written as text is not an array, so it gives no ids.
    EXPECT_TRUE (rev::telem::markerThreadIds (marker, "ownThreads").empty());
    EXPECT_TRUE (rev::telem::markerThreadIds (marker, "missing").empty());
}

TEST (CrashAnalysis, ProductImages)
{
    struct Case { rev::telem::IpsImage image; bool product; };
    // A match in the path, the name or the bundle id is enough. The bundle id has to begin with
    // the product's identifier, while a file name may have it in the middle. Case matters, so the
    // all-lowercase name is not a match.
    const Case cases[] = {
        { { "x", "/Library/Sonavel.component/x", "", "", "", 0, 0 }, true },
        { { "Sonavel", "", "", "", "", 0, 0 }, true },
        { { "libcom.quorvanelabs.sonavel.dylib", "/tmp/y", "", "", "", 0, 0 }, true },
        { { "x", "/tmp/x", "", "", "com.quorvanelabs.sonavel.au", 0, 0 }, true },
        { { "x", "/tmp/x", "", "", "org.com.quorvanelabs.sonavel", 0, 0 }, false },
        { { "sonavel", "/tmp/sonavel", "", "", "", 0, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.image.name);
        EXPECT_EQ (rev::telem::imageNamesProduct (c.image), c.product);
    }
}

TEST (CrashAnalysis, CrashingModule)
{
    IpsReport report;
    report.procName = "Host";
    report.procPath = "/Applications/Host.app/Contents/MacOS/Host";
    // The frames below refer to these by position: 0, 3 and 5 are system images, 1 and 4 are the
    // host and 2 is the plug-in. 3 and 4 have no path, so they can be recognised by name alone.
    report.images = {
        { "libsystem_c.dylib", "/usr/lib/system/libsystem_c.dylib", "", "", "", 0, 0 },
        { "Host", "/Applications/Host.app/Contents/MacOS/Host", "", "", "", 0, 0 },
        { "Other", "/Library/Audio/Plug-Ins/Components/Other.component/Contents/MacOS/Other", "", "", "", 0, 0 },
        { "dyld", "", "", "", "", 0, 0 },
        { "Host", "", "", "", "", 0, 0 },
        { "AppKit", "/System/Library/Frameworks/AppKit.framework/AppKit", "", "", "", 0, 0 },
    };
    struct Case { const char* name; std::vector<int> frames; const char* module; };
    // Frames are read from the top, passing over system images and invalid indexes, and the first
    // one left decides. The host is named only if it is the very first frame. In { 0, 5, 1, 2 } it
    // comes after system frames, so the answer is empty and the plug-in behind it isn't
    // considered. 17 is past the six images and is passed over like -1.
    const Case cases[] = {
        { "system frames, then the host", { 0, 5, 1, 2 }, "" },
        { "the host first", { 1, 0 }, "Host.app" },
        { "an outside plug-in after system frames", { 0, 3, 2, 1 }, "Other.component" },
        { "the host by name after dyld", { 3, 4 }, "" },
        { "invalid frames are passed over", { -1, 17, 2 }, "Other.component" },
        { "only system frames", { 0, 3, 5 }, "" },
        { "no frames", {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One report serves all the cases, so the frames of the case before have to go first.
        report.frames.clear();
        for (int index : c.frames)
            report.frames.push_back ({ index, 0, "" });
        EXPECT_EQ (rev::telem::crashingModule (report), c.module);
    }
}

} // namespace
