/*
 * Runs lines through a log with a head and a tail of 10 bytes each, and checks what add returns at
 * once and what finish returns later.
 */
#include "analysis/HeadTailLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST (HeadTailLog, KeepsTheHeadAndTheNewestTail)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        std::string writtenAtOnce, writtenAtTheEnd;
    };
    // In the last case "c\n" would still fit the head's free 5 bytes, but an earlier line is
    // already waiting, so writing it would break the order. The two waiting lines take 8 + 2
    // bytes, exactly the tail.
    const Case cases[] = {
        { "everything fits the head", { "aaaa\n", "bbbb\n" }, "aaaa\nbbbb\n", "" },
        { "the rest fits the tail", { "aaaa\n", "bbbb\n", "cccc\n", "dddd\n" }, "aaaa\nbbbb\n", "cccc\ndddd\n" },
        { "the oldest of the rest is left out", { "aaaa\n", "bbbb\n", "cccc\n", "dddd\n", "eeee\n" }, "aaaa\nbbbb\n",
          "... 1 line left out ...\r\ndddd\neeee\n" },
        { "a line longer than the tail is left out", { "aaaa\n", "bbbb\n", "a line far too long\n", "cccc\n" }, "aaaa\nbbbb\n",
          "... 1 line left out ...\r\ncccc\n" },
        { "after the head is full no later line goes in at once", { "aaaa\n", "bbbbbbb\n", "c\n" }, "aaaa\n",
          "bbbbbbb\nc\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::HeadTailLog log (10, 10);
        std::string atOnce;
        for (const auto& line : c.lines)
            atOnce += log.add (line);
        EXPECT_EQ (atOnce, c.writtenAtOnce);
        EXPECT_EQ (log.finish(), c.writtenAtTheEnd);
        EXPECT_EQ (log.add ("new\n"), "new\n") << "finish starts the budget again";
    }
}
