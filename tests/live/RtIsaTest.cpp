/*
 * Checks how the back end and the thread count are chosen from environment texts, processor
 * support and core count. The two choosing functions take these as arguments, so tables cover them
 * without changing the environment. The choice a process makes for itself is kept for its
 * lifetime, so those tests start this same program again with other variables and judge its output
 * and exit status.
 */
#include "live/RtIsa.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// A null variable stands for one that is not set, which is a different case from an empty text.
struct IsaCase
{
    const char* variable;
    bool processorPasses;
    rev::RtIsa expected;
};

// A text that matches no name exactly, such as "AVX2", "avx" or "Portable", gives the same result
// as no variable: avx2 if the processor passes, otherwise accelerate. Asking for "avx2" can't
// force it on a processor that doesn't pass.
const IsaCase isaCases[] = {
    { nullptr, true, rev::RtIsa::avx2 },
    { nullptr, false, rev::RtIsa::accelerate },
    { "accelerate", true, rev::RtIsa::accelerate },
    { "portable", true, rev::RtIsa::portable },
    { "portable", false, rev::RtIsa::portable },
    { "avx2", true, rev::RtIsa::avx2 },
    { "avx2", false, rev::RtIsa::accelerate },
    { "AVX2", true, rev::RtIsa::avx2 },
    { "AVX2", false, rev::RtIsa::accelerate },
    { "avx", true, rev::RtIsa::avx2 },
    { "Portable", true, rev::RtIsa::avx2 },
    { "", false, rev::RtIsa::accelerate },
};

struct ThreadCase
{
    const char* variable;
    rev::RtIsa isa;
    int cores;
    int expected;
};

// A set variable overrides the cores: numbers below 1 and "x" give 1, and numbers above 16 give
// 16. Unset, accelerate uses 1 thread, while the other two follow cores / 2 + 1 held between 2 and
// 4, so 1 core gives 2, 5 cores give 3 and 64 give 4.
const ThreadCase threadCases[] = {
    { "0", rev::RtIsa::avx2, 8, 1 },
    { "-3", rev::RtIsa::avx2, 8, 1 },
    { "x", rev::RtIsa::avx2, 8, 1 },
    { "1", rev::RtIsa::avx2, 8, 1 },
    { "2", rev::RtIsa::accelerate, 8, 2 },
    { "15", rev::RtIsa::avx2, 8, 15 },
    { "16", rev::RtIsa::avx2, 8, 16 },
    { "100", rev::RtIsa::avx2, 8, 16 },
    { nullptr, rev::RtIsa::accelerate, 8, 1 },
    { nullptr, rev::RtIsa::accelerate, 1, 1 },
    { nullptr, rev::RtIsa::avx2, 1, 2 },
    { nullptr, rev::RtIsa::avx2, 2, 2 },
    { nullptr, rev::RtIsa::portable, 3, 2 },
    { nullptr, rev::RtIsa::avx2, 4, 3 },
    { nullptr, rev::RtIsa::avx2, 5, 3 },
    { nullptr, rev::RtIsa::portable, 6, 4 },
    { nullptr, rev::RtIsa::avx2, 64, 4 },
};
} // namespace

TEST (RtIsa, VariableIsComparedWholeAndCaseSensitively)
{
    for (const auto& c : isaCases)
    {
        // A std::string must not be built from a null pointer, so the unset case gets a text of
        // its own.
        SCOPED_TRACE (std::string (c.variable ? c.variable : "(unset)") + (c.processorPasses ? " avx2 cpu" : " other cpu"));
        EXPECT_EQ (rev::chooseRtIsa (c.variable, c.processorPasses), c.expected);
    }
}

TEST (RtIsa, WideKernelsRunOnlyWhereTheBuildAndTheProcessorAllowThem)
{
    EXPECT_EQ (rev::rtBuildAllowsAvx512(), ! SONAVEL_TEST_ARCH_V3);
    EXPECT_EQ (rev::rtAvx512Kernels(), rev::rtBuildAllowsAvx512() && rev::processorHasAvx512());
}

