/*
 * Runs a callback in a forked child that first moves into a mount namespace of its own, and
 * carries the result back to the parent as text through a pipe. The child builds one message, a
 * tag letter and then the text, and run() turns the tag into the matching field of an Outcome. The
 * mount helpers are for use inside the callback: they throw Refused, which the child reports as a
 * reason to skip. The parent reads the pipe to its end before it waits for the child, so a report
 * larger than the pipe's buffer cannot block both.
 */
#include "tests/platform/PrivateMountNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
    std::string withReason (const std::string& what, int error)
    {
        return what + " (" + std::strerror (error) + ")";
    }

    // Opens without O_CREAT, so a /proc file that the kernel does not offer is a failure and not a
    // new file. The text goes out in a single write(), as the kernel takes an id map only once and
    // whole.
    bool writeText (const char* file, const std::string& text)
    {
        const int fd = ::open (file, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
        return ::close (fd) == 0 && written;
    }

    bool mapToItself (const char* mapFile, unsigned id)
    {
        // For id 1000 the line is "1000 1000 1": the id inside the namespace, the id outside, and
        // a range of one id.
        const auto text = std::to_string (id) + " " + std::to_string (id) + " 1\n";
        return writeText (mapFile, text);
    }

    /** Empty once the calling process has a mount namespace of its own with private mounts, else
        why it has none. */
    std::string enterNamespaces()
    {
        // Both ids are read before unshare(): in a new user namespace that has no map yet, these
        // calls return the overflow id.
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) == 0)
        {
            // An unprivileged process may write its group map only once it gave up setgroups().
            writeText ("/proc/self/setgroups", "deny");
            if (! mapToItself ("/proc/self/uid_map", uid) || ! mapToItself ("/proc/self/gid_map", gid))
                return withReason ("cannot map the user's ids in a new user namespace", errno);
        }
        else
        {
            // Kept because the second unshare() overwrites errno, and the message gives both
            // reasons.
            const int userError = errno;
            if (::unshare (CLONE_NEWNS) != 0)
                return "this machine gives this user no mount namespace (a user namespace: "
                     + std::string (std::strerror (userError)) + "; a plain one: " + std::strerror (errno) + ")";
        }
        // Where the machine's root is a shared mount, what is mounted below would reach it otherwise.
        if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return withReason ("cannot make the new namespace's mounts private", errno);
        return {};
    }

    void sendAll (int fd, const std::string& text)
    {
        // write() may take only part of the text: if 4096 of 10000 bytes went out, the next round
        // starts at offset 4096.
        size_t sent = 0;
        while (sent < text.size())
        {
            const auto n = ::write (fd, text.data() + sent, text.size() - sent);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            sent += (size_t) n;
        }
    }

    // Reads until end of file, which comes only when every copy of the write end is closed; run()
    // must therefore close the parent's copy first.
    std::string receiveAll (int fd)
    {
        std::string text;
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return text;
            text.append (buffer, (size_t) n);
        }
    }

    /** The child's side: one tag letter ('R' report, 'S' why not, 'F' failure), then the text. */
    [[noreturn]] void runChild (int fd, const std::function<std::string()>& piece)
    {
        std::string message;
        if (const auto whyNot = enterNamespaces(); ! whyNot.empty())
        {
            message = "S" + whyNot;
        }
        else
        {
            // Refused derives from std::runtime_error, so its handler has to stand before the one
            // for std::exception; otherwise a refused mount would count as a failure.
            try
            {
                message = "R" + piece();
            }
            catch (const PrivateMountNamespace::Refused& refused)
            {
                message = std::string ("S") + refused.what();
            }
            catch (const std::exception& error)
            {
                message = std::string ("F") + error.what();
            }
        }
        sendAll (fd, message);
        ::close (fd);
        // No exit handlers: they belong to the test process this one was copied from.
        ::_exit (0);
    }
} // namespace

PrivateMountNamespace::Outcome PrivateMountNamespace::run (const std::function<std::string()>& piece)
{
    int channel[2];
    // With O_CLOEXEC a program that the piece starts does not inherit the write end, which would
    // keep the parent reading after the child is gone.
    if (::pipe2 (channel, O_CLOEXEC) != 0)
        return { {}, {}, withReason ("cannot make a pipe", errno) };
    const pid_t child = ::fork();
    if (child < 0)
    {
        const int error = errno;
        ::close (channel[0]);
        ::close (channel[1]);
        return { {}, {}, withReason ("cannot fork", error) };
    }
    if (child == 0)
    {
        ::close (channel[0]);
        // Does not return, so everything below runs in the parent only.
        runChild (channel[1], piece);
    }
    ::close (channel[1]);
    const auto message = receiveAll (channel[0]);
    ::close (channel[0]);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    // runChild() sends at least a tag letter, so an empty message means that the child died first.
    // A child killed by signal 9 shows wait status 9.
    if (message.empty())
        return { {}, {}, "the child ended without a word (wait status " + std::to_string (status) + ")" };
    const auto text = message.substr (1);
    switch (message[0])
    {
        // A piece that returns an empty string gives an Outcome with all three fields empty.
        case 'R': return { text, {}, {} };
        case 'S': return { {}, text, {} };
        default: return { {}, {}, text };
    }
}

void PrivateMountNamespace::mountTmpfs (const std::filesystem::path& folder)
{
    if (::mount ("sonavel-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
        throw Refused (withReason ("cannot mount a tmpfs on " + folder.string(), errno));
}

void PrivateMountNamespace::bind (const std::filesystem::path& from, const std::filesystem::path& onto)
{
    // MS_BIND without MS_REC: other mounts below `from` are not carried along.
    if (::mount (from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw Refused (withReason ("cannot bind " + from.string() + " onto " + onto.string(), errno));
}

} // namespace testsupport
