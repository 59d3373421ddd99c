/*
 * Turns text and numbered records into time-stamped lines and hands each line to memory, to a log
 * file and to an optional callback. logIntegers and logArgs fill a Record, logRecord formats it,
 * and both paths end in log, which holds the recursive log lock over all three steps. The memory
 * has a mutex of its own, taken inside that lock. While the file is off, incoming lines trigger a
 * check of the desktop folder from time to time, which can turn it on.
 */
#include "app/DiagnosticLog.h"

#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"
#include "platform/ModulePin.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace rev::diag
{

std::mutex memoryMutex;
// Counts the lines ever added to the kept list; dropping old ones does not lower it.
std::atomic<std::uint64_t> keptLineCount { 0 };
std::atomic<LineCallback> lineCallback { nullptr };

namespace
{
    namespace fs = std::filesystem;

    /** Whether lines go to the file; guarded by the log lock. */
    struct FileLogging
    {
        fs::path file;
        bool on = false;
        // False until the first folder check, so that the first line checks at once and
        // lastCheckMs is not used before it holds a time.
        bool checked = false;
        std::uint32_t lastCheckMs = 0;
    };

    FileLogging& fileLogging()
    {
        static FileLogging state;
        return state;
    }

    std::uint32_t frameworkMilliseconds() { return juce::Time::getMillisecondCounter(); }

    std::atomic<std::uint32_t (*)()> millisecondClock { frameworkMilliseconds };

    /** Drops the oldest lines while `bytes` exceeds `limit`, always keeping the newest line. */
    void trim (std::deque<LogLine>& lines, std::size_t& bytes, std::size_t limit)
    {
        // `bytes` has to equal the sum of the text sizes. With a limit of 100, lines of 60, 30 and
        // 50 bytes (140) lose the first and stop at 80; a lone line of 500 bytes stays.
        while (bytes > limit && lines.size() > 1)
        {
            bytes -= lines.front().text.size();
            lines.pop_front();
        }
    }

    // Puts the line on the recent list and, unless its code is unkeptCode, on the kept list too.
    // Both entries carry the same sequence number, so a line found in both can be recognised as
    // one.
    void remember (const std::string& line, std::uint16_t code)
    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        auto& memory = logMemory();
        const auto sequence = memory.nextSequence++;

        if (code != unkeptCode)
        {
            if (code != 0)
            {
                // A code other than 0 holds at most keptLinesPerCode places, so one that repeats
                // often can't push the rest out. Lines are appended at the back, so the first
                // match is the oldest. Lines with code 0 are bounded by the byte limit alone.
                const auto sameCode = [code] (const LogLine& l) { return l.code == code; };
                if (std::count_if (memory.keptLines.begin(), memory.keptLines.end(), sameCode)
                    >= static_cast<std::ptrdiff_t> (keptLinesPerCode))
                {
                    const auto oldest = std::find_if (memory.keptLines.begin(), memory.keptLines.end(), sameCode);
                    memory.keptBytes -= oldest->text.size();
                    memory.keptLines.erase (oldest);
                }
            }
            memory.keptLines.push_back ({ sequence, line, code });
            memory.keptBytes += line.size();
            trim (memory.keptLines, memory.keptBytes, keptBytesLimit);
            keptLineCount.fetch_add (1);
        }

        memory.recentLines.push_back ({ sequence, line, code });
        memory.recentBytes += line.size();
        trim (memory.recentLines, memory.recentBytes, recentBytesLimit);
    }

    /** Moves a log file past the size limit to "sonavel.log.old" by way of a unique name, so that two
        processes that share the file never both rotate what the other has just started. Everything
        happens inside the real log folder, to the names themselves. */
    void rotateIfLarge (const platform::OwnFolder& folder, const std::string& name)
    {
        const auto current = folder.entry (name);
        if (! current || current->type != platform::OwnFolder::Type::regular || (std::uintmax_t) current->bytes <= logFileSizeLimit)
            return;

        const auto moved = name + ".rot-" + juce::Uuid().toDashedString().toLowerCase().toStdString();
        if (! folder.rename (name, moved))
            return;

        // Measured again after the rename, because another process may have replaced the file
        // between the first check and the move.
        const auto movedEntry = folder.entry (moved);
        if (! movedEntry)
            return;
        if ((std::uintmax_t) movedEntry->bytes > logFileSizeLimit)
        {
            const auto old = name + ".old";
            folder.remove (old);
            // When the final rename fails the moved log is deleted, so that files with unique
            // names don't pile up.
            if (! folder.rename (moved, old))
                folder.remove (moved);
            return;
        }

        // Another process rotated first: what was moved is its new, small log. Put it back.
        const auto text = folder.read (moved, platform::ownpaths::logFile.rule);
        if (! text.wasRead())
            return;
        // Appended and not renamed back, since a new file may already stand under `name` and a
        // rename could replace it. If the append fails, the moved file stays and keeps its lines.
        if (text.bytes.empty() || folder.append (name, text.bytes))
            folder.remove (moved);
    }

    // Runs under the log lock, which log() holds; fileLogging() has no other guard.
    void writeToFile (const std::string& line)
    {
        auto& state = fileLogging();
        const bool turnedOn = ! state.on;
        const bool firstCheck = ! state.checked;
        if (turnedOn)
        {
            const auto now = millisecondClock.load()();
            // While the file is off, the folder is looked for at most once per
            // folderCheckIntervalMs; lines that come in between reach memory and the callback but
            // not the file. The unsigned difference survives a wrap of the clock.
            if (state.checked && now - state.lastCheckMs < folderCheckIntervalMs)
                return;
            state.checked = true;
            state.lastCheckMs = now;
            // Takes the log lock a second time on this thread, which is why it is recursive, and
            // changes the same `state` that is tested next.
            setLogFolder (platform::desktopFolder());
            if (! state.on)
                return;
        }

        // Each line is one append with the file opened and closed around it, written with O_APPEND
        // so that lines of several processes sharing the file never interleave; only into a regular
        // file of that name in the real folder: never through a link, never waiting on a FIFO.
        const auto folder = platform::OwnFolder::open (state.file.parent_path().parent_path(), state.file.parent_path().filename());
        const auto name = state.file.filename().string();
        if (turnedOn)
        {
            Record started;
            started.count = 1;
            // 1 when the very first check found the folder, 0 when a later one did. The record
            // goes straight to the file, so neither memory nor the callback sees it.
            started.args[0].integer = firstCheck ? 1 : 0;
            folder.append (name, formatLine (formatRecord (fileLoggingStartedCode, started)));
        }
        // Checked before the append, so the file may pass the limit by the line that follows.
        rotateIfLarge (folder, name);
        folder.append (name, line);
    }
} // namespace

