/*
 * Winds down a source's background work, keeps its cache folders locked and maintains its list of
 * processed stretches.
 */
#include "ara/SonavelAudioSource.h"

#include <algorithm>

namespace rev
{

SonavelAudioSource::SonavelAudioSource (ara::Document& document, ara::HostRef hostRef,
                                        const ara::AudioSourceProperties& properties, int sourceNumber)
    : ara::AudioSource (document, hostRef, properties), number (sourceNumber)
{
}

SonavelAudioSource::~SonavelAudioSource()
{
    // Cleared before the job stops, so a completion already posted finds false and leaves the
    // source alone.
    alive->store (false);
    stopJob();
}

void SonavelAudioSource::stopJob()
{
    if (job != nullptr)
    {
        job->stop();
        job.reset();
    }
    // Let go after the job, since a running read works through it.
    reader.reset();
}

void SonavelAudioSource::holdCacheFolders()
{
    juce::StringArray folders { cacheFolder.getFullPathName(), jobFolder };
    for (const auto& stretch : stretches)
        folders.add (stretch.folder);
    // What is published may still use folders that have left the stretch list.
    if (const auto published = stemSlot.current())
        folders.addArray (published->foldersInUse());
    ownerLocks.hold (folders);
}

std::vector<SampleRange> stretchRanges (const std::vector<SonavelAudioSource::Stretch>& stretches)
{
    std::vector<SampleRange> ranges;
    // An end before the start becomes an empty range, which the normalising drops.
    for (const auto& stretch : stretches)
        ranges.push_back ({ stretch.start, std::max (stretch.end, stretch.start) });
    return normalizeSampleRanges (std::move (ranges));
}

void mergeStretch (std::vector<SonavelAudioSource::Stretch>& stretches, SonavelAudioSource::Stretch added)
{
    std::vector<SonavelAudioSource::Stretch> merged;
    for (const auto& old : stretches)
    {
        if (old.end <= added.start || old.start >= added.end)
        {
            merged.push_back (old);
            continue;
        }
        // An old stretch can survive on both sides: 0–100 with 40–60 added becomes 0–40, 40–60 and
        // 60–100.
        if (old.start < added.start)
        {
            merged.push_back (old);
            merged.back().end = added.start;
        }
        if (old.end > added.end)
        {
            merged.push_back (old);
            merged.back().start = added.end;
        }
    }
    merged.push_back (std::move (added));
    std::stable_sort (merged.begin(), merged.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    stretches = std::move (merged);
}

} // namespace rev
