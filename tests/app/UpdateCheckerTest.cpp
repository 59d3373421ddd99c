/*
 * Drives UpdateChecker from the outside: what it makes of a page, how it orders versions, and how
 * it behaves when a fetch fails, is cancelled or is slow. Most tests go through checkWith, which
 * starts a checker with a given fetch function and polls until an outcome appears. That function
 * is either a canned page or lambda, or fetchPage pointed at a LocalHttpServer. Fetches run apart
 * from the test's thread, so tests that close a checker mid-fetch first wait for proof that the
 * fetch has begun, then time the destruction.
 */
#include "app/UpdateChecker.h"
#include "tests/app/LocalHttpServer.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>

using namespace std::chrono;
using rev::UpdateChecker;
using rev::updatecheck::CancelToken;

namespace
{
/** Starts a checker and waits (at most 20 s) for its outcome. */
UpdateChecker::Result checkWith (UpdateChecker::Fetch fetch, const char* ourVersion = "1.01")
{
    UpdateChecker checker (ourVersion, std::move (fetch));
    checker.start();
    const auto deadline = steady_clock::now() + seconds (20);
    while (steady_clock::now() < deadline)
    {
        if (auto result = checker.currentResult())
            return *result;
        std::this_thread::sleep_for (milliseconds (2));
    }
    // A non-fatal failure, because gtest's fatal macros need a function returning void. The caller
    // then goes on with a default Result.
    ADD_FAILURE() << "no outcome";
    return {};
}

UpdateChecker::Fetch serving (std::string page)
{
    // The page is captured by copy, as the fetch runs after serving has returned.
    return [page] (CancelToken&) { return page; };
}

UpdateChecker::Fetch fromUrl (const std::string& url)
{
    // The checker's own token is handed on, so that closing the checker can reach the request in
    // progress.
    return [url] (CancelToken& token) { return UpdateChecker::fetchPage (juce::URL (url), token); };
}
} // namespace

TEST (UpdateChecker, ReadsThePublishedVersionFromThePage)
{
    struct Case { const char* name; std::string page; std::int32_t status; const char* version; };
    // Against "1.01", components count as numbers but the version is reported as the page writes
    // it: "1.1" equals "1.01" yet stays "1.1". The 26-digit case is too big for a 64-bit integer
    // and must still compare as newer. A page with text but no usable version gives NoVersion,
    // whereas an empty page counts as NoAnswer, like a failed fetch.
    const Case cases[] = {
        { "newer", "Current version: 1.02", UpdateChecker::NewerAvailable, "1.02" },
        { "same, no blank", "Current version:1.01", UpdateChecker::UpToDate, "1.01" },
        { "leading zero is the same number", "Current version: 1.1", UpdateChecker::UpToDate, "1.1" },
        { "older third component", "Current version: 1.0.5", UpdateChecker::UpToDate, "1.0.5" },
        { "an added component", "Current version: 1.01.1", UpdateChecker::NewerAvailable, "1.01.1" },
        { "in a web page", "<html><p>Current version: \t\r\n 2.0</p>\n<p>Released 2024</p></html>", UpdateChecker::NewerAvailable, "2.0" },
        { "huge number", "Current version: 99999999999999999999999999.0", UpdateChecker::NewerAvailable, "99999999999999999999999999.0" },
        { "letter after the marker", "Current version: v1.2", UpdateChecker::NoVersion, "" },
        { "marker in other case", "current version: 1.5", UpdateChecker::NoVersion, "" },
        { "marker at the end", "Current version:", UpdateChecker::NoVersion, "" },
        { "no marker", "Service temporarily unavailable", UpdateChecker::NoVersion, "" },
        { "short page", "1.02", UpdateChecker::NoVersion, "" },
        { "empty page", "", UpdateChecker::NoAnswer, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = checkWith (serving (c.page));
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.version, c.version);
    }
}

TEST (UpdateChecker, ComparesVersionsComponentByComponent)
{
    struct Case { const char* a; const char* b; int sign; };
    // Missing or empty components count as 0, so "1..2" equals "1.0.2" and "" equals "0.0".
    // Letters after a component's digits don't count, so "2a" is 2. "1.10" beats "1.9" because 10
    // is greater than 9, which a plain text comparison would get wrong.
    const Case cases[] = {
        { "1.01", "1.1", 0 },     { "1.01.1", "1.01", 1 }, { "1.0.5", "1.01", -1 }, { "2", "1.99", 1 },
        { "1.2a.3", "1.2.3", 0 }, { "1..2", "1.0.2", 0 },  { "", "0.0", 0 },        { "1.10", "1.9", 1 },
        { "1.01.", "1.01", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.a) + " vs " + c.b);
        // Reduces the result to -1, 0 or 1, so the test relies on its sign and not on its size.
        // The swapped call below must give the opposite sign.
        const auto sign = [] (int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ (sign (UpdateChecker::compareVersions (c.a, c.b)), c.sign);
        EXPECT_EQ (sign (UpdateChecker::compareVersions (c.b, c.a)), -c.sign);
    }
}

