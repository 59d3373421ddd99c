// The pure parts of the crash-record search: the session match, what a record says of its process,
// the sent-records key, the minidump reader, the crash form reader and the found record itself.
#include "telemetry/CrashForm.h"
#include "telemetry/FoundRecord.h"
#include "telemetry/IpsReport.h"
#include "telemetry/MinidumpInfo.h"
#include "telemetry/SessionMatch.h"
#include "tests/support/BoundedChild.h"
#include "tests/telemetry/support/CrashFormBuilder.h"
#include "tests/telemetry/support/MinidumpBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using rev::telem::law::RecordIds;
using rev::telem::law::SessionIdentity;
using testsupport::CrashFormBuilder;
using testsupport::MinidumpBuilder;

// Times in these tests are milliseconds, and a small number added to this base is an offset in
// milliseconds. The base is far from zero, because a zero or negative time stands for an unknown
// one.
constexpr std::int64_t start = 1'700'000'000'000;

// The result says how strong the tie is: 1 for equal pids, 2 for close launch times when a pid is
// missing, 3 when only the session's start can be compared, 0 for no tie. Known pids that differ
// give 0 even with equal launch times.
TEST (SessionMatch, TiesRecordsByPidLaunchAndTime)
{
    // The session's values are pid, launch and start; the record's are pid, launch and crash time.
    struct Case { const char* name; SessionIdentity session; RecordIds record; int match; };
    // The tolerance is 2000 ms, inclusive, in both directions: a launch at start + 2000 still
    // matches, one at start - 2001 does not, even under the same pid. A record's launch is held
    // against the session's start only while the session's launch is unknown. That is why start +
    // 2600 matches a session launched at start + 2500 in the last row, though it lies over 2000 ms
    // past the start.
    const Case cases[] = {
        { "same pid, launches 2000 ms apart", { 100, start, start + 50 }, { 100, start + 2000, start + 60 }, 1 },
        { "same pid, launches 2001 ms apart", { 100, start, start + 50 }, { 100, start - 2001, start + 60 }, 0 },
        { "same pid, no launch times", { 100, 0, start }, { 100, 0, start + 60 }, 1 },
        { "pids differ", { 100, start, start }, { 101, start, start + 60 }, 0 },
        { "record pid unknown, launches close", { 100, start, start }, { 0, start + 1999, start + 60 }, 2 },
        { "session pid unknown, launches close", { 0, start, start }, { 7, start - 2000, start + 60 }, 2 },
        { "only the session's start known", { 0, 0, start }, { 0, 0, start + 60 }, 3 },
        { "nothing known", { 0, 0, 0 }, { 0, 0, start + 60 }, 0 },
        { "negative values are unknown", { -1, -5, 0 }, { -1, -5, start }, 0 },
        { "crash 2001 ms before the start", { 100, 0, start }, { 100, 0, start - 2001 }, 0 },
        { "crash 2000 ms before the start", { 100, 0, start }, { 100, 0, start - 2000 }, 1 },
        { "record launched 2001 ms after the start", { 0, 0, start }, { 0, start + 2001, start + 3000 }, 0 },
        { "record launched 2000 ms after the start", { 0, 0, start }, { 0, start + 2000, start + 3000 }, 3 },
        { "late launch counts when the session's launch is known", { 0, start + 2500, start }, { 0, start + 2600, start + 3000 }, 2 },
    };
    for (const auto& c : cases)
    {
        // The rows share one check, so the trace is what names the failing row.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::telem::law::matchSession (c.session, c.record), c.match);
    }
}

// An ips report is two JSON documents: a header on the first line and a body after it. The caller
// passes the body's members without the outer braces, and an empty string gives a valid empty
// body.
std::string ipsReport (const std::string& bodyMembers)
{
    return R"({"app_name":"Sonavel","bug_type":"309"})" "\n{" + bodyMembers + "}";
}

