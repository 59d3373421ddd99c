#include "analysis/EngineSpeed.h"

#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisJob.h"
#include "analysis/FileStamp.h"
#include "analysis/ResultMeta.h"
#include "app/OutsideJson.h"
#include "app/OutsideNumber.h"
#include "app/SettingsFile.h"
#include "platform/OwnFolder.h"
#include "platform/ThreadName.h"
#include "telemetry/DeviceTags.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace rev
{
namespace
{
    constexpr const char* speedThreadName = "Sonavel speed test";
    constexpr double silentWindowSeconds = 0.003;
    constexpr size_t runsPerClass = 6;
    constexpr size_t seededRuns = 36;

    std::mutex instanceMutex;
    std::shared_ptr<EngineSpeed> sharedInstance;

    // juce::var counts arrays as objects too; only a JSON object has keys.
    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }

    bool has (const juce::var& object, const char* key)
    {
        const auto* dynamic = object.getDynamicObject();
        return dynamic != nullptr && dynamic->hasProperty (key);
    }

    double number (const juce::var& object, const char* key, double fallback = 0.0)
    {
        return has (object, key) ? OutsideNumber::toDouble (object[key], fallback) : fallback;
    }

    juce::String text (const juce::var& object, const char* key)
    {
        return has (object, key) ? object[key].toString() : juce::String();
    }

    /** Windows of `chunk` frames with hop `hop` that cover `frames` frames. */
    std::int64_t windowCount (std::int64_t frames, std::int64_t chunk, std::int64_t hop)
    {
        if (chunk <= 0 || hop <= 0 || frames <= 0)
            return 0;
        if (frames <= chunk)
            return 1;
        return (frames - chunk + hop - 1) / hop + 1;
    }

    double sepSustainInUse (const EngineSpeed::Model& m)
    {
        return m.sepSustain > 0.0 ? m.sepSustain : (m.device.startsWith ("MTL") ? 1.2 : 1.0);
    }

    double derSustainInUse (const EngineSpeed::Model& m)
    {
        return m.derSustain > 0.0 ? m.derSustain : (m.device.startsWith ("MTL") ? 2.1 : 1.0);
    }

    int runClass (const EngineSpeed::Run& run)
    {
        const int length = run.audio < 30.0 ? 0 : (run.audio < 120.0 ? 1 : 2);
        return (run.single ? 3 : 0) + length;
    }

    bool isSingleMode (const juce::var& meta)
    {
        return has (meta, "mode") && meta["mode"].toString() == "single";
    }

    /** The meta.json of the finished results directly inside the cache root, oldest first. */
    std::vector<ResultMeta> cachedResults()
    {
        std::vector<ResultMeta> results;
        // The root is the user's choice; the result folders inside are never followed through a link.
        const auto root = platform::OwnFolder::openChosen (AnalysisCache::root().getFullPathName().toStdString());
        for (const auto& entry : root.entries())
        {
            if (entry.type != platform::OwnFolder::Type::folder)
                continue;
            auto meta = ResultMeta::read (root.child (entry.name));
            if (isJsonObject (meta.json) && isJsonObject (meta.json["timing"]))
                results.push_back (std::move (meta));
        }
        std::stable_sort (results.begin(), results.end(),
                          [] (const ResultMeta& a, const ResultMeta& b) { return a.modifiedMs < b.modifiedMs; });
        return results;
    }

    juce::String fixed4 (double value)
    {
        return juce::String (value, 4);
    }
} // namespace

