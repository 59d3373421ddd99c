/*
 * Runs the built engine as a separate process and checks what a caller can observe: exit status,
 * standard output and standard error. Output is split into lines, each expected to be one JSON
 * event, except for the plain help text. The cases go from help and command-line failures to an
 * analysis that fails on its input and a probe that succeeds.
 */
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using testsupport::linesOf;
using testsupport::runProgram;

namespace
{
// The path is a macro that the build must define as a string when compiling this test.
const std::string enginePath = SONAVEL_ENGINE_PATH;

/** A failed run: one standard-error line, one error event as its only output, status 1. */
void expectFailure (const std::vector<std::string>& args, const std::string& message)
{
    const auto run = runProgram (enginePath, args);
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.err, "sonavel_engine: " + message + "\n");
    const auto lines = linesOf (run.out);
    // Stops here if the count is wrong, as lines[0] is read next. ASSERT returns from this helper
    // only, so the caller's later cases still run.
    ASSERT_EQ (lines.size(), 1u) << run.out;
    const auto event = nlohmann::json::parse (lines[0]);
    EXPECT_EQ (event["event"], "error");
    EXPECT_EQ (event["message"], message);
}
} // namespace

TEST (EngineProgram, HelpPrintsOneLineAndSucceeds)
{
    // The third set lacks --out and ends in an unknown option, yet succeeds, because help ends the
    // reading before either is checked.
    for (const auto& args : { std::vector<std::string> { "--help" }, { "-h" }, { "--input", "x", "--help", "--bogus" } })
    {
        const auto run = runProgram (enginePath, args);
        EXPECT_EQ (run.status, 0);
        EXPECT_EQ (run.out, "see the header of native/src/main\n");
        EXPECT_EQ (run.err, "");
    }
}

TEST (EngineProgram, CommandLineFailuresEndWithOneErrorEvent)
{
    expectFailure ({}, "--input and --out are required");
    expectFailure ({ "--input", "a.wav", "--out" }, "missing value for --out");
    expectFailure ({ "--input=a.wav" }, "unknown option --input=a.wav");
    expectFailure ({ "--strength", "High", "--benchmark" }, "unknown strength High");
    expectFailure ({ "--input", "a", "--out", "b", "--mode", "both" }, "--mode is mix or single");
    expectFailure ({ "--input", "a", "--out", "b", "--stems", "vocals,Drums" }, "unknown stem Drums");
    // --probe alone does not select the benchmark path, so the usual analysis arguments are still
    // demanded.
    expectFailure ({ "--probe" }, "--input and --out are required");
    expectFailure ({ "--input", "a\"b", "--out", "c", "--stem", "x\ny" }, "unknown stem");
}

TEST (EngineProgram, WellFormedAnalysisMakesItsOutputFolder)
{
    const auto out = std::filesystem::temp_directory_path() / "sonavel-engine-test" / "nested" / "out";
    // Two parents up from out is the test's own root folder. Removing it first means the later
    // directory check can't be met by leftovers of an earlier run.
    std::filesystem::remove_all (out.parent_path().parent_path());

    // The input does not exist, so the run must fail, but only after the output folder and its
    // missing parents have been made.
    const auto run = runProgram (enginePath, { "--input", "/nonexistent/song.wav", "--out", out.string() });
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (std::filesystem::is_directory (out));
    const auto lines = linesOf (run.out);
    ASSERT_FALSE (lines.empty());
    for (const auto& line : lines)
        EXPECT_TRUE (nlohmann::json::accept (line)) << line;
    // Other events may come before the failure, but the error must be the last line.
    EXPECT_EQ (nlohmann::json::parse (lines.back())["event"], "error");
    std::filesystem::remove_all (out.parent_path().parent_path());
}

TEST (EngineProgram, ProbeNeedsNoModelAndReportsTheCpu)
{
    // --input without --out is accepted here because a benchmark run skips the analysis check.
    // With --probe present, the only output is the probe event.
    const auto run = runProgram (enginePath, { "--benchmark", "--probe", "--quick", "--input", "ignored.wav" });
    EXPECT_EQ (run.status, 0) << run.err;
    const auto lines = linesOf (run.out);
    ASSERT_EQ (lines.size(), 1u) << run.out;
    const auto event = nlohmann::json::parse (lines[0]);
    EXPECT_EQ (event["event"], "probe");
    EXPECT_EQ (event["kind"], "cpu");
    EXPECT_GT (event["productSeconds"].get<double>(), 0.0);
    // Member order has to be checked on the raw text, since the parsed object does not keep it.
    EXPECT_EQ (lines[0].find ("{\"event\": \"probe\", \"device\": "), 0u);
}
