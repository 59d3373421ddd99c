/*
 * Runs the text helpers behind telemetry over tables of inputs and exact outputs: commit names,
 * user paths, tag values, bundle names, log lines, time texts and breadcrumbs. Each table loop
 * sets a trace, so a failure names its row. Tests whose result depends on local time hold a
 * ScopedTimeZone for as long as they convert, because the zone belongs to the whole process and
 * must be put back before the next test.
 */
#include "telemetry/LogTail.h"
#include "telemetry/TagText.h"
#include "telemetry/TimeText.h"
#include "telemetry/UserPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace
{

using namespace std::string_literals;

/** Sets TZ for one test and puts the old one back. */
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        // The 1 overwrites a value that is already set. The old value has to be copied before
        // this, as the pointer from getenv may not outlive the change.
        setenv ("TZ", zone, 1);
        // Makes the C library read TZ again; the conversions are not all required to do so
        // themselves.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A variable that was not set is removed rather than set to empty text, since the C
        // library treats the two differently.
        if (previous)
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> previous;
};

TEST (NormalizeCommit, KeepsTwelveLowerCaseHexDigits)
{
    struct Case { std::string commit, expected; };
    // The hex part must be 7 to 40 lower-case digits, counted without a "-dirty" ending. It is
    // then cut to twelve and the ending put back, so sixteen digits plus "-dirty" keep twelve
    // digits and the ending.
    const Case cases[] = {
        { "0123456789abcdef0123", "0123456789ab" },
        { "0123456789ab-dirty", "0123456789ab-dirty" },
        { "0123456789abcdef-dirty", "0123456789ab-dirty" },
        { "abcdef-dirty", "unknown" },               // six digits remain
        { "abcdeF1", "unknown" },
        { "", "unknown" },
        { "abcdef1", "abcdef1" },
        { "abcdef", "unknown" },
        { std::string (40, 'a'), std::string (12, 'a') },
        { std::string (41, 'a'), "unknown" },
        { "-dirty", "unknown" },
        { "abcdefg", "unknown" },
        { "abcdef1-DIRTY", "unknown" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commit);
        EXPECT_EQ (rev::telem::normalizeCommit (c.commit), c.expected);
    }
}

