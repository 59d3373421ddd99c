#pragma once

#include "app/CancelToken.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace rev
{

/** Asks the product's web site, once and in the background, whether a newer version than this one is
    published. One per editor; the editor starts it when it opens, polls the outcome from its timer
    and destroys it when it closes.

    The check is silent: a failed request, a page without a version or a cancel leave no notice and
    log nothing. The request gives up after 8 s or as soon as the checker is destroyed.

    Threads: the message thread constructs, starts, polls and destroys; the checker's own thread
    ("Sonavel update check") fetches and stores the outcome. The destructor cancels the request and
    joins the thread, so it blocks only as long as a cancelled request takes to give up. */
class UpdateChecker
{
public:
    enum Status : std::int32_t
    {
        NoAnswer = 0,       // nothing fetched: the request failed, came back empty or was cancelled
        NoVersion = 1,      // a page came back without a usable version
        UpToDate = 2,       // the published version is not newer than ours
        NewerAvailable = 3, // the published version is newer than ours
    };

    struct Result
    {
        std::int32_t status = NoAnswer;
        juce::String version; // the published version for UpToDate and NewerAvailable, else empty
    };

    /** Fetches the version page; returns its text, or an empty text when nothing could be fetched
        or the token was cancelled. Runs on the checker's thread. */
    using Fetch = std::function<std::string (updatecheck::CancelToken&)>;

    UpdateChecker (juce::String currentVersion, Fetch fetch);
    ~UpdateChecker();

    UpdateChecker (const UpdateChecker&) = delete;
    UpdateChecker& operator= (const UpdateChecker&) = delete;

    /** Starts the check unless one is running, an outcome is already there or the checker was
        cancelled; a checker runs at most once. Throws std::system_error ("thread constructor
        failed") when no thread can be made. Message thread. */
    void start();

    /** A copy of the outcome, taken under resultMutex; empty while the check has not finished. */
    std::optional<Result> currentResult();

    /** The real fetch: a GET of versionPageUrl, named thread, 8000 ms time-out, at most 1 MiB. */
    static std::string fetchVersionPage (updatecheck::CancelToken& token);

    /** fetchVersionPage's work for any URL: GET without added headers, connection time-out
        timeoutMs, body cut at maxPageBytes and at its first NUL byte. The HTTP status is not looked
        at: an error page simply holds no version. Cancelling the token aborts the request. */
    static std::string fetchPage (const juce::URL& url, updatecheck::CancelToken& token);

    /** "https://", the web host this program was built for, "/sonavelversion". */
    static juce::URL versionPageUrl();

    /** Opens the version page in the user's default browser. Any thread; returns at once. */
    static void openVersionPage();

    /** The outcome for a fetched page against our version: finds "Current version:" (exact bytes),
        skips blanks, tabs, line feeds and carriage returns, takes the run of digits and full stops
        that follows and compares it. */
    static Result examinePage (const std::string& page, const juce::String& currentVersion);

    /** Compares two version texts component by component (a component is the value of its leading
        digits; the rest up to the next full stop is ignored; a used-up text gives 0): negative,
        zero or positive as `a` is older than, equal to or newer than `b`. So 1.01 equals 1.1 and
        1.01.1 is newer than 1.01. */
    static int compareVersions (const std::string& a, const std::string& b);

    static constexpr int timeoutMs = 8000;
    static constexpr std::size_t maxPageBytes = 1048576;

private:
    void run();

    const juce::String currentVersion;
    const Fetch fetch;
    std::thread thread;
    std::atomic<bool> running { false };
    updatecheck::CancelToken token;
    std::mutex resultMutex;
    std::optional<Result> result; // guarded by resultMutex
};

} // namespace rev
