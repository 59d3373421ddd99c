#include "live/RealtimeDereverb.h"

#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "platform/OwnPaths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace rev
{
namespace
{
    constexpr const char* formatTag = "sonavel-rt-profile 1";
    constexpr int maxIterations = 64;
    constexpr int keptTimes = 6;
    constexpr double shortestKeptMs = 0.5;
    constexpr double networkRate = 44100.0;

    std::string afterKey (const juce::String& line, const char* key)
    {
        return line.startsWith (key) ? line.fromFirstOccurrenceOf ("=", false, false).toStdString() : std::string();
    }

    std::string withTwoDecimals (double ms)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.2f", ms);
        return text;
    }
} // namespace

std::vector<int> rtTuningCandidates (int physicalCores, RtIsa isa)
{
    if (isa == RtIsa::accelerate)
        return { 1 };

    const int cores = physicalCores >= 2 ? physicalCores : 1;
    const int n = std::max (cores - 2, std::min (cores, 2));
    // One thread is measured too: it costs the least core time, and on a fast core it keeps pace.
    std::vector<int> candidates { 1 };
    for (const int c : { 2, 3, 4, 6 })
    {
        const int value = std::min (n, c);
        if (std::find (candidates.begin(), candidates.end(), value) == candidates.end())
            candidates.push_back (value);
    }
    // Where only one count would be measured, nothing is: that count stays.
    if (candidates.size() == 2)
        candidates.erase (candidates.begin());
    return candidates;
}

int rtChooseWorkerCount (const std::vector<RtCandidateTimes>& measured, int current, double hopMs)
{
    const auto keepsPace = [hopMs] (const RtCandidateTimes& t) {
        return t.medianMs <= rtFrameBudgetShare * hopMs && t.slowestMs <= hopMs;
    };
    if (! std::any_of (measured.begin(), measured.end(), keepsPace))
    {
        const auto safest = std::min_element (measured.begin(), measured.end(), [] (const RtCandidateTimes& a, const RtCandidateTimes& b) {
            return a.slowestMs < b.slowestMs;
        });
        return safest != measured.end() ? safest->count : current;
    }

    // Compared by core time per frame: the workers stay busy through a frame, so a count of c threads
    // occupies c cores for its frame time. Compared by frame time alone, every added thread would win
    // by a little while it costs almost a core more.
    double best = 1.0e9;
    int bestThreads = current;
    for (const auto& t : measured)
    {
        if (! keepsPace (t))
            continue;
        const double coreMs = t.count * t.medianMs;
        if (best * 0.96 > coreMs || (t.count < bestThreads && coreMs <= best * 1.04))
        {
            best = std::min (best, coreMs);
            bestThreads = t.count;
        }
    }
    return bestThreads;
}

juce::File RealtimeDereverb::profileFile() const
{
    // Not juce::File::createDirectory: when another process makes one of the same folders first, it
    // gives up on the rest, and the tuning lock then has no folder to be made in.
    std::error_code ignored;
    std::filesystem::create_directories (platform::userSupportFolder(), ignored);
    return juce::File (platform::userSupportFolder().string()).getChildFile (platform::ownpaths::tuningProfile.where);
}

bool RealtimeDereverb::readProfile (Profile& profile) const
{
    const auto profileAt = profileFile();
    const auto content = platform::OwnFolder::readFile (profileAt.getParentDirectory().getFullPathName().toStdString(),
                                                        profileAt.getFileName().toStdString(), platform::ownpaths::tuningProfile.rule);
    if (! content.wasRead())
        return false;

    juce::StringArray lines;
    lines.addLines (juce::String::createStringFromData (content.bytes.data(), (int) content.bytes.size()));
    if (lines.size() < 3 || lines[0] != formatTag)
        return false;

    profile = {};
    for (const auto& line : lines)
    {
        if (line.startsWith ("fingerprint="))
            profile.fingerprint = afterKey (line, "fingerprint=");
        else if (line.startsWith ("threads="))
            profile.threads = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        else if (line.startsWith ("measured="))
            profile.measured = afterKey (line, "measured=");
    }
    return ! profile.fingerprint.empty() && profile.threads >= 1 && profile.threads <= 16;
}

std::string RealtimeDereverb::fingerprint() const
{
    const auto& m = *model;
    const auto isa = rtIsa();
    const std::string backEnd = isa == RtIsa::avx2 ? "avx2" : isa == RtIsa::accelerate ? "accelerate" : "portable";
    return std::string (formatTag) + "|" + juce::String (tuningEnvironment.processorBrand).trim().toStdString() + "|"
         + std::to_string (tuningEnvironment.physicalCores) + "/" + std::to_string (tuningEnvironment.logicalCores) + "|"
         + backEnd + "|rt " + std::to_string (m.hopSize) + "/"
         + std::to_string ((m.lookaheadFrames + 2) * m.hopSize + m.fftSize / 2) + "|" + std::to_string (m.hopSize)
         + "|1.01|x86";
}

