/*
 * Runs one fetch on a background thread and turns the page text into an outcome that the message
 * thread polls. start claims the running flag and launches run, which passes the fetched text
 * through examinePage and compareVersions and stores the outcome under resultMutex before it
 * clears the flag. The cancel token ties the destructor to a request in progress: fetchPage
 * installs a callback in it that cancels the stream.
 */
#include "app/UpdateChecker.h"

#include "app/DesktopOpen.h"
#include "platform/ThreadName.h"

#include <limits>
#include <system_error>

#ifndef SONAVEL_WEB_HOST
#error "SONAVEL_WEB_HOST must name the product's web host"
#endif

namespace rev
{
namespace
{
    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    /** The value of the component at `pos` (saturating), leaving `pos` after its full stop. */
    std::uint64_t nextComponent (const std::string& text, std::size_t& pos)
    {
        std::uint64_t value = 0;
        while (pos < text.size() && isDigit (text[pos]))
        {
            const auto digit = static_cast<std::uint64_t> (text[pos] - '0');
            // The test comes before the multiplication, so a huge number sticks at the maximum
            // instead of wrapping round to a small one.
            value = value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                        ? std::numeric_limits<std::uint64_t>::max()
                        : value * 10 + digit;
            ++pos;
        }
        // For "2b7.3" the value is 2, "b7" is passed over and pos ends on the 3.
        while (pos < text.size() && text[pos] != '.')
            ++pos;
        if (pos < text.size())
            ++pos;
        return value;
    }
} // namespace

UpdateChecker::UpdateChecker (juce::String version, Fetch fetchFunction)
    : currentVersion (std::move (version)), fetch (std::move (fetchFunction))
{
}

UpdateChecker::~UpdateChecker()
{
    // Cancelled before the join, which would otherwise wait for the request to run its course.
    token.cancel();
    if (thread.joinable())
        thread.join();
}

void UpdateChecker::start()
{
    bool wasRunning = false;
    if (! running.compare_exchange_strong (wasRunning, true))
        return;
    {
        // run stores its result before it clears the flag, so a caller that claims the flag after
        // a finished run finds the result here.
        const std::lock_guard<std::mutex> lock (resultMutex);
        if (result)
        {
            running = false;
            return;
        }
    }
    if (token.isCancelled())
    {
        running = false;
        return;
    }
    if (thread.joinable())
        thread.join();
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error& e)
    {
        // Gives the claim back, so that a later start can try again.
        running = false;
        throw std::system_error (e.code(), "thread constructor failed");
    }
}

std::optional<UpdateChecker::Result> UpdateChecker::currentResult()
{
    const std::lock_guard<std::mutex> lock (resultMutex);
    return result;
}

void UpdateChecker::run()
{
    Result outcome;
    try
    {
        const auto page = fetch ? fetch (token) : std::string();
        if (! token.isCancelled() && ! page.empty())
            outcome = examinePage (page, currentVersion);
    }
    catch (...)
    {
        // An exception leaving the thread's function would end the process; it becomes NoAnswer
        // instead.
        outcome = {};
    }
    {
        const std::lock_guard<std::mutex> lock (resultMutex);
        result = outcome;
    }
    running = false;
}

UpdateChecker::Result UpdateChecker::examinePage (const std::string& page, const juce::String& ourVersion)
{
    static const std::string marker = "Current version:";
    auto pos = page.find (marker);
    if (pos == std::string::npos)
        return { NoVersion, {} };
    pos += marker.size();
    while (pos < page.size() && (page[pos] == ' ' || page[pos] == '\t' || page[pos] == '\n' || page[pos] == '\r'))
        ++pos;
    auto end = pos;
    while (end < page.size() && (isDigit (page[end]) || page[end] == '.'))
        ++end;
    if (end == pos)
        return { NoVersion, {} };
    const auto published = page.substr (pos, end - pos);
    // "Current version: 1.10.2 beta" yields "1.10.2"; against our 1.9 the second components
    // decide, 10 over 9, so the status is NewerAvailable.
    const auto status = compareVersions (published, ourVersion.toStdString()) > 0 ? NewerAvailable : UpToDate;
    return { status, juce::String (published) };
}

int UpdateChecker::compareVersions (const std::string& a, const std::string& b)
{
    std::size_t posA = 0, posB = 0;
    // Runs until both texts are used up: "1.2" against "1.2.0" compares 0 with 0 in the third
    // round and comes out equal.
    while (posA < a.size() || posB < b.size())
    {
        const auto componentA = nextComponent (a, posA);
        const auto componentB = nextComponent (b, posB);
        if (componentA != componentB)
            return componentA > componentB ? 1 : -1;
    }
    return 0;
}

juce::URL UpdateChecker::versionPageUrl()
{
    return juce::URL (juce::String ("https://") + SONAVEL_WEB_HOST + "/sonavelversion");
}

std::string UpdateChecker::fetchVersionPage (updatecheck::CancelToken& token)
{
    platform::setCurrentThreadName ("Sonavel update check");
    return fetchPage (versionPageUrl(), token);
}

std::string UpdateChecker::fetchPage (const juce::URL& url, updatecheck::CancelToken& token)
{
    auto stream = std::make_shared<juce::WebInputStream> (url, false);
    stream->withConnectionTimeout (timeoutMs);
    {
        const std::lock_guard<std::mutex> lock (token.mutex);
        if (token.cancelled)
            return {};
        // Set under the same lock as the check above, and the callback shares ownership, so the
        // stream outlives any call to it.
        token.onCancel = [stream] { stream->cancel(); };
    }

    std::string page;
    if (stream->connect (nullptr))
    {
        char buffer[16384];
        while (page.size() < maxPageBytes)
        {
            const auto wanted = std::min (sizeof buffer, maxPageBytes - page.size());
            const auto got = stream->read (buffer, static_cast<int> (wanted));
            if (got <= 0)
                break;
            page.append (buffer, static_cast<std::size_t> (got));
        }
    }
    // Without a NUL, find returns npos, the largest size, and the page keeps its length.
    page.resize (std::min (page.size(), page.find ('\0')));

    const std::lock_guard<std::mutex> lock (token.mutex);
    // Drops the callback's share of the stream; a page cut short by a cancel is then discarded.
    token.onCancel = nullptr;
    return token.cancelled ? std::string() : page;
}

void UpdateChecker::openVersionPage()
{
    openWithDesktop (versionPageUrl().toString (false));
}

} // namespace rev
