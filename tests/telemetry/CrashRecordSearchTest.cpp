// The crash-record search on folders written at test time: the host crash folders, the operating
// system's reports, the whole search from a session marker and the crash reporter's database.
#include "telemetry/CrashDatabase.h"
#include "telemetry/DeadSessionRecord.h"
#include "telemetry/HostCrashFolders.h"
#include "telemetry/HostMinidumpSearch.h"
#include "telemetry/IpsReport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/telemetry/support/CrashFormBuilder.h"
#include "tests/telemetry/support/MinidumpBuilder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace
{
namespace fs = std::filesystem;
using rev::telem::FoundRecord;
using testsupport::CrashFormBuilder;
using testsupport::MinidumpBuilder;

// The window is in milliseconds like file times, while dump stamps are in whole seconds. The value
// is a multiple of 1000, so converting between them loses nothing here.
constexpr std::int64_t windowStart = 1'700'000'000'000;
// One hour after the start.
constexpr std::int64_t windowEnd = windowStart + 3'600'000;
constexpr rev::telem::law::Window window { windowStart, windowEnd };
// 100 seconds into the window, in the seconds a minidump stamp uses; in milliseconds it is
// windowStart + 100000.
constexpr std::uint32_t insideSeconds = 1'700'000'100;
constexpr std::uint32_t sessionPid = 4242;
// The launch time is 0, meaning unknown, so dumps are tied to this session by pid, which gives
// match 1.
const rev::telem::law::SessionIdentity session { sessionPid, 0, windowStart };

/** Gives `file` the modification time `modifiedMs` (with nanoseconds below the millisecond). */
void setModified (const fs::path& file, std::int64_t modifiedMs)
{
    // The access time is left alone. For windowStart - 1 the split gives 1699999999 s and
    // 999123456 ns. The odd nanoseconds check that the search cuts to whole milliseconds: a file
    // at windowEnd is a fraction past it and must still count as inside.
    const timespec times[2] = { { 0, UTIME_OMIT }, { modifiedMs / 1000, (modifiedMs % 1000) * 1000000 + 123456 } };
    // A failed assertion leaves only this helper; the test goes on, but is marked as failed.
    ASSERT_EQ (::utimensat (AT_FDCWD, file.c_str(), times, 0), 0);
}

/** Writes `bytes` to `file` (making its folders) and gives it the modification time `modifiedMs`. */
void writeFile (const fs::path& file, const std::string& bytes, std::int64_t modifiedMs)
{
    fs::create_directories (file.parent_path());
    // The stream is a temporary, closed at the end of this statement. Were it still open, its last
    // write would come after setModified and replace the time set there.
    std::ofstream (file, std::ios::binary) << bytes;
    setModified (file, modifiedMs);
}

/** The disk, counting what the search lists and loads. */
struct CountingFiles : rev::telem::CrashFiles
{
    // Mutable because the overridden functions are const.
    mutable int listed = 0;
    mutable std::vector<std::string> loaded;

    std::vector<fs::path> list (const fs::path& folder, std::string_view suffix) const override
    {
        ++listed;
        return CrashFiles::list (folder, suffix);
    }

    bool isFolder (const fs::path& folder) const override
    {
        // Asking whether a folder exists counts as listing too, so a count of 0 means that no
        // folder was looked at in either way.
        ++listed;
        return CrashFiles::isFolder (folder);
    }

    bool load (const fs::path& file, std::int64_t maxBytes, std::string& bytes) const override
    {
        // Noted before the read, so a load that fails is still recorded. Only the file name is
        // kept, without its folder.
        loaded.push_back (file.filename().string());
        return CrashFiles::load (file, maxBytes, bytes);
    }
};

/** A folder of its own for each test, as the user's home and logs folder. */
class CrashRecordSearch : public testing::Test
{
protected:
    // Points the home and state folders into this test's own folder before a search runs, so that
    // real crash files on the machine are neither found nor touched.
    CrashRecordSearch()
    {
        environment.set ("HOME", root.path() + "/home");
        environment.set ("XDG_STATE_HOME", root.path() + "/state");
    }

    // The state folder set in the constructor; the two paths below hang from it. None of them is
    // created here, writeFile does that when a test needs one.
    fs::path logs() const { return fs::path (root.path()) / "state"; }
    fs::path reports() const { return logs() / "DiagnosticReports"; }
    fs::path proTools() const { return logs() / "Avid/Crashlog/ProTools"; }

    /** A session marker as the service writes it, read back from its file. */
    juce::var marker (const juce::String& hostPath, const juce::String& format, bool withHostPath = true) const
    {
        juce::String text = "{";
        // Leaving the member out is a different case from an empty path, so it has its own switch.
        if (withHostPath)
            text << "\"hostPath\":" << juce::JSON::toString (hostPath) << ",";
        // There is no launch time among these members, which is why the identity read from the
        // marker has launch 0. Strings go through the JSON writer so that quotes and backslashes
        // in them stay valid.
        text << "\"host\":\"Host\",\"format\":" << juce::JSON::toString (format)
             << ",\"version\":\"1.0.0\",\"releasePrefix\":\"sonavel@\",\"startMs\":" << windowStart
             << ",\"beatMs\":" << windowStart + 30000 << ",\"logFile\":\"/x/log-1-a.txt\",\"crashSdk\":false"
             << ",\"sourceCommit\":\"unknown\",\"pid\":" << static_cast<int> (sessionPid) << ",\"mainThreadStallMs\":0}";
        // The same file is overwritten at each call. The returned value is already parsed, so
        // markers made earlier stay as they were.
        const auto file = juce::File (root.path()).getChildFile ("marker-1-abc.json");
        file.replaceWithText (text);
        return juce::JSON::parse (file);
    }

    // Declared before the environment and so destroyed after it: the folder outlives the settings
    // that point into it.
    testsupport::TemporaryFolder root;
    testsupport::ScopedEnvironment environment;
};

// The host's name must begin with one of two spellings, in exact case; what follows does not
// matter. So "Pro Tools Ultimate" has a folder, while "My Pro Tools" and "pro tools" have none.
TEST_F (CrashRecordSearch, HostCrashFoldersFollowTheHostTable)
{
    struct Case { const char* host; bool hasFolder; };
    const Case cases[] = {
        { "Pro Tools", true }, { "Pro Tools Ultimate", true }, { "ProTools", true }, { "ProTools 2024", true },
        { "pro tools", false }, { "Pro Tool", false }, { "My Pro Tools", false }, { "Logic Pro", false }, { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        const auto folders = rev::telem::hostCrashFolders (c.host);
        // The folder is returned though nothing has created it: the table is about names and does
        // not look at the disk.
        EXPECT_EQ (folders, c.hasFolder ? std::vector<fs::path> { proTools() } : std::vector<fs::path>());
    }
}

// A dump that passes the product check through its module path. Time and process are left to the
// caller, so that a row can make just one of them wrong.
std::string productDump (std::uint32_t stampSeconds, std::uint32_t pid = sessionPid)
{
    return testsupport::minidumpNaming ("/Applications/Sonavel.app/Contents/MacOS/Sonavel", stampSeconds, pid);
}

/** A crash form with its minidump among text fields of every sort: excluded and blamed names, a
    field with a file name, one too long, a name given twice. */
std::string formWithFields()
{
    return CrashFormBuilder()
        .field ("prod", "Host")
        .field ("plugin.name", "  Sonavel\tRoom ")
        .field ("note", "first note\r\n")
        .file ("attachment", "log.txt", "attached text")
        .field ("big", std::string (4097, 'b'))
        .field ("plugin.module", "/Library/Audio/Plug-Ins/VST3/Sonavel.vst3/Contents/MacOS/Sonavel")
        .file ("upload_file_minidump", "x.dmp", productDump (insideSeconds))
        .field ("plugin.name", "second name")
        .field ("report.creator_agent", "agent")
        .field ("late", "last")
        .build();
}

// A dump has to pass several tests at once: file time, stamp, process, product module and the list
// of sent keys. The rows mostly break one of them and leave the others right.
TEST_F (CrashRecordSearch, FindsTheNewestProductMinidumpOfTheSession)
{
    // Differs from the stamp on purpose. The file's time only decides whether the file is
    // considered; the record's time comes from the stamp.
    const std::int64_t modified = windowStart + 1000;
    // Widened before multiplying, because 1700000100 * 1000 does not fit 32 bits.
    const std::int64_t insideMs = std::int64_t { insideSeconds } * 1000;
    const auto form = formWithFields();
    struct Case
    {
        const char* name;
        std::function<void (const fs::path& folder)> write;
        std::string sent;
        // The reported name ends in .dmp whatever the file on disk was called, so crash1.mdmp is
        // expected as crash1.dmp.
        const char* file;              // nullptr: nothing found
        std::int64_t timeMs;
    };
    const Case cases[] = {
        { "whole minidump in a .mdmp", [&] (auto& f) { writeFile (f / "crash1.mdmp", productDump (insideSeconds), modified); },
          "", "crash1.dmp", insideMs },
        { "no product module", [&] (auto& f) {
              // Time and process fit, but the only module belongs to the host.
              writeFile (f / "a.dmp", testsupport::minidumpNaming ("/Applications/Host.app/Host", insideSeconds, sessionPid), modified); },
          "", nullptr, 0 },
        { "stamp 0", [&] (auto& f) { writeFile (f / "a.dmp", productDump (0), modified); }, "", nullptr, 0 },
        { "stamped after the window", [&] (auto& f) { writeFile (f / "a.dmp", productDump (windowEnd / 1000 + 1), modified); },
          "", nullptr, 0 },
        { "file modified before the window", [&] (auto& f) { writeFile (f / "a.dmp", productDump (insideSeconds), windowStart - 1); },
          "", nullptr, 0 },
        { "another process", [&] (auto& f) { writeFile (f / "a.dmp", productDump (insideSeconds, 99), modified); }, "", nullptr, 0 },
        { "a dump that does not read", [&] (auto& f) {
              auto dump = productDump (insideSeconds);
              // Bytes 8 and 9 are the low end of the little-endian stream count: 0x1001 is 4097,
              // one over the reader's limit. The signature stays intact, so the file still looks
              // like a dump.
              dump[8] = '\x01';  // a stream count of 4097
              dump[9] = '\x10';
              writeFile (f / "a.dmp", dump, modified); }, "", nullptr, 0 },
        { "other file names", [&] (auto& f) { writeFile (f / "a.dmp.txt", productDump (insideSeconds), modified);
              // The extension must be the last one and in lower case.
              writeFile (f / "b.DMP", productDump (insideSeconds), modified); }, "", nullptr, 0 },
        { "already sent", [&] (auto& f) { writeFile (f / "a.dmp", productDump (insideSeconds), modified); },
          "x|0|1\na.dmp|0|" + std::to_string (insideMs) + "\n", nullptr, 0 },
        { "already sent, CR LF list", [&] (auto& f) { writeFile (f / "a.dmp", productDump (insideSeconds), modified); },
          "a.dmp|0|" + std::to_string (insideMs) + "\r\n", nullptr, 0 },
        { "sent under another time", [&] (auto& f) { writeFile (f / "a.dmp", productDump (insideSeconds), modified); },
          "a.dmp|0|" + std::to_string (insideMs + 1) + "\n", "a.dmp", insideMs },
        { "the newest wins", [&] (auto& f) { writeFile (f / "old.crash", form, modified);
              // Stamps decide, not file times, which are equal here: new.mdmp is 5 s later than
              // the form and 4 s later than mid.dmp.
              writeFile (f / "new.mdmp", productDump (insideSeconds + 5), modified);
              writeFile (f / "mid.dmp", productDump (insideSeconds + 1), modified); }, "", "new.dmp", insideMs + 5000 },
        { "equal times keep the first", [&] (auto& f) { writeFile (f / "b.mdmp", productDump (insideSeconds), modified);
              // With equal stamps the file looked at first stays, and .crash files come before the
              // other two kinds. So c.crash wins over names that sort earlier.
              writeFile (f / "a.dmp", productDump (insideSeconds), modified);
              writeFile (f / "c.crash", productDump (insideSeconds), modified); }, "", "c.dmp", insideMs },
        { "a form without a dump", [&] (auto& f) { writeFile (f / "a.crash", CrashFormBuilder().field ("a", "Sonavel").build(), modified); },
          "", nullptr, 0 },
        { "32 bytes", [&] (auto& f) { writeFile (f / "a.dmp", productDump (insideSeconds).substr (0, 32), modified); }, "", nullptr, 0 },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A folder for each row keeps the files of one row out of the next.
        const auto folder = fs::path (root.path()) / ("folder" + std::to_string (index++));
        fs::create_directories (folder);
        c.write (folder);
        FoundRecord out;
        // Set so that a failed search can be shown to leave the caller's record alone.
        out.file = "untouched";
        // The first folder does not exist; the search must pass over it and still reach the
        // second.
        const bool found = rev::telem::findHostMinidump ({ fs::path (root.path()) / "missing", folder }, window, c.sent, out, session);
        EXPECT_EQ (found, c.file != nullptr);
        if (c.file == nullptr)
        {
            EXPECT_EQ (out.file, "untouched");
            continue;
        }
        EXPECT_EQ (out.kind, 4);
        EXPECT_EQ (out.file, c.file);
        EXPECT_EQ (out.timeMs, c.timeMs);
        EXPECT_EQ (out.match, 1);
        // Reads the stamp back from the returned bytes, which proves that the dump belongs to the
        // chosen file and not to another candidate.
        EXPECT_EQ (rev::telem::readMinidump (out.dump).timeDateStamp * std::int64_t { 1000 }, c.timeMs);
        EXPECT_TRUE (out.text.empty());
    }
}

// Follows the path from host name to folder to form. What is kept of the form is split in two:
// blamed plug-in fields are cleaned into members of their own, and other texts go into
// fieldValues.
TEST_F (CrashRecordSearch, KeepsTheFormsOwnFieldsAndCleansTheBlamedOnes)
{
    const auto form = formWithFields();
    writeFile (proTools() / "report.crash", form, windowStart + 5);
    FoundRecord out;
    // Old values in the record must be replaced, not added to.
    out.text = "stale";
    out.fieldValues = { "stale" };
    ASSERT_TRUE (rev::telem::findHostMinidump (rev::telem::hostCrashFolders ("Pro Tools"), window, "", out, session));
    EXPECT_EQ (out.kind, 4);
    EXPECT_EQ (out.file, "report.dmp");
    // The key uses the name on disk, report.crash, while the record's file is report.dmp. The sent
    // list is compared with this key, so the two names must not be mixed up.
    EXPECT_EQ (out.key, "report.crash|0|" + std::to_string (std::int64_t { insideSeconds } * 1000));
    EXPECT_TRUE (out.text.empty());
    // Only two texts remain. "prod" and "report.creator_agent" are excluded by name, the
    // attachment has a file name, "big" is one byte over 4096, and the plugin names go to the
    // blamed members. The note has lost its trailing line end.
    EXPECT_EQ (out.fieldValues, (std::vector<std::string> { "first note", "last" }));
    // The outer blanks are trimmed and the tab becomes a space. Of the two plugin.name fields the
    // first counts.
    EXPECT_EQ (out.blamedPluginName, "Sonavel Room");
    // The path is reduced to the bundle's name, which keeps the user's folders out of the record.
    EXPECT_EQ (out.blamedModule, "Sonavel.vst3");
    EXPECT_EQ (out.blamedPluginId, "");
    EXPECT_EQ (out.blamedPluginVersion, "");
    EXPECT_EQ (out.dump, productDump (insideSeconds));
}

// Reports are chosen by file name and modification time before they are opened; then the content
// must name the product and fit the session. The loaded list in each row shows which files got
// past the first step.
TEST_F (CrashRecordSearch, FindsOnlyTheStandaloneProgramsOwnReports)
{
    // With an empty argument the image list is empty, yet the report still parses.
    const auto ips = [] (const std::string& images) {
        return std::string (R"({"app_name":"Sonavel","bug_type":"309"})") + "\n"
             + R"({"pid":4242,"procName":"Sonavel","usedImages":[)" + images + "]}";
    };
    const auto productIps = ips (R"({"name":"Sonavel","path":"/usr/local/bin/Sonavel"})");
    const std::string crashText = "Process:               Sonavel [4242]\nPath: /usr/local/bin/Sonavel\n";
    // For these reports the modification time is the record's time, so t also appears in the sent
    // key.
    const std::int64_t t = windowStart + 60'000;

    struct Case
    {
        const char* name;
        std::function<void()> write;
        std::string sent;
        const char* file;           // nullptr: nothing found
        int kind, match;
        // The files expected to be opened, in any order, including ones rejected after reading.
        std::vector<std::string> loaded;
    };
    // The local name hides the member function, hence the explicit this.
    const auto reports = this->reports();
    const auto retired = reports / "Retired";
    // Only a strictly newer report replaces the one held, so in a tie the later candidate is not
    // even opened. A parsed ips must list the product among its images; the word elsewhere in its
    // text does not count. An ips that does not parse is treated as plain text of kind 2, and as
    // no pid is read from it, the match is the weak 3.
    const Case cases[] = {
        { "an ips report", [&] { writeFile (reports / "Sonavel-1.ips", productIps, t); }, "", "Sonavel-1.ips", 1, 1, { "Sonavel-1.ips" } },
        { "a crash report", [&] { writeFile (retired / "Sonavel-1.crash", crashText, t); }, "", "Sonavel-1.crash", 2, 1, { "Sonavel-1.crash" } },
        { "equal times: DiagnosticReports first", [&] { writeFile (reports / "Sonavel-b.crash", crashText, t);
              // The main folder is searched before Retired, and that order outranks ips before
              // crash.
              writeFile (retired / "Sonavel-a.ips", productIps, t); }, "", "Sonavel-b.crash", 2, 1, { "Sonavel-b.crash" } },
        { "equal times: ips first", [&] { writeFile (reports / "Sonavel-b.crash", crashText, t);
              writeFile (reports / "Sonavel-c.ips", productIps, t); }, "", "Sonavel-c.ips", 1, 1, { "Sonavel-c.ips" } },
        { "the newest wins", [&] { writeFile (reports / "Sonavel-b.ips", productIps, t);
              // The older report is opened first because it comes first in the search order; one
              // millisecond is then enough for the other to take its place.
              writeFile (retired / "Sonavel-a.crash", crashText, t + 1); }, "", "Sonavel-a.crash", 2, 1,
          { "Sonavel-b.ips", "Sonavel-a.crash" } },
        { "after the window", [&] { writeFile (reports / "Sonavel-1.ips", productIps, windowEnd + 1); }, "", nullptr, 0, 0, {} },
        { "before the window", [&] { writeFile (reports / "Sonavel-1.ips", productIps, windowStart - 1); }, "", nullptr, 0, 0, {} },
        { "at the window's end", [&] { writeFile (reports / "Sonavel-1.ips", productIps, windowEnd); }, "", "Sonavel-1.ips", 1, 1,
          { "Sonavel-1.ips" } },
        { "already sent", [&] { writeFile (reports / "Sonavel-1.ips", productIps, t); }, "Sonavel-1.ips|0|" + std::to_string (t) + "\r\n",
          nullptr, 0, 0, { "Sonavel-1.ips" } },
        { "parsed without images", [&] { writeFile (reports / "Sonavel-1.ips", ips (""), t); }, "", nullptr, 0, 0, { "Sonavel-1.ips" } },
        { "parsed with other images", [&] { writeFile (reports / "Sonavel-1.ips", ips (R"({"name":"libc"})") + " Sonavel", t); }, "",
          nullptr, 0, 0, { "Sonavel-1.ips" } },
        { "ips that does not parse", [&] { writeFile (reports / "Sonavel-1.ips", crashText, t); }, "", "Sonavel-1.ips", 2, 3,
          { "Sonavel-1.ips" } },
        { "crash report not naming the product", [&] { writeFile (reports / "Sonavel-1.crash", "Process: Host [4242]\n", t); }, "",
          nullptr, 0, 0, { "Sonavel-1.crash" } },
        { "another process", [&] { writeFile (reports / "Sonavel-1.crash", "Process: Sonavel [4243]\n", t); }, "", nullptr, 0, 0,
          { "Sonavel-1.crash" } },
        { "named after another program", [&] { writeFile (reports / "Other-1.ips", productIps, t);
              // The prefix is compared in exact case, so neither file is opened although the
              // content would fit.
              writeFile (reports / "sonavel-1.ips", productIps, t); }, "", nullptr, 0, 0, {} },
        { "over 64 MiB, unread", [&] { writeFile (reports / "Sonavel-1.crash", crashText, t);
              writeFile (reports / "Sonavel-2.crash", crashText, t + 5);
              // One byte over 64 MiB. This report is the newer one and would win if size did not
              // rule it out before loading.
              fs::resize_file (reports / "Sonavel-2.crash", 64 * 1024 * 1024 + 1);
              // Resizing changed the modification time, so it is set again; otherwise the row
              // would test the window instead of the size.
              setModified (reports / "Sonavel-2.crash", t + 5); }, "", "Sonavel-1.crash", 2, 1, { "Sonavel-1.crash" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the previous row's reports, Retired included, which would otherwise be candidates
        // here.
        fs::remove_all (reports);
        c.write();
        CountingFiles files;
        FoundRecord out;
        out.file = "untouched";
        const bool found = rev::telem::findDeadSessionRecord (marker ("/usr/local/bin/Sonavel", "Standalone"), window, c.sent, out, files);
        EXPECT_EQ (found, c.file != nullptr);
        std::sort (files.loaded.begin(), files.loaded.end());
        auto expectedLoads = c.loaded;
        std::sort (expectedLoads.begin(), expectedLoads.end());
        // Checked before the branch below, so that it also covers the rows that find nothing.
        EXPECT_EQ (files.loaded, expectedLoads);
        if (c.file == nullptr)
        {
            EXPECT_EQ (out.file, "untouched");
            continue;
        }
        EXPECT_EQ (out.file, c.file);
        EXPECT_EQ (out.kind, c.kind);
        EXPECT_EQ (out.match, c.match);
        EXPECT_EQ (out.key, std::string (c.file) + "|0|" + std::to_string (out.timeMs));
        EXPECT_FALSE (out.text.empty());
        EXPECT_TRUE (out.dump.empty());
        // A parsed report travels with its record, so that the event need not parse it again.
        ASSERT_EQ (out.report != nullptr, out.kind == FoundRecord::osIps);
        if (out.report != nullptr)
            EXPECT_TRUE (out.report->ok);
    }
}

// The marker alone decides whether to search. A session that is not the standalone program's must
// end before the disk is touched, even with matching files waiting.
TEST_F (CrashRecordSearch, NeverOpensAnotherProgramsCrashFiles)
{
    const std::int64_t t = windowStart + 60'000;
    // These three files fit the time window, and the reports carry the session's pid, so only the
    // marker keeps them from being found.
    writeFile (proTools() / "a.dmp", productDump (insideSeconds), t);
    writeFile (reports() / "Pro Tools-1.crash", "Process: Pro Tools [4242]\nSonavel\n", t);
    writeFile (reports() / "Sonavel-1.crash", "Process: Sonavel [4242]\n", t);
    struct Case { const char* name; juce::var marker; };
    // The format must be exactly "Standalone", and hostPath must be there and end in a name. A
    // path with a trailing slash gives an empty host name.
    const Case cases[] = {
        { "a plug-in in a host with a crash folder", marker ("/Applications/Pro Tools.app", "VST3") },
        { "a plug-in named like the standalone program", marker ("/usr/local/bin/Sonavel", "AU") },
        { "format in other case", marker ("/usr/local/bin/Sonavel", "standalone") },
        { "no hostPath", marker ({}, "Standalone", false) },
        { "hostPath ending in a slash", marker ("/usr/local/bin/Sonavel/", "Standalone") },
        { "not even a marker", juce::var() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CountingFiles files;
        FoundRecord out;
        // A value the search does not use, to show that the record is not written to.
        out.kind = 7;
        out.file = "untouched";
        EXPECT_FALSE (rev::telem::findDeadSessionRecord (c.marker, window, "", out, files));
        // Zero also rules out a mere check for the folder's existence.
        EXPECT_EQ (files.listed, 0);
        EXPECT_TRUE (files.loaded.empty());
        EXPECT_EQ (out.kind, 7);
        EXPECT_EQ (out.file, "untouched");
    }

    // The same files for the standalone program: its own report is found, the host's are not listed.
    CountingFiles files;
    FoundRecord out;
    ASSERT_TRUE (rev::telem::findDeadSessionRecord (marker ("/usr/local/bin/Sonavel", "Standalone"), window, "", out, files));
    EXPECT_EQ (out.file, "Sonavel-1.crash");
    // The counterpart to the rows above: with the right marker the same files do give a result, so
    // their zeros are not due to badly placed files. The report named after the host stays
    // unopened.
    EXPECT_EQ (files.loaded, std::vector<std::string> { "Sonavel-1.crash" });

    // The reports searched are named after this program, whatever host path a standalone marker claims.
    writeFile (reports() / "Other-1.crash", "Process: Sonavel [4242]\n", t + 1);
    for (const auto* hostPath : { "/usr/local/bin/Other", "/usr/local/bin/Sonavel" })
    {
        SCOPED_TRACE (hostPath);
        CountingFiles claimed;
        FoundRecord found;
        ASSERT_TRUE (rev::telem::findDeadSessionRecord (marker (hostPath, "Standalone"), window, "", found, claimed));
        EXPECT_EQ (found.file, "Sonavel-1.crash");
        EXPECT_EQ (claimed.loaded, std::vector<std::string> { "Sonavel-1.crash" });
    }
}

TEST_F (CrashRecordSearch, HostNamesAndIdentityComeFromTheMarker)
{
    struct Case { const char* hostPath; const char* host; };
    // The name is what follows the last slash or backslash, without its last extension only:
    // "Sonavel.x.y" becomes "Sonavel.x". The dot in the folder "b.c" is not taken for an
    // extension.
    const Case cases[] = {
        { "/usr/local/bin/Sonavel", "Sonavel" }, { "/Applications/Pro Tools.app", "Pro Tools" },
        { "C:\\Program Files\\Host\\Host.exe", "Host" }, { "/a/b.c/Sonavel", "Sonavel" },
        { "/usr/local/bin/", "" }, { "Sonavel.x.y", "Sonavel.x" }, { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostPath);
        EXPECT_EQ (rev::telem::hostNameOf (c.hostPath), c.host);
    }
    // The identity comes from pid and startMs; the missing launch time reads as 0, which
    // matchSession treats as unknown.
    const auto identity = rev::telem::readSessionIdentity (marker ("/x", "Standalone"));
    EXPECT_EQ (identity.pid, sessionPid);
    EXPECT_EQ (identity.launchMs, 0);
    EXPECT_EQ (identity.startMs, windowStart);
}

// Asks only whether a dump of this session exists, in the three subfolders and not below them.
TEST_F (CrashRecordSearch, CrashDatabaseHoldsTheSessionsDump)
{
    const auto database = fs::path (root.path()) / "crashdb";
    // The only module is the host's. Unlike findHostMinidump, this check does not ask for the
    // product among the modules.
    const auto hostDump = testsupport::minidumpNaming ("/Applications/Host.app/Host", insideSeconds, sessionPid);
    struct Case { const char* name; std::function<void()> write; bool has; };
    const Case cases[] = {
        { "in new", [&] { writeFile (database / "new" / "a.dmp", hostDump, windowStart); }, true },
        { "in pending", [&] { writeFile (database / "pending" / "a.dmp", hostDump, windowStart); }, true },
        { "in completed", [&] { writeFile (database / "completed" / "a.dmp", hostDump, windowStart); }, true },
        { "after the window", [&] {
              // The file time is inside the window and the stamp is one second past its end, so
              // the stamp must be what rules it out.
              writeFile (database / "new" / "a.dmp",
                         testsupport::minidumpNaming ("m", windowEnd / 1000 + 1, sessionPid), windowStart); }, false },
        { "another pid", [&] { writeFile (database / "new" / "a.dmp", testsupport::minidumpNaming ("m", insideSeconds, 7), windowStart); },
          false },
        { "not a minidump", [&] { writeFile (database / "new" / "a.dmp", std::string (64, 'x'), windowStart); }, false },
        { "another extension", [&] { writeFile (database / "new" / "a.mdmp", hostDump, windowStart); }, false },
        { "one level deeper", [&] { writeFile (database / "new" / "x" / "a.dmp", hostDump, windowStart); }, false },
        { "in the database's own folder", [&] { writeFile (database / "a.dmp", hostDump, windowStart); }, false },
        { "missing database", [] {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts from nothing, so that the last row, which writes no file, really meets a missing
        // database; the answer is then false and not an error.
        fs::remove_all (database);
        c.write();
        EXPECT_EQ (rev::telem::crashDatabaseHasSessionDump (juce::File (database.string()), window, session), c.has);
    }
}

} // namespace
