/*
 * Checks the JSON lines the engine emits while it runs: escaping, log, device and error events,
 * and progress with its clamping and throttling. A fixture replaces the event sink and the steady
 * clock, so emitted lines land in a vector and time moves only when a test advances it. Progress
 * depends on state kept in the plan between calls, so the order of the calls within each test is
 * part of what is tested.
 */
#include "engine/EventStream.h"
#include "engine/ProgressPlan.h"
#include "engine/SteadyClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace
{
// Kept at file level so the plain function fakeClock can read it. SetUp puts it back to 100 for
// each fixture test.
double fakeNow = 0.0;
double fakeClock() { return fakeNow; }

/** Captures event lines and drives the steady clock by hand for one test. */
class EventStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNow = 100.0;
        engine::setSteadySecondsForTesting (fakeClock);
        // The sink receives a view, so the text is copied into an owned string before the view can
        // expire.
        engine::setEventSinkForTesting ([this] (std::string_view line) { lines.emplace_back (line); });
    }

    void TearDown() override
    {
        // The sink captures this fixture, so it must be removed before the object is destroyed.
        // The clock is put back for tests that follow.
        engine::setEventSinkForTesting ({});
        engine::setSteadySecondsForTesting (nullptr);
    }

    std::vector<std::string> lines;
};
} // namespace

TEST (JsonEscape, EscapesQuotesBackslashesAndControlBytesOnly)
{
    struct Case { const char* name; std::string in, out; };
    const Case cases[] = {
        { "empty", "", "" },
        { "specials", "a\"b\\c\nd\te\rf", "a\\\"b\\\\c\\nd\\te\\u000df" },
        { "low controls", std::string ("\x01\x1f", 2), "\\u0001\\u001f" },
        { "nul", std::string ("\0", 1), "\\u0000" },
        { "passes 0x7f and utf-8", "\x7f" "caf\xc3\xa9", "\x7f" "caf\xc3\xa9" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (engine::jsonEscape (c.in), c.out);
    }
}

TEST_F (EventStreamTest, LogAndDeviceEventsAreExactAndParse)
{
    engine::emitLog ("");
    engine::emitLog ("say \"hi\"\n\tnow\r");
    engine::emitDeviceEvent ("CPU fp32", "", false);
    engine::emitDeviceEvent ("Metal fp16", "Apple \"M\"", true);

    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0], R"({"event": "log", "message": ""})");
    EXPECT_EQ (lines[1], R"({"event": "log", "message": "say \"hi\"\n\tnow\u000d"})");
    EXPECT_EQ (lines[2], R"({"event": "device", "name": "CPU fp32", "adapter": "", "gpu": false})");
    EXPECT_EQ (lines[3], R"({"event": "device", "name": "Metal fp16", "adapter": "Apple \"M\"", "gpu": true})");
    for (const auto& line : lines)
        EXPECT_TRUE (nlohmann::json::accept (line)) << line;
    EXPECT_EQ (nlohmann::json::parse (lines[1])["message"], "say \"hi\"\n\tnow\r");
}

TEST_F (EventStreamTest, ErrorEventsInBothForms)
{
    EXPECT_EQ (engine::errorEventLine ("cancelled"), R"({"event": "error", "message": "cancelled"})");
    // The device form adds its flag and keeps the name and adapter members even when both are
    // empty.
    EXPECT_EQ (engine::deviceErrorEventLine ("the GPU stopped", "", ""),
               R"({"event": "error", "message": "the GPU stopped", "device": true, "name": "", "adapter": ""})");
}