std::optional<EngineSpeed::Stored> EngineSpeed::readStored (const juce::String& storedText)
{
    const auto stored = OutsideJson::parse (storedText);
    if (! isJsonObject (stored))
        return std::nullopt;

    Stored read;
    auto& loaded = read.model;
    loaded.stamp = text (stored, "stamp");
    loaded.device = text (stored, "device");
    loaded.adapter = text (stored, "adapter");
    loaded.sepChunk = OutsideNumber::toInt (stored["sepChunk"], 0);
    loaded.sepHop = OutsideNumber::toInt (stored["sepHop"], Model().sepHop);
    loaded.derChunk = OutsideNumber::toInt (stored["derChunk"], 0);
    loaded.derHop = OutsideNumber::toInt (stored["derHop"], Model().derHop);
    loaded.sepLoad = number (stored, "sepLoad");
    loaded.sepWarmup = number (stored, "sepWarmup");
    loaded.derWarmup = number (stored, "derWarmup");
    loaded.sepPerWindow = number (stored, "sepPerWindow");
    loaded.derLoad = number (stored, "derLoad");
    loaded.derPerWindow = number (stored, "derPerWindow");
    loaded.resamplePerMinute = number (stored, "resamplePerMinute");
    loaded.writePerPartMinute = number (stored, "writePerPartMinute");
    loaded.measurePerPart = number (stored, "measurePerPart");
    loaded.launch = number (stored, "launch", Model().launch);
    loaded.silentMix = number (stored, "silentMix", Model().silentMix);
    loaded.silentSingle = number (stored, "silentSingle", Model().silentSingle);
    loaded.sepSustain = number (stored, "sepSustain");
    loaded.derSustain = number (stored, "derSustain");
    loaded.provisional = OutsideNumber::toBool (stored["provisional"], false);

    if (const auto* stored_runs = stored["runs"].getArray())
    {
        for (const auto& element : *stored_runs)
        {
            Run run;
            run.audio = number (element, "audio");
            run.actual = number (element, "actual");
            if (! (run.audio > 0.0 && run.actual > 0.0))
                continue;
            run.rate = number (element, "rate", 44100.0);
            run.parts = OutsideNumber::toInt (element["parts"], 6);
            run.single = OutsideNumber::toBool (element["single"], false);
            read.runs.push_back (run);
        }
    }
    loaded.valid = loaded.sepChunk > 0 && loaded.derChunk > 0 && loaded.sepHop > 0 && loaded.derHop > 0
                && loaded.sepPerWindow > 0.0 && loaded.derPerWindow > 0.0;
    return read;
}

EngineSpeed::EngineSpeed() : juce::Thread (speedThreadName)
{
    auto stored = readStored (SettingsFile::instance().getValue (settingKey));
    if (! stored)
        return;

    const auto loaded = stored->model;
    telem::setComputeDevice (loaded.device, loaded.adapter);
    {
        const juce::ScopedLock locked (modelLock);
        model = loaded;
        history = std::move (stored->runs);
        trimHistoryLocked();
    }
    if (loaded.valid)
    {
        seedHistoryFromCache();
        if (loaded.sepSustain <= 0.0 || loaded.derSustain <= 0.0)
            learnSustainFromCache();
    }
}

EngineSpeed::~EngineSpeed()
{
    signalThreadShouldExit();
    engine.reapOrKill();
    stopThread (5000);
    engine.release();
}

std::shared_ptr<EngineSpeed> EngineSpeed::instance()
{
    if (auto existing = std::atomic_load (&sharedInstance))
        return existing;
    const std::lock_guard<std::mutex> locked (instanceMutex);
    if (auto existing = std::atomic_load (&sharedInstance))
        return existing;
    auto created = std::make_shared<EngineSpeed>();
    std::atomic_store (&sharedInstance, created);
    return created;
}

void EngineSpeed::releaseInstance()
{
    std::shared_ptr<EngineSpeed> released;
    {
        const std::lock_guard<std::mutex> locked (instanceMutex);
        released = std::atomic_exchange (&sharedInstance, std::shared_ptr<EngineSpeed>());
    }
    // Destroyed here, outside the mutex, unless a caller still holds it.
}

juce::String EngineSpeed::engineStamp()
{
    const auto lookup = AnalysisJob::findEngine();
    if (lookup.command.isEmpty() || lookup.command[0].isEmpty())
        return {};
    const juce::File program (lookup.command[0]);
    return program.getFullPathName() + "|" + juce::String (FileStamp::of (program).modifiedMs)
         + (AnalysisJob::cpuOnlyApplies() ? "|cpu" : "");
}

void EngineSpeed::measureIfNeeded()
{
    const auto stamp = engineStamp();
    if (stamp.isEmpty() || isThreadRunning())
        return;
    bool needed = false;
    {
        const juce::ScopedLock locked (modelLock);
        needed = ! model.valid || model.stamp != stamp
              || (model.provisional && model.sepPerWindow > 0.0 && model.sepPerWindow <= 2.0);
    }
    if (needed)
        startThread (juce::Thread::Priority::low);
}

