// Writes a few minidumps (fuzz_minidump_seeds, built with SONAVEL_MINIDUMP_SEEDS=1) or crash forms
// (fuzz_crash_form_seeds) into the folder given as the only argument: a start for fuzz_minidump or
// fuzz_crash_form.
#include "tests/fuzz/Seeds.h"
#include "tests/telemetry/support/CrashFormBuilder.h"
#include "tests/telemetry/support/MinidumpBuilder.h"

#include <cstdio>

namespace
{
using testsupport::CrashFormBuilder;
using testsupport::MinidumpBuilder;

fuzzseeds::Seed seed (const char* name, const std::string& bytes)
{
    // Copied by range, not as a C string, so zero bytes inside a dump are kept.
    return { name, fuzzseeds::Bytes (bytes.begin(), bytes.end()) };
}

// Also the dump embedded in the form seeds. The second module name is given as raw UTF-16 units:
// 0xD83D and 0xDE00 are a surrogate pair, one character between "a" and "b".
std::string fullDump()
{
    return MinidumpBuilder()
        .stamp (1700000100)
        .exception (0xC0000005)
        .module ("/Applications/Sonavel.app/Contents/MacOS/Sonavel")
        .moduleUnits ({ u'a', 0xD83D, 0xDE00, u'b' })
        .miscInfo (3, 4242, 1700000000)
        .build();
}

std::vector<fuzzseeds::Seed> minidumpSeeds()
{
    MinidumpBuilder::Damage longName;
    // The name "abc" takes 6 bytes in UTF-16, so a count of 400 claims far more than is there.
    longName.firstNameByteCount = 400;
    return {
        seed ("full.dmp", fullDump()),
        seed ("header.dmp", MinidumpBuilder().stamp (1).build()),
        seed ("fillers.dmp", MinidumpBuilder().fillerStreams (3).module ("x").build()),
        seed ("long-name.dmp", MinidumpBuilder().module ("abc").module ("d").damage (longName).build()),
        seed ("shared-name.dmp", testsupport::sharedNameMinidump()),
    };
}

std::vector<fuzzseeds::Seed> formSeeds()
{
    // The last value has a line break inside and another at its end; fuzz_crash_form traps if a
    // value it reads back still ends in one.
    const auto form = CrashFormBuilder()
                          .field ("prod", "Host")
                          .field ("plugin.name", "Sonavel")
                          .file ("attachment", "log.txt", "text")
                          .file ("upload_file_minidump", "a.dmp", fullDump())
                          .field ("note", "two\r\nlines\r\n");
    // The third form holds a dump in two parts, the first under another field name. The last seed
    // is no form but plain report text, since the target also passes its input to recordIds().
    return {
        seed ("crlf.form", form.build()),
        seed ("lf-open.form", form.build (CrashFormBuilder::LineEnd::lf, false)),
        seed ("two-dumps.form", CrashFormBuilder ("--abcdefgh").file ("a", "a", fullDump()).file ("upload_file_minidump", "b", fullDump()).build()),
        seed ("process.crash", "Process:               Sonavel [4242]\nPath: /usr/local/bin/Sonavel\n"),
    };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    // The macro is set when the program is built, so one source gives two seed makers; both lists
    // must compile in either.
    return fuzzseeds::writeSeeds (argv[1], SONAVEL_MINIDUMP_SEEDS ? minidumpSeeds() : formSeeds()) ? 0 : 1;
}
