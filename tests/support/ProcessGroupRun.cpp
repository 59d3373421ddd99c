// Runs a program as the leader of a process group of its own that ends as a whole with it:
//   sonavel_test_process_group <program> [arguments...]
// The process becomes the program (the same process id, which its starter waits for and kills),
// after forking a watcher that the kernel tells when that process has gone, by exit or by SIGKILL;
// the watcher then kills the group, and with it whatever the program started and left behind. A
// stand-in engine is a shell script whose commands are processes of their own: killing the shell
// alone, as the application kills an engine, would leave them running in the test's folders.
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
/** The watcher: holds no descriptor of the program's, waits for the kernel's word that the leader
    has gone, then kills the group, itself included. */
[[noreturn]] void watch (pid_t leader, const sigset_t& told)
{
    ::closefrom (0);
    if (::prctl (PR_SET_PDEATHSIG, SIGUSR1) == 0 && ::getppid() == leader)
    {
        int signal = 0;
        ::sigwait (&told, &signal);
    }
    ::kill (-leader, SIGKILL);
    ::_exit (0);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs ("usage: sonavel_test_process_group <program> [arguments...]\n", stderr);
        return 127;
    }
    const pid_t leader = ::getpid();
    if (::setpgid (0, 0) != 0)
    {
        std::perror ("sonavel_test_process_group: setpgid");
        return 127;
    }
    // Blocked before the fork, so that the word cannot come before the watcher waits for it.
    sigset_t told;
    ::sigemptyset (&told);
    ::sigaddset (&told, SIGUSR1);
    ::sigprocmask (SIG_BLOCK, &told, nullptr);
    const pid_t watcher = ::fork();
    if (watcher < 0)
    {
        std::perror ("sonavel_test_process_group: fork");
        return 127;
    }
    if (watcher == 0)
        watch (leader, told);
    ::sigprocmask (SIG_UNBLOCK, &told, nullptr);
    ::execv (argv[1], argv + 1);
    std::perror ("sonavel_test_process_group: exec");
    return 127;
}
