// LogTailText: the log tail with the recent list (128 KiB) and the kept list (24 KiB) full, which is
// the time the log's memory mutex is held, beside PlainCopy, a copy of as many bytes into a new
// string. ParseIpsReport: a 1 MiB crash report read with the telemetry's reader, beside
// JuceJsonParse, the framework's parser on the same two documents (their strings made beforehand).
#include "bench/support/RatioReporter.h"
#include "telemetry/IpsReport.h"
#include "telemetry/LogTail.h"

#include <juce_core/juce_core.h>

#include <string>

namespace
{

/** Fills both lists of the diagnostic log once: numbered lines of about 100 bytes with a few record
    codes among them, then as many lines of code 0x030B (recent list only), so that the tail holds
    24 KiB of older kept lines, the summary line and 128 KiB of recent lines. */
std::size_t fillLog()
{
    static const std::size_t tailBytes = []
    {
        for (int i = 0; i < 3000; ++i)
        {
            if (i % 5 == 0)
                rev::diag::logIntegers (static_cast<std::uint16_t> (0x0A00 + i % 40), { i, i * 3 });
            else
                rev::diag::log ("processor " + std::to_string (i) + " block state " + std::string (60, 's'));
        }
        for (int i = 0; i < 1600; ++i)
            rev::diag::log ("D 0x030B " + std::to_string (i) + " " + std::string (60, 'r'));
        return rev::telem::logTailText().size();
    }();
    return tailBytes;
}

void LogTailText (benchmark::State& state)
{
    const auto bytes = fillLog();
    for (auto _ : state)
    {
        auto tail = rev::telem::logTailText();
        benchmark::DoNotOptimize (tail.data());
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations() * bytes));
}

void PlainCopy (benchmark::State& state)
{
    const std::string source (fillLog(), 'x');
    for (auto _ : state)
    {
        std::string copy (source);
        benchmark::DoNotOptimize (copy.data());
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations() * source.size()));
}

struct Report
{
    std::string header, body;
};

/** A report of about 1 MiB: many images, threads with deep stacks and a long exception backtrace. */
const Report& report()
{
    static const Report made = []
    {
        Report r;
        r.header = R"ips({"app_name":"Host","app_version":"12.1","bug_type":"309","os_version":"macOS 14.4 (23E214)","incident_id":"0D5A-1234"})ips";
        std::string& b = r.body;
        b = "{\n  \"pid\" : 4242,\n  \"procName\" : \"Host\",\n  \"procPath\" : \"/Applications/Host.app/Contents/MacOS/Host\",\n"
            "  \"procLaunch\" : \"2024-05-01 10:10:10.1234 +0200\",\n  \"faultingThread\" : 3,\n"
            "  \"exception\" : {\"type\":\"EXC_BAD_ACCESS\",\"signal\":\"SIGSEGV\",\"subtype\":\"KERN_INVALID_ADDRESS at 0x0\"},\n"
            "  \"usedImages\" : [\n";
        for (int i = 0; i < 600; ++i)
            b += std::string (i ? ",\n" : "") + "    {\"source\":\"P\",\"arch\":\"arm64e\",\"base\":" + std::to_string (4294967296LL + i * 65536LL)
                 + ",\"size\":65536,\"uuid\":\"3f1d2c4b-0000-4000-8000-" + std::to_string (100000000000LL + i)
                 + "\",\"path\":\"/usr/lib/system/libsystem_" + std::to_string (i) + ".dylib\",\"name\":\"libsystem_"
                 + std::to_string (i) + ".dylib\"}";
        b += "\n  ],\n  \"threads\" : [\n";
        for (int t = 0; b.size() < 900 * 1024; ++t)
        {
            b += std::string (t ? ",\n" : "") + "    {\"id\":" + std::to_string (1000 + t) + ",\"name\":\"worker " + std::to_string (t)
                 + "\",\"frames\":[";
            for (int f = 0; f < 60; ++f)
                b += std::string (f ? "," : "") + "{\"imageOffset\":" + std::to_string (1024 + f * 16) + ",\"symbol\":\"function_"
                     + std::to_string (f) + "\",\"symbolLocation\":" + std::to_string (f * 4) + ",\"imageIndex\":" + std::to_string (f % 600) + "}";
            b += "]}";
        }
        b += "\n  ],\n  \"lastExceptionBacktrace\" : [";
        for (int f = 0; b.size() < 1024 * 1024 - 64; ++f)
            b += std::string (f ? "," : "") + "{\"imageOffset\":" + std::to_string (f * 8) + ",\"imageIndex\":" + std::to_string (f % 600) + "}";
        b += "]\n}\n";
        return r;
    }();
    return made;
}

void ParseIpsReport (benchmark::State& state)
{
    const auto text = report().header + "\n" + report().body;
    for (auto _ : state)
    {
        auto parsed = rev::telem::parseIpsReport (text.data(), text.size());
        if (! parsed.ok || parsed.frames.size() != 60)
            state.SkipWithError ("the report did not read");
        benchmark::DoNotOptimize (parsed.images.data());
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations() * text.size()));
}

void JuceJsonParse (benchmark::State& state)
{
    const juce::String header (juce::CharPointer_UTF8 (report().header.c_str()));
    const juce::String body (juce::CharPointer_UTF8 (report().body.c_str()));
    for (auto _ : state)
    {
        auto h = juce::JSON::parse (header);
        auto b = juce::JSON::parse (body);
        if (! b.isObject())
            state.SkipWithError ("the report did not read");
        benchmark::DoNotOptimize (h.getDynamicObject());
        benchmark::DoNotOptimize (b.getDynamicObject());
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations() * (report().header.size() + 1 + report().body.size())));
}

} // namespace

BENCHMARK (LogTailText)->Unit (benchmark::kMicrosecond)->MinWarmUpTime (0.3);
BENCHMARK (PlainCopy)->Unit (benchmark::kMicrosecond)->MinWarmUpTime (0.3);
BENCHMARK (ParseIpsReport)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.3);
BENCHMARK (JuceJsonParse)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.3);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "LogTailText", "PlainCopy" }, { "ParseIpsReport", "JuceJsonParse" } });
}
