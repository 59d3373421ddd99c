/*
 * Checks which messages reportErrorMessage accepts and what the report made from one contains. Two
 * tests catch the reports in a Sink, which takes them at once; the last one has no sink and reads
 * the queue of the shared service. The codes already reported are remembered across the process,
 * so they are reset before a test that counts reports.
 */
#include "telemetry/ErrorReport.h"
#include "telemetry/TelemetryService.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using rev::telem::ErrorReport;

/** Collects what reportErrorMessage hands to the test sink while it lives. */
struct Sink
{
    Sink()
    {
        rev::telem::resetReportedCodesForTesting();
        // The callback holds `this`, so a Sink must stay where it was built, and its destructor
        // takes the callback away before `reports` is gone.
        rev::telem::setErrorReportSinkForTesting ([this] (const ErrorReport& report) { reports.push_back (report); });
    }
    ~Sink() { rev::telem::setErrorReportSinkForTesting ({}); }
    std::vector<ErrorReport> reports;
};

TEST (ErrorReport, MessagesWithoutAnErrorNumberAreDropped)
{
    Sink sink;
    // The last two do carry a number, but 0 and 1000 are not accepted as error codes.
    for (const char* message : { "", "Export canceled.", "Sonavel can't read x.", "Error in the room (error 0)",
                                 "Too big (error 1000)" })
        rev::telem::reportErrorMessage (message, 1);
    EXPECT_TRUE (sink.reports.empty());
}

TEST (ErrorReport, AMessageWithItsNumberReachesTheSinkAtOnceWithItsPlace)
{
    Sink sink;
    rev::telem::reportErrorMessage ("Sonavel couldn't write the files to Out. (error 403)", 3);
    ASSERT_EQ (sink.reports.size(), 1u);
    const auto& report = sink.reports[0];
    EXPECT_EQ (report.code, 403);
    EXPECT_EQ (report.place, "Export");
    EXPECT_EQ (report.message, "Sonavel couldn't write the files to Out. (error 403)");
    ASSERT_EQ (report.tags.size(), 1u);
    // The place is kept twice: as readable text in `place` and as the bare number in this tag.
    EXPECT_EQ (report.tags[0], (std::pair<std::string, std::string> { "where", "3" }));
}

TEST (ErrorReport, PlacesHaveTheirTexts)
{
    // Numbers on either side of 1 to 6 fall back to "Notice" and don't fail.
    const std::pair<int, const char*> places[] = { { 1, "Processing" }, { 2, "Room browser" }, { 3, "Export" },
                                                   { 4, "EQ presets" }, { 5, "Settings" }, { 6, "Room" },
                                                   { 0, "Notice" }, { 7, "Notice" }, { -1, "Notice" } };
    for (const auto& [place, text] : places)
        EXPECT_EQ (rev::telem::errorPlaceText (place), text) << place;
}

// Without a sink the report waits in the registered service's queue: each code once, eight at most,
// counting the code that found no registered service.
TEST (ErrorReport, TheServiceQueuesEachCodeOnceAndEightAtMost)
{
    rev::telem::resetReportedCodesForTesting();
    // Dropped, yet code 7 is now remembered and takes one of the eight places.
    rev::telem::reportErrorMessage ("Nobody listens. (error 7)", 1); // no service registered: dropped
    const auto service = rev::telem::TelemetryService::getShared();
    {
        const std::lock_guard<rev::telem::InheritingMutex> held (service->stateLock);
        service->registered = true;
    }
    rev::telem::reportErrorMessage ("Sonavel can't read x.wav. (error 201)", 1);
    rev::telem::reportErrorMessage ("Sonavel can't read y.wav. (error 201)", 1);
    // Codes 7 and 201 hold two places, so 300 to 305 take the other six and 306 to 309 are
    // dropped. The queue then has 201 and those six, seven in all.
    for (int code = 300; code < 310; ++code)
        rev::telem::reportErrorMessage ("Failed. (error " + juce::String (code) + ")", 0);
    // Held to the end of the test, because the checks read the queue itself and not a copy.
    const std::lock_guard<rev::telem::InheritingMutex> held (service->queueLock);
    ASSERT_EQ (service->errorQueue.size(), 7u);
    EXPECT_EQ (service->errorQueue.front().message, "Sonavel can't read x.wav. (error 201)");
    EXPECT_EQ (service->errorQueue.front().place, "Processing");
    EXPECT_EQ (service->errorQueue.back().code, 305);
    EXPECT_EQ (service->errorQueue.back().place, "Notice");
}

} // namespace