void EngineSpeed::stop()
{
    if (! isThreadRunning())
        return;
    signalThreadShouldExit();
    engine.reapOrKill();
    waitForThreadToExit (3000);
}

void EngineSpeed::run()
{
    platform::setCurrentThreadName (speedThreadName);
    const auto stamp = engineStamp();
    if (stamp.isEmpty())
        return;
    const auto before = currentModel();
    if ((! before.valid || before.stamp != stamp) && ! probe())
        return;
    const auto now = currentModel();
    if (now.sepPerWindow > 0.0 && now.sepPerWindow <= 2.0)
        benchmark();
}

std::optional<juce::var> EngineSpeed::engineEvent (const juce::StringArray& arguments, std::optional<std::uint32_t> limitMs,
                                                    const std::function<bool (const juce::var&)>& wanted)
{
    const auto lookup = AnalysisJob::findEngine();
    if (lookup.command.isEmpty())
        return std::nullopt;
    auto command = lookup.command;
    command.addArray (arguments);
    if (AnalysisJob::cpuOnlyApplies())
        command.addArray ({ "--device", "cpu" });
    if (! engine.start (command))
        return std::nullopt;

    // Only the first wanted event is kept: an engine that prints without end costs no memory.
    std::optional<juce::var> found;
    const auto end = engine.readLines ([&found, &wanted] (const std::string& line) {
                                           if (found)
                                               return;
                                           auto parsed = OutsideJson::parse (juce::String::fromUTF8 (line.data(), (int) line.size()));
                                           if (isJsonObject (parsed) && wanted (parsed))
                                               found = std::move (parsed);
                                       },
                                       [this] { return threadShouldExit(); }, limitMs, EngineProcess::LastLine::deliver);
    engine.release();
    if (threadShouldExit() || end == EngineProcess::ReadEnd::lineTooLong)
        return std::nullopt;
    return found;
}

bool EngineSpeed::probe()
{
    const auto stamp = engineStamp();
    const auto found = engineEvent ({ "--benchmark", "--probe" }, probeLimitMs.load(), [] (const juce::var& event) {
        return text (event, "event") == "probe" && number (event, "productSeconds") > 0.0;
    });
    if (! found)
        return false;

    const auto& event = *found;
    const auto kind = text (event, "kind");
    // Seconds per network window for each second the test product takes. The CPU's networks run
    // their own packed kernels, far closer to the machine's peak than the product's plain
    // multiplication, so a CPU window costs fewer products than a window on a device without such
    // kernels: the full-size networks take about 280 and 103 products on an AVX-512 build and about
    // 1.3 times as many on an AVX2 build (365 and 134); the factors lie between the two.
    double sepFactor = 850.0, derFactor = 280.0;
    if (kind == "cpu")
        sepFactor = 320.0, derFactor = 117.0;
    else if (kind == "cuda")
        sepFactor = 705.0, derFactor = 229.0;
    else if (kind == "vulkan")
        sepFactor = 1280.0, derFactor = 390.0;
    else if (kind == "metal")
        sepFactor = 172.0, derFactor = 62.0;

    const double product = number (event, "productSeconds");
    Model probed;
    probed.stamp = stamp;
    probed.device = text (event, "device") + (kind == "cpu" ? " fp32" : " fp16");
    probed.adapter = text (event, "adapter").trim();
    probed.sepPerWindow = product * sepFactor;
    probed.derPerWindow = product * derFactor;
    probed.sepLoad = 3.0;
    probed.derLoad = 1.0;
    probed.resamplePerMinute = 0.3;
    probed.writePerPartMinute = 0.05;
    probed.measurePerPart = 0.6;
    probed.valid = true;
    probed.provisional = true;
    telem::setComputeDevice (probed.device, probed.adapter);
    {
        const juce::ScopedLock locked (modelLock);
        probed.silentMix = model.silentMix;
        probed.silentSingle = model.silentSingle;
        if (model.device == probed.device && ! model.provisional)
        {
            probed.sepSustain = model.sepSustain;
            probed.derSustain = model.derSustain;
        }
        model = probed;
    }
    save();
    return true;
}

