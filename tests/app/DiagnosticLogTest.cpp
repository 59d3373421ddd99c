/*
 * These tests check how the diagnostic log formats its lines, which ones it holds in memory and
 * when it writes them to a file. The memory is shared by the whole process and not cleared between
 * tests, so they filter by a record code, compare with values taken before, or push older lines
 * out. They read it under memoryMutex and log outside that lock. The file tests use
 * FileLoggingFixture, which supplies a temporary desktop and a clock moved by hand, and the
 * existence of the folder "sonavel" turns writing on.
 */
#include "app/DiagnosticLog.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace rev;

namespace
{
// Fills the arguments in order and counts them, starting from the count of a default record.
// Nothing checks the bound here, so the list must fit into args.
diag::Record recordOf (std::initializer_list<diag::Arg> args)
{
    diag::Record record;
    for (const auto& a : args)
        record.args[record.count++] = a;
    return record;
}

// Kind 0 selects the integer field and kind 1 the real one; the field not selected is left at
// zero.
diag::Arg integer (std::int64_t v) { return { 0, v, 0.0 }; }
diag::Arg real (double v) { return { 1, 0, v }; }

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed
// comparison and not as an exception.
std::string readFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** The texts after the time stamps of a file's lines. */
std::vector<std::string> messagesOf (const std::string& text)
{
    std::vector<std::string> messages;
    std::istringstream in (text);
    // The stamp "2024-01-02 03:04:05.006" has 23 characters and two blanks follow, so the message
    // starts at index 25. A line without a message is marked instead of cut, so that it cannot
    // pass for a real one.
    for (std::string line; std::getline (in, line);)
        messages.push_back (line.size() > 25 ? line.substr (25) : "<short line: " + line + ">");
    return messages;
}

// The pointers lead into logMemory().keptLines. The caller must hold memoryMutex from before the
// call until it is done with them, because further logging may drop the lines.
std::vector<const diag::LogLine*> keptWithCode (std::uint16_t code)
{
    std::vector<const diag::LogLine*> lines;
    for (const auto& l : diag::logMemory().keptLines)
        if (l.code == code)
            lines.push_back (&l);
    return lines;
}

// Milliseconds as an unsigned 32-bit counter, which wraps to 0 after 0xFFFFFFFF. The tests change
// it only while no other thread is logging.
std::uint32_t fakeNow = 0;
std::uint32_t fakeClock() { return fakeNow; }

/** A desktop in a temporary folder, file logging reset to that of a new process, and a clock that
    the test moves by hand. */
struct FileLoggingFixture : ::testing::Test
{
    // The order of the members matters: the paths below are built from temp, and temp is destroyed
    // last, after everything that refers to it.
    testsupport::TemporaryFolder temp;
    testsupport::ScopedEnvironment env;
    fs::path desktop = fs::path (temp.path()) / "desktop";
    fs::path folder = desktop / "sonavel";
    fs::path file = folder / "sonavel.log";

    FileLoggingFixture()
    {
        // Only the desktop is made. Each test decides whether and when the folder "sonavel"
        // appears.
        fs::create_directories (desktop);
        env.set ("XDG_DESKTOP_DIR", desktop.string());
        fakeNow = 1000;
        diag::setMillisecondClockForTesting (fakeClock);
        // Comes last, so that the first check a test causes already finds the temporary desktop
        // and the fake clock.
        diag::resetFileLoggingForTesting();
    }

    ~FileLoggingFixture() override
    {
        // Runs before the members are destroyed, so file logging is reset while the temporary
        // folder still exists, and no later test inherits this state.
        diag::resetFileLoggingForTesting();
        diag::setMillisecondClockForTesting (nullptr);
    }
};
} // namespace