TEST (UpdateChecker, AFailedFetchIsNoAnswer)
{
    EXPECT_EQ (checkWith ([] (CancelToken&) -> std::string { throw std::runtime_error ("network down"); }).status,
               UpdateChecker::NoAnswer);
    // A checker without a fetch function must still reach an outcome instead of leaving
    // currentResult empty.
    EXPECT_EQ (checkWith (nullptr).status, UpdateChecker::NoAnswer);
}

TEST (UpdateChecker, RunsAtMostOnce)
{
    // Declared before the checker, so it is destroyed after it and the captured reference stays
    // valid for as long as the checker lives. It is atomic because the fetch runs on another
    // thread.
    std::atomic<int> fetches { 0 };
    UpdateChecker checker ("1.01", [&fetches] (CancelToken&) { ++fetches; return std::string ("Current version: 1.02"); });
    checker.start();
    checker.start();
    while (! checker.currentResult())
        std::this_thread::sleep_for (milliseconds (1));
    checker.start();
    // Gives a wrongly started second fetch time to show up in the count.
    std::this_thread::sleep_for (milliseconds (20));
    EXPECT_EQ (fetches.load(), 1);
    EXPECT_EQ (checker.currentResult()->status, UpdateChecker::NewerAvailable);
}

TEST (UpdateChecker, ClosingDuringAFetchCancelsItAndReturnsPromptly)
{
    // Shared by the test, the fetch and the cancel callback; each holds a shared_ptr, so it lives
    // until the last of them lets go.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, aborted = false;
    };
    auto gate = std::make_shared<Gate>();
    auto checker = std::make_unique<UpdateChecker> ("1.01", [gate] (CancelToken& token) {
        {
            // The callback is installed before entered is set, so once the test sees entered, a
            // cancel will find it. The block releases token.mutex before the long wait below.
            const std::lock_guard<std::mutex> lock (token.mutex);
            token.onCancel = [gate] {
                const std::lock_guard<std::mutex> l (gate->mutex);
                gate->aborted = true;
                gate->changed.notify_all();
            };
        }
        std::unique_lock<std::mutex> lock (gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        // Thirty seconds is far above the 500 ms allowed for closing, so a close that merely
        // waited for the fetch to finish would fail the test.
        gate->changed.wait_for (lock, seconds (30), [&] { return gate->aborted; }); // a slow request
        return std::string ("Current version: 9.0");
    });
    checker->start();
    {
        // The block frees the gate's mutex before the reset below; onCancel needs that mutex to
        // set aborted.
        std::unique_lock<std::mutex> lock (gate->mutex);
        ASSERT_TRUE (gate->changed.wait_for (lock, seconds (5), [&] { return gate->entered; }));
    }
    EXPECT_FALSE (checker->currentResult().has_value());

    const auto start = steady_clock::now();
    checker.reset();
    EXPECT_LT (steady_clock::now() - start, milliseconds (500));
    EXPECT_TRUE (gate->aborted);
}

TEST (UpdateChecker, ACancelledTokenSkipsTheRequest)
{
    LocalHttpServer server ("Current version: 1.02");
    CancelToken token;
    token.cancel();
    EXPECT_EQ (UpdateChecker::fetchPage (juce::URL (server.url ("/sonavelversion")), token), "");
    EXPECT_TRUE (server.requestLines().empty());
    token.cancel(); // cancelling twice is harmless
}

TEST (UpdateChecker, FetchesThePageOverHttp)
{
    LocalHttpServer server ("<html>Current version: 1.02</html>");
    const auto result = checkWith (fromUrl (server.url ("/sonavelversion")));
    EXPECT_EQ (result.status, UpdateChecker::NewerAvailable);
    EXPECT_EQ (result.version, "1.02");
    ASSERT_EQ (server.requestLines().size(), 1u);
    EXPECT_EQ (server.requestLines()[0], "GET /sonavelversion HTTP/1.1");
}