bool EngineSpeed::benchmark()
{
    const auto stamp = engineStamp();
    const auto startedMs = juce::Time::getMillisecondCounter();
    const auto found = engineEvent (benchmarkArguments, std::nullopt,
                                    [] (const juce::var& event) { return text (event, "event") == "benchmark"; });
    if (! found)
        return false;
    const double wall = (double) (juce::Time::getMillisecondCounter() - startedMs) / 1000.0;

    const auto& event = *found;
    const auto separator = event["separator"];
    const auto dereverb = event["dereverb"];
    Model measured;
    measured.stamp = stamp;
    measured.device = text (event, "device");
    measured.adapter = text (event, "adapter").trim();
    measured.sepChunk = OutsideNumber::toInt (separator["chunk"], 588800);
    measured.sepHop = OutsideNumber::toInt (separator["hop"], 441728);
    measured.sepLoad = number (separator, "loadSeconds");
    measured.sepWarmup = number (separator, "warmupSeconds");
    measured.sepPerWindow = number (separator, "secondsPerWindow");
    measured.derChunk = OutsideNumber::toInt (dereverb["chunk"], 261120);
    measured.derHop = OutsideNumber::toInt (dereverb["hop"], 195968);
    measured.derLoad = number (dereverb, "loadSeconds");
    measured.derWarmup = number (dereverb, "warmupSeconds");
    measured.derPerWindow = number (dereverb, "secondsPerWindow");
    // The engine names the resampling figure "resampleSecondsPerMinute", like its other two figures.
    measured.resamplePerMinute = number (event, "resampleSecondsPerMinute", number (event, "resamplePerMinute"));
    measured.writePerPartMinute = number (event, "writeSecondsPerPartMinute");
    measured.measurePerPart = number (event, "measureSecondsPerPart");
    measured.launch = juce::jlimit (0.1, 3.0, wall - number (event, "seconds", wall));
    measured.valid = measured.sepPerWindow > 0.0 && measured.derPerWindow > 0.0;
    measured.provisional = false;
    telem::setComputeDevice (measured.device, measured.adapter);
    {
        const juce::ScopedLock locked (modelLock);
        measured.silentMix = model.silentMix;
        measured.silentSingle = model.silentSingle;
        if (! model.provisional)
        {
            measured.sepSustain = model.sepSustain;
            measured.derSustain = model.derSustain;
        }
        model = measured;
    }
    seedHistoryFromCache();
    save();
    return true;
}

void EngineSpeed::save()
{
    Model m;
    std::vector<Run> runsCopy;
    {
        const juce::ScopedLock locked (modelLock);
        m = model;
        runsCopy = history;
    }
    auto* object = new juce::DynamicObject();
    juce::var json (object);
    object->setProperty ("stamp", m.stamp);
    object->setProperty ("device", m.device);
    object->setProperty ("adapter", m.adapter);
    object->setProperty ("sepChunk", (int) m.sepChunk);
    object->setProperty ("sepHop", (int) m.sepHop);
    object->setProperty ("derChunk", (int) m.derChunk);
    object->setProperty ("derHop", (int) m.derHop);
    object->setProperty ("sepLoad", m.sepLoad);
    object->setProperty ("sepWarmup", m.sepWarmup);
    object->setProperty ("derWarmup", m.derWarmup);
    object->setProperty ("sepPerWindow", m.sepPerWindow);
    object->setProperty ("derLoad", m.derLoad);
    object->setProperty ("derPerWindow", m.derPerWindow);
    object->setProperty ("resamplePerMinute", m.resamplePerMinute);
    object->setProperty ("writePerPartMinute", m.writePerPartMinute);
    object->setProperty ("measurePerPart", m.measurePerPart);
    object->setProperty ("launch", m.launch);
    object->setProperty ("silentMix", m.silentMix);
    object->setProperty ("silentSingle", m.silentSingle);
    object->setProperty ("sepSustain", m.sepSustain);
    object->setProperty ("derSustain", m.derSustain);
    object->setProperty ("provisional", m.provisional);
    juce::Array<juce::var> runArray;
    for (const auto& run : runsCopy)
    {
        auto* element = new juce::DynamicObject();
        element->setProperty ("audio", run.audio);
        element->setProperty ("rate", run.rate);
        element->setProperty ("parts", (int) run.parts);
        element->setProperty ("single", run.single);
        element->setProperty ("actual", run.actual);
        runArray.add (juce::var (element));
    }
    object->setProperty ("runs", runArray);
    SettingsFile::instance().setValue (settingKey, juce::JSON::toString (json, true));
}

