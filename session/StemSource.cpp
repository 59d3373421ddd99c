/*
 * Serves any range of frames of a source's mix or of one part, whether the sound lies in its own
 * mapped files, in stretches of other sources or in a track's clips. Stretches are summed with
 * weights that cross-fade neighbours, while clips are summed unweighted by calling the mix read of
 * their own sources. The envelopes are computed through these same reads, so length, readers,
 * stretches and clips must be in place first. Decay tracks stand apart and are exchanged under a
 * spin lock.
 */
#include "session/StemSource.h"

#include "rvb/signal/SampleRate.h"

#include "session/RmsEnvelope.h"
#include "session/StemPrefetcher.h"

#include <algorithm>
#include <cmath>

namespace rev
{
namespace
{
    /** Reads go through stack buffers of this many frames per channel. */
    constexpr int scratchFrames = 256;

    using Stretch = StemSource::Stretch;

    // Outer frame f is frame f − offset of the sub-source, so its data span offset up to offset +
    // length, end excluded. A stretch's own start and end are separate boundaries, and data beyond
    // them feed the cross-fades.
    std::int64_t dataStartOf (const Stretch& stretch) { return stretch.offset; }
    std::int64_t dataEndOf (const Stretch& stretch) { return stretch.offset + stretch.source->length; }

    /** Where two neighbouring stretches cross-fade: frames fadeStart .. fadeStart + fadeLength, or a
        cut at fadeStart when their data do not overlap (fadeLength 0). */
    struct HandOver
    {
        std::int64_t fadeStart = 0;
        std::int64_t fadeLength = 0;
    };

    // Example: `before` has data up to 10400, `after` from 9600 and starts at 10000. The overlap
    // is 800 frames, and if the maximum allows that length the fade runs from 9600 to 10400. Were
    // `after` to start at 9700, centring would give 9300, which is moved up to 9600, where its
    // data begin.
    HandOver handOverBetween (const Stretch& before, const Stretch& after)
    {
        auto length = dataEndOf (before) - dataStartOf (after);
        length = length < 1 ? 0 : std::min (length, StemSource::maxHandOverFrames);
        // Centred on the boundary, but never outside the frames both have data for.
        const auto earliest = dataStartOf (after);
        // When the data leave a gap, the end of `before` lies below `earliest`; the max keeps the
        // limits in order, since std::clamp is undefined when the lower one is greater. The cut
        // then falls where the data of `after` begin.
        const auto latest = std::max (dataEndOf (before) - length, earliest);
        return { std::clamp (after.start - length / 2, earliest, latest), length };
    }

    /** The frames one stretch contributes and the weight of each. */
    class StretchWindow
    {
    public:
        StretchWindow (const std::vector<Stretch>& stretches, std::size_t index)
        {
            const auto& stretch = stretches[index];
            first = dataStartOf (stretch);
            end = dataEndOf (stretch);
            // Only direct neighbours are compared, so the stretches must be sorted by time.
            // Neighbours that touch or overlap hand over to each other; with a gap between them
            // there is no fade, and the stretch keeps its data from their first frame.
            if (index > 0 && stretches[index - 1].end >= stretch.start)
            {
                fadesIn = true;
                in = handOverBetween (stretches[index - 1], stretch);
                first = in.fadeStart;
            }
            if (index + 1 < stretches.size() && stretch.end >= stretches[index + 1].start)
            {
                fadesOut = true;
                // The next stretch computes the same hand-over from the same pair for its fade in,
                // so the two fades match frame for frame.
                out = handOverBetween (stretch, stretches[index + 1]);
                end = out.fadeStart + out.fadeLength;
            }
        }

        std::int64_t first = 0; // outer frames first .. end − 1
        std::int64_t end = 0;

        /** The weight of outer frame f, taken at its centre. */
        float weightAt (std::int64_t frame) const noexcept
        {
            // Taking the centre makes the two sides of a fade add up to 1. With a fade of 800
            // frames from 9600, frame 10000 gives 400.5 / 800 coming in and 399.5 / 800 going out.
            const double x = static_cast<double> (frame) + 0.5;
            double weight = 1.0;
            if (fadesIn)
                weight *= in.fadeLength > 0 ? std::clamp ((x - in.fadeStart) / in.fadeLength, 0.0, 1.0)
                                            : (x >= in.fadeStart ? 1.0 : 0.0);
            // For a cut, the frame at fadeStart belongs wholly to the later stretch and the one
            // before it wholly to the earlier, so none is doubled or lost.
            if (fadesOut)
                weight *= out.fadeLength > 0 ? std::clamp ((out.fadeStart + out.fadeLength - x) / out.fadeLength, 0.0, 1.0)
                                             : (x < out.fadeStart ? 1.0 : 0.0);
            return static_cast<float> (weight);
        }

        /** True when every frame of from .. to − 1 has weight 1. */
        bool isWhole (std::int64_t from, std::int64_t to) const noexcept
        {
            // `to` is exclusive, so a block that ends exactly where the fade out starts is still
            // whole.
            return (! fadesIn || from >= in.fadeStart + in.fadeLength) && (! fadesOut || to <= out.fadeStart);
        }

