/*
 * Splits a stream of lines into a head that is passed straight through and a queue of the newest
 * lines, which finish hands over at the end.
 */
#include "analysis/HeadTailLog.h"

namespace rev
{

HeadTailLog::HeadTailLog (std::size_t head, std::size_t tailBudget) : headBytes (head), tailBytes (tailBudget)
{
}

std::string HeadTailLog::add (std::string line)
{
    // Once a line was held or dropped, a later short line may not use leftover head room, or it
    // would appear before older ones.
    if (written + line.size() <= headBytes && tail.empty() && leftOut == 0)
    {
        written += line.size();
        return line;
    }
    if (line.size() > tailBytes)
    {
        ++leftOut;
        return {};
    }
    held += line.size();
    tail.push_back (std::move (line));
    while (held > tailBytes)
    {
        held -= tail.front().size();
        tail.pop_front();
        ++leftOut;
    }
    return {};
}

std::string HeadTailLog::finish()
{
    std::string rest;
    if (leftOut > 0)
        rest = "... " + std::to_string (leftOut) + (leftOut == 1 ? " line" : " lines") + " left out ...\r\n";
    for (const auto& line : tail)
        rest += line;
    written = held = leftOut = 0;
    tail.clear();
    return rest;
}

} // namespace rev
