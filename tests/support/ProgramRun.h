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

/** The test program itself, for tests that run some of its own cases again in a child process with
    another environment (choices a process keeps for its lifetime). */
std::string thisProgram();

/** The lines of `text`, without their line feeds; a last line without a line feed counts too. */
std::vector<std::string> linesOf (const std::string& text);

} // namespace testsupport