    private:
        bool fadesIn = false;
        bool fadesOut = false;
        HandOver in;
        HandOver out;
    };

    void addInto (float* left, float* right, const float* fromLeft, const float* fromRight, int count) noexcept
    {
        juce::FloatVectorOperations::add (left, fromLeft, count);
        juce::FloatVectorOperations::add (right, fromRight, count);
    }

    void clear (float* left, float* right, int count) noexcept
    {
        if (count <= 0)
            return;
        juce::FloatVectorOperations::clear (left, count);
        juce::FloatVectorOperations::clear (right, count);
    }

    /** Silences the frames of `start` .. `start` + `count` that no clip plays: a track's stretches
        carry their sub-source's whole data, which runs past the clip a stretch was cut from. */
    void silenceOutsideClips (const std::vector<StemSource::Stretch>& clips, std::int64_t start, int count, float* left,
                              float* right) noexcept
    {
        const auto end = start + count;
        for (auto frame = start; frame < end;)
        {
            // Every step looks at all the clips, so they may overlap or come in any order. With
            // clips 100 to 200 and 300 to 400 and a read of 150 to 350, the walk jumps from 150 to
            // 200, silences 200 to 299, and jumps from 300 to the end. With no later clip,
            // nextStart stays at the end and the remainder is silenced.
            auto coveredTo = frame, nextStart = end;
            for (const auto& clip : clips)
            {
                if (clip.start <= frame && frame < clip.end)
                    coveredTo = std::max (coveredTo, clip.end);
                else if (clip.start > frame)
                    nextStart = std::min (nextStart, clip.start);
            }
            if (coveredTo > frame)
            {
                frame = std::min (coveredTo, end);
                continue;
            }
            const auto to = std::min (nextStart, end);
            clear (left + (frame - start), right + (frame - start), static_cast<int> (to - frame));
            frame = to;
        }
    }