EngineSpeed::Model EngineSpeed::currentModel() const
{
    const juce::ScopedLock locked (modelLock);
    return model;
}

std::vector<EngineSpeed::Run> EngineSpeed::runs() const
{
    const juce::ScopedLock locked (modelLock);
    return history;
}

double EngineSpeed::rawEstimate (std::int32_t parts, bool single, double audioSeconds, double sampleRate)
{
    const juce::ScopedLock locked (modelLock);
    return rawEstimateLocked (parts, single, audioSeconds, sampleRate);
}

double EngineSpeed::rawEstimateLocked (std::int32_t parts, bool single, double audio, double rate) const
{
    if (! (audio > 0.0) || ! model.valid)
        return -1.0;
    const auto frames = (std::int64_t) std::ceil (44100.0 * audio);
    const double minutes = audio / 60.0;
    const double n = std::max (parts, 1);
    const double resampleShare = std::abs (rate - 44100.0) > 0.5 ? 0.5 * n + 0.5 : 0.1;
    double total = model.launch + model.resamplePerMinute * minutes * resampleShare;
    if (! single)
        total += model.sepLoad + model.sepWarmup
               + (double) windowCount (frames, model.sepChunk, model.sepHop) * model.sepPerWindow * sepSustainInUse (model);
    const double silent = single ? model.silentSingle : model.silentMix;
    total += model.derLoad + model.derWarmup
           + (double) windowCount (frames, model.derChunk, model.derHop) * n
                 * (silentWindowSeconds * silent + (1.0 - silent) * model.derPerWindow * derSustainInUse (model));
    total += (minutes * model.writePerPartMinute + model.measurePerPart) * (model.device.startsWith ("CPU") ? n : 1.0);
    return total;
}

double EngineSpeed::correctionLocked (double estimate) const
{
    const auto count = (double) history.size();
    double weights = 0.0;
    double logSum = 0.0;
    for (size_t i = 0; i < history.size(); ++i)
    {
        const auto& run = history[i];
        const double predicted = rawEstimateLocked (run.parts, run.single, run.audio, run.rate);
        if (predicted <= 0.0)
            continue;
        const double distance = std::log (estimate / predicted);
        const double weight = std::exp (-distance * distance / 0.72) * (0.6 + 0.4 * (double) (i + 1) / count);
        weights += weight;
        logSum += weight * std::log (run.actual / predicted);
    }
    return weights > 0.001 ? std::exp (logSum / weights) : 1.0;
}

double EngineSpeed::estimateSeconds (const ProcessOptions& options, double audioSeconds, double sampleRate)
{
    const juce::ScopedLock locked (modelLock);
    const double estimate = rawEstimateLocked (options.partCount(), options.single, audioSeconds, sampleRate);
    if (estimate < 0.0)
        return estimate;
    return estimate * correctionLocked (estimate);
}

juce::String EngineSpeed::describeEstimate (const ProcessOptions& options, double audioSeconds, double sampleRate)
{
    const juce::ScopedLock locked (modelLock);
    const double estimate = rawEstimateLocked (options.partCount(), options.single, audioSeconds, sampleRate);
    if (! model.valid || estimate < 0.0)
        return {};
    const double c = correctionLocked (estimate);
    const double minutes = audioSeconds / 60.0;
    const double write = model.writePerPartMinute * minutes
                       + (std::abs (sampleRate - 44100.0) > 0.5 ? model.resamplePerMinute * minutes : 0.0);
    return "sep=" + fixed4 (model.sepPerWindow * sepSustainInUse (model) * c)
         + ",der=" + fixed4 (c * model.derPerWindow * derSustainInUse (model))
         + ",silent=0.003"
         + ",sepload=" + fixed4 (model.sepLoad + model.sepWarmup)
         + ",derload=" + fixed4 (model.derLoad + model.derWarmup)
         + ",measure=" + fixed4 (model.measurePerPart)
         + ",write=" + fixed4 (write)
         + ",silentfrac=" + fixed4 (options.single ? model.silentSingle : model.silentMix);
}

