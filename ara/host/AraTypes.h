#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** Plain records that the host and the plug-in exchange through the ARA layer. Times are in seconds,
    sample positions and counts in frames. */
namespace rev::ara
{

class PlaybackRegion;
class RegionSequence;

/** The host's own handle of an object, handed to the plug-in when the object is made and given back
    to the host in every call about it. The plug-in never looks through it. */
using HostRef = const void*;

/** What the host says about one piece of audio it shares. */
struct AudioSourceProperties
{
    std::optional<juce::String> name;   // the host may give none
    juce::String persistentId;
    std::int64_t sampleCount = 0;
    double sampleRate = 44100.0;
    int channelCount = 1;
};

/** What the host says about one edit of an audio source. */
struct AudioModificationProperties
{
    std::optional<juce::String> name;
    juce::String persistentId;
};

/** A host track. */
struct RegionSequenceProperties
{
    juce::String name;
    std::int32_t orderIndex = 0;
};

/** Where a playback region plays which part of its modification. */
struct PlaybackRegionProperties
{
    RegionSequence* regionSequence = nullptr;  // the track the region sits on; required
    double startInModification = 0.0;          // seconds into the audio modification
    double durationInModification = 0.0;       // seconds
    double startInPlayback = 0.0;              // seconds on the host's timeline
    double durationInPlayback = 0.0;           // seconds
};

/** Which kinds of content a change touched. */
struct ContentUpdateScopes
{
    bool samples = false;
    bool notes = false;
    bool tempo = false;
    bool chords = false;
    bool keySignatures = false;

    /** Only the samples changed. */
    static ContentUpdateScopes samplesOnly() { return { true, false, false, false, false }; }

    bool operator== (const ContentUpdateScopes&) const = default;
};

/** How much a playback region sounds before its start and after its end. */
struct HeadAndTail
{
    double headSeconds = 0.0;
    double tailSeconds = 0.0;
};

/** What the user selected in the host. */
struct ViewSelection
{
    std::vector<PlaybackRegion*> playbackRegions;
    std::vector<RegionSequence*> regionSequences;
    std::optional<juce::Range<double>> timeRange;   // seconds on the host's timeline
};

/** How a renderer is asked to render. */
enum class Realtime { no, yes };
enum class Precision { singleFloat, doubleFloat };
enum class AlwaysNonRealtime { no, yes };

} // namespace rev::ara
