#include "ui/views/track/WaveSummary.h"

#include "roomengine/ShapedIr.h"
#include "scene/PartParam.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"
#include "ui/Model.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
/** Below this level a part counts as silent. */
constexpr double silentLevelDb = -59.9;
/** Columns whose spread into the new room would add less than this are skipped. */
constexpr double negligiblePower = 1.0e-16;

/** The mean power of each of `columns` equal stretches of an RMS envelope; zeros for an empty one.
    Column i covers points ⌊E·i/N⌋ up to (not including) max(⌊E·(i+1)/N⌋, start + 1), cut at E. */
std::vector<double> columnPowers (const std::vector<float>& envelope, int columns)
{
    std::vector<double> powers (static_cast<size_t> (columns), 0.0);
    const auto points = static_cast<std::int64_t> (envelope.size());
    if (points == 0)
        return powers;
    for (int i = 0; i < columns; ++i)
    {
        const auto start = points * i / columns;
        const auto end = std::min (std::max (points * (i + 1) / columns, start + 1), points);
        if (start >= end)
            continue;
        double sum = 0.0;
        for (auto k = start; k < end; ++k)
            sum += static_cast<double> (envelope[static_cast<size_t> (k)]) * envelope[static_cast<size_t> (k)];
        powers[static_cast<size_t> (i)] = sum / static_cast<double> (end - start);
    }
    return powers;
}

/** The impulse response's energy (mean of left² and right² per frame) gathered into columns of
    `secondsPerColumn`; frames past the last column fall into it. */
std::vector<float> roomEnergyProfile (const ShapedIr& ir, double secondsPerColumn)
{
    const int frames = ir.samples.getNumSamples();
    const double rate = ir.sampleRate;
    const auto columns = std::max (static_cast<int> (std::ceil (frames / rate / secondsPerColumn)), 1);
    std::vector<float> energy (static_cast<size_t> (columns), 0.0f);
    const int channels = ir.samples.getNumChannels();
    const float* left = channels > 0 ? ir.samples.getReadPointer (0) : nullptr;
    const float* right = channels > 1 ? ir.samples.getReadPointer (1) : left;
    if (left == nullptr)
        return energy;
    // Each column's frames are found once at its edges, so the loop over the frames divides nothing;
    // the edges come from the same expression a frame's column does, so every frame keeps its column.
    const auto columnOf = [&] (int f)
    { return std::min (static_cast<int> (std::floor (f / rate / secondsPerColumn)), columns - 1); };
    int f = 0;
    for (int column = 0; column < columns && f < frames; ++column)
    {
        int end = column == columns - 1 ? frames
                                        : std::clamp (static_cast<int> (std::ceil ((column + 1) * rate * secondsPerColumn)), f, frames);
        while (end > f && columnOf (end - 1) > column)
            --end;
        while (end < frames && columnOf (end) <= column)
            ++end;
        float sum = 0.0f;
        for (; f < end; ++f)
            sum += (left[f] * left[f] + right[f] * right[f]) * 0.5f;
        energy[static_cast<size_t> (column)] = sum;
    }
    return energy;
}

bool anySolo (const SourceScene& scene)
{
    for (int k = 0; k < kStemCount; ++k)
        if (isSwitchOn (scene.values[static_cast<size_t> (k)][PartRow::solo].load()))
            return true;
    return false;
}
} // namespace

