/*
 * Connects the program's crash hooks to the shared CrashReporter. Init checks the handler, starts
 * the reporter, raises `enabled` and installs the log callback; from then on tags, error dialogs
 * and log lines are passed on. Each of those hooks tests `enabled` first, so calls before init or
 * after close do nothing. Close undoes this in reverse: callback and flag go under the log's lock,
 * then the reporter is closed.
 */
#include "telemetry/CrashHookTable.h"

#include "app/DiagnosticLog.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/TagText.h"
#include "telemetry/TimeText.h"
#include "telemetry/UserPaths.h"

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace rev::telem
{

const CrashHooks crashHooks { crashHookInit, crashHookClose, crashHookIsEnabled, 1, crashHookSetTag, crashHookErrorDialog };

namespace
{
constexpr std::uint16_t handlerMissingRecord = 0x0A02;
constexpr std::uint16_t startFailedRecord = 0x0A03;
constexpr std::uint16_t startedRecord = 0x0A04;
constexpr std::uint16_t testCrashArmedRecord = 0x0A05;
constexpr std::uint16_t testThreadFailedRecord = 0x0A06;
constexpr const char* testCrashVariable = "SONAVEL_SENTRY_TEST_CRASH";

// Set once by init before the line callback is installed; cleared by close under the log's lock.
std::atomic<bool> enabled { false };

// Gives a plain function the signature pthread_create expects; the function pointer itself travels
// as the thread's argument.
void* runCrashBody (void* body)
{
    reinterpret_cast<void (*)()> (body)();
    return nullptr;
}

// Nobody joins the thread, so it is created detached and the system frees it when it ends. A
// failure comes back as an error number, where std::thread would throw.
int startDetachedThread (void (*body)())
{
    pthread_attr_t attributes;
    if (const auto error = pthread_attr_init (&attributes); error != 0)
        return error;
    pthread_attr_setdetachstate (&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const auto error = pthread_create (&thread, &attributes, runCrashBody, reinterpret_cast<void*> (body));
    pthread_attr_destroy (&attributes);
    return error;
}

std::atomic<CrashThreadStarter> crashThreadStarter { startDetachedThread };

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string textOf (const char* text) { return text != nullptr ? text : ""; }

// With the error-code overloads a path that cannot be examined counts as missing and nothing is
// thrown.
bool isUsableHandler (const std::string& path)
{
    std::error_code error;
    return ! path.empty() && std::filesystem::exists (path, error) && ! std::filesystem::is_directory (path, error);
}

std::string ingestDsn()
{
    return std::string ("https://") + SONAVEL_INGEST_KEY + "@" + SONAVEL_INGEST_HOST + "/" + SONAVEL_INGEST_PROJECT;
}

void armTestCrash (const char* value)
{
    auto& reporter = CrashReporter::shared();
    // The tags are set before the thread starts so that the crash it causes carries them.
    reporter.setTag ("synthetic_test", "sonavel");
    reporter.setTag ("test_kind", value);
    reporter.setTag ("test_platform", "linux");
    diag::logIntegers (testCrashArmedRecord, {});
    if (const auto error = crashThreadStarter.load() (syntheticCrashThread); error != 0)
        diag::logIntegers (testThreadFailedRecord, { error });
}

std::string trimmedEnd (std::string_view line)
{
    // The cast matters: isspace is undefined for negative values, which bytes of UTF-8 text can be
    // where char is signed.
    while (! line.empty() && std::isspace ((unsigned char) line.back()))
        line.remove_suffix (1);
    return std::string (line);
}
} // namespace

bool crashHookInit (const CrashConfig& config)
{
    const auto handler = textOf (config.handlerPath);
    // Tested before anything else, so a missing handler leaves no database folder behind and no
    // reporter running.
    if (! isUsableHandler (handler))
    {
        diag::logIntegers (handlerMissingRecord, {});
        return false;
    }
    const auto database = textOf (config.databasePath);
    std::error_code ignored;
    // An error here is not reported by itself; whether the reporter can run is decided by start
    // below.
    std::filesystem::create_directories (database, ignored);

    CrashReporter::Options options;
    options.dsn = ingestDsn();
    options.databasePath = database;
    options.handlerPath = handler;
    options.release = "sonavel@" + textOf (config.version);
    options.environment = config.development ? "development" : "production";
    options.debug = false;
    options.maxBreadcrumbs = 200;
    options.attachmentPath = textOf (config.attachmentPath);

    auto& reporter = CrashReporter::shared();
    if (! reporter.start (options))
    {
        diag::logIntegers (startFailedRecord, {});
        return false;
    }
    // Raised before the callback is installed, because the callback drops lines while the flag is
    // down.
    enabled = true;
    diag::lineCallback = crashHookLogToBreadcrumb;
    reporter.setTransaction ("init");
    reporter.setTag ("source_commit", normalizeCommit (textOf (config.sourceCommit)));
    reporter.setTag ("plugin_format", "Standalone");
    reporter.setTag ("host", "Sonavel (standalone)");
    if (const auto user = textOf (config.userId); ! user.empty())
        reporter.setUser (user);

    diag::logIntegers (startedRecord, { config.development ? 1 : 0 });

    // Comes last so that the reporter has its tags and user by then. A variable that is set but
    // empty arms the crash too, since only its presence is tested.
    if (const auto* value = std::getenv (testCrashVariable))
        armTestCrash (value);
    return true;
}

void crashHookClose()
{
    // Makes a second close, or one after a failed init, do nothing.
    if (! enabled)
        return;
    {
        // The log calls the callback under this lock, so taking it waits for a running callback to
        // finish. Once it is released no log line can reach the reporter, which is then closed
        // outside the lock.
        const std::lock_guard<std::recursive_mutex> held (diag::logLock());
        diag::lineCallback = nullptr;
        enabled = false;
    }
    CrashReporter::shared().close();
}

bool crashHookIsEnabled()
{
    return enabled;
}

void crashHookSetTag (const char* key, const char* value)
{
    if (key != nullptr && value != nullptr && enabled)
        CrashReporter::shared().setTag (key, value);
}

bool crashHookErrorDialog (int code, const char* place, const char* message, const char* extraKey, const char* extraValue)
{
    if (code <= 0 || ! enabled)
        return false;
    const auto number = std::to_string (code);
    // Code 42 with place "Open" and message "failed" gives "error dialog (error 42): Open -
    // failed"; null texts become empty.
    const auto text = scrubUserPathBytes ("error dialog (error " + number + "): " + textOf (place) + " - " + textOf (message));
    std::map<std::string, std::string> tags { { "kind", "error-dialog" }, { "error_code", number } };
    std::vector<std::string> fingerprint { "error-code-" + number };
    // The extra pair counts only with a non-empty key and a non-null value. The value then joins
    // the fingerprint, so the same code with different values gives different fingerprints.
    if (const auto key = textOf (extraKey); ! key.empty() && extraValue != nullptr)
    {
        tags[key] = extraValue;
        fingerprint.push_back (extraValue);
    }
    return CrashReporter::shared().captureMessage ("error", "sonavel", text, tags, fingerprint);
}

void crashHookLogToBreadcrumb (const std::string& line)
{
    if (! enabled)
        return;
    const auto separator = line.find ("  ");
    // The text after the first double space is used for the filter only; a line without one is
    // tested whole. So "x  L 0x0A04" is tested as "L 0x0A04" and left out.
    const auto message = separator == std::string::npos ? std::string_view (line) : std::string_view (line).substr (separator + 2);
    if (message.rfind ("L 0x", 0) == 0 || message.rfind ("W 0x", 0) == 0)
        return;
    if (diag::codeOfLine (line) == diag::unkeptCode)
        return;
    // The breadcrumb keeps the whole line, prefix included, and is stamped with the current time,
    // not one taken from the line.
    CrashReporter::shared().addBreadcrumb (scrubUserPathBytes (trimmedEnd (line)), isoTimeText (juce::Time::currentTimeMillis()));
}

void syntheticCrashThread()
{
    // The delay gives init time to return before the process crashes.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    // The volatile target keeps the store from being dropped as a write nobody reads.
    volatile std::uint32_t* nowhere = nullptr;
    *nowhere = 0x5EA1C0DEu;
}

void setCrashThreadStarterForTesting (CrashThreadStarter starter)
{
    // Null never gets stored, so armTestCrash can call the starter without testing it.
    crashThreadStarter = starter != nullptr ? starter : startDetachedThread;
}

} // namespace rev::telem