void EngineSpeed::recordRun (const juce::File& folder, double actualSeconds)
{
    const auto meta = ResultMeta::read (AnalysisCache::openFolder (folder)).json;
    const auto timing = meta["timing"];
    {
        const juce::ScopedLock locked (modelLock);
        if (isJsonObject (timing))
        {
            const bool single = isSingleMode (meta);
            const double dereverbWindows = number (timing, "dereverbWindows");
            if (dereverbWindows >= 8.0)
            {
                const double silent = juce::jlimit (0.0, 0.9, number (timing, "silentWindows") / dereverbWindows);
                auto& share = single ? model.silentSingle : model.silentMix;
                share = 0.6 * share + 0.4 * silent;
            }
            const double parts = number (timing, "parts");
            if (parts > 0.0)
                model.measurePerPart = 0.5 * model.measurePerPart + 0.5 * number (timing, "measure") / parts;
            learnSustainLocked (timing);
            const double audio = number (timing, "audioSeconds");
            if (actualSeconds > 0.5 && audio > 0.0)
                history.push_back ({ audio, number (meta, "sampleRate", 44100.0), (int) juce::jlimit (1.0, 64.0, parts), single,
                                     actualSeconds });
        }
        trimHistoryLocked();
    }
    save();
}

void EngineSpeed::learnSustain (const juce::var& timing)
{
    const juce::ScopedLock locked (modelLock);
    learnSustainLocked (timing);
}

void EngineSpeed::learnSustainLocked (const juce::var& timing)
{
    if (! isJsonObject (timing) || ! model.valid || text (timing, "device") != model.device)
        return;
    const auto learn = [] (double& factor, double ratio) {
        ratio = juce::jlimit (0.5, 5.0, ratio);
        factor = factor <= 0.0 ? ratio : 0.5 * factor + 0.5 * ratio;
    };
    const double separatorWindows = number (timing, "separatorWindows");
    const double separate = number (timing, "separate");
    if (separatorWindows >= 16.0 && separate > 0.0 && model.sepPerWindow > 0.0)
        learn (model.sepSustain, separate / separatorWindows / model.sepPerWindow);

    const double silentWindows = number (timing, "silentWindows");
    const double loud = number (timing, "dereverbWindows") - silentWindows;
    const double dereverb = number (timing, "dereverb");
    if (loud >= 24.0 && dereverb > 0.0 && model.derPerWindow > 0.0)
        learn (model.derSustain, std::max (dereverb - silentWindowSeconds * silentWindows, 0.0) / loud / model.derPerWindow);
}

void EngineSpeed::seedHistoryFromCache()
{
    std::vector<Run> seeded;
    for (const auto& result : cachedResults())
    {
        const auto timing = result.json["timing"];
        const double audio = number (timing, "audioSeconds");
        const double seconds = number (timing, "seconds");
        if (! (audio > 0.0 && seconds > 0.0))
            continue;
        seeded.push_back ({ audio, number (result.json, "sampleRate", 44100.0),
                            (int) juce::jlimit (1.0, 6.0, number (timing, "parts", 6.0)), isSingleMode (result.json),
                            seconds + 0.3 });
    }
    const juce::ScopedLock locked (modelLock);
    if (! history.empty())
        return;
    const auto first = seeded.size() > seededRuns ? seeded.end() - (std::ptrdiff_t) seededRuns : seeded.begin();
    history.assign (first, seeded.end());
    trimHistoryLocked();
}

void EngineSpeed::learnSustainFromCache()
{
    std::vector<juce::var> timings;
    for (const auto& result : cachedResults())
    {
        const auto timing = result.json["timing"];
        if (number (timing, "separatorWindows") >= 16.0 || number (timing, "dereverbWindows") >= 32.0)
            timings.push_back (timing);
    }
    const juce::ScopedLock locked (modelLock);
    const auto first = timings.size() > runsPerClass ? timings.end() - (std::ptrdiff_t) runsPerClass : timings.begin();
    for (auto it = first; it != timings.end(); ++it)
        learnSustainLocked (*it);
}

void EngineSpeed::trimHistory()
{
    const juce::ScopedLock locked (modelLock);
    trimHistoryLocked();
}

void EngineSpeed::trimHistoryLocked()
{
    size_t counts[6] = {};
    for (const auto& run : history)
        ++counts[runClass (run)];
    for (auto it = history.begin(); it != history.end();)
    {
        auto& count = counts[runClass (*it)];
        if (count > runsPerClass)
        {
            --count;
            it = history.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace rev
