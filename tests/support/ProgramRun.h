#pragma once

#include <string>
#include <vector>

namespace testsupport
{

/** What a program printed and how it ended. */
struct ProgramRun
{
    int status = -1;   // exit status; -1 when it did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};

/** Runs `program` with `arguments` (no shell involved) and waits for it. */
ProgramRun runProgram (const std::string& program, const std::vector<std::string>& arguments);

/** The lines of `text`, without their line feeds; a last line without a line feed counts too. */
std::vector<std::string> linesOf (const std::string& text);

} // namespace testsupport