TEST (DiagnosticLog, FormatsRecordsByteForByte)
{
    struct Case { const char* name; std::uint16_t code; diag::Record record; const char* text; };
    diag::Record kindTwo = recordOf ({ integer (7) });
    kindTwo.args[0].kind = 2;
    kindTwo.args[0].real = 9.5; // ignored: only kind 1 means real
    // The code is written as four upper-case hex digits, so 523 becomes 0x020B. Reals keep six
    // significant digits: 1234567.0 turns into 1.23457e+06, and negative zero keeps its sign.
    // INT64_MIN is the one integer whose negation does not fit into 64 bits.
    const Case cases[] = {
        { "no arguments", 0x0A45, {}, "D 0x0A45" },
        { "upper-case hex", 0x00ff, {}, "D 0x00FF" },
        { "integers", 523, recordOf ({ integer (300), integer (-5), integer (INT64_MIN) }), "D 0x020B 300 -5 -9223372036854775808" },
        { "reals to six digits", 0x0714, recordOf ({ real (0.1), real (1234567.0), real (2.5), real (-0.0) }), "D 0x0714 0.1 1.23457e+06 2.5 -0" },
        { "any other kind is an integer", 1, kindTwo, "D 0x0001 7" },
        { "mixed", 0x0A04, recordOf ({ real (300.0), integer (1) }), "D 0x0A04 300 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (diag::formatRecord (c.code, c.record), c.text);
    }

    // The count claims 1000 arguments, but only 48 may be written. A formatter that believed the
    // count would read past the end of args.
    diag::Record tooMany;
    tooMany.count = 1000;
    for (auto& a : tooMany.args)
        a.integer = 1;
    std::string expected = "D 0x0001";
    for (int i = 0; i < 48; ++i)
        expected += " 1";
    EXPECT_EQ (diag::formatRecord (1, tooMany), expected);
}

TEST (DiagnosticLog, LinesCarryTheLocalTimeToTheMillisecond)
{
    const auto before = std::time (nullptr);
    const auto line = diag::formatLine ("hello  world");
    std::smatch m;
    // The message has two blanks of its own, which must come through unchanged beside the two that
    // end the stamp.
    ASSERT_TRUE (std::regex_match (line, m, std::regex (R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.\d{3}  hello  world\n)")));
    std::tm local {};
    ::localtime_r (&before, &local);
    // Only the year and the month are compared; comparing seconds would fail whenever one ticked
    // over between the two calls. tm_year counts from 1900 and tm_mon from 0.
    EXPECT_EQ (std::stoi (m[1]), local.tm_year + 1900);
    EXPECT_EQ (std::stoi (m[2]), local.tm_mon + 1);
}

TEST (DiagnosticLog, FindsTheRecordCodeOfALine)
{
    struct Case { const char* line; std::uint16_t code; };
    // A code counts only if the message begins with "D 0x" and exactly four hex digits of either
    // case, followed by a blank, a line end or the end of the text. Anything else gives 0.
    const Case cases[] = {
        { "2024-01-02 03:04:05.006  D 0x030B 1 2\n", 0x030B },
        { "2024-01-02 03:04:05.006  D 0x0a45\n", 0x0A45 },
        { "2024-01-02 03:04:05.006  D 0xBEEF", 0xBEEF },
        { "2024-01-02 03:04:05.006  D 0x0102\r\n", 0x0102 },
        { "D 0x0001 5", 0x0001 },                           // no two blanks: the whole line
        { "2024-01-02 03:04:05.006  D 0x01G2 5\n", 0 },      // not a hex digit
        { "2024-01-02 03:04:05.006  D 0x01234\n", 0 },       // a fifth digit
        { "2024-01-02 03:04:05.006  D 0x0123x\n", 0 },
        { "2024-01-02 03:04:05.006  D 0x012\n", 0 },         // too short
        { "2024-01-02 03:04:05.006  engine started\n", 0 },
        { "2024-01-02 03:04:05.006  L 0x0102\n", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (diag::codeOfLine (c.line), c.code);
    }
}

TEST (DiagnosticLog, KeepsAtMost24LinesOfOneCodeButEveryRecentLine)
{
    // One line more than the limit, so the oldest, with the value 0, has to leave the kept lines,
    // and the values 1 to 24 remain.
    for (int i = 0; i < 25; ++i)
        diag::logRecord (0x0777, recordOf ({ integer (i) }));

    const std::lock_guard<std::mutex> lock (diag::memoryMutex);
    const auto kept = keptWithCode (0x0777);
    ASSERT_EQ (kept.size(), 24u);
    // The line feed belongs to the pattern: without it, "0x0777 1" would also match the lines with
    // 10 to 19.
    EXPECT_NE (kept.front()->text.find ("D 0x0777 1\n"), std::string::npos);
    EXPECT_NE (kept.back()->text.find ("D 0x0777 24\n"), std::string::npos);

    int recent = 0;
    for (const auto& l : diag::logMemory().recentLines)
        recent += l.code == 0x0777 ? 1 : 0;
    EXPECT_EQ (recent, 25);
}

TEST (DiagnosticLog, Code779GoesToRecentLinesOnly)
{
    // Taken before logging, since earlier tests have already moved both counters by an unknown
    // amount.
    std::uint64_t sequenceBefore, keptCountBefore;
    {
        const std::lock_guard<std::mutex> lock (diag::memoryMutex);
        sequenceBefore = diag::logMemory().nextSequence;
        keptCountBefore = diag::keptLineCount.load();
    }
    diag::logRecord (779, recordOf ({ integer (1) }));

    const std::lock_guard<std::mutex> lock (diag::memoryMutex);
    const auto& memory = diag::logMemory();
    // The line uses up a sequence number like others do, although it never enters the kept lines;
    // a gap in the numbers of those is therefore normal.
    EXPECT_EQ (memory.nextSequence, sequenceBefore + 1);
    EXPECT_EQ (diag::keptLineCount.load(), keptCountBefore);
    EXPECT_EQ (memory.recentLines.back().code, 779);
    EXPECT_EQ (memory.recentLines.back().sequence, sequenceBefore);
    EXPECT_TRUE (memory.keptLines.empty() || memory.keptLines.back().code != 779);
}

TEST (DiagnosticLog, ByteCapsDropOldLinesButKeepTheNewest)
{
    diag::log ("before");
    const std::string big (30000, 'k');
    diag::log (big);
    {
        const std::lock_guard<std::mutex> lock (diag::memoryMutex);
        const auto& memory = diag::logMemory();
        // The long line pushes out all the older kept ones, "before" included, but stays itself.
        // The recent lines have a larger cap and still hold more than one.
        ASSERT_EQ (memory.keptLines.size(), 1u);
        EXPECT_EQ (memory.keptBytes, memory.keptLines.front().text.size());
        EXPECT_GT (memory.recentLines.size(), 1u);
        EXPECT_LE (memory.recentBytes, diag::recentBytesLimit);
    }
    // This line exceeds the cap of the recent lines by itself. As the newest it is still held,
    // until "small" arrives and takes that place.
    const std::string huge (200000, 'r');
    diag::log (huge);
    diag::log ("small");
    {
        const std::lock_guard<std::mutex> lock (diag::memoryMutex);
        const auto& memory = diag::logMemory();
        ASSERT_EQ (memory.recentLines.size(), 1u); // the huge line alone was over the cap; then it went
        EXPECT_NE (memory.recentLines.back().text.find ("small"), std::string::npos);
        // keptBytes is a running total, so it must still match the real sum after lines were
        // dropped.
        std::size_t sum = 0;
        for (const auto& l : memory.keptLines)
            sum += l.text.size();
        EXPECT_EQ (sum, memory.keptBytes);
        // Dropping lines must leave the rest in the order they were logged, so the sequence
        // numbers rise strictly.
        for (std::size_t i = 1; i < memory.keptLines.size(); ++i)
            EXPECT_LT (memory.keptLines[i - 1].sequence, memory.keptLines[i].sequence);
    }
}

namespace
{
std::vector<std::string> callbackLines;
// Appends without a lock, which is enough because the test using it logs from a single thread.
void collectLine (const std::string& line) { callbackLines.push_back (line); }
} // namespace

TEST (DiagnosticLog, HandsEveryLineToTheCallback)
{
    callbackLines.clear();
    diag::lineCallback = collectLine;
    diag::log ("first");
    diag::logRecord (779, {});
    // The callback is global: left in place, it would go on collecting the lines of later tests.
    diag::lineCallback = nullptr;
    diag::log ("not seen");

    ASSERT_EQ (callbackLines.size(), 2u);
    EXPECT_TRUE (callbackLines[0].ends_with ("  first\n"));
    // 0x030B is 779, the code that is left out of the kept lines; the callback gets it all the
    // same.
    EXPECT_TRUE (callbackLines[1].ends_with ("  D 0x030B\n"));
}

TEST_F (FileLoggingFixture, WritesNothingWithoutTheFolder)
{
    diag::log ("into memory only");
    // Logging must not create the folder, since its existence is what turns the file on.
    EXPECT_FALSE (fs::exists (folder));
}

TEST_F (FileLoggingFixture, StartsWithARecordSayingItWasTheFirstCheck)
{
    fs::create_directories (folder);
    diag::log ("hello");
    diag::log ("again");
    // The argument of record 0x0A45 is 1 when the very first check found the folder and 0 when a
    // later one did. The record goes ahead of the line that caused the check.
    EXPECT_EQ (messagesOf (readFile (file)), (std::vector<std::string> { "D 0x0A45 1", "hello", "again" }));
}

TEST_F (FileLoggingFixture, LooksForTheFolderAgainAfterFiveSeconds)
{
    diag::log ("first check");
    fs::create_directories (folder);

    struct Step { std::uint32_t now; const char* text; bool inFile; };
    // The first check happened at 1000. At 5999 only 4999 ms have passed and the folder is not
    // looked for; at 6000 it is, and writing begins. Lines logged before that are not added to the
    // file afterwards, so "too soon" must be missing.
    const Step steps[] = {
        { 1000 + 4999, "too soon", false },
        { 1000 + 5000, "checked", true },
        { 1000 + 5001, "still on", true },
    };
    for (const auto& s : steps)
    {
        fakeNow = s.now;
        diag::log (s.text);
    }
    EXPECT_EQ (messagesOf (readFile (file)), (std::vector<std::string> { "D 0x0A45 0", "checked", "still on" }));
}

TEST_F (FileLoggingFixture, TheFiveSecondsSurviveTheCounterWrapping)
{
    // 0x1000 (4096) ms remain until the counter wraps and 0x400 (1024) follow, 5120 in all. The
    // later reading is the smaller number, so only an unsigned difference gives the right time.
    fakeNow = 0xFFFFF000u;
    diag::log ("first check");
    fs::create_directories (folder);
    fakeNow = 0x00000400u; // 5120 ms later
    diag::log ("after the wrap");
    EXPECT_EQ (messagesOf (readFile (file)), (std::vector<std::string> { "D 0x0A45 0", "after the wrap" }));
}

TEST_F (FileLoggingFixture, RotatesOnlyPastTenMebibytes)
{
    fs::create_directories (folder);
    // Creates the log file, which resize_file below needs to exist.
    diag::log ("file logging on");
    const auto old = fs::path (file.string() + ".old");
    struct Case { std::uintmax_t size; bool rotated; };
    // The size is looked at before the line is added. A file of exactly the limit still takes the
    // line and ends up larger; one byte more and it becomes ".old", and the line starts a new
    // file.
    const Case cases[] = { { diag::logFileSizeLimit, false }, { diag::logFileSizeLimit + 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        std::ofstream (old) << "an older rotation";
        // Sets the size directly, so no ten mebibytes of lines have to be logged.
        fs::resize_file (file, c.size);

        diag::log ("next line");

        if (c.rotated)
        {
            EXPECT_EQ (fs::file_size (old), c.size);
            EXPECT_EQ (messagesOf (readFile (file)), (std::vector<std::string> { "next line" }));
        }
        else
        {
            EXPECT_EQ (readFile (old), "an older rotation");
            EXPECT_EQ (fs::file_size (file), c.size + diag::formatLine ("next line").size());
        }
        // No file with ".rot-" in its name may remain in the folder, whether or not the log was
        // rotated.
        for (const auto& entry : fs::directory_iterator (folder))
            EXPECT_EQ (entry.path().filename().string().find (".rot-"), std::string::npos) << entry.path();
    }
}

TEST_F (FileLoggingFixture, LinesOfManyThreadsNeverInterleave)
{
    fs::create_directories (folder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            for (int i = 0; i < 200; ++i)
                diag::log ("thread " + std::to_string (t) + " line " + std::to_string (i) + " " + std::string (100, 'a' + t));
        });
    for (auto& t : threads)
        t.join();

    const auto messages = messagesOf (readFile (file));
    // Four threads with 200 lines each, plus the record 0x0A45 that opens the file. That record is
    // message 0, so the loop below begins at 1.
    ASSERT_EQ (messages.size(), 801u);
    // The back-reference asks for 99 more of the same letter, 100 in all, so a piece of another
    // thread's line inside the run breaks the match. The order of the lines among the threads is
    // left open.
    const std::regex wellFormed (R"(thread (\d) line \d+ ([a-d])\2{99})");
    for (std::size_t i = 1; i < messages.size(); ++i)
        ASSERT_TRUE (std::regex_match (messages[i], wellFormed)) << messages[i];
}

// The log's names on the desktop are the user's to plant things under: a FIFO never stops a line (nor
// the program), a link to a file of the user's is never written through, and a folder "sonavel"
// that is a link to a folder elsewhere turns nothing on there.
TEST_F (FileLoggingFixture, WritesOnlyIntoARegularLogFileOfARealFolder)
{
    const auto users = fs::path (temp.path()) / "users";
    fs::create_directories (users);
    std::ofstream (users / "notes.txt") << "the user's notes\n";
    // The lambdas capture nothing so that they convert to this plain function pointer; the paths
    // therefore come in as parameters.
    struct Case { const char* name; void (*plant) (const fs::path& folder, const fs::path& file, const fs::path& users); };
    const Case cases[] = {
        { "the log a FIFO", [] (const fs::path& f, const fs::path& at, const fs::path&) { fs::create_directories (f); ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0); } },
        { "the log a link to a file of the user's", [] (const fs::path& f, const fs::path& at, const fs::path& u) { fs::create_directories (f); fs::create_symlink (u / "notes.txt", at); } },
        { "the log a link to /dev/zero", [] (const fs::path& f, const fs::path& at, const fs::path&) { fs::create_directories (f); fs::create_symlink ("/dev/zero", at); } },
        { "the folder a link to a folder of the user's", [] (const fs::path& f, const fs::path&, const fs::path& u) { fs::create_symlink (u, f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // remove_all deletes a link itself and not what it points to, so the user's folder and
        // notes outlast each case.
        fs::remove_all (folder);
        // Makes the next line look for the folder afresh, so that each case is judged on what was
        // just planted.
        diag::resetFileLoggingForTesting();
        c.plant (folder, file, users);
        // Opening a FIFO for writing normally blocks until somebody reads from it. Nobody does
        // here, so merely getting past these two calls is part of the test.
        diag::log ("a line");
        diag::log (std::string (100, 'x'));
        EXPECT_EQ (readFile (users / "notes.txt"), "the user's notes\n");
        // Covers the linked folder, where a log that followed the link would have created its
        // file.
        EXPECT_FALSE (fs::exists (users / "sonavel.log"));
    }
}
