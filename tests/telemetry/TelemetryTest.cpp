/*
 * Checks how an error number is read out of a message and how a compute device becomes tags. The
 * error cases run a table of texts through errorCodeOf, then feed withErrorCode's output back into
 * it. The device checks write to one shared tag store and read copies of it, so their steps depend
 * on the order they stand in.
 */
#include "telemetry/DeviceTags.h"
#include "telemetry/ErrorCode.h"

#include <gtest/gtest.h>

namespace
{

TEST (ErrorCode, ReadsTheCodeBack)
{
    struct Case { const char* message; int code; };
    const Case cases[] = {
        { "Processing stopped. (error 103)", 103 },
        { "ERROR#42", 42 },
        { "error: 7 happened", 7 },
        { "error  # : 12", 12 },
        { "no code here", 0 },
        { "error 0", 0 },
        { "error 1000", 0 },           // four digits, but outside 1-999
        { "error 12345", 0 },          // only four digits are read: 1234
        { "error x (error 5)", 5 },    // the first "error" gives nothing; the second does
        { "error error error error error error error error error 9", 0 },  // only eight are looked at
        { "errors 9", 0 },
        { "terror 9", 9 },
        { "error 007", 7 },            // leading zeros count as digits
        { "error\t5", 0 },             // only blanks, "#" and ":" may stand before the digits
        { "error -5", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EXPECT_EQ (rev::errorCodeOf (c.message), c.code);
    }
    for (int code : { 1, 101, 102, 103, 104, 110, 999 })
        EXPECT_EQ (rev::errorCodeOf (rev::withErrorCode ("Something failed.", code)), code);
    // A code outside 1-999 is still written as it stands; it is the reading side that turns such a
    // number into 0.
    EXPECT_EQ (rev::withErrorCode ("Failed.", -3), "Failed. (error -3)");
}

TEST (DeviceTags, KindsAndTrimming)
{
    struct Case { const char* name; const char* kind; };
    // The match respects case: "CPU fp32" has a kind, "cpu" has none.
    const Case cases[] = {
        { "CUDA0", "CUDA" }, { "Vulkan0", "Vulkan" }, { "MTL0", "Metal" }, { "Metal M2", "Metal" },
        { "CPU fp32", "CPU" }, { "cpu", "" }, { "", "" }, { "BLAS", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::telem::computeDeviceKind (c.name), juce::String (c.kind));
    }

    rev::telem::setComputeDevice ("  CPU fp32 ", "\tAMD EPYC \n");
    auto tags = rev::telem::deviceTags().copy();
    EXPECT_EQ (tags.name, "CPU fp32");
    EXPECT_EQ (tags.adapter, "AMD EPYC");
    // An empty name makes the whole call a no-op, so the adapter "ignored" must not replace the
    // earlier one either.
    rev::telem::setComputeDevice ("", "ignored");
    tags = rev::telem::deviceTags().copy();
    EXPECT_EQ (tags.name, "CPU fp32");
    EXPECT_EQ (tags.adapter, "AMD EPYC");
}

} // namespace
