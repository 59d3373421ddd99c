/*
 * Builds a complete minidump in memory ahead of time, so that a fatal signal only has to patch a
 * few fields and write the bytes out. install lists the mapped files, lays out the dump, publishes
 * it through `prepared` and then registers the handler; uninstall puts the earlier actions back.
 * The handler shares no lock with them and sees only that pointer, so the pointer must be set
 * before the first action is registered and must refer to storage that outlives install.
 */
#include "telemetry/CrashSignalHandler.h"

#include "telemetry/SessionIds.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>

namespace rev::telem
{

namespace
{
// The position here is also the index into previousActions, so the two must be walked in the same
// order.
constexpr std::array<int, 5> fatalSignals { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

constexpr std::uint32_t moduleListStream = 4;
constexpr std::uint32_t exceptionStream = 6;
constexpr std::uint32_t miscInfoStream = 15;
// Record sizes of the dump's layout. prepare derives its offsets from them, so changing one moves
// everything behind it.
constexpr std::size_t headerBytes = 32;
constexpr std::size_t directoryEntryBytes = 12;
constexpr std::size_t exceptionBytes = 168;
constexpr std::size_t moduleEntryBytes = 108;
constexpr std::size_t miscInfoBytes = 24;
constexpr std::size_t alternateStackBytes = 65536;

struct Module
{
    // An end of 0 means that no mapping has been seen for the file yet.
    std::uint64_t base = 0, end = 0;
};

/** Everything the handler needs, prepared by install. */
struct Prepared
{
    std::vector<std::uint8_t> dump;
    std::size_t exceptionAt = 0;
    std::string temporaryPath, finalPath;
};

Prepared* prepared = nullptr;          // the one the handler reads; replaced only while not installed
std::array<struct sigaction, fatalSignals.size()> previousActions {};
bool installed = false;
// Stays allocated after uninstall, because sigaltstack is not told to let go of it.
std::vector<char> alternateStack;

// Writes the low byte first whatever the machine's own order: 0xA793 becomes 93 A7 00 00. The four
// bytes must already exist, as the vector is not grown here.
void put32 (std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (std::size_t) i] = (std::uint8_t) (value >> (8 * i));
}

void put64 (std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value)
{
    put32 (bytes, at, (std::uint32_t) value);
    put32 (bytes, at + 4, (std::uint32_t) (value >> 32));
}

void append32 (std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    bytes.resize (bytes.size() + 4);
    put32 (bytes, bytes.size() - 4, value);
}

std::string programFile()
{
    std::array<char, PATH_MAX> path {};
    // readlink adds no terminator, so the string is built from the returned length. A failure
    // gives -1 and so an empty name.
    const auto length = readlink ("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string (path.data(), (std::size_t) length) : std::string();
}

/** The files mapped into the process (from /proc/self/maps), each with its lowest and highest
    address, in the order they first appear; the program file comes first. */
std::vector<std::pair<std::string, Module>> mappedFiles()
{
    std::vector<std::pair<std::string, Module>> files;
    std::map<std::string, std::size_t> indexOf;
    const auto program = programFile();
    // Seeded with an empty range to keep index 0 for the program, wherever its mappings turn up in
    // the list.
    if (! program.empty())
    {
        indexOf[program] = 0;
        files.push_back ({ program, {} });
    }
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
    {
        // Mappings without a file, such as the heap or the stack, have no slash in their line and
        // are skipped.
        const auto slash = line.find ('/');
        if (slash == std::string::npos)
            continue;
        auto path = line.substr (slash);
        // The kernel adds this mark when a mapped file has since been removed; cutting it leaves
        // the plain path.
        if (const auto deleted = path.find (" (deleted)"); deleted != std::string::npos)
            path.erase (deleted);
        const auto dash = line.find ('-');
        const auto blank = line.find (' ');
        if (dash == std::string::npos || blank == std::string::npos || dash > blank)
            continue;
        const auto begin = std::strtoull (line.substr (0, dash).c_str(), nullptr, 16);
        const auto end = std::strtoull (line.substr (dash + 1, blank - dash - 1).c_str(), nullptr, 16);
        // The index is taken before the push, so it is the place the new entry is about to get. A
        // path seen before keeps its old index.
        auto [found, isNew] = indexOf.try_emplace (path, files.size());
        if (isNew)
            files.push_back ({ path, { begin, end } });
        auto& module = files[found->second].second;
        // The end test lets the seeded program take its first real base, which would never be
        // below 0. Mappings 1000-3000 and 5000-6000 of one file give base 1000 and end 6000, the
        // gap included.
        if (module.end == 0 || begin < module.base)
            module.base = begin;
        if (end > module.end)
            module.end = end;
    }
    return files;
}

// Writes the length in bytes without the terminator, then the UTF-16 units low byte first, then a
// zero unit: "ab" gives a length of 4 followed by 6 bytes.
void appendName (std::vector<std::uint8_t>& bytes, const std::string& utf8)
{
    const auto text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    const auto units = text.toUTF16();
    std::size_t unitCount = 0;
    while (units.getAddress()[unitCount] != 0)
        ++unitCount;
    append32 (bytes, (std::uint32_t) (unitCount * 2));
    for (std::size_t i = 0; i <= unitCount; ++i) // the terminating zero too
    {
        const auto unit = (std::uint16_t) units.getAddress()[i];
        bytes.push_back ((std::uint8_t) unit);
        bytes.push_back ((std::uint8_t) (unit >> 8));
    }
}

Prepared prepare (const std::string& completedFolder, std::int64_t processStartMs)
{
    const auto files = mappedFiles();
    constexpr std::uint32_t streamCount = 3;
    const auto directoryAt = headerBytes;
    // With three streams the directory takes 32 to 67, the exception starts at 68, the misc info
    // at 236 and the module list at 260. The names follow the module list.
    const auto exceptionAt = directoryAt + streamCount * directoryEntryBytes;
    const auto miscAt = exceptionAt + exceptionBytes;
    const auto modulesAt = miscAt + miscInfoBytes;
    const auto moduleListBytes = 4 + files.size() * moduleEntryBytes;

    // Starts as zeros, so a field not set below or by fill reads as 0.
    std::vector<std::uint8_t> dump (modulesAt + moduleListBytes, 0);
    std::memcpy (dump.data(), "MDMP", 4);
    put32 (dump, 4, 0xA793);
    put32 (dump, 8, streamCount);
    put32 (dump, 12, (std::uint32_t) directoryAt);

    const std::array<std::array<std::uint32_t, 3>, streamCount> directory { {
        { exceptionStream, (std::uint32_t) exceptionBytes, (std::uint32_t) exceptionAt },
        { miscInfoStream, (std::uint32_t) miscInfoBytes, (std::uint32_t) miscAt },
        { moduleListStream, (std::uint32_t) moduleListBytes, (std::uint32_t) modulesAt },
    } };
    // Each entry is type, size and offset. Entry 1, field 2 lands at 32 + 12 + 8 = 52 and holds
    // the misc info's offset, 236.
    for (std::size_t i = 0; i < directory.size(); ++i)
        for (std::size_t field = 0; field < 3; ++field)
            put32 (dump, directoryAt + i * directoryEntryBytes + field * 4, directory[i][field]);

    put32 (dump, miscAt, (std::uint32_t) miscInfoBytes);
    put32 (dump, miscAt + 4, 3u);
    put32 (dump, miscAt + 8, (std::uint32_t) getpid());
    put32 (dump, miscAt + 12, (std::uint32_t) (processStartMs / 1000));

    put32 (dump, modulesAt, (std::uint32_t) files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const auto entry = modulesAt + 4 + i * moduleEntryBytes;
        put64 (dump, entry, files[i].second.base);
        put32 (dump, entry + 8, (std::uint32_t) (files[i].second.end - files[i].second.base));
        // The name is appended next, so the present size is its offset; this has to be read before
        // appendName grows the dump.
        put32 (dump, entry + 20, (std::uint32_t) dump.size());
        appendName (dump, files[i].first);
    }

    const auto hex = newVersion4Id();
    Prepared result;
    result.dump = std::move (dump);
    result.exceptionAt = exceptionAt;
    result.finalPath = completedFolder + "/" + hex + ".dmp";
    // In the same folder as the final file, so the rename stays within one file system.
    result.temporaryPath = completedFolder + "/." + hex + ".dmp.tmp";
    return result;
}

// Overwrites bytes that already exist and allocates nothing, which the handler depends on. Offset
// 20 is the crash time in the header.
void fill (Prepared& dump, int signal, std::uint32_t crashSeconds, std::uint32_t threadId, std::uint64_t address)
{
    auto& bytes = dump.dump;
    const auto at = dump.exceptionAt;
    put32 (bytes, 20, crashSeconds);
    put32 (bytes, at, threadId);
    put32 (bytes, at + 8, (std::uint32_t) signal);
    put64 (bytes, at + 24, address);
}

bool writeAll (int file, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        // A write may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a result of 0 counts as failure so the loop cannot
        // spin.
        const auto written = write (file, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (std::size_t) written;
    }
    return true;
}

void onFatalSignal (int signal, siginfo_t* info, void*)
{
    // A fatal signal that arrives once this is set skips the dump and goes straight to the default
    // action below.
    static volatile sig_atomic_t handling = 0;
    if (handling == 0 && prepared != nullptr)
    {
        handling = 1;
        const auto savedErrno = errno;
        struct timespec now {};
        clock_gettime (CLOCK_REALTIME, &now);
        fill (*prepared, signal, (std::uint32_t) now.tv_sec, (std::uint32_t) syscall (SYS_gettid),
              info != nullptr ? (std::uint64_t) (std::uintptr_t) info->si_addr : 0);
        // O_EXCL and O_NOFOLLOW make the open fail if a file or link already has this name, and
        // the mode leaves the dump to its owner alone.
        const auto file = open (prepared->temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0)
        {
            const bool whole = writeAll (file, prepared->dump.data(), prepared->dump.size());
            close (file);
            // Only a dump written in full gets the final name; after a short write or a failed
            // rename the temporary file is removed.
            if (! whole || rename (prepared->temporaryPath.c_str(), prepared->finalPath.c_str()) != 0)
                unlink (prepared->temporaryPath.c_str());
        }
        errno = savedErrno;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    sigaction (signal, &fallback, nullptr);
    // The signal is blocked while its handler runs, so the raised one waits until this returns and
    // then meets the default action.
    raise (signal);
}
} // namespace

bool CrashSignalHandler::install (const std::string& completedFolder, std::int64_t processStartMs)
{
    if (completedFolder.empty())
        return false;
    // Without this a second install would save our own handler as the previous action, and the
    // dump would be replaced while the handler could still read it.
    uninstall();
    static Prepared current;
    current = prepare (completedFolder, processStartMs);
    prepared = &current;

    if (alternateStack.empty())
        alternateStack.resize (alternateStackBytes);
    stack_t stack {};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    // The setting is per thread, so this stack serves the thread that calls install.
    sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    for (std::size_t i = 0; i < fatalSignals.size(); ++i)
        if (sigaction (fatalSignals[i], &action, &previousActions[i]) != 0)
        {
            // Only the actions before i were replaced: a failure at index 2 puts back SIGSEGV and
            // SIGBUS.
            for (std::size_t back = 0; back < i; ++back)
                sigaction (fatalSignals[back], &previousActions[back], nullptr);
            prepared = nullptr;
            return false;
        }
    installed = true;
    return true;
}

void CrashSignalHandler::uninstall()
{
    // A repeated call would otherwise put back saved actions over whatever has been set since.
    if (! installed)
        return;
    for (std::size_t i = 0; i < fatalSignals.size(); ++i)
        sigaction (fatalSignals[i], &previousActions[i], nullptr);
    installed = false;
    prepared = nullptr;
}

std::string CrashSignalHandler::preparedDumpForTesting (int signal, std::uint32_t crashSeconds, std::uint32_t threadId)
{
    if (prepared == nullptr)
        return {};
    // Filled in on a copy, so the dump the handler would write stays as prepared.
    auto copy = *prepared;
    fill (copy, signal, crashSeconds, threadId, 0);
    return std::string (copy.dump.begin(), copy.dump.end());
}

} // namespace rev::telem
