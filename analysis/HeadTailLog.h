#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace rev
{

/** The budget of a log that a program outside ours fills (the engine's "engine.log"): the first
    `headBytes` go to the file as they come; past them only the newest lines that fit in `tailBytes`
    are held, and when the log ends they follow a line that tells how many lines were left out
    between. So the file never holds more than the head, that line and the tail, however much the
    writer prints, and both how the run began and how it ended stay in it.

    One thread; owned by whoever writes the file. */
class HeadTailLog
{
public:
    HeadTailLog (std::size_t headBytes, std::size_t tailBytes);

    /** What to append to the file now for `line` (a whole line, its line end included): the line
        itself while the head has room, else nothing (the line is held for the tail, or dropped when
        it alone outgrows the tail). */
    std::string add (std::string line);

    /** What to append when the log ends: nothing when nothing was held back, else a line naming how
        many lines were left out, then the held tail. Starts the budget again. */
    std::string finish();

private:
    std::size_t headBytes, tailBytes;
    std::size_t written = 0, held = 0, leftOut = 0;
    std::deque<std::string> tail;
};

} // namespace rev
