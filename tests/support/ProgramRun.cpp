#include "tests/support/ProgramRun.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{
namespace
{
    std::string readAll (int fd)
    {
        std::string text;
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof buffer);
            if (n <= 0)
                return text;
            text.append (buffer, static_cast<size_t> (n));
        }
    }

    std::string temporaryFile()
    {
        char name[] = "/tmp/sonavel-test-XXXXXX";
        const int fd = ::mkstemp (name);
        ::close (fd);
        return name;
    }
} // namespace

ProgramRun runProgram (const std::string& program, const std::vector<std::string>& arguments)
{
    // Output goes to files rather than pipes so that neither stream can block the other.
    const auto outPath = temporaryFile();
    const auto errPath = temporaryFile();

    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);

    ProgramRun run;
    pid_t pid = 0;
    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    posix_spawn_file_actions_destroy (&actions);

    for (auto [path, text] : { std::pair { &outPath, &run.out }, std::pair { &errPath, &run.err } })
    {
        const int fd = ::open (path->c_str(), O_RDONLY);
        *text = readAll (fd);
        ::close (fd);
        ::unlink (path->c_str());
    }
    return run;
}

std::string thisProgram()
{
    char path[4096] = {};
    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? std::string (path, static_cast<size_t> (length)) : std::string();
}

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    while (from < text.size())
    {
        auto end = text.find ('\n', from);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back (text.substr (from, end - from));
        from = end + 1;
    }
    return lines;
}

} // namespace testsupport