TEST (RtIsa, ThreadCountFollowsTheVariableTheBackEndAndTheCores)
{
    for (const auto& c : threadCases)
    {
        SCOPED_TRACE (std::string (c.variable ? c.variable : "(unset)") + " " + rev::rtIsaName (c.isa) + " cores " + std::to_string (c.cores));
        EXPECT_EQ (rev::chooseRtThreadCount (c.variable, c.isa, c.cores), c.expected);
    }
}

TEST (RtIsa, NamesAreTheVariableTexts)
{
    EXPECT_STREQ (rev::rtIsaName (rev::RtIsa::portable), "portable");
    EXPECT_STREQ (rev::rtIsaName (rev::RtIsa::avx2), "avx2");
    EXPECT_STREQ (rev::rtIsaName (rev::RtIsa::accelerate), "accelerate");
}

// Run by the test below in a child process with the variables set: prints what this process chose.
TEST (RtIsaChild, PrintsTheChoiceOfThisProcess)
{
    // Without this skip, an ordinary run of the whole suite would change its own SONAVEL_RT_ISA
    // below.
    if (std::getenv ("SONAVEL_RT_CHILD") == nullptr)
        GTEST_SKIP() << "only meaningful in a child process";
    // The first call fixes the choice, and the variable is changed only afterwards. kept=1 then
    // shows that the later call didn't read it again. The thread count is also asked for after the
    // change, so it must follow the kept choice.
    const auto first = rev::rtIsa();
    setenv ("SONAVEL_RT_ISA", "portable", 1);
    std::printf ("choice=%s kept=%d threads=%d\n", rev::rtIsaName (first), rev::rtIsa() == first ? 1 : 0, rev::rtThreadCount());
}

TEST (RtIsa, EachProcessChoosesOnceFromItsEnvironment)
{
    struct ChildCase
    {
        const char* isa;
        const char* threads;
        std::string expectedChoice;
        int expectedThreads;
    };
    // What a text that names no back end must lead to on this processor.
    const std::string native = rev::processorHasAvx2Fma() ? "avx2" : "accelerate";
    // The accelerate case expects 1 thread with no thread variable. Had the count followed the
    // portable text set later by the child, it would be at least 2.
    const ChildCase cases[] = {
        { "portable", "3", "portable", 3 },
        { "accelerate", nullptr, "accelerate", 1 },
        { "AVX2", "100", native, 16 },
        { "avx", "-3", native, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.isa);
        testsupport::ScopedEnvironment environment;
        environment.set ("SONAVEL_RT_CHILD", std::string ("1"));
        environment.set ("SONAVEL_RT_ISA", std::string (c.isa));
        environment.set ("SONAVEL_RT_THREADS", c.threads ? std::optional<std::string> (c.threads) : std::nullopt);

        // The filter limits the child to the one printing test. Without it the child would run
        // this test too and start children of its own.
        const auto run = testsupport::runProgram (testsupport::thisProgram(), { "--gtest_filter=RtIsaChild.*" });
        ASSERT_EQ (run.status, 0) << run.out << run.err;
        const std::string expected = "choice=" + c.expectedChoice + " kept=1 threads=" + std::to_string (c.expectedThreads);
        // The test framework prints its own lines around the child's, so the expected text is
        // searched for and not compared whole.
        EXPECT_NE (run.out.find (expected), std::string::npos) << run.out;
    }
}

// The back end can't be switched within a process, so each one gets a fresh child that repeats the
// kernel tests. The filter leaves out the RtIsa tests, which would start further children, and the
// suites that call AVX2 or AVX-512 kernels directly.
TEST (RtIsa, KernelsMatchTheReferenceOnThePlatformBackEnds)
{
    for (const char* isa : { "portable", "accelerate" })
    {
        SCOPED_TRACE (isa);
        testsupport::ScopedEnvironment environment;
        environment.set ("SONAVEL_RT_ISA", std::string (isa));
        const auto run = testsupport::runProgram (testsupport::thisProgram(), { "--gtest_filter=RtGemm.*:RtActivations.*:RtLinearParallel.*:RtAttnGemm.*" });
        EXPECT_EQ (run.status, 0) << run.out << run.err;
        EXPECT_NE (run.out.find ("[  PASSED  ]"), std::string::npos) << run.out;
    }
}