TEST (ScrubUserPaths, ReplacesUserNames)
{
    // 70 characters, six more than the 64 that are taken as a name. The first 64 become USER and
    // "tail70" stays behind.
    const std::string longName = std::string (64, 'n') + "tail70";
    struct Case { std::string text, expected; };
    // Shared folders such as Shared, Public, Default and All Users keep their names, compared with
    // case: "public" is replaced like a user. A doubled backslash, as in escaped text, counts as a
    // separator too.
    const Case cases[] = {
        { "/Users/someone/Music/x.wav", "/Users/USER/Music/x.wav" },
        { "file:///Users/someone/Music/x.wav", "file:///Users/USER/Music/x.wav" },
        { "/Users/Shared/x", "/Users/Shared/x" },
        { "/home/USER/x", "/home/USER/x" },
        { "C:\\Users\\someone\\x", "C:\\Users\\USER\\x" },
        { "C:\\\\Users\\\\someone\\\\x", "C:\\\\Users\\\\USER\\\\x" },
        { "/home/alice/Music", "/home/USER/Music" },
        { "/home/" + longName + "/x", "/home/USERtail70/x" },
        { "/USERS/bob's file", "/USERS/USER's file" },
        { "open \"/users/bob\" and /home/eve|x", "open \"/users/USER\" and /home/USER|x" },
        { "/Users//x", "/Users//x" },
        { "/Users/All Users/x", "/Users/All Users/x" },
        { "/Users/Public/a /Users/Default/b /Users/public/c", "/Users/Public/a /Users/Default/b /Users/USER/c" },
        { "/Users/bob/Users/eve", "/Users/USER/Users/USER" },
        { "/Users/", "/Users/" },
        { "/Users", "/Users" },
        { "name /home/bo", "name /home/USER" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Every row must come out the same through the quick test and through the core, so the
        // quick test may not skip a text that needs a change.
        EXPECT_EQ (rev::telem::scrubUserPaths (c.text), c.expected);
        EXPECT_EQ (rev::telem::scrubUserPathBytes (c.text), c.expected);
    }
}

TEST (ScrubUserPaths, QuickTestLeavesOtherTextsAlone)
{
    // The s suffix keeps the text after the zero byte, which a plain C string would lose. Bytes
    // that are not valid UTF-8 must also pass through unchanged.
    const std::string plain = "no user folder\0here \xff\xfe /usr/lib /HOME/bob"s;
    EXPECT_EQ (rev::telem::scrubUserPaths (plain), plain);
    // The core alone compares "home" without case.
    EXPECT_EQ (rev::telem::scrubUserPathBytes ("/HOME/bob"), "/HOME/USER");
    // Here "/users" gets the text past the quick test, and the core then replaces the name after
    // "/HOME" as well. "/users" itself has no name behind it and stays.
    EXPECT_EQ (rev::telem::scrubUserPaths ("/HOME/bob,/users"), "/HOME/USER,/users");
}

TEST (ScrubUserPaths, NameEnds)
{
    // The zero byte is checked on its own below, because this literal does not contain one.
    for (char c : "\t\n\r\"'),/;<>\\|"s)
        EXPECT_TRUE (rev::telem::isPathNameEnd (c)) << int (c);
    EXPECT_TRUE (rev::telem::isPathNameEnd ('\0'));
    // A blank does not end a name, so a user name with a blank in it is replaced as a whole.
    for (char c : " :(.-_aZ~\x7f\x80"s)
        EXPECT_FALSE (rev::telem::isPathNameEnd (c)) << int (c);
}

TEST (SanitizeTagValue, CleansShortensAndCuts)
{
    // 150 characters of two bytes each, 300 bytes in all, to test the 200-byte limit against
    // character borders.
    std::string twoByte;
    for (int i = 0; i < 150; ++i)
        twoByte += "\xc3\xa9";
    struct Case { std::string value, expected; };
    // A path is reduced to its bundle or file name, control characters become blanks, and the ends
    // are trimmed. The cut never splits a character: with a leading "a", byte 200 would be the
    // first half of one, so 1 + 198 = 199 bytes remain.
    const Case cases[] = {
        { "/Applications/Host.app/Contents/PlugIns/Effect.vst3/Contents/MacOS/Effect", "Effect.vst3" },
        { "/Library/x/.app/Contents/Host", "Host" },
        { "/Library/x/Host.APP/Contents", "Host.APP" },
        { "C:\\Users\\bob\\Plug.clap\\inner", "Plug.clap" },
        { "/Users/bob/Music/song.wav", "song.wav" },
        { "\tfoo\x01" "bar \x7f\n", "foo bar" },
        { " \x1f ", "" },
        { "caf\xc3\xa9", "caf\xc3\xa9" },
        { twoByte, twoByte.substr (0, 200) },
        { 'a' + twoByte, 'a' + twoByte.substr (0, 198) },
        { std::string (300, 'x'), std::string (200, 'x') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (rev::telem::sanitizeTagValue (c.value), c.expected);
    }
}

TEST (BundleOrFileName, PicksTheInnermostBundle)
{
    struct Case { const char* path; const char* expected; };
    // The last path part with a bundle ending wins, without regard to case. A part that is only
    // the ending, like ".vst3", is no bundle: it is returned when it is the last part, but
    // "/a/.vst3/b" gives "b".
    const Case cases[] = {
        { "/a/Outer.app/Contents/Inner.component/Contents/MacOS/x", "Inner.component" },
        { "/a/b/file.txt", "file.txt" },
        { "/a/b/", "b" },
        { "///", "" },
        { "", "" },
        { "/a/.vst3", ".vst3" },
        { "/a/.vst3/b", "b" },
        { "\\x\\Driver.DRIVER\\y", "Driver.DRIVER" },
        { "x.kext", "x.kext" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (rev::telem::bundleOrFileName (c.path), c.expected);
    }
}

TEST (FilterLogLines, DropsLoopAndWatchLines)
{
    struct Case { std::string text, expected; };
    // Once a line is dropped, the kept pieces are joined with "\n", whatever ended them before. "t
    // a\nt  L 0x1\n" splits into three pieces, the last one empty; without the middle one, "t
    // a\n" is left. The mark must follow two blanks or start the line, so "xL 0x1" is kept.
    const Case cases[] = {
        { "t  one\rt  two\r\n", "t  one\rt  two\r\n" },   // nothing to drop: unchanged
        { "t  L 0x0001\nt  hello\r\nt  W 0x02\rlast", "t  hello\nlast" },
        { "t  a\nt  L 0x1\n", "t  a\n" },
        { "L 0x1 at the start\nkeep\r\n", "keep\n" },
        { "t  xL 0x1\nt  W 0x", "t  xL 0x1" },
        { "t  L 0x1\n", "" },
        { "a\n\nt  W 0x1\nb", "a\n\nb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (rev::telem::filterLogLines (c.text), c.expected);
    }
}

TEST (TimeText, LocalTimeWithOffset)
{
    struct Case { const char* zone; std::int64_t ms; const char* expected; };
    // TZ offsets count westwards, so "IST-5:30" lies east of UTC and prints +05:30. Times before
    // 1970 round down: -1 ms is .999 of the second before, not a negative fraction.
    const Case cases[] = {
        { "UTC0", 0, "1970-01-01T00:00:00.000Z" },
        { "IST-5:30", 0, "1970-01-01T05:30:00.000+05:30" },
        { "EST5", 0, "1969-12-31T19:00:00.000-05:00" },
        { "UTC0", 1714558210123, "2024-05-01T10:10:10.123Z" },
        { "UTC0", -1, "1969-12-31T23:59:59.999Z" },
        { "UTC0", 59999, "1970-01-01T00:00:59.999Z" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        ScopedTimeZone zone (c.zone);
        EXPECT_EQ (rev::telem::isoTimeText (c.ms), c.expected);
    }
}

std::string messageOf (const rev::telem::json::Value& crumb)
{
    return crumb.find ("message").stringOrEmpty();
}

TEST (Breadcrumbs, NewestHundredInTimeOrder)
{
    ScopedTimeZone zone ("UTC0");
    std::string log;
    for (int i = 0; i < 250; ++i)
    {
        log += "2024-05-01 10:10:10.123  line " + std::to_string (i) + "\n";
        // Adds a "D 0x" line, an empty line and a blank line after every tenth entry. None of them
        // may take up one of the hundred places.
        if (i % 10 == 0)
            log += "2024-05-01 10:10:10.123  D 0x030B 5\n\n   \r\n";
    }
    const auto crumbs = rev::telem::breadcrumbsFromLog (log);
    ASSERT_TRUE (crumbs.isObject());
    ASSERT_EQ (crumbs.members.size(), 1u);
    const auto& values = crumbs.find ("values");
    ASSERT_EQ (values.items.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (messageOf (values.items[static_cast<std::size_t> (i)]), "line " + std::to_string (150 + i));

    const auto& first = values.items.front();
    ASSERT_EQ (first.members.size(), 5u);
    const char* keys[] = { "type", "category", "level", "message", "timestamp" };
    const char* texts[] = { "default", "log", "info", "line 150", "2024-05-01T10:10:10.123Z" };
    for (std::size_t i = 0; i < 5; ++i)
    {
        // Compared by position, so the order of the keys is checked along with their values.
        EXPECT_EQ (first.members[i].key, keys[i]);
        EXPECT_EQ (first.members[i].value.stringOrEmpty(), texts[i]);
    }
}

TEST (Breadcrumbs, PrefixesAndMessages)
{
    ScopedTimeZone zone ("UTC0");
    struct Case { std::string line, message; const char* timestamp; };
    // The prefix before the two blanks is cut off even when it holds no usable time; the crumb
    // then has no timestamp. The digits after the dot are read as a whole number of milliseconds
    // up to the first other character, so ".5x7" gives .005, not .500.
    const Case cases[] = {
        { "just text", "just text", nullptr },
        { "D 0x0A43  1 2", "D 0x0A43  1 2", nullptr },
        { "10:10:10  short prefix", "short prefix", nullptr },
        { "2024-05-01 10:10:10  no ms", "no ms", "2024-05-01T10:10:10.000Z" },
        { "2024-05-01 10:10:10.5x7  odd ms", "odd ms", "2024-05-01T10:10:10.005Z" },
        { "2024-05-01 10:10:10.123  open /Users/bob/x   \t", "open /Users/USER/x", "2024-05-01T10:10:10.123Z" },
        { "2024/05/01 10:10:10.123  slashes", "slashes", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto crumbs = rev::telem::breadcrumbsFromLog (c.line);
        const auto& values = crumbs.find ("values");
        ASSERT_EQ (values.items.size(), 1u);
        const auto& crumb = values.items[0];
        EXPECT_EQ (messageOf (crumb), c.message);
        if (c.timestamp == nullptr)
            EXPECT_TRUE (crumb.find ("timestamp").isNull());
        else
            EXPECT_EQ (crumb.find ("timestamp").stringOrEmpty(), c.timestamp);
    }
    // Without any line there is still a "values" array, only an empty one.
    EXPECT_TRUE (rev::telem::breadcrumbsFromLog ("").find ("values").isArray());
    EXPECT_TRUE (rev::telem::breadcrumbsFromLog ("\n\n").find ("values").items.empty());
}

TEST (Breadcrumbs, LocalTimeFollowsTheZone)
{
    ScopedTimeZone zone ("IST-5:30");
    // Log times are local: the clock reading stays 10:10:10 and only the offset is added.
    const auto crumbs = rev::telem::breadcrumbsFromLog ("2024-05-01 10:10:10.123  x");
    EXPECT_EQ (crumbs.find ("values").items.at (0).find ("timestamp").stringOrEmpty(),
               "2024-05-01T10:10:10.123+05:30");
}

} // namespace