// The file's extension, in either case, chooses the reader. An .ips file is read as JSON and does
// not fall back to a "Process:" line when parsing fails. Other names are searched for that line,
// and an unusable value becomes 0, which matchSession takes as unknown.
TEST (SessionMatch, RecordIdsComeFromTheProcessLineOrTheIpsReport)
{
    struct Case { const char* name; const char* file; std::string text; std::int64_t pid, launchMs; };
    // The pid is the last bracket pair on the first "Process:" line, digits only and at most
    // eleven of them: with twelve digits the brackets are 13 apart and the pid is dropped. Eleven
    // digits do not fit 32 bits, so the pid must stay 64 bits wide. The ips launch time applies
    // its zone and cuts the fraction to milliseconds: 10:10:10.1234 +0200 is 08:10:10.123 UTC, or
    // 1714551010123.
    const Case cases[] = {
        { "crash report", "Sonavel.crash", "Header\nProcess:               Sonavel [123]\nPath: /x\n", 123, 0 },
        { "last bracket pair", "a.crash", "Process: Sonavel [9] helper [456]\nProcess: x [789]\n", 456, 0 },
        { "not all digits", "a.crash", "Process: Sonavel [12a]\n", 0, 0 },
        { "empty brackets", "a.crash", "Process: Sonavel []\n", 0, 0 },
        { "eleven digits", "a.crash", "Process: Sonavel [12345678901]\n", 12345678901, 0 },
        { "brackets 13 apart", "a.crash", "Process: Sonavel [123456789012]\n", 0, 0 },
        { "bracket on the next line", "a.crash", "Process: Sonavel\n[123]\n", 0, 0 },
        { "closing before opening", "a.crash", "Process: Sonavel ]12[\n", 0, 0 },
        { "no process line", "a.crash", "Sonavel [123]\n", 0, 0 },
        { "ips report", "Sonavel-2024.ips",
          ipsReport (R"("pid":4242,"procLaunch":"2024-05-01 10:10:10.1234 +0200")"), 4242, 1714551010123 },
        { "ips name in upper case", "Sonavel.IPS", ipsReport (R"("pid":77)"), 77, 0 },
        { "ips that does not parse", "Sonavel.ips", "Process: Sonavel [123]\n", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The crash time is the caller's and passes through unchanged, also when the text gives no
        // pid.
        const auto ids = rev::telem::law::recordIds (c.file, c.text, 5555);
        EXPECT_EQ (ids.pid, c.pid);
        EXPECT_EQ (ids.launchMs, c.launchMs);
        EXPECT_EQ (ids.crashMs, 5555);
    }

    // Joins the two steps: the pid parsed from the text decides the match. Neither side has a
    // launch time, so 456 against 123 gives 0 and equal pids give 1.
    const auto ids = rev::telem::law::recordIds ("Sonavel.crash", "Process: Sonavel [123]\n", start);
    EXPECT_EQ (rev::telem::law::matchSession ({ 456, 0, start }, ids), 0);
    EXPECT_EQ (rev::telem::law::matchSession ({ 123, 0, start }, ids), 1);
}

// A key is looked up as a complete line, so a key that merely contains or begins with another one
// does not hide an unsent record.
TEST (SessionMatch, SentRecordsAreWholeLinesOfKeys)
{
    // The key joins file name, a 0 and the time with bars. Lists already written hold this exact
    // form, so changing it would make sent records look new.
    EXPECT_EQ (rev::telem::law::recordKey ("a.ips", 1234), "a.ips|0|1234");
    struct Case { const char* name; const char* sent; bool found; };
    // One CR before the line feed is dropped, so lists with either line end work; a second CR
    // stays part of the line and spoils the match. The rows "12345" and "b.a.ips" contain the key
    // as a prefix and as a suffix, which a plain substring search would accept.
    const Case cases[] = {
        { "only line", "a.ips|0|1234", true },
        { "line with CR", "x|0|1\r\na.ips|0|1234\r\n", true },
        { "last line without end", "x|0|1\na.ips|0|1234", true },
        { "longer time", "a.ips|0|12345\n", false },
        { "prefix of a line", "b.a.ips|0|1234\n", false },
        { "two CRs", "a.ips|0|1234\r\r\n", false },
        { "empty list", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rev::telem::law::isSentRecord (c.sent, "a.ips|0|1234"), c.found);
    }
}

// Tests sit on both sides of a limit where they can: the last accepted value and the first refused
// one. A refusal covers the whole dump, not just the stream at fault.
TEST (MinidumpReader, ReadsWithinItsLimitsOrNotAtAll)
{
    // Builds a dump with a chosen number of modules. The rows below call it through a reference,
    // so it must outlive them.
    const auto modulesOf = [] (int count) {
        MinidumpBuilder builder;
        for (int i = 0; i < count; ++i)
            builder.module ("m");
        return builder;
    };
    // The bytes come from a function so that a large dump is built only when its row runs, not for
    // the whole table at once.
    struct Case { const char* name; std::function<std::string()> bytes; bool ok; };
    // The reader needs the header's first 24 bytes, which end with the time stamp; the 8 bytes of
    // flags after them may be missing. The cut directory is 32 header bytes plus two 12-byte
    // entries, 56 in total, so 32 + 23 leaves the second entry one byte short.
    const Case cases[] = {
        { "23 bytes", [] { return MinidumpBuilder().build().substr (0, 23); }, false },
        { "header only", [] { return MinidumpBuilder().build().substr (0, 24); }, true },
        { "another magic", [] { auto b = MinidumpBuilder().build(); b[0] = 'X'; return b; }, false },
        { "no streams", [] { return MinidumpBuilder().build(); }, true },
        { "4096 streams", [] { return MinidumpBuilder().fillerStreams (4096).build(); }, true },
        { "4097 streams", [] { return MinidumpBuilder().fillerStreams (4097).build(); }, false },
        { "count of 4097 over a short directory", [] { MinidumpBuilder::Damage d; d.streamCount = 4097;
              return MinidumpBuilder().damage (d).build(); }, false },
        { "8192 modules", [&] { return modulesOf (8192).build(); }, true },
        { "8193 modules", [&] { return modulesOf (8193).build(); }, false },
        { "directory entry past the end", [] { return MinidumpBuilder().fillerStreams (2).build().substr (0, 32 + 23); }, false },
        { "directory position past the end", [] { MinidumpBuilder::Damage d; d.directoryPosition = 0xFFFFFFF8;
              // Near the top of 32 bits: adding a 12-byte entry to 0xFFFFFFF8 in 32-bit arithmetic
              // wraps round to 4 and would look in range. The bounds check must not wrap.
              return MinidumpBuilder().exception (1).damage (d).build(); }, false },
        { "module count past the end", [] { MinidumpBuilder::Damage d; d.moduleCount = 2;
              // The list claims two modules but holds one, so the second record would be read
              // beyond the bytes.
              return MinidumpBuilder().module ("a").damage (d).build(); }, false },
        { "name position past the end", [] { MinidumpBuilder::Damage d; d.firstNamePosition = 0xFFFFFFFE;
              // Here the wrap would come from the 4-byte length in front of a name: 0xFFFFFFFE + 4
              // becomes 2 in 32 bits.
              return MinidumpBuilder().module ("a").damage (d).build(); }, false },
        { "name byte count 65536", [] { MinidumpBuilder::Damage d; d.firstNameByteCount = 65536;
              // At the limit the dump is still accepted, although the bytes of the name are not
              // there. One byte more, in the next row, refuses the dump on the count alone.
              return MinidumpBuilder().module ("a").damage (d).build(); }, true },
        { "name byte count 65537", [] { MinidumpBuilder::Damage d; d.firstNameByteCount = 65537;
              return MinidumpBuilder().module ("a").damage (d).build(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = rev::telem::readMinidump (c.bytes());
        EXPECT_EQ (info.ok, c.ok);
        if (! info.ok)
        {
            // A refused dump must not leave behind modules read before the fault was met.
            EXPECT_TRUE (info.modules.empty());
        }
    }
}

// Bounds the work that a small file can ask for. The names of one dump may take 4 MiB together,
// and two modules may not point at the same name.
TEST (MinidumpReader, ReadsOneModuleListWithinANameBudget)
{
    using testsupport::ModuleNames;
    using testsupport::moduleListMinidump;
    struct Case { const char* name; std::string bytes; bool ok; std::size_t modules; };
    // The budget is inclusive: 64 names of 65536 bytes are exactly 4194304 bytes and pass, a 65th
    // is refused. Sharing is refused whatever the size, as the 16-byte name shows. Eight directory
    // entries for one list give 3 modules, not 24.
    const Case cases[] = {
        { "8192 modules sharing one 64-KiB name", testsupport::sharedNameMinidump(), false, 0 },
        { "two modules sharing one short name", moduleListMinidump (2, 16, ModuleNames::shared), false, 0 },
        { "64 names of 64 KiB: 4 MiB in all", moduleListMinidump (64, 65536, ModuleNames::own), true, 64 },
        { "65 names of 64 KiB: over 4 MiB", moduleListMinidump (65, 65536, ModuleNames::own), false, 0 },
        { "one list in eight directory entries: read once", moduleListMinidump (3, 20, ModuleNames::own, 8), true, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = rev::telem::readMinidump (c.bytes);
        EXPECT_EQ (info.ok, c.ok);
        // An assertion here ends the test at the first wrong count; the name check below would say
        // little about a list of the wrong length.
        ASSERT_EQ (info.modules.size(), c.modules);
        // Checks the start of the names, so that a list of the right length but with empty or
        // garbled names does not pass.
        for (const auto& module : info.modules)
            EXPECT_EQ (module.rfind ("Sonavelx", 0), 0u);
    }
}

// One list of 8192 modules pointing at one 64-KiB name asked 768 MiB of a 0.95-MB file.
TEST (MinidumpReader, TheSharedNameDumpReadsWithinAFewMiB)
{
    // The dump is built before the bounded call, so that its own building is not part of what the
    // child runs.
    const auto dump = testsupport::sharedNameMinidump();
    EXPECT_LT (dump.size(), 1'000'000u);
    // The limit is 16 MiB, many times the file but far below the 512 MiB that 8192 copies of a
    // 64-KiB name would take. The lambda is true when the dump is refused, and 0 is the result
    // expected for that.
    EXPECT_EQ (testsupport::runBoundedChild (16 << 20, [&] { return ! rev::telem::readMinidump (dump).ok; }), 0);
}

// One dump with the streams the reader knows, followed by two damaged ones that must still read in
// part.
TEST (MinidumpReader, ReadsExceptionModulesAndMiscInfo)
{
    const auto dump = MinidumpBuilder()
                          .stamp (1700000123)
                          .exception (0xC0000005)
                          .module ("/Applications/Sonavel.app/Contents/MacOS/Sonavel")
                          .moduleUnits ({ u'a', 0xD83D, 0xDE00, u'b' })   // a surrogate pair
                          .module ("caf\xC3\xA9 \xE2\x82\xAC")              // two- and three-byte forms
                          .moduleUnits ({ u'x', 0xD800 })                    // a high surrogate at the end
                          .miscInfo (3, 4242, 1700000000)
                          .build();
    const auto info = rev::telem::readMinidump (dump);
    ASSERT_TRUE (info.ok);
    EXPECT_EQ (info.timeDateStamp, 1700000123u);
    EXPECT_TRUE (info.hasException);
    EXPECT_EQ (info.exceptionCode, 0xC0000005u);
    // Names are stored as UTF-16 and come back as UTF-8. The pair D83D DE00 is U+1F600, four
    // bytes; the lone D800 is kept as the three bytes ED A0 80 and not replaced, so a name need
    // not be valid UTF-8. The literal is split before "b" because the hex escape would otherwise
    // take that letter as another digit.
    const std::vector<std::string> modules { "/Applications/Sonavel.app/Contents/MacOS/Sonavel", "a\xF0\x9F\x98\x80" "b",
                                             "caf\xC3\xA9 \xE2\x82\xAC", "x\xED\xA0\x80" };
    EXPECT_EQ (info.modules, modules);
    EXPECT_EQ (info.pid, 4242u);
    EXPECT_EQ (info.processCreateTime, 1700000000u);

    MinidumpBuilder::Damage longName;
    // 400 bytes are within the name limit but run past the end of this small dump.
    longName.firstNameByteCount = 400;
    const auto runsPast = rev::telem::readMinidump (MinidumpBuilder().module ("abc").module ("d").damage (longName).build());
    ASSERT_TRUE (runsPast.ok);
    // The unreadable name stays in the list as an empty string, so the modules after it keep their
    // positions.
    EXPECT_EQ (runsPast.modules, (std::vector<std::string> { "", "d" }));

    auto cut = MinidumpBuilder().exception (7).build();
    // The cut takes the end of the exception stream. Unlike a short module list, this loses only
    // the exception: the dump still reads, with hasException false.
    cut.resize (cut.size() - 5);
    const auto noException = rev::telem::readMinidump (cut);
    EXPECT_TRUE (noException.ok);
    EXPECT_FALSE (noException.hasException);
}

// A value counts only when its flag bit is set: bit 1 for the pid, bit 2 for the create time.
// Without it the field stays 0, though the stream holds 42 and 1000.
TEST (MinidumpReader, TakesPidAndCreateTimeOnlyUnderTheirFlags)
{
    // An empty size leaves the one the builder writes.
    struct Case { const char* name; std::uint32_t flags; std::optional<std::uint32_t> size; std::uint32_t pid, created; };
    // The stream must claim at least 24 bytes, enough for the fields through the processor times.
    // At 23 both values are ignored even with both flags set.
    const Case cases[] = {
        { "both", 3, {}, 42, 1000 },
        { "pid only", 1, {}, 42, 0 },
        { "create time only", 2, {}, 0, 1000 },
        { "neither", 0, {}, 0, 0 },
        { "other bits", 4, {}, 0, 0 },
        { "data size 23", 3, 23, 0, 0 },
        { "data size 24", 3, 24, 42, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MinidumpBuilder::Damage damage;
        damage.miscInfoSize = c.size;
        const auto info = rev::telem::readMinidump (MinidumpBuilder().miscInfo (c.flags, 42, 1000).damage (damage).build());
        // A misc stream that is too short costs only its own values, never the dump.
        ASSERT_TRUE (info.ok);
        EXPECT_EQ (info.pid, c.pid);
        EXPECT_EQ (info.processCreateTime, c.created);
    }
}

// The marker becomes a module name, so two dumps differ in their bytes and a test can tell which
// one was taken.
std::string dumpNamed (const std::string& marker)
{
    return MinidumpBuilder().module (marker).build();
}

// A part is recognised as a dump by its content, not by its file name. A part called
// upload_file_minidump is preferred over an earlier dump; otherwise the first one stays.
TEST (CrashForm, ReadsPartsAsTheWritersLeaveThem)
{
    const auto first = dumpNamed ("first");
    const auto second = dumpNamed ("second");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case { const char* name; std::string form; bool hasDump; std::string dump; Fields fields; };
    // The form's first line is its boundary: it must start with two hyphens and have at least 8
    // bytes, with a CR counted. So "--abcde" is too short with LF ends and long enough with CR LF.
    // A value loses its trailing line ends but keeps inner ones, and one over 4096 bytes is left
    // out, not cut. Without a dump the fields are not reported either.
    const Case cases[] = {
        { "fields and a dump, CR LF", CrashFormBuilder().field ("prod", "Host").file ("upload_file_minidump", "a.dmp", first)
              .field ("note", "two\r\nlines\r\n\r\n").build(), true, first, { { "prod", "Host" }, { "note", "two\r\nlines" } } },
        { "LF line ends", CrashFormBuilder().field ("a", "1").file ("dump", "a.dmp", first).build (CrashFormBuilder::LineEnd::lf),
          true, first, { { "a", "1" } } },
        { "no closing boundary", CrashFormBuilder().file ("dump", "a.dmp", first).field ("a", "1").build (CrashFormBuilder::LineEnd::crlf, false),
          true, first, { { "a", "1" } } },
        { "the first of two dumps", CrashFormBuilder().file ("one", "a", first).file ("two", "b", second).build(), true, first, {} },
        { "a later upload_file_minidump wins", CrashFormBuilder().file ("one", "a", first).file ("upload_file_minidump", "b", second).build(),
          true, second, {} },
        { "a dump part without a file name", CrashFormBuilder().field ("one", first).build(), true, first, {} },
        { "field with a file name not kept", CrashFormBuilder().file ("log", "log.txt", "text").file ("d", "d", first).build(),
          true, first, {} },
        { "4096 bytes kept, 4097 not", CrashFormBuilder().field ("k", std::string (4096, 'k')).field ("l", std::string (4097, 'l'))
              .file ("d", "d", first).build(), true, first, { { "k", std::string (4096, 'k') } } },
        { "the name read inside filename", CrashFormBuilder().file ("d", "d", first)
              .rawPart ("Content-Disposition: form-data; filename=\"upload_file_minidump\"; name=\"n\"", second).build(),
          true, second, {} },
        { "part without name", CrashFormBuilder().rawPart ("Content-Disposition: form-data", "v").file ("d", "d", first).build(),
          true, first, {} },
        { "name without closing quote", CrashFormBuilder().rawPart ("Content-Disposition: form-data; name=\"open", "v")
              .file ("d", "d", first).build(), true, first, { { "", "v" } } },
        { "part without blank line", "--abcdefgh\r\nContent-Disposition: form-data; name=\"d\"\r\n" + first + "\r\n--abcdefgh--\r\n",
          false, {}, {} },
        { "no dump", CrashFormBuilder().field ("a", "1").build(), false, {}, {} },
        { "boundary line of 7 bytes", CrashFormBuilder ("--abcde").file ("d", "d", first).build (CrashFormBuilder::LineEnd::lf),
          false, {}, {} },
        { "its CR counts in the line", CrashFormBuilder ("--abcde").file ("d", "d", first).build(), true, first, {} },
        { "boundary line of 8 bytes", CrashFormBuilder ("--abcdef").file ("d", "d", first).build (CrashFormBuilder::LineEnd::lf),
          true, first, {} },
        { "boundary line of 201 bytes", CrashFormBuilder ("--" + std::string (199, 'b')).file ("d", "d", first).build (CrashFormBuilder::LineEnd::lf),
          false, {}, {} },
        { "no leading hyphens", CrashFormBuilder ("xxboundary").file ("d", "d", first).build(), false, {}, {} },
        { "a whole minidump", first, false, {}, {} },
        { "empty", "", false, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto form = rev::telem::readCrashForm (c.form);
        EXPECT_EQ (form.hasDump, c.hasDump);
        EXPECT_EQ (form.dump, c.dump);
        Fields fields;
        // Copied into pairs, which can be compared with the expected list in one step, order
        // included.
        for (const auto& field : form.fields)
            fields.emplace_back (field.name, field.value);
        EXPECT_EQ (fields, c.fields);
    }
}

// The dump is the last part: after 511 fillers it is part 512 and is read, after 512 it is part
// 513 and is never reached.
TEST (CrashForm, ReadsAtMost512Parts)
{
    const auto dump = dumpNamed ("d");
    for (const int fillers : { 511, 512 })
    {
        SCOPED_TRACE (fillers);
        CrashFormBuilder builder;
        for (int i = 0; i < fillers; ++i)
            builder.field ("f", "v");
        const auto form = rev::telem::readCrashForm (builder.file ("d", "d", dump).build());
        EXPECT_EQ (form.hasDump, fillers == 511);
    }
}

// The search fills a record and hands it on by moving, so a field missed by the move or by the
// defaults would be lost or stale.
TEST (FoundRecord, StartsEmptyAndMovesEveryField)
{
    const rev::telem::FoundRecord fresh;
    EXPECT_EQ (fresh.kind, 0);
    EXPECT_EQ (fresh.timeMs, 0);
    EXPECT_EQ (fresh.match, 0);
    EXPECT_TRUE (fresh.file.empty() && fresh.text.empty() && fresh.dump.empty() && fresh.fieldValues.empty()
                 && fresh.blamedModule.empty() && fresh.blamedPluginId.empty() && fresh.blamedPluginName.empty()
                 && fresh.blamedPluginVersion.empty() && fresh.key.empty());

    const auto report = std::make_shared<const rev::telem::IpsReport>();
    // The values are given by position, so this line depends on the order of the members. They
    // differ from one another, so that a swapped pair shows up below.
    rev::telem::FoundRecord full { 4, "f.dmp", "text", "MDMP", { "v" }, "mod", "id", "name", "1.0", 99, "f.dmp|0|99", 1, report };
    rev::telem::FoundRecord target;
    target = std::move (full);
    EXPECT_EQ (target.kind, 4);
    EXPECT_EQ (target.file, "f.dmp");
    EXPECT_EQ (target.text, "text");
    EXPECT_EQ (target.dump, "MDMP");
    EXPECT_EQ (target.fieldValues, std::vector<std::string> { "v" });
    EXPECT_EQ (target.blamedModule, "mod");
    EXPECT_EQ (target.blamedPluginId, "id");
    EXPECT_EQ (target.blamedPluginName, "name");
    EXPECT_EQ (target.blamedPluginVersion, "1.0");
    EXPECT_EQ (target.timeMs, 99);
    EXPECT_EQ (target.key, "f.dmp|0|99");
    EXPECT_EQ (target.match, 1);
    // Compares pointers: the record carries the same parsed report, not a copy of it. The local
    // pointer is still valid because the record was given a share of it.
    EXPECT_EQ (target.report, report);

    // Assigning a fresh record must clear a used one completely, including its hold on the report.
    target = rev::telem::FoundRecord();
    EXPECT_EQ (target.kind, 0);
    EXPECT_TRUE (target.file.empty() && target.fieldValues.empty() && target.key.empty() && target.report == nullptr);
}

} // namespace