TEST_F (EventStreamTest, ProgressClampsAndNeverGoesBack)
{
    // Weights sum to 10 and become shares of the whole in list order: read covers 0 to 0.2,
    // separate 0.2 to 0.3, and write 0.3 to 1.
    engine::ProgressPlan plan ({ { "read", 2.0 }, { "separate", 1.0 }, { "write", 7.0 } });
    EXPECT_DOUBLE_EQ (plan.stages["separate"].start, 0.2);
    EXPECT_DOUBLE_EQ (plan.stages["separate"].span, 0.1);

    // The fraction -0.5 is clamped to 0, which puts the overall value at 0.3. The next calls alone
    // would give 0.2 + 0.5 * 0.1 = 0.25 and then 0.2, so the overall stays at 0.3 while each line
    // still shows its own stage fraction.
    engine::emitProgress (plan, "write", -0.5, true);
    engine::emitProgress (plan, "separate", 0.5, true);
    engine::emitProgress (plan, "read", 1.7, true);
    engine::emitProgress (plan, "read", std::nan (""), true);

    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0], R"({"event": "progress", "stage": "write", "fraction": 0.0000, "overall": 0.3000})");
    EXPECT_EQ (lines[1], R"({"event": "progress", "stage": "separate", "fraction": 0.5000, "overall": 0.3000})");
    EXPECT_EQ (lines[2], R"({"event": "progress", "stage": "read", "fraction": 1.0000, "overall": 0.3000})");
    EXPECT_EQ (lines[3], R"({"event": "progress", "stage": "read", "fraction": 1.0000, "overall": 0.3000})");
}

TEST_F (EventStreamTest, ProgressThrottleAndUnknownStages)
{
    // A single stage spans the whole range, so its fraction equals the overall value in the steps
    // below.
    engine::ProgressPlan plan ({ { "dereverb", 1.0 } });
    engine::emitProgress (plan, "dereverb", 0.1, false);
    ASSERT_EQ (lines.size(), 1u);

    engine::emitProgress (plan, "separate", 0.9, true);  // not in the plan: no line, no state change
    EXPECT_EQ (lines.size(), 1u);
    EXPECT_DOUBLE_EQ (plan.lastOverall, 0.1);

    // The throttle needs only one reason to let a line out. A rise of 0.0004 after 0.1 s is held
    // back, no rise after a further 0.3 s passes, and a rise of nearly 0.1 after 0.01 s passes
    // too.
    fakeNow += 0.1;
    engine::emitProgress (plan, "dereverb", 0.1004, false);
    EXPECT_EQ (lines.size(), 1u) << "small rise, little time: throttled";
    engine::emitProgress (plan, "dereverb", 0.1004, true);
    EXPECT_EQ (lines.size(), 2u) << "forced lines always go out";

    fakeNow += 0.3;
    engine::emitProgress (plan, "dereverb", 0.1004, false);
    EXPECT_EQ (lines.size(), 3u) << "enough time passed";

    fakeNow += 0.01;
    engine::emitProgress (plan, "dereverb", 0.2, false);
    EXPECT_EQ (lines.size(), 4u) << "enough progress";
}

TEST_F (EventStreamTest, ProgressLongFormAndNonFiniteRemaining)
{
    engine::ProgressPlan plan ({ { "read", 1.0 } });
    // The fake clock stands at 100, so a start of 90 gives the elapsed value 10.000.
    plan.startSeconds = 90.0;
    plan.remaining = [] { return 12.3456; };
    engine::emitProgress (plan, "read", 0.5, true);
    // JSON has no infinity, so this line is checked only for being parseable.
    plan.remaining = [] { return std::numeric_limits<double>::infinity(); };
    engine::emitProgress (plan, "read", 0.6, true);

    ASSERT_EQ (lines.size(), 2u);
    EXPECT_EQ (lines[0], R"({"event": "progress", "stage": "read", "fraction": 0.5000, "overall": 0.5000, "elapsed": 10.000, "remaining": 12.346})");
    EXPECT_TRUE (nlohmann::json::accept (lines[1])) << lines[1];
}

TEST (FixedNumber, NonFiniteValuesNeverReachTheText)
{
    EXPECT_EQ (engine::fixedNumber (0.5, 4), "0.5000");
    EXPECT_EQ (engine::fixedNumber (-1.25, 3), "-1.250");
    // Non-finite values print as zero with the requested number of decimals, because "nan" or
    // "inf" would make an event line invalid JSON.
    EXPECT_EQ (engine::fixedNumber (std::nan (""), 2), "0.00");
    EXPECT_EQ (engine::fixedNumber (-std::numeric_limits<double>::infinity(), 1), "0.0");
}
