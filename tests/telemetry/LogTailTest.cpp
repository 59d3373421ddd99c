#include "telemetry/LogTail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

namespace
{

using rev::diag::LogLine;
using rev::diag::LogMemory;

/** Splits a tail into its lines, each with its "\n". */
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);
        const auto next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back (text.substr (start, next - start));
        start = next;
    }
    return lines;
}

void add (std::deque<LogLine>& lines, std::size_t& bytes, std::uint64_t sequence, std::string text)
{
    bytes += text.size();
    const auto code = rev::diag::codeOfLine (text);
    lines.push_back ({ sequence, std::move (text), code });
}

std::string line (std::uint64_t sequence, std::size_t bytes)
{
    auto text = "2024-05-01 10:10:10.123  line " + std::to_string (sequence) + " ";
    text.resize (bytes - 1, 'x');
    return text + "\n";
}

// Whatever ran before in this process, the recent list still holds every line logged so far (test
// processes log far less than 128 KiB before this), so the tail takes it all and nothing more.
TEST (LogTail, NoSummaryWhileTheRecentListHoldsEverything)
{
    {
        const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
        const auto& memory = rev::diag::logMemory();
        if (! memory.recentLines.empty() && memory.recentLines.front().sequence != 0)
            GTEST_SKIP() << "the log already dropped lines in this process";
    }
    rev::diag::log ("first line of the tail test");
    rev::diag::logIntegers (0x0A99, { 1, 2 });
    const auto tail = rev::telem::logTailText();
    EXPECT_EQ (tail.find ("D 0x0A43"), std::string::npos);
    const auto lines = linesOf (tail);
    ASSERT_GE (lines.size(), 2u);
    EXPECT_NE (lines[lines.size() - 2].find ("  first line of the tail test\n"), std::string::npos);
    EXPECT_NE (lines.back().find ("  D 0x0A99 1 2\n"), std::string::npos);
}

TEST (LogTail, KeptLinesThatLeftTheRecentListComeFirst)
{
    for (int i = 0; i < 30; ++i)
        rev::diag::logIntegers (0x0A98, { i });
    // Lines of code 0x030B stay out of the kept list, so they push the records out of the recent
    // list only.
    const std::string filler (90, 'f');
    for (std::size_t bytes = 0; bytes < 200 * 1024; bytes += 128)
        rev::diag::log ("D 0x030B " + filler);

    const auto tail = rev::telem::logTailText();
    std::string recentText;
    {
        const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
        for (const auto& entry : rev::diag::logMemory().recentLines)
            recentText += entry.text;
    }

    const auto lines = linesOf (tail);
    std::size_t summaryAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find ("D 0x0A43 ") != std::string::npos)
            summaryAt = i;
    ASSERT_LT (summaryAt, lines.size());
    ASSERT_GE (summaryAt, 24u);

    const auto keptCount = summaryAt;
    const auto tailCount = lines.size() - summaryAt - 1;
    const std::regex summary ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  D 0x0A43 "
                              + std::to_string (keptCount) + " " + std::to_string (tailCount) + "\n");
    EXPECT_TRUE (std::regex_match (lines[summaryAt], summary)) << lines[summaryAt];
    EXPECT_EQ (lines[summaryAt].substr (0, 25), lines[summaryAt + 1].substr (0, 25));

    // The last 24 records of the code, oldest first, just before the summary.
    for (int i = 0; i < 24; ++i)
        EXPECT_NE (lines[keptCount - 24 + static_cast<std::size_t> (i)].find ("  D 0x0A98 " + std::to_string (6 + i) + "\n"),
                   std::string::npos);
    for (std::size_t i = 0; i < keptCount; ++i)
        EXPECT_EQ (lines[i].find ("D 0x030B"), std::string::npos);

    // Then the whole recent list.
    const auto summaryEnd = tail.find (lines[summaryAt]) + lines[summaryAt].size();
    EXPECT_EQ (tail.substr (summaryEnd), recentText);
    EXPECT_LE (tail.size() - lines[summaryAt].size(), rev::telem::logTailBytes);
}

