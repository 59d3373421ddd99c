/*
 * Holds the event scope in memory and turns a captured message into one envelope file under the
 * database's "pending" folder. Nothing is taken until start succeeds: the setters drop what they
 * are given and captureMessage returns false. A capture merges scope and arguments into a JSON
 * event, adds the log attachment if it can be read, writes the envelope and then trims the folder.
 * The scope is guarded by the reporter's own lock, while the path of the last "pending" folder has
 * a separate one that outlives a close.
 */
#include "telemetry/CrashReporter.h"

#include "telemetry/CrashSignalHandler.h"
#include "telemetry/EnvelopeBytes.h"
#include "telemetry/OutboxEntry.h"
#include "telemetry/ProcessFacts.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TimeText.h"

#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace rev::telem
{

namespace
{
// Set without the reporter's lock while start reads it, hence atomic.
std::atomic<bool> startsFail { false };

// Separate from the reporter's lock because pendingFolder is static and has no instance. start
// takes it while holding the reporter's lock, so code holding this one must not go on to take the
// other.
std::mutex pendingLock;
std::string lastPendingFolder; // pendingLock

json::Value text (std::string value) { return json::Value::makeString (std::move (value)); }

/** The database's "pending", never through a link: what is written there and what is trimmed stays
    inside the database. */
platform::OwnFolder pendingFolderOf (const std::string& databasePath)
{
    const std::filesystem::path database (databasePath);
    // The database's own name is part of the relative path: for "/data/crashes" the base is
    // "/data" and the path below it "crashes/pending".
    return platform::OwnFolder::open (database.parent_path(), database.filename() / "pending");
}

/** Removes the oldest envelopes of "pending" past the most that may wait there. */
void trimPending (const platform::OwnFolder& pending)
{
    std::vector<OutboxEntry> entries;
    for (const auto& file : pending.entries())
        if (auto entry = OutboxEntry::parse (juce::File (juce::String ((pending.path() / file.name).string())));
            entry && file.type == platform::OwnFolder::Type::regular)
            entries.push_back (std::move (*entry));
    if (entries.size() <= CrashReporter::maxPendingEnvelopes)
        return;
    std::sort (entries.begin(), entries.end(), [] (const OutboxEntry& a, const OutboxEntry& b) { return a.createdMs < b.createdMs; });
    // Written as a sum so that nothing unsigned is subtracted. With 35 entries and a limit of 32,
    // indices 0, 1 and 2 go, the three oldest after the sort.
    for (std::size_t index = 0; index + CrashReporter::maxPendingEnvelopes < entries.size(); ++index)
        pending.remove (entries[index].file.getFileName().toStdString());
}
} // namespace

CrashReporter& CrashReporter::shared()
{
    static CrashReporter reporter;
    return reporter;
}

bool CrashReporter::start (const Options& options)
{
    // Held to the end, so two threads starting at once cannot both install the handler.
    const std::lock_guard<std::mutex> held (lock);
    if (started)
        return true;
    // The path is checked before a juce::File is built from it, because JUCE expects an absolute
    // path there.
    if (startsFail || options.databasePath.empty() || ! juce::File::isAbsolutePath (options.databasePath))
        return false;
    const juce::File database (options.databasePath);
    // Both folders real folders of the database: a link standing in for one is never written into.
    const std::filesystem::path databasePath (options.databasePath);
    // The folders come before the handler: at crash time it only opens a file in "completed" and
    // creates no folder.
    const auto opened = platform::OwnFolder::make (databasePath.parent_path(), databasePath.filename());
    for (const auto* name : { "completed", "pending" })
        if (! opened.makeChild (name).isOpen())
            return false;
    if (! CrashSignalHandler::install (database.getChildFile ("completed").getFullPathName().toStdString(), processLaunchMs()))
        return false;
    // Reached only once the folders and the handler are in place, so a failed start leaves the
    // earlier options and state untouched.
    current = options;
    started = true;
    const std::lock_guard<std::mutex> pendingHeld (pendingLock);
    lastPendingFolder = database.getChildFile ("pending").getFullPathName().toStdString();
    return true;
}

void CrashReporter::close()
{
    const std::lock_guard<std::mutex> held (lock);
    if (started)
        CrashSignalHandler::uninstall();
    // `current` is not cleared, so options() still returns the last options after a close.
    started = false;
    scopeTags.clear();
    userId.clear();
    transactionName.clear();
    crumbs.clear();
}

bool CrashReporter::isStarted() const
{
    const std::lock_guard<std::mutex> held (lock);
    return started;
}

void CrashReporter::setTag (const std::string& key, const std::string& value)
{
    const std::lock_guard<std::mutex> held (lock);
    if (started)
        scopeTags[key] = value;
}

void CrashReporter::setUser (const std::string& id)
{
    const std::lock_guard<std::mutex> held (lock);
    if (started)
        userId = id;
}

void CrashReporter::setTransaction (const std::string& name)
{
    const std::lock_guard<std::mutex> held (lock);
    if (started)
        transactionName = name;
}

void CrashReporter::addBreadcrumb (const std::string& message, const std::string& timestamp)
{
    const std::lock_guard<std::mutex> held (lock);
    // The zero test also protects the loop below: with a limit of 0 its condition would hold even
    // for an empty deque, and pop_front there is undefined.
    if (! started || current.maxBreadcrumbs == 0)
        return;
    // Makes room for one more: with a limit of 200 and 200 crumbs held, one is dropped before the
    // push.
    while (crumbs.size() >= current.maxBreadcrumbs)
        crumbs.pop_front();
    crumbs.push_back ({ message, timestamp });
}

// Reads the scope without locking. The caller must already hold `lock`, which is not recursive, so
// taking it again here would deadlock.
json::Value CrashReporter::eventOf (const std::string& eventId, const std::string& level, const std::string& logger,
                                    const std::string& message, const std::map<std::string, std::string>& eventTags,
                                    const std::vector<std::string>& fingerprint) const
{
    auto event = json::Value::makeObject();
    event.set ("event_id", text (eventId));
    event.set ("timestamp", text (isoTimeText (juce::Time::currentTimeMillis())));
    event.set ("platform", text ("native"));
    event.set ("level", text (level));
    event.set ("logger", text (logger));
    event.set ("release", text (current.release));
    event.set ("environment", text (current.environment));
    if (! transactionName.empty())
        event.set ("transaction", text (transactionName));
    event.set ("message", text (message));

    // Works on a copy, so the event's tags do not leak into the scope. They are laid over it:
    // scope a=1 with event a=2 is sent as a=2.
    auto merged = scopeTags;
    for (const auto& [key, value] : eventTags)
        merged[key] = value;
    auto tagObject = json::Value::makeObject();
    for (const auto& [key, value] : merged)
        tagObject.set (key, text (value));
    event.set ("tags", std::move (tagObject));

    if (! userId.empty())
    {
        auto user = json::Value::makeObject();
        user.set ("id", text (userId));
        event.set ("user", std::move (user));
    }
    if (! fingerprint.empty())
    {
        auto list = json::Value::makeArray();
        for (const auto& part : fingerprint)
            list.items.push_back (text (part));
        event.set ("fingerprint", std::move (list));
    }

    // Written even when there are no crumbs, as an empty list; otherwise oldest first.
    auto values = json::Value::makeArray();
    for (const auto& crumb : crumbs)
    {
        auto item = json::Value::makeObject();
        item.set ("type", text ("default"));
        item.set ("message", text (crumb.message));
        item.set ("timestamp", text (crumb.timestamp));
        values.items.push_back (std::move (item));
    }
    auto breadcrumbs = json::Value::makeObject();
    breadcrumbs.set ("values", std::move (values));
    event.set ("breadcrumbs", std::move (breadcrumbs));
    return event;
}

bool CrashReporter::captureMessage (const std::string& level, const std::string& logger, const std::string& message,
                                    const std::map<std::string, std::string>& tags, const std::vector<std::string>& fingerprint)
{
    // Held through the file work too, so captures write and trim one after another, and other
    // calls on the scope wait meanwhile.
    const std::lock_guard<std::mutex> held (lock);
    if (! started)
        return false;
    // One id ties the event, the envelope and the file name together.
    const auto eventId = newVersion4Id();
    const auto event = eventOf (eventId, level, logger, message, tags, fingerprint);

    std::vector<Attachment> attachments;
    if (! current.attachmentPath.empty())
    {
        const std::filesystem::path file (current.attachmentPath);
        const auto& logTail = platform::ownpaths::logTail;
        // For "/a/b/log.txt" the base is "/a" and the relative path "b/log.txt". A log that cannot
        // be read does not stop the event, which then goes without an attachment.
        auto data = platform::OwnFolder::readFile (file.parent_path().parent_path(), file.parent_path().filename() / file.filename(),
                                                   logTail.rule, logTail.longer);
        if (data.wasRead())
            attachments.push_back ({ file.filename().string(), std::move (data.bytes), "event.attachment", "text/plain" });
    }

    const auto now = juce::Time::currentTimeMillis();
    const auto pending = pendingFolderOf (current.databasePath);
    if (! pending.replace (outboxFileName ({ {}, now, eventId, 0 }), envelopeBytes (eventId, now, event, attachments)))
        return false;
    // Trimming follows a successful write, so the new envelope counts: with 32 already waiting it
    // is the 33rd and the oldest goes. A failed write removes nothing.
    trimPending (pending);
    return true;
}

std::map<std::string, std::string> CrashReporter::tags() const
{
    const std::lock_guard<std::mutex> held (lock);
    return scopeTags;
}

std::string CrashReporter::user() const
{
    const std::lock_guard<std::mutex> held (lock);
    return userId;
}

std::string CrashReporter::transaction() const
{
    const std::lock_guard<std::mutex> held (lock);
    return transactionName;
}

std::vector<std::string> CrashReporter::breadcrumbMessages() const
{
    const std::lock_guard<std::mutex> held (lock);
    std::vector<std::string> messages;
    for (const auto& crumb : crumbs)
        messages.push_back (crumb.message);
    return messages;
}

CrashReporter::Options CrashReporter::options() const
{
    const std::lock_guard<std::mutex> held (lock);
    return current;
}

std::string CrashReporter::pendingFolder()
{
    const std::lock_guard<std::mutex> held (pendingLock);
    return lastPendingFolder;
}

void CrashReporter::failStartsForTesting (bool fail)
{
    // Affects only a reporter that is not started; start returns true for a running one before it
    // looks at this flag.
    startsFail = fail;
}

} // namespace rev::telem
