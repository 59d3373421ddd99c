/*
 * Decides which inference back end and how many threads the process uses, from CPUID, XGETBV and
 * two environment variables. The processor tests build on each other: the AVX-512 test starts from
 * the AVX2 one, which checks operating system support before it reports AVX2. The choice functions
 * take their inputs as arguments, while the wrappers around them read the environment and
 * hardware. Back end and AVX-512 answers are cached in function statics; the thread count is
 * worked out at each call.
 */
#include "live/RtIsa.h"

#include "platform/CpuInfo.h"

#include <cpuid.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rev
{
namespace
{
    struct CpuidWords { unsigned a = 0, b = 0, c = 0, d = 0; };

    CpuidWords cpuid (unsigned leaf, unsigned subleaf = 0)
    {
        CpuidWords w;
        __cpuid_count (leaf, subleaf, w.a, w.b, w.c, w.d);
        return w;
    }

    bool bit (unsigned word, int index) { return ((word >> index) & 1u) != 0; }

    // XGETBV is only executed once OSXSAVE says the instruction exists.
    std::uint64_t enabledStateComponents()
    {
        unsigned low = 0, high = 0;
        __asm__ volatile ("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (static_cast<std::uint64_t> (high) << 32) | low;
    }

    bool osSavesAvxState()
    {
        const auto leaf1 = cpuid (1);
        if (! bit (leaf1.c, 27))
            return false;
        // Bits 1 (SSE) and 2 (AVX) must both be set: a value of 0x3 leaves 0x2 after the mask and
        // fails.
        return (enabledStateComponents() & 0x6u) == 0x6u;
    }
} // namespace

const char* rtIsaName (RtIsa isa)
{
    switch (isa)
    {
        case RtIsa::portable:   return "portable";
        case RtIsa::avx2:       return "avx2";
        case RtIsa::accelerate: return "accelerate";
    }
    return "accelerate";
}

bool processorHasAvx2Fma()
{
    // Leaf 7 is queried further down, and a processor without it may answer with unrelated data.
    if (__get_cpuid_max (0, nullptr) < 7)
        return false;

    const auto leaf1 = cpuid (1);
    const bool fma = bit (leaf1.c, 12), osxsave = bit (leaf1.c, 27), avx = bit (leaf1.c, 28);
    if (! (fma && osxsave && avx) || ! osSavesAvxState())
        return false;

    return bit (cpuid (7, 0).b, 5);
}

bool processorHasAvx512()
{
    if (! processorHasAvx2Fma())
        return false;
    if (! bit (cpuid (7, 0).b, 16))
        return false;
    // 0xE6 is the 0x6 of the AVX test plus 0xE0, bits 5 to 7.
    return (enabledStateComponents() & 0xE6u) == 0xE6u;
}

RtIsa chooseRtIsa (const char* variable, bool processorPasses)
{
    if (variable != nullptr)
    {
        if (std::strcmp (variable, "accelerate") == 0)
            return RtIsa::accelerate;
        if (std::strcmp (variable, "portable") == 0)
            return RtIsa::portable;
    }
    // The text "avx2" lands here like an unknown one, so it cannot force the kernels onto a
    // processor that fails the test.
    return processorPasses ? RtIsa::avx2 : RtIsa::accelerate;
}

RtIsa rtIsa()
{
    static const RtIsa chosen = chooseRtIsa (std::getenv ("SONAVEL_RT_ISA"), processorHasAvx2Fma());
    return chosen;
}

bool rtBuildAllowsAvx512()
{
    return SONAVEL_RT_AVX512 != 0;
}

bool rtAvx512Kernels()
{
    static const bool available = rtBuildAllowsAvx512() && processorHasAvx512();
    return available;
}

int chooseRtThreadCount (const char* variable, RtIsa isa, int physicalCores)
{
    if (variable != nullptr)
    {
        // Text without a leading number parses as 0 and so gives 1 thread; "20" gives 16.
        const int value = std::atoi (variable);
        if (value >= 16)
            return 16;
        return value < 2 ? 1 : value;
    }

    if (isa == RtIsa::accelerate)
        return 1;
    if (physicalCores >= 6)
        return 4;
    if (physicalCores >= 4)
        return 3;
    return 2;
}

int rtThreadCount()
{
    return chooseRtThreadCount (std::getenv ("SONAVEL_RT_THREADS"), rtIsa(), platform::physicalCoreCount());
}

} // namespace rev
