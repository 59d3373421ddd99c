#pragma once

#include "telemetry/JsonValue.h"

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rev::telem
{

/** The in-process crash reporter: a scope (tags, user, transaction, the newest breadcrumbs) and the
    records it writes into its database folder. Captured events become envelopes in "pending", named
    like the outbox's; crash dumps go to "completed". It sends nothing itself: the sender pass takes
    "pending" only while the user allows diagnostics. Every member may be called from any thread. */
class CrashReporter
{
public:
    struct Options
    {
        std::string dsn;
        std::string databasePath;
        std::string handlerPath;
        std::string release;
        std::string environment;
        bool debug = false;
        std::size_t maxBreadcrumbs = 200;
        std::string attachmentPath; // empty: none
    };

    /** At most this many envelopes wait in "pending"; the oldest go first. */
    static constexpr std::size_t maxPendingEnvelopes = 32;

    /** The one reporter of the process. */
    static CrashReporter& shared();

    /** Creates the database's "completed" and "pending" folders, takes the options and installs the
        fatal-signal handler; false (and nothing started) when a folder cannot be made or the handler
        not installed. Starting twice keeps the first options. */
    bool start (const Options& options);

    /** Removes the signal handler, drops the scope and stops taking events; the envelopes and dumps
        already written stay. */
    void close();

    bool isStarted() const;

    void setTag (const std::string& key, const std::string& value);
    void setUser (const std::string& id);
    void setTransaction (const std::string& name);

    /** A crumb of type "default"; only the newest `maxBreadcrumbs` are kept. */
    void addBreadcrumb (const std::string& message, const std::string& timestamp);

    /** A message event carrying the scope (its tags under `tags`), `fingerprint`, the breadcrumbs and
        the attachment, written as one envelope into "pending". False when not started or the file
        could not be written. */
    bool captureMessage (const std::string& level, const std::string& logger, const std::string& message,
                         const std::map<std::string, std::string>& tags, const std::vector<std::string>& fingerprint);

    /** Copies of the scope, for tests and the crash record. */
    std::map<std::string, std::string> tags() const;
    std::string user() const;
    std::string transaction() const;
    std::vector<std::string> breadcrumbMessages() const;
    Options options() const;

    /** The "pending" folder of the database last started in this process (it stays after close, so
        that what waits there still leaves); empty before the first start. */
    static std::string pendingFolder();

    /** Tests only: makes the next starts fail. */
    static void failStartsForTesting (bool fail);

private:
    struct Crumb
    {
        std::string message, timestamp;
    };

    json::Value eventOf (const std::string& eventId, const std::string& level, const std::string& logger,
                         const std::string& message, const std::map<std::string, std::string>& eventTags,
                         const std::vector<std::string>& fingerprint) const;

    mutable std::mutex lock;
    bool started = false;
    Options current;
    std::map<std::string, std::string> scopeTags;
    std::string userId, transactionName;
    std::deque<Crumb> crumbs;
};

} // namespace rev::telem