WaveSummary::WaveSummary (const StemSource& source, const SourceScene* scene, Model& model, int columns, int part)
{
    const auto n = static_cast<size_t> (std::max (columns, 1));
    dry.assign (n, 0.0);
    originalRoom.assign (n, 0.0);
    mixedOriginalRoom.assign (n, 0.0);
    newRoom.assign (n, 0.0);
    if (! source.envelopesReady)
        return;

    if (scene == nullptr || ! source.processed)
    {
        dry = columnPowers (source.mixEnvelope, static_cast<int> (n));
        findPeak();
        return;
    }

    const double seconds = source.sampleRate > 0.0 ? static_cast<double> (source.length) / source.sampleRate : 0.0;
    const double secondsPerColumn = seconds / static_cast<double> (n);
    const bool soloing = anySolo (*scene);
    if (! soloing && part < 0 && ! source.restEnvelope.empty())
    {
        const auto rest = columnPowers (source.restEnvelope, static_cast<int> (n));
        for (size_t i = 0; i < n; ++i)
            dry[i] += rest[i];
    }
    for (int k = 0; k < StemSource::partCount; ++k)
    {
        if (! source.present[static_cast<size_t> (k)] || (part >= 0 && k != part))
            continue;
        const auto& values = scene->values[static_cast<size_t> (k)];
        const bool heard = part >= 0
                           || (! isSwitchOn (values[PartRow::mute].load())
                               && (! soloing || isSwitchOn (values[PartRow::solo].load())));
        addPart (source, *scene, model, k, heard, secondsPerColumn);
    }
    findPeak();
}

void WaveSummary::addPart (const StemSource& source, const SourceScene& scene, Model& model, int part, bool heard,
                           double secondsPerColumn)
{
    const auto& values = scene.values[static_cast<size_t> (part)];
    const double level = values[PartRow::level].load();
    const double mix = values[PartRow::mix].load();
    const double gain = heard && level > silentLevelDb ? std::pow (10.0, level / 20.0) : 0.0;
    const double dryGain = std::min (2.0 * (1.0 - mix / 100.0), 1.0) * gain;
    const double originalGain = values[PartRow::origRoom].load() / 100.0 * gain;

    const int n = static_cast<int> (dry.size());
    const auto dryPower = columnPowers (source.dryEnvelopes[static_cast<size_t> (part)], n);
    const auto roomPower = columnPowers (source.roomEnvelopes[static_cast<size_t> (part)], n);
    for (size_t i = 0; i < dry.size(); ++i)
    {
        dry[i] += dryPower[i] * dryGain * dryGain;
        originalRoom[i] += roomPower[i] * gain * gain;
        mixedOriginalRoom[i] += roomPower[i] * originalGain * originalGain;
    }

    const auto ir = model.getRoomIr (part);
    // A source of no length, or a response without a rate, has no time axis to spread over.
    if (ir == nullptr || scene.roomId (part).isEmpty() || ir->samples.getNumSamples() <= 0 || ir->sampleRate <= 0.0
        || secondsPerColumn <= 0.0)
        return;
    const double wetGain = gain * std::min (mix / 50.0, 1.0);
    if (wetGain <= 0.0)
        return;
    const double delaySeconds = values[PartRow::preDelay].load() / 1000.0;
    // std::round rounds halves away from zero.
    const auto delayColumns = static_cast<int> (std::round (delaySeconds / secondsPerColumn));
    addNewRoom (dryPower, roomEnergyProfile (*ir, secondsPerColumn), delayColumns, wetGain);
}

void WaveSummary::addNewRoom (const std::vector<double>& dryPower, const std::vector<float>& roomEnergy,
                              int delayColumns, double wetGain)
{
    const auto n = static_cast<std::int64_t> (newRoom.size());
    const auto k = static_cast<std::int64_t> (roomEnergy.size());
    const double wetPower = wetGain * wetGain;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const double power = dryPower[static_cast<size_t> (i)] * wetPower;
        if (power <= negligiblePower)
            continue;
        for (std::int64_t j = 0; j < k && i + delayColumns + j < n; ++j)
        {
            const auto target = i + delayColumns + j;
            if (target >= 0)
                newRoom[static_cast<size_t> (target)] += roomEnergy[static_cast<size_t> (j)] * power;
        }
    }
}

void WaveSummary::findPeak()
{
    peak = 1.0e-12;
    for (size_t i = 0; i < dry.size(); ++i)
        peak = std::max ({ peak, dry[i] + originalRoom[i], dry[i] + mixedOriginalRoom[i] + newRoom[i] });
}

} // namespace rev::ui
