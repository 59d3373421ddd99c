#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

/** The diagnostic log: short records (a 16-bit code and a few numbers) turned into time-stamped text
    lines, kept in memory for crash reports and, only when a folder "sonavel" exists on the user's
    desktop, appended to "sonavel.log" in that folder.

    Any thread may log; the per-block audio path does not (each line takes two locks and may touch
    the file). One process-wide recursive lock serialises whole lines, so the file, the memory and the
    line callback all see the same order. The log never reports its own failures: a line that cannot
    be written to the file is simply not there.

    Record codes: the high byte names the area (0x01 processor, 0x02 sessions and analysis jobs, 0x03
    ARA side, 0x04 export, 0x05 rooms and presets, 0x07 editor, 0x0A start-up, crash reporting,
    telemetry and the log itself). */
namespace rev::diag
{

/** One argument of a record; `kind` 1 means `real`, anything else `integer`. */
struct Arg
{
    std::uint8_t kind = 0;
    std::int64_t integer = 0;
    double real = 0.0;
};

/** A record's arguments, filled by the caller on its own stack: clear it, set `count` and the slots
    used. At most 48 arguments; a larger count is read as 48. */
struct Record
{
    std::array<Arg, 48> args {};
    std::uint64_t count = 0;
};

/** One stored line. */
struct LogLine
{
    std::uint64_t sequence = 0;
    std::string text;         // the whole formatted line, time stamp and line feed included
    std::uint16_t code = 0;   // codeOfLine of the text; 0 when it carries none
};

/** The lines kept in memory for crash reports. Read it only while holding memoryMutex, and never
    change it: the log alone writes it.

    recentLines holds every line within 128 KiB; keptLines every line but code 779 within 24 KiB and
    at most 24 lines of any one nonzero code. Both drop their oldest lines first but always keep the
    newest. Every line takes the next sequence number, so the two queues merge in logging order. */
struct LogMemory
{
    std::deque<LogLine> recentLines;
    std::size_t recentBytes = 0;
    std::deque<LogLine> keptLines;
    std::size_t keptBytes = 0;
    std::uint64_t nextSequence = 0;
};

constexpr std::size_t recentBytesLimit = 131072;
constexpr std::size_t keptBytesLimit = 24576;
constexpr std::size_t keptLinesPerCode = 24;
constexpr std::uint16_t unkeptCode = 0x030B;            // 779: recent lines only
constexpr std::uint16_t fileLoggingStartedCode = 0x0A45; // 2629
constexpr std::uintmax_t logFileSizeLimit = 10485760;   // 10 MiB
constexpr std::uint32_t folderCheckIntervalMs = 5000;

/** Guards the memory; the log takes it only inside the log lock (lock order: log lock, then this). */
extern std::mutex memoryMutex;

/** The memory, created empty on first use and never freed. Hold memoryMutex while reading it. */
LogMemory& logMemory();

/** Counts the lines stored in keptLines, so that readers can tell whether the log has changed. */
extern std::atomic<std::uint64_t> keptLineCount;

/** Receives each formatted line (line feed included), on the logging thread and under the log lock.
    Empty by default; the crash reporter's set-up fills it and its close empties it under logLock. */
using LineCallback = void (*) (const std::string& line);
extern std::atomic<LineCallback> lineCallback;

/** The process-wide recursive lock that serialises whole lines. */
std::recursive_mutex& logLock();

/** "D 0x%04X" of the code, then " %.6g" of each real argument and " %lld" of each integer one. */
std::string formatRecord (std::uint16_t code, const Record& record);

/** The current local time as "%04d-%02d-%02d %02d:%02d:%02d.%03d", two blanks, the text and "\n". */
std::string formatLine (std::string_view text);

/** The record code a line carries: after its first two blanks (or the whole line without them) the
    text must be "D 0x", four hexadecimal digits of either case, then nothing or a line feed, carriage
    return or blank. Any other line gives 0. */
std::uint16_t codeOfLine (std::string_view line);

/** Writes one line of text (without time stamp or line feed) to memory, the file and the callback.
    Never throws for ordinary failures. */
void log (std::string_view text);

/** formatRecord, then log. */
void logRecord (std::uint16_t code, const Record& record);

/** logRecord of a record whose arguments are the given integers (at most 48). */
void logIntegers (std::uint16_t code, std::initializer_list<std::int64_t> integers);

/** One integer argument, one real argument. */
inline Arg integerArg (std::int64_t value) { return { 0, value, 0.0 }; }
inline Arg realArg (double value) { return { 1, 0, value }; }

/** logRecord of a record holding `args` in order (at most 48). */
void logArgs (std::uint16_t code, std::initializer_list<Arg> args);

/** Turns file logging on when `folder` holds a sub-folder "sonavel" (the log file is then
    "sonavel/sonavel.log"), off otherwise. The log calls it with the desktop; nothing else should. */
void setLogFolder (const std::filesystem::path& folder);

/** Seams for tests: a replacement for the framework's 32-bit millisecond counter (nullptr restores
    it), and a reset of the file-logging state to that of a process that has not logged yet. */
void setMillisecondClockForTesting (std::uint32_t (*clock)());
void resetFileLoggingForTesting();

} // namespace rev::diag
