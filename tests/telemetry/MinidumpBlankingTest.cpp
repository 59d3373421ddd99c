/*
 * Checks that makeMinidumpAttachment overwrites user names in home paths, and long values typed
 * into a form, with underscores inside the raw bytes of a dump. Most dumps come from a builder,
 * with module names stored as UTF-16 and a narrow text tail appended, so one run covers both
 * encodings. Afterwards the dump is parsed again, because blanking must leave its structure
 * readable. Two further tests use bytes that are no dump at all, to reach odd offsets and names
 * cut off by the end of the data.
 */
#include "telemetry/MinidumpBlanking.h"
#include "telemetry/MinidumpInfo.h"
#include "tests/telemetry/support/MinidumpBuilder.h"

#include <gtest/gtest.h>

namespace
{

// Puts a zero after each byte, which is little-endian UTF-16 for ASCII text only: "ab" becomes 61
// 00 62 00.
std::string wide (const std::string& narrow)
{
    std::string bytes;
    for (const auto byte : narrow)
        bytes += std::string { byte, '\0' };
    return bytes;
}

/** A readable dump with `modules` in its module list (UTF-16 names) and `tail` after its streams. */
std::string dumpWith (const std::vector<std::string>& modules, const std::string& tail)
{
    // The tail goes behind everything the builder laid out, so a test can find it by counting back
    // from the end.
    testsupport::MinidumpBuilder builder;
    builder.stamp (1700000000).exception (0xC0000005);
    for (const auto& module : modules)
        builder.module (module);
    return builder.build() + tail;
}

TEST (MinidumpBlanking, UserNamesAndFormValues)
{
    const std::string typedName = "Alice Example-Person1";  // 21 bytes
    ASSERT_EQ (typedName.size(), 21u);
    struct Row
    {
        const char* name;
        std::vector<std::string> modules;
        std::string tail;
        std::vector<std::string> values;
        std::vector<std::string> expectedModules;
        std::string expectedTail;
    };
    // One underscore replaces one unit of text, so Bob becomes three. In the row with a wider
    // character the name takes six bytes in UTF-8 but three UTF-16 units, hence three underscores.
    // Shared, USER, Public, Default and an empty name are left alone. Of a 70-character name the
    // first 64 are blanked and 6 remain. The 21-byte form value is blanked, the 7-byte one is not.
    const Row rows[] = {
        { "mac home", {}, "/Users/alice/Library\n", {}, {}, "/Users/_____/Library\n" },
        { "linux home", {}, "/home/alice/x\n", {}, {}, "/home/_____/x\n" },
        { "kept names", {}, "/Users/Shared/x /home/USER/x /home//x \\Users\\Public\\y", {}, {},
          "/Users/Shared/x /home/USER/x /home//x \\Users\\Public\\y" },
        { "windows home, narrow", {}, "C:\\Users\\Bob\\AppData", {}, {}, "C:\\Users\\___\\AppData" },
        { "name ends at a control byte", {}, std::string ("/home/eve\x01rest", 14), {}, {},
          std::string ("/home/___\x01rest", 14) },
        { "long name cut at 64", {}, "/home/" + std::string (70, 'n') + "/", {}, {},
          "/home/" + std::string (64, '_') + std::string (6, 'n') + "/" },
        { "wide windows home", { "C:\\Users\\Bob\\AppData\\plug.dll", "C:\\Users\\Default\\x.dll" }, "", {},
          { "C:\\Users\\___\\AppData\\plug.dll", "C:\\Users\\Default\\x.dll" }, "" },
        { "wide mac home", { "/Users/alice/Library/x.dylib" }, "", {}, { "/Users/_____/Library/x.dylib" }, "" },
        { "wide name with a wider character", { "/home/j\xc3\xb6\xe6\x9d\x8e/x.so" }, "", {}, { "/home/___/x.so" }, "" },
        { "form value, narrow and wide", { "/opt/" + typedName + ".so" }, "<" + typedName + ">" + typedName,
          { typedName }, { "/opt/" + std::string (21, '_') + ".so" }, "<" + std::string (21, '_') + ">" + std::string (21, '_') },
        { "short form value left", {}, "<Bob Lee>", { "Bob Lee" }, {}, "<Bob Lee>" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto dump = dumpWith (row.modules, row.tail);
        // A minidump finds its parts by offsets from the start of the file, so blanking may
        // neither add nor remove a byte.
        const auto length = dump.size();
        rev::telem::Attachment attachment;
        // The dump is changed in place, and the attachment must hold the blanked bytes, not the
        // earlier ones.
        rev::telem::makeMinidumpAttachment (attachment, dump, row.values, "host.dmp");

        EXPECT_EQ (dump.size(), length);
        EXPECT_EQ (attachment.data, dump);
        EXPECT_EQ (attachment.fileName, "host.dmp");
        EXPECT_EQ (attachment.attachmentType, "event.minidump");
        EXPECT_EQ (attachment.contentType, "application/octet-stream");
        EXPECT_EQ (dump.substr (dump.size() - row.tail.size()), row.expectedTail);
        const auto info = rev::telem::readMinidump (dump);
        ASSERT_TRUE (info.ok);
        EXPECT_EQ (info.exceptionCode, 0xC0000005u);
        EXPECT_EQ (info.modules, row.expectedModules);
    }
}

TEST (MinidumpBlanking, WideFormValuesKeepTheirZeroBytes)
{
    const std::string value = "secret-project-name";
    // The bracket puts the wide text at an odd offset, so the search can't rely on two-byte
    // alignment. Of the value's 38 bytes, 19 are overwritten and the zeros between them stay.
    auto dump = "[" + wide (value) + "]";
    rev::telem::Attachment attachment;
    // With an empty file name the attachment falls back to a default one.
    rev::telem::makeMinidumpAttachment (attachment, dump, { value }, "");
    EXPECT_EQ (dump, "[" + wide (std::string (value.size(), '_')) + "]");
    EXPECT_EQ (attachment.fileName, "minidump.dmp");
}

TEST (MinidumpBlanking, ANameAtTheVeryEndIsBlankedWithinTheData)
{
    // Nothing follows the name here, neither a separator nor a control byte, so the end of the
    // data has to end it.
    std::string dump = "xx/Users/al";
    std::string wideDump = "x" + wide ("/home/bo") + "b";  // a half unit at the end
    rev::telem::Attachment attachment;
    rev::telem::makeMinidumpAttachment (attachment, dump, {}, "");
    rev::telem::makeMinidumpAttachment (attachment, wideDump, {}, "");
    EXPECT_EQ (dump, "xx/Users/__");
    EXPECT_EQ (wideDump, "x" + wide ("/home/__") + "b");
}

} // namespace
