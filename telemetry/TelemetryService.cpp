#include "telemetry/TelemetryService.h"

#include <juce_core/juce_core.h>

#include <algorithm>

#include <sys/time.h>

namespace rev::telem
{

namespace
{
std::mutex sharedMutex;
std::weak_ptr<TelemetryService> sharedService;

std::int64_t wallClockMs()
{
    timeval now {};
    gettimeofday (&now, nullptr);
    return (std::int64_t) now.tv_sec * 1000 + now.tv_usec / 1000;
}

std::string randomUuidHex()
{
    // 16 random bytes with the version-4 and variant bits set, written without separators.
    juce::Random random;
    random.setSeedRandomly();
    std::uint8_t bytes[16];
    for (auto& b : bytes)
        b = (std::uint8_t) random.nextInt (256);
    bytes[6] = (std::uint8_t) ((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (std::uint8_t) ((bytes[8] & 0x3F) | 0x80);
    return juce::String::toHexString (bytes, 16, 0).toStdString();
}
} // namespace

std::shared_ptr<TelemetryService> TelemetryService::getShared()
{
    const std::lock_guard<std::mutex> guard (sharedMutex);
    auto service = sharedService.lock();
    if (service == nullptr)
    {
        service = std::make_shared<TelemetryService>();
        sharedService = service;
    }
    return service;
}

std::shared_ptr<TelemetryService> TelemetryService::findShared()
{
    const std::lock_guard<std::mutex> guard (sharedMutex);
    return sharedService.lock();
}

bool TelemetryService::queueError (ErrorReport report)
{
    const std::lock_guard<std::mutex> held (queueLock);
    if (queuedCount >= maxQueuedReports
        || std::find (queuedCodes.begin(), queuedCodes.end(), report.code) != queuedCodes.end())
        return false;
    queuedCodes.push_back (report.code);
    ++queuedCount;
    errorQueue.push_back (std::move (report));
    return true;
}

TelemetryService::~TelemetryService()
{
    {
        const std::lock_guard<std::mutex> guard (wakeMutex);
        stopping = true;
        wake = true;
    }
    wakeCondition.notify_all();
    if (thread.joinable())
        thread.join();
}

void TelemetryService::beginTeardown()
{
    if (teardownCount.fetch_add (1) == 0)
        teardownStartMs = wallClockMs();
    notifyChanged();
    if (teardownObserver)
        teardownObserver (true);
}

void TelemetryService::endTeardown()
{
    if (teardownCount.fetch_sub (1) == 1)
        teardownStartMs = 0;
    notifyChanged();
    if (teardownObserver)
        teardownObserver (false);
}

void TelemetryService::notifyChanged()
{
    changed = true;
    {
        const std::lock_guard<std::mutex> guard (wakeMutex);
        wake = true;
    }
    wakeCondition.notify_all();
}

void TelemetryService::startThread()
{
    if (! thread.joinable())
        thread = std::thread ([this] { run(); });
}

void TelemetryService::run()
{
    std::unique_lock<std::mutex> lock (wakeMutex);
    while (! stopping)
    {
        wakeCondition.wait (lock, [this] { return wake; });
        wake = false;
    }
}

std::string newSessionId()
{
    const auto low24 = (std::uint32_t) juce::Time::currentTimeMillis() & 0xFFFFFFu;
    return std::to_string (low24) + "-" + randomUuidHex().substr (0, 8);
}

std::string loadInstallId (const std::string& folder)
{
    static std::mutex installIdMutex;
    const std::lock_guard<std::mutex> guard (installIdMutex);
    const auto file = juce::File (folder).getChildFile ("install-id");
    if (file.existsAsFile())
        return file.loadFileAsString().trim().toStdString();
    const auto id = randomUuidHex();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (id);
    return id;
}

} // namespace rev::telem