LogMemory& logMemory()
{
    static auto* memory = platform::makeForModuleLife<LogMemory>(); // kept: threads may log during process exit
    return *memory;
}

std::recursive_mutex& logLock()
{
    static auto* lock = platform::makeForModuleLife<std::recursive_mutex>();
    return *lock;
}

// Code 0x12 with the integer 5 and the real 0.5 gives "D 0x0012 5 0.5". The count is cut to the
// size of `args`, so a larger one can't read past the array.
std::string formatRecord (std::uint16_t code, const Record& record)
{
    char buffer[64];
    std::snprintf (buffer, sizeof buffer, "D 0x%04X", static_cast<unsigned> (code));
    std::string text = buffer;
    const auto count = std::min<std::uint64_t> (record.count, record.args.size());
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const auto& arg = record.args[i];
        if (arg.kind == 1)
            std::snprintf (buffer, sizeof buffer, " %.6g", arg.real);
        else
            std::snprintf (buffer, sizeof buffer, " %lld", static_cast<long long> (arg.integer));
        text += buffer;
    }
    return text;
}

std::string formatLine (std::string_view text)
{
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t (now);
    // Taken from the same `now` as the seconds, so both belong to one instant: 1234567 ms is
    // second 1234 and 567 ms.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds> (now.time_since_epoch()).count() % 1000;
    std::tm local {};
    ::localtime_r (&seconds, &local);
    char stamp[64];
    std::snprintf (stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int> (millis));
    std::string line = stamp;
    line.reserve (line.size() + 3 + text.size());
    // codeOfLine finds the end of the stamp by these two blanks; the stamp itself holds only a
    // single one.
    line += "  ";
    line += text;
    line += '\n';
    return line;
}