namespace
{
    /** Takes `busy`, yielding between attempts; false when the thread is asked to exit meanwhile. */
    bool takeBusy (RealtimeDereverb& dereverb)
    {
        for (;;)
        {
            bool expected = false;
            if (dereverb.busy.compare_exchange_strong (expected, true))
                return true;
            if (dereverb.threadShouldExit())
                return false;
            std::this_thread::yield();
        }
    }

    void resizePool (RtModel& model, int count)
    {
        if (count > 0 && count != model.pool.workerCount() + 1)
            model.pool.resize (count);
    }

    void discardOutput (RtModel& model)
    {
        const auto step = static_cast<int64_t> (2 * model.hopSize);
        while (model.finishedOutput() > 0)
            model.consumeOutput (std::min (step, model.finishedOutput()));
    }

    void writeProfile (const juce::File& profile, const std::string& fingerprint, int threads, const std::string& measured)
    {
        std::error_code ignored;
        std::filesystem::create_directories (profile.getParentDirectory().getFullPathName().toStdString(), ignored);
        const juce::String text = juce::String (formatTag) + "\nfingerprint=" + fingerprint + "\nthreads=" + juce::String (threads)
                                + "\nmeasured=" + measured + "\n";
        const auto written = text.replace ("\n", "\r\n");
        platform::OwnFolder::replaceFile (profile.getParentDirectory().getFullPathName().toStdString(), profile.getFileName().toStdString(),
                                          { written.toRawUTF8(), written.getNumBytesAsUTF8() });
    }
} // namespace

bool RealtimeDereverb::useStoredProfile (const std::string& print)
{
    Profile profile;
    if (! readProfile (profile) || profile.fingerprint != print)
        return false;
    if (! takeBusy (*this))
        return true;
    resizePool (*model, profile.threads);
    workerCount.store (model->pool.workerCount() + 1);
    tuneOutcome.store (1);
    busy.store (false);
    return true;
}

void RealtimeDereverb::tune()
{
    auto& m = *model;
    const auto print = fingerprint();

    if (useStoredProfile (print))
        return;

    const auto candidates = rtTuningCandidates (tuningEnvironment.physicalCores, rtIsa());
    if (candidates.size() < 2)
    {
        workerCount.store (m.pool.workerCount() + 1);
        tuneOutcome.store (4);
        return;
    }

    // One process of the user measures at a time; the others keep their count and try at the next start.
    const platform::FileLock lock (platform::userSupportFolder() / platform::ownpaths::tuningLock.where, platform::FileLock::Wait::no);
    if (lock.isHeldElsewhere())
    {
        workerCount.store (m.pool.workerCount() + 1);
        tuneOutcome.store (3);
        return;
    }
    // Another process may have measured between our look at the profile and the lock.
    if (useStoredProfile (print))
        return;
    if (! takeBusy (*this))
        return;

    settling.store (true);
    tuning.store (true);
    const double started = tuningEnvironment.clockMs();
    const std::vector<float> silence (static_cast<std::size_t> (m.hopSize), 0.0f);
    const double hopMs = 1000.0 * m.hopSize / networkRate;
    std::vector<RtCandidateTimes> medians;
    bool complete = true;

    for (const int candidate : candidates)
    {
        resizePool (m, candidate);
        m.reset();
        std::vector<double> kept;
        for (int i = 0; i < maxIterations && static_cast<int> (kept.size()) < keptTimes; ++i)
        {
            if (threadShouldExit())
            {
                complete = false;
                break;
            }
            const double t0 = tuningEnvironment.clockMs();
            m.processFrames (silence.data(), silence.data(), m.hopSize);
            const double t1 = tuningEnvironment.clockMs();
            discardOutput (m);
            if (t1 - t0 > shortestKeptMs && i >= 2)
                kept.push_back (t1 - t0);
            // Frames come a hop apart when playing, with the workers gone to sleep in between: back to
            // back, a large count looks faster than it is.
            if (t1 - t0 < hopMs)
                tuningEnvironment.idleMs (hopMs - (t1 - t0));
        }
        if (! complete || kept.empty())
            break;
        std::sort (kept.begin(), kept.end());
        medians.push_back ({ candidate, kept[kept.size() / 2], kept.back() });
    }

    const int bestThreads = rtChooseWorkerCount (medians, m.pool.workerCount() + 1, hopMs);
    resizePool (m, bestThreads);
    m.reset();

    if (complete && medians.size() == candidates.size())
    {
        std::string measured;
        for (const auto& t : medians)
        {
            if (! measured.empty())
                measured += ',';
            measured += std::to_string (t.count) + ":" + withTwoDecimals (t.medianMs);
        }
        writeProfile (profileFile(), print, bestThreads, measured);
        tuneOutcome.store (2);
    }
    else
    {
        tuneOutcome.store (4);
    }

    workerCount.store (bestThreads);
    tuneMillis.store (static_cast<int32_t> (tuningEnvironment.clockMs() - started));
    tuning.store (false);
    busy.store (false);
}

} // namespace rev
