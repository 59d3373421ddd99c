#pragma once

#include "telemetry/ErrorReport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rev::telem
{

/** The process-wide telemetry service. So far it holds what the processors hand it (the record of
    the first instance, the main thread's heartbeat, the teardown bracket) and runs a service thread
    that only waits to be woken; reporting comes later.

    One service exists while anyone holds it: getShared returns the living one or makes a new one.
    The instance fields and `instanceRegistered` are read and written under `mutex`; the teardown
    fields are atomics. */
class TelemetryService : public std::enable_shared_from_this<TelemetryService>
{
public:
    TelemetryService() = default;
    ~TelemetryService();

    TelemetryService (const TelemetryService&) = delete;
    TelemetryService& operator= (const TelemetryService&) = delete;

    /** The living service, or a new one when none lives. Any thread; never fails. */
    static std::shared_ptr<TelemetryService> getShared();

    /** Opens the teardown bracket: the count goes up; the first opening stores the wall-clock time
        in ms as `teardownStartMs`. Sets `changed` and wakes the service thread. Any thread. */
    void beginTeardown();
    /** Closes it: the count goes down; at 0 `teardownStartMs` is cleared. Sets `changed` and wakes
        the service thread. Any thread. */
    void endTeardown();

    /** Starts the service thread once; later calls do nothing. Call under `mutex`. */
    void startThread();

    /** The living service, or null when none lives (none is made). Any thread. */
    static std::shared_ptr<TelemetryService> findShared();

    /** Appends `report` to `errorQueue` unless its code was queued on this service before or
        maxQueuedReports reports were (draining the queue frees neither). True when it was queued.
        Holds `queueLock` only for the append. Any thread. */
    bool queueError (ErrorReport report);

    static constexpr int maxQueuedReports = 8;
    std::mutex queueLock;
    std::deque<ErrorReport> errorQueue;         // under queueLock, oldest first
    std::vector<std::int32_t> queuedCodes;      // under queueLock
    int queuedCount = 0;                        // under queueLock

    std::mutex mutex;
    bool instanceRegistered = false;
    std::string version, format, host, hostPath, os;
    bool crashSdk = false;
    std::int64_t pid = 0;
    std::int64_t launchMs = 0;
    std::string sourceCommit, sessionId;
    std::string telemetryFolder;

    /** Installed by the first processor when empty: keeps `mainThreadLastRanMs` fresh from the
        message thread. */
    using Heartbeat = void (*) (TelemetryService& service);
    std::atomic<Heartbeat> mainThreadHeartbeat { nullptr };
    std::atomic<std::int64_t> mainThreadLastRanMs { 0 };

    /** Writes one line to the diagnostic log; set when the first instance registers. */
    using LogLine = void (*) (const std::string& line);
    std::atomic<LogLine> logLine { nullptr };

    std::atomic<std::int32_t> teardownCount { 0 };
    std::atomic<std::int64_t> teardownStartMs { 0 };
    /** Tests only: told after each opening (true) and closing (false) of the teardown bracket, on
        the thread that opens or closes it. Set it while no teardown runs. */
    std::function<void (bool opened)> teardownObserver;
    std::atomic<bool> changed { false };

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wake = false;

private:
    void notifyChanged();
    void run();

    std::thread thread;
    bool stopping = false; // under wakeMutex
};

/** The telemetry session id: the low 24 bits of the millisecond clock in decimal, "-", and 8 random
    hexadecimal digits. */
std::string newSessionId();

/** Reads "install-id" in `folder`, or makes the folder and writes a new id there (32 hexadecimal
    digits of a random version-4 UUID); returns the id (a new one that could not be saved is returned all
    the same). Serialised by a mutex of its own. */
std::string loadInstallId (const std::string& folder);

} // namespace rev::telem
