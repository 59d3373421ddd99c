/*
 * Compares the events built for a session that ended badly with JSON texts kept in a folder of
 * golden files. One session marker, varied for the standalone program, is combined with one found
 * record of each kind, and the result must match its file character by character. For that to work
 * on every machine, the time zone, ids and times are all fixed.
 */
#include "telemetry/JsonWriter.h"
#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{

using rev::telem::FoundRecord;

/** Local time is UTC while it lives, so the time texts in the events are the same on every machine. */
struct UtcClock
{
    // Copied into a string because the text getenv points to may change once TZ is set.
    std::string previous = std::getenv ("TZ") != nullptr ? std::getenv ("TZ") : "";
    // Tells an unset TZ from an empty one, which previous alone cannot, so the destructor can
    // restore either.
    bool had = std::getenv ("TZ") != nullptr;
    UtcClock() { set ("UTC"); }
    ~UtcClock()
    {
        if (had)
            set (previous.c_str());
        else
        {
            ::unsetenv ("TZ");
            ::tzset();
        }
    }
    // tzset makes the C library take up the new zone at once.
    static void set (const char* zone)
    {
        ::setenv ("TZ", zone, 1);
        ::tzset();
    }
};

// The session starts at 2026-01-01 00:00 UTC and its last beat is one hour later; the main thread
// was last seen ten seconds before that.
const char* const marker = R"j({"format":"VST3","host":"Live","hostPath":"/Applications/Live.app/Contents/MacOS/Live",
    "version":"1.4.2","releasePrefix":"sonavel@","startMs":1767225600000,"beatMs":1767229200000,"crashSdk":false,
    "mainThreadMs":1767229190000,"mainThreadStallMs":12500,"audioThreads":[7]})j";

// A header line followed by the report body. Thread 7 is also the marker's audio thread, and its
// top frame lies in image 1 at 1048576 + 256 = 1048832.
const char* const ipsText = R"j({"app_name":"Live","bug_type":"309"}
{"procName":"Live","procPath":"/Applications/Live.app/Contents/MacOS/Live","faultingThread":0,
"exception":{"type":"EXC_BAD_ACCESS","signal":"SIGSEGV"},
"usedImages":[{"name":"libsystem_kernel.dylib","path":"/usr/lib/system/libsystem_kernel.dylib","base":4096,"size":8192,"uuid":"AAAA","arch":"arm64e"},
{"name":"Sonavel","path":"/Users/alice/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel","base":1048576,"size":65536,"uuid":"BBBB","arch":"arm64"}],
"threads":[{"id":7,"frames":[{"imageIndex":1,"imageOffset":256,"symbol":"rev::Room::process"},{"imageIndex":0,"imageOffset":32,"symbol":"__pthread_kill"}]}]}
)j";

FoundRecord record (int kind, std::string file, std::string text = {}, std::string dump = {})
{
    FoundRecord found;
    found.kind = kind;
    found.file = std::move (file);
    found.text = std::move (text);
    found.dump = std::move (dump);
    // One second after the marker's last beat.
    found.timeMs = 1767229201000;
    found.match = 2;
    return found;
}

// The trailing newline of a golden file is dropped, as the built text has none. A file that is
// missing reads as "" and so fails the comparison.
std::string golden (const std::string& name)
{
    return juce::File (TELEMETRY_GOLDEN_DIR).getChildFile (name).loadFileAsString().trimEnd().toStdString();
}

TEST (DeadSessionGolden, OneEventOfEachKind)
{
    const UtcClock utc;
    const auto session = juce::JSON::parse (juce::String (marker));
    // Parsed a second time rather than copied: a juce::var shares its object, so changing a copy
    // would change session as well.
    auto standalone = juce::JSON::parse (juce::String (marker));
    standalone.getDynamicObject()->setProperty ("format", "Standalone");
    standalone.getDynamicObject()->setProperty ("host", "Sonavel (standalone)");
    standalone.getDynamicObject()->setProperty ("hostPath", "/Applications/Sonavel.app/Contents/MacOS/Sonavel");
    auto hostMinidump = record (FoundRecord::hostMinidump, "Live-2026.dmp", {}, "MDMP");
    hostMinidump.blamedModule = "Other.vst3";
    hostMinidump.blamedPluginName = "Other";

    struct Row
    {
        const char* file;
        juce::var marker;
        FoundRecord found;
    };
    const Row rows[] = {
        { "crash-os-ips.json", session, record (FoundRecord::osIps, "Live-2026.ips", ipsText) },
        { "crash-os-crash-report.json", session, record (FoundRecord::osCrashReport, "Live.crash", "Process: Live\ncom.quorvanelabs.sonavel") },
        { "crash-windows-error-report.json", session, record (FoundRecord::windowsErrorReport, "Report.wer", "no name here") },
        { "crash-host-minidump.json", session, hostMinidump },
        { "crash-standalone-sdk-minidump.json", standalone, record (FoundRecord::standaloneSdkMinidump, "", {}, "MDMP") },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        rev::telem::json::Value event;
        rev::telem::TelemetryService::buildCrashEvent (event, row.marker, row.found, "0123456789abcdef0123456789abcdef",
                                                       "2026-01-01T01:00:05.000Z", "macOS 14.4", "install-1");
        // Compares text, not values, so the order of keys and the number format count too.
        EXPECT_EQ (rev::telem::json::toText (event), golden (row.file));
    }

    // Here there is no found record: the marker alone has to supply the session's facts.
    rev::telem::json::Value unclean;
    rev::telem::TelemetryService::buildUncleanShutdownEvent (unclean, session, "0123456789abcdef0123456789abcdef",
                                                             "2026-01-01T01:00:05.000Z", "macOS 14.4", "install-1");
    EXPECT_EQ (rev::telem::json::toText (unclean), golden ("unclean-exit.json"));
}

} // namespace
