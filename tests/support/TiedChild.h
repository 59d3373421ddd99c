#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

/** Where one of a child's standard streams comes from: a descriptor of this process (duplicated), a
    file opened for the child, or (neither) this process's own stream. */
struct ChildStream
{
    int descriptor = -1;
    std::string file;
    int openFlags = 0;   // for `file`; O_CREAT makes it with mode 0644
};

/** Starts `arguments[0]` (a path; no shell, no search) with `arguments` and `environment` (each
    "NAME=value"), its standard input, output and errors from `streams` (errors may name descriptor 1
    to follow the output), tied to the calling thread: the kernel kills the child (SIGKILL) when that
    thread ends, so that a server or host a test starts never outlives the test, however its process
    ends (a failed assertion, exit or _exit, a crash, a timeout's kill). Call it from a thread that
    lives as long as the child should: a test's own thread. The child's process id, or -1 when it
    could not be made; a program that cannot be run ends the child at once with status 127. */
pid_t spawnTiedChild (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const ChildStream (&streams)[3]);

/** This process's environment as "NAME=value" texts. */
std::vector<std::string> currentEnvironment();

} // namespace testsupport