TEST (LogTail, LinesLoggedMeanwhileAreWholeOrAbsent)
{
    rev::diag::log ("before the writer");
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    std::thread writer ([&stop, &written]
    {
        for (int i = 0; ! stop.load(); i = ++written)
            rev::diag::log ("D 0x030B concurrent " + std::to_string (i) + " " + std::string (200, 'w') + "|");
    });
    const std::regex whole ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  D 0x030B concurrent \\d+ w{200}\\|\n");
    std::size_t broken = 0, seen = 0;
    // Until 40 tails were taken while the writer was busy, and it has gone round the recent list.
    for (int busyRounds = 0; busyRounds < 40 || written.load() < 2000;)
    {
        const auto before = written.load();
        const auto tail = rev::telem::logTailText();
        if (before > 0 && written.load() > before)
            ++busyRounds;
        EXPECT_EQ (tail.empty() ? '\0' : tail.back(), '\n');
        EXPECT_LE (tail.size(), rev::telem::logTailBytes + 64);
        for (const auto& each : linesOf (tail))
        {
            if (each.find ("concurrent") == std::string::npos)
                continue;
            ++seen;
            if (! std::regex_match (each, whole) && broken++ == 0)
                ADD_FAILURE() << "broken line: " << each;
        }
    }
    stop = true;
    writer.join();
    EXPECT_GT (seen, 0u);
    EXPECT_EQ (broken, 0u);
}

TEST (LogTailOf, TakesTheTailWithinTheBudget)
{
    LogMemory memory;
    // Kept lines 0-9 (100 bytes each), recent lines 10-29 with 10000 bytes each: the reserve is 1000,
    // so the tail takes 16 lines (160000 <= 162744) and the kept lines older than line 14 are 0-9.
    for (std::uint64_t s = 0; s < 10; ++s)
        add (memory.keptLines, memory.keptBytes, s, line (s, 100));
    for (std::uint64_t s = 10; s < 30; ++s)
        add (memory.recentLines, memory.recentBytes, s, line (s, 10000));
    memory.nextSequence = 30;

    std::string expected;
    for (std::uint64_t s = 0; s < 10; ++s)
        expected += line (s, 100);
    expected += "2024-05-01 10:10:10.123  D 0x0A43 10 16\n";
    for (std::uint64_t s = 14; s < 30; ++s)
        expected += line (s, 10000);
    EXPECT_EQ (rev::telem::logTailOf (memory), expected);
}

TEST (LogTailOf, KeptLinesWithinTheReserve)
{
    LogMemory memory;
    // Kept: 0-4 old, 40-41 inside the tail. Recent: 40-41. The walk passes over 41 and 40 and takes
    // the old lines, oldest first.
    for (std::uint64_t s = 0; s < 5; ++s)
        add (memory.keptLines, memory.keptBytes, s, line (s, 150));
    for (std::uint64_t s = 40; s < 42; ++s)
    {
        add (memory.keptLines, memory.keptBytes, s, line (s, 50));
        add (memory.recentLines, memory.recentBytes, s, line (s, 50));
    }
    memory.nextSequence = 42;
    EXPECT_EQ (memory.keptBytes, 850u);
    // reserve = 850: lines 4, 3, 2, 1, 0 = 750 fit.
    auto text = rev::telem::logTailOf (memory);
    EXPECT_EQ (linesOf (text).size(), 5u + 1u + 2u);
    EXPECT_NE (text.find ("  D 0x0A43 5 2\n"), std::string::npos);
}

TEST (LogTailOf, ReserveIsCappedAndATooLongLineLeavesNoTail)
{
    LogMemory memory;
    // A kept total above 80 KiB reserves only 80 KiB.
    for (std::uint64_t s = 0; s < 100; ++s)
        add (memory.keptLines, memory.keptBytes, s, line (s, 1000));
    add (memory.recentLines, memory.recentBytes, 100, line (100, 50000));
    memory.nextSequence = 101;
    auto text = rev::telem::logTailOf (memory);
    EXPECT_NE (text.find ("  D 0x0A43 81 1\n"), std::string::npos);
    EXPECT_EQ (text.substr (0, line (19, 1000).size()), line (19, 1000));

    // A newest line beyond the tail budget: no tail, every old kept line within the reserve, and a
    // summary without a time prefix.
    memory.recentLines.back().text = line (100, 163744 - 81920 + 1);
    text = rev::telem::logTailOf (memory);
    EXPECT_EQ (text.size(), 81000u + std::string ("D 0x0A43 81 0\n").size());
    EXPECT_EQ (text.substr (81000), "D 0x0A43 81 0\n");

    // Empty memory, empty tail.
    EXPECT_EQ (rev::telem::logTailOf (LogMemory {}), "");
}

TEST (LogTailOf, SummaryTakesNoPrefixFromABareRecord)
{
    LogMemory memory;
    add (memory.keptLines, memory.keptBytes, 0, line (0, 100));
    add (memory.recentLines, memory.recentBytes, 1, "D 0x0A01  odd\n");
    memory.nextSequence = 2;
    EXPECT_EQ (rev::telem::logTailOf (memory), line (0, 100) + "D 0x0A43 1 1\nD 0x0A01  odd\n");
}

} // namespace
