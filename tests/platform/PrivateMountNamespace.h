#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport
{

/** Runs a piece of a test in a forked child that has a mount namespace of its own, so that the piece
    can mount a tmpfs or bind a folder that no other process sees and that goes away with the child.
    The child asks first for a user namespace of its own, with the user's ids mapped to themselves (so
    getuid() is unchanged), which needs no privilege where the kernel allows it; where it does not, a
    plain mount namespace, which needs root. Mounts made in the child never reach the machine's.

    The piece runs in the child: its expectations must come back in the text it returns. */
class PrivateMountNamespace
{
public:
    struct Outcome
    {
        std::string report;  // what the piece returned
        std::string whyNot;  // set when the machine gives no namespace or refuses a mount: skip
        std::string failure; // set when the piece threw or the child died
    };

    /** Forks, enters the namespaces in the child and runs `piece` there. Blocks until the child ends. */
    static Outcome run (const std::function<std::string()>& piece);

    /** Thrown by the mounts below when the kernel refuses; run() turns it into `whyNot`. */
    struct Refused : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    /** In the piece: mounts a fresh, empty tmpfs on `folder` (which must exist). */
    static void mountTmpfs (const std::filesystem::path& folder);

    /** In the piece: makes `from` (a folder) seen at `onto` (an existing folder) too. */
    static void bind (const std::filesystem::path& from, const std::filesystem::path& onto);
};

} // namespace testsupport
