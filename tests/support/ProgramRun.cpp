/*
 * Runs a program to its end and collects its exit status and both output streams through two
 * temporary files, which are read back and removed once the child has gone. The helpers for the
 * test program's own path and for splitting text into lines stand apart from that run.
 */
#include "tests/support/ProgramRun.h"

#include "tests/support/TiedChild.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
    // End of file and a read error both end the loop, so a failure gives the text read so far.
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
        // mkstemp writes the chosen name over the X's in place and creates the file, so no other
        // process can take the name.
        auto name = (std::filesystem::temp_directory_path() / "sonavel-run-XXXXXX").string();
        const int fd = ::mkstemp (name.data());
        ::close (fd);
        return name;
    }
} // namespace

ProgramRun runProgram (const std::string& program, const std::vector<std::string>& arguments)
{
    // Output goes to files rather than pipes so that neither stream can block the other.
    const auto outPath = temporaryFile();
    const auto errPath = temporaryFile();

    std::vector<std::string> args { program };
    args.insert (args.end(), arguments.begin(), arguments.end());
    ProgramRun run;
    const pid_t pid = spawnTiedChild (args, currentEnvironment(),
                                      { { -1, "/dev/null", O_RDONLY }, { -1, outPath, O_WRONLY | O_TRUNC }, { -1, errPath, O_WRONLY | O_TRUNC } });
    if (pid > 0)
    {
        int status = 0;
        // A signal handler can interrupt the wait; without the retry the output would be read
        // while the child still writes.
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        run.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // Done even when no child was started, so the files are removed then too.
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
        // Steps past the line feed: "a\n" gives one line, since from becomes 2, the size; "a\n\nb"
        // gives "a", "" and "b".
        from = end + 1;
    }
    return lines;
}

} // namespace testsupport