    // A null reader that outlives every call, so that partReader can return a reference for a part
    // out of range.
    const MappedReader noReader;
} // namespace

std::shared_ptr<StemSource> StemSource::openSource (const juce::File& file, juce::String& error)
{
    auto source = std::make_shared<StemSource>();
    source->folder = file.getParentDirectory();
    source->sourceReader = openMappedWav (file, error);
    if (source->sourceReader == nullptr)
        return nullptr;
    source->sampleRate = source->sourceReader->sampleRate;
    source->length = source->sourceReader->lengthInSamples;
    // Needs the length and the reader set above. Registration comes last because the prefetch
    // thread may read the sample rate and the readers from then on.
    source->computeEnvelopes (nullptr);
    StemPrefetcher::addToShared (source);
    return source;
}

bool StemSource::sameRate (double rate, double expected) noexcept
{
    return rvb::sameSampleRate (rate, expected);
}

juce::StringArray StemSource::foldersInUse() const
{
    juce::StringArray folders { folder.getFullPathName() };
    // Two stretches of the same sub-source add its folder twice; the list is not reduced to
    // distinct names.
    for (const auto& stretch : stretches)
        if (stretch.source != nullptr)
            folders.add (stretch.source->folder.getFullPathName());
    return folders;
}

const MappedReader& StemSource::partReader (int part, Part kind) const noexcept
{
    if (part < 0 || part >= partCount)
        return noReader;
    // Each part has two neighbouring entries, and the kind's number is the offset within them:
    // part 3 starts at index 6.
    return partReaders[static_cast<std::size_t> (part * 2 + static_cast<int> (kind))];
}

void StemSource::readStretches (int part, Part kind, std::int64_t start, int count, float* left, float* right) const noexcept
{
    // The stretches are added on top, so the output must start at zero; frames that no stretch
    // reaches stay silent. This also gives silence for a part number past the last one.
    clear (left, right, count);
    if (count <= 0 || part >= partCount)
        return;

    float scratchLeft[scratchFrames];
    float scratchRight[scratchFrames];
    for (std::size_t i = 0; i < stretches.size(); ++i)
    {
        const auto& stretch = stretches[i];
        // A negative part selects the sub-source's whole file instead of one of its parts; readMix
        // passes -1 for this.
        const auto& reader = part < 0 ? stretch.source->sourceReader : stretch.source->partReader (part, kind);
        if (reader == nullptr)
            continue;
        const StretchWindow window (stretches, i);
        // The request is cut to the stretch's window. When they do not meet, `from` is not below
        // `to` and the loop does not run.
        const auto from = std::max (window.first, start);
        const auto to = std::min (window.end, start + count);
        for (auto frame = from; frame < to; frame += scratchFrames)
        {
            const auto frames = static_cast<int> (std::min<std::int64_t> (scratchFrames, to - frame));
            readMapped (reader, frame - stretch.offset, frames, scratchLeft, scratchRight);
            auto* outLeft = left + (frame - start);
            auto* outRight = right + (frame - start);
            // Decided for each block, so the weights are worked out only in blocks that reach into
            // a fade.
            if (window.isWhole (frame, frame + frames))
            {
                addInto (outLeft, outRight, scratchLeft, scratchRight, frames);
                continue;
            }
            for (int k = 0; k < frames; ++k)
            {
                const auto weight = window.weightAt (frame + k);
                outLeft[k] += weight * scratchLeft[k];
                outRight[k] += weight * scratchRight[k];
            }
        }
    }
}

void StemSource::readPart (int part, Part kind, std::int64_t start, int count, float* left, float* right) const noexcept
{
    if (stretches.empty())
        readMapped (partReader (part, kind), start, count, left, right);
    else
        readStretches (part, kind, start, count, left, right);
    // Comes after the read, which would otherwise fill the silenced frames again.
    if (isTrack)
        silenceOutsideClips (clips, start, count, left, right);
}

void StemSource::readMix (std::int64_t start, int count, float* left, float* right) const noexcept
{
    if (! isTrack)
    {
        // The source's own file wins over its stretches; a source with neither gives silence.
        if (sourceReader != nullptr)
            readMapped (sourceReader, start, count, left, right);
        else if (stretches.empty())
            clear (left, right, count);
        else
            readStretches (-1, Part::dry, start, count, left, right);
        return;
    }

    clear (left, right, count);
    if (count <= 0)
        return;
    // Each nested track adds another pair of these buffers, 2048 bytes, to the stack, so clips
    // must never lead back to their own track.
    float scratchLeft[scratchFrames];
    float scratchRight[scratchFrames];
    for (const auto& clip : clips)
    {
        // Clips are cut hard at their start and end, without a fade, and where two of them overlap
        // their sound adds up.
        const auto to = std::min (clip.end, start + count);
        for (auto frame = std::max (clip.start, start); frame < to; frame += scratchFrames)
        {
            const auto frames = static_cast<int> (std::min<std::int64_t> (scratchFrames, to - frame));
            // The clip's source chooses its own way to read, so it may be a file, a set of
            // stretches or another track.
            clip.source->readMix (frame - clip.offset, frames, scratchLeft, scratchRight);
            addInto (left + (frame - start), right + (frame - start), scratchLeft, scratchRight, frames);
        }
    }
}

void StemSource::computeEnvelopes (const std::atomic<bool>* cancel)
{
    mixEnvelope = rmsEnvelope (length, [this] (std::int64_t start, int count, float* left, float* right) {
        readMix (start, count, left, right);
    }, cancel);

    if (! stretches.empty())
    {
        // Inside the processed stretches nothing plays unprocessed; outside, the rest is the mix.
        restEnvelope = mixEnvelope;
        for (std::size_t i = 0; i < restEnvelope.size(); ++i)
        {
            // A block is judged by its centre frame alone. If blocks had 512 frames, block 3 would
            // have its centre at 1792: a stretch starting there zeroes the block, one ending there
            // does not.
            const auto centre = static_cast<std::int64_t> (i) * envelopeBlockFrames + envelopeBlockFrames / 2;
            const bool processedHere = std::any_of (stretches.begin(), stretches.end(), [centre] (const Stretch& stretch) {
                return stretch.start <= centre && centre < stretch.end;
            });
            if (processedHere)
                restEnvelope[i] = 0.0f;
        }
    }
    else if (restReader != nullptr)
    {
        restEnvelope = rmsEnvelope (length, [this] (std::int64_t start, int count, float* left, float* right) {
            readMapped (restReader, start, count, left, right);
        }, cancel);
    }

    for (int part = 0; part < partCount; ++part)
    {
        // Parts that are not present keep their envelopes as they were, and no read is spent on
        // them.
        if (! present[static_cast<std::size_t> (part)])
            continue;
        const auto readerOf = [this, part] (Part kind) -> FrameReader {
            return [this, part, kind] (std::int64_t start, int count, float* left, float* right) {
                readPart (part, kind, start, count, left, right);
            };
        };
        dryEnvelopes[static_cast<std::size_t> (part)] = rmsEnvelope (length, readerOf (Part::dry), cancel);
        roomEnvelopes[static_cast<std::size_t> (part)] = rmsEnvelope (length, readerOf (Part::room), cancel);
    }
    // Set last, since the lines above are still assigning the envelopes it announces.
    envelopesReady = true;
}

std::shared_ptr<const rvb::DecayTrack> StemSource::decayTrack (int part) const
{
    if (part < 0 || part >= partCount)
        return nullptr;
    const juce::SpinLock::ScopedLockType held (decayLock);
    // The copy is made while the lock is held, so the caller's track stays alive even if another
    // one replaces it right afterwards.
    return decayTracks[static_cast<std::size_t> (part)];
}

void StemSource::setDecayTrack (int part, std::shared_ptr<const rvb::DecayTrack> track) const
{
    if (part < 0 || part >= partCount)
        return;
    {
        const juce::SpinLock::ScopedLockType held (decayLock);
        // The swap leaves the old track in the parameter, which goes only after the inner block
        // has let the lock go. If this was its last holder, the track is thus destroyed without
        // making another thread spin.
        decayTracks[static_cast<std::size_t> (part)].swap (track);
    }
}

} // namespace rev
