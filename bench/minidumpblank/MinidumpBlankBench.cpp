// MakeMinidumpAttachment: the three blanking passes (narrow and wide user names, eight form values
// narrow and wide) over a 20 MiB dump of pseudo-random bytes with user paths scattered through it,
// a fresh copy each time. OneSearchPass: a single memmem for a text the dump does not hold, the
// floor any search over those bytes pays. The blanking runs on the telemetry thread during the
// dead-session scan, so its time delays that thread's next heartbeat.
#include "bench/support/RatioReporter.h"
#include "telemetry/MinidumpBlanking.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t dumpBytes = 20u << 20;

const std::string& dump()
{
    static const std::string bytes = []
    {
        std::string data (dumpBytes, '\0');
        std::mt19937 random (7);
        for (auto& byte : data)
            byte = static_cast<char> (random() & 0xFF);
        const std::string narrow = "/Users/alice/Library/Audio";
        std::string wide;
        for (const auto c : std::string ("C:\\Users\\Bob\\AppData"))
            wide += std::string { c, '\0' };
        for (std::size_t at = 4096; at + 64 < data.size(); at += 65536)
        {
            std::memcpy (data.data() + at, narrow.data(), narrow.size());
            std::memcpy (data.data() + at + 32768, wide.data(), wide.size());
        }
        return data;
    }();
    return bytes;
}

std::vector<std::string> formValues()
{
    return { "Alice Example-Person", "alice@example.org", "+1 555 0100 2000", "1 Infinite Loop Cupertino",
             "Crashed while saving", "Project Moonlight mix", "Studio B, second floor", "serial 1234-5678-90" };
}

void MakeMinidumpAttachment (benchmark::State& state)
{
    const auto values = formValues();
    std::string bytes;
    for (auto _ : state)
    {
        state.PauseTiming();
        bytes = dump();
        state.ResumeTiming();
        rev::telem::Attachment attachment;
        rev::telem::makeMinidumpAttachment (attachment, bytes, values, "host.dmp");
        benchmark::DoNotOptimize (attachment.data.data());
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations() * dumpBytes));
}

void OneSearchPass (benchmark::State& state)
{
    const auto& bytes = dump();
    const std::string needle = "not in the dump!";
    for (auto _ : state)
    {
        const auto* hit = ::memmem (bytes.data(), bytes.size(), needle.data(), needle.size());
        benchmark::DoNotOptimize (hit);
    }
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations() * dumpBytes));
}

} // namespace

BENCHMARK (MakeMinidumpAttachment)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.3);
BENCHMARK (OneSearchPass)->Unit (benchmark::kMillisecond)->MinWarmUpTime (0.3);

int main (int argc, char** argv)
{
    return benchsupport::runWithRatios (argc, argv, { { "MakeMinidumpAttachment", "OneSearchPass" } });
}