// Reads back the code that formatRecord wrote: a stamped "D 0x0012 5" gives 0x12. 0 stands for no
// code, so a record with code 0 counts as plain text.
std::uint16_t codeOfLine (std::string_view line)
{
    if (const auto blanks = line.find ("  "); blanks != std::string_view::npos)
        line.remove_prefix (blanks + 2);
    if (line.size() < 8 || line.substr (0, 4) != "D 0x")
        return 0;
    // The four digits have to end there: "D 0x00123" is not taken for code 0x12.
    if (line.size() > 8 && line[8] != '\n' && line[8] != '\r' && line[8] != ' ')
        return 0;
    std::uint16_t code = 0;
    for (std::size_t i = 4; i < 8; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (line[i]));
        if (digit < 0)
            return 0;
        code = static_cast<std::uint16_t> ((code << 4) | digit);
    }
    return code;
}

// One lock over all steps gives memory, file and callback the same order of lines. The callback
// runs with the log lock held, so it must not wait for another thread that logs; the memory mutex
// is free again by then.
void log (std::string_view text)
{
    const std::lock_guard<std::recursive_mutex> lock (logLock());
    const auto line = formatLine (text);
    remember (line, codeOfLine (line));
    writeToFile (line);
    if (const auto callback = lineCallback.load())
        callback (line);
}

void logRecord (std::uint16_t code, const Record& record)
{
    log (formatRecord (code, record));
}

void logIntegers (std::uint16_t code, std::initializer_list<std::int64_t> integers)
{
    Record record;
    // Values beyond the capacity of `args` are dropped without notice.
    for (const auto value : integers)
        if (record.count < record.args.size())
            record.args[record.count++].integer = value;
    logRecord (code, record);
}

void logArgs (std::uint16_t code, std::initializer_list<Arg> args)
{
    Record record;
    for (const auto& arg : args)
        if (record.count < record.args.size())
            record.args[record.count++] = arg;
    logRecord (code, record);
}

// An empty path turns the file off, but only for now: writeToFile goes on checking the desktop
// folder and may turn it on again.
void setLogFolder (const std::filesystem::path& folder)
{
    const std::lock_guard<std::recursive_mutex> lock (logLock());
    auto& state = fileLogging();
    // Only a real folder: one replaced by a link (to a folder of the user's) turns logging off.
    const auto child = folder.empty() ? fs::path() : folder / platform::ownpaths::logFolder.where;
    state.on = ! child.empty() && platform::OwnFolder::open (folder, platform::ownpaths::logFolder.where).isOpen();
    // writeToFile splits this path into base, folder and name again, so the file has to lie
    // directly in a folder one level below `folder`.
    state.file = state.on ? folder / platform::ownpaths::logFile.where : fs::path();
}

void setMillisecondClockForTesting (std::uint32_t (*clock)())
{
    millisecondClock = clock != nullptr ? clock : frameworkMilliseconds;
}

void resetFileLoggingForTesting()
{
    const std::lock_guard<std::recursive_mutex> lock (logLock());
    // Clears `checked` too, so the next line looks for the folder at once and counts as a first
    // check.
    fileLogging() = {};
}

} // namespace rev::diag