TEST (UpdateChecker, ReadsAtMostOneMebibyteOfThePage)
{
    struct Case { const char* name; std::size_t padding; std::int32_t status; };
    const std::string version = "Current version: 1.02";
    // The version text is 21 bytes. Padding of the limit minus 21 makes it end exactly at the
    // limit; one byte more leaves "1.0", which is older than "1.01"; the limit minus 10 leaves
    // only "Current ve".
    const Case cases[] = {
        { "version inside the first MiB", UpdateChecker::maxPageBytes - version.size(), UpdateChecker::NewerAvailable },
        { "last digit cut off", UpdateChecker::maxPageBytes - version.size() + 1, UpdateChecker::UpToDate }, // "1.0"
        { "marker cut off", UpdateChecker::maxPageBytes - 10, UpdateChecker::NoVersion },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The 100000 trailing bytes push each page past the limit, so the size read must equal
        // maxPageBytes in all three cases.
        LocalHttpServer server (std::string (c.padding, 'x') + version + std::string (100000, 'y'));
        CancelToken token;
        const auto page = UpdateChecker::fetchPage (juce::URL (server.url ("/sonavelversion")), token);
        EXPECT_EQ (page.size(), UpdateChecker::maxPageBytes);
        EXPECT_EQ (UpdateChecker::examinePage (page, "1.01").status, c.status);
    }
}

TEST (UpdateChecker, TextAfterANulByteIsLost)
{
    // The explicit length is needed because building the string from the bare literal would stop
    // at the first NUL.
    LocalHttpServer server (std::string ("before\0Current version: 1.02", 29));
    CancelToken token;
    EXPECT_EQ (UpdateChecker::fetchPage (juce::URL (server.url ("/sonavelversion")), token), "before");
}

TEST (UpdateChecker, NoServerIsNoAnswer)
{
    int port;
    {
        // Starting a server and letting it go yields a port where nothing is expected to answer
        // any more.
        LocalHttpServer gone ("");
        port = gone.port();
    }
    const auto result = checkWith (fromUrl ("http://127.0.0.1:" + std::to_string (port) + "/sonavelversion"));
    EXPECT_EQ (result.status, UpdateChecker::NoAnswer);
}

TEST (UpdateChecker, ClosingDuringASilentRequestReturnsPromptly)
{
    LocalHttpServer server ("", LocalHttpServer::Mode::silent);
    auto checker = std::make_unique<UpdateChecker> ("1.01", fromUrl (server.url ("/sonavelversion")));
    checker->start();
    const auto deadline = steady_clock::now() + seconds (5);
    // Waits until the request has reached the server, so that the reset interrupts a request under
    // way and not one still to be sent.
    while (server.requestLines().empty() && steady_clock::now() < deadline)
        std::this_thread::sleep_for (milliseconds (5));
    ASSERT_EQ (server.requestLines().size(), 1u);

    const auto start = steady_clock::now();
    checker.reset();
    EXPECT_LT (steady_clock::now() - start, milliseconds (1500));
}

TEST (UpdateChecker, TheVersionPageIsOnTheProductsHost)
{
    const auto url = UpdateChecker::versionPageUrl();
    EXPECT_EQ (url.getScheme(), "https");
    EXPECT_EQ (url.getSubPath(), "sonavelversion");
    EXPECT_FALSE (url.getDomain().isEmpty());
}

TEST (UpdateChecker, OpensTheVersionPageThroughXdgOpen)
{
    // A stand-in xdg-open on PATH that writes down its arguments, one per line.
    testsupport::TemporaryFolder bin;
    const auto record = std::filesystem::path (bin.path()) / "arguments";
    const auto opener = std::filesystem::path (bin.path()) / "xdg-open";
    // The script writes to a ".part" file and renames it when done, so the record's existence
    // means it is complete and the loop below can't read half of it.
    std::ofstream (opener) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << record.string() << ".part\"\n"
                           << "mv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
    std::filesystem::permissions (opener, std::filesystem::perms::owner_all);
    testsupport::ScopedEnvironment env;
    env.set ("PATH", bin.path() + ":/usr/bin:/bin");

    UpdateChecker::openVersionPage();

    const auto deadline = steady_clock::now() + seconds (5);
    while (! std::filesystem::exists (record) && steady_clock::now() < deadline)
        std::this_thread::sleep_for (milliseconds (5));
    std::ifstream in (record);
    std::string line, all;
    while (std::getline (in, line))
        all += line + "\n";
    // One line means exactly one argument, the address itself. If the opener never ran, the text
    // is empty and the comparison fails.
    EXPECT_EQ (all, UpdateChecker::versionPageUrl().toString (false).toStdString() + "\n");
}
