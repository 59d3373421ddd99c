// A small program that the child-process tests start: it behaves as its first argument says.
//   print TEXT...  writes the texts, each followed by a line feed, and exits 0
//   exit N         exits with status N
//   signal         ends itself with SIGTERM
//   hang           waits until it is killed
//   stdin          reads standard input to its end and prints how many bytes it got
//   fds            prints the numbers of its open descriptors
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print")
    {
        for (int i = 2; i < argc; ++i)
            std::printf ("%s\n", argv[i]);
        return 0;
    }
    if (mode == "exit" && argc > 2)
        return std::atoi (argv[2]);
    if (mode == "signal")
    {
        std::raise (SIGTERM);
        return 0;
    }
    if (mode == "hang")
    {
        for (;;)
            ::pause();
    }
    if (mode == "stdin")
    {
        long total = 0;
        char buffer[256];
        for (ssize_t n; (n = ::read (0, buffer, sizeof buffer)) > 0;)
            total += n;
        std::printf ("%ld\n", total);
        return 0;
    }
    if (mode == "fds")
    {
        DIR* folder = ::opendir ("/proc/self/fd");
        if (folder == nullptr)
            return 2;
        const int own = ::dirfd (folder);
        std::string list;
        while (const auto* entry = ::readdir (folder))
        {
            if (entry->d_name[0] == '.' || std::atoi (entry->d_name) == own)
                continue;
            if (! list.empty())
                list += ' ';
            list += entry->d_name;
        }
        ::closedir (folder);
        std::printf ("%s\n", list.c_str());
        return 0;
    }
    return 99;
}
