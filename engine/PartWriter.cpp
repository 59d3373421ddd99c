/*
 * Finishes the parts after the networks: converts them back to the input rate, books what the
 * separation left over, writes the dry and room files, and closes the run. backConvertParts fills
 * the shared maps once, and finishPart only reads them after waiting on its future, so they need
 * no lock. runWriteStage then collects the futures, sums their times into a RunRecord and stores
 * "meta.json" last.
 */
#include "engine/PartWriter.h"

#include "engine/EventStream.h"
#include "engine/MetaJson.h"
#include "engine/SteadyClock.h"
#include "rvb/model/JoinPath.h"
#include "rvb/signal/Resampler.h"
#include "rvb/signal/RoomMeasure.h"
#include "rvb/signal/WavFile.h"

namespace engine
{
namespace
{
    // Cuts or pads with zeros to the exact frame count, because the sample loops here index
    // several signals together and need equal lengths.
    std::vector<float> toLength (std::vector<float> channel, int64_t frames)
    {
        channel.resize ((size_t) frames, 0.0f);
        return channel;
    }

    rvb::Stereo convertBack (const rvb::Stereo& signal, const rvb::Resampler& toInputRate, int64_t frames)
    {
        return { toLength (toInputRate.process (signal.left), frames), toLength (toInputRate.process (signal.right), frames) };
    }

    // input - sum of the parts, summed in double in part order, rounded to float.
    void bookResidual (const PartList& list, const rvb::Stereo& input, PartResults& results)
    {
        const size_t frames = input.left.size();
        rvb::Stereo* target = nullptr;
        // The copy of the input only gives the rest its size; each sample is overwritten below.
        // Without a rest file or a residual part there is nowhere to book the remainder.
        if (list.rest)
            target = &(results.rest = input);
        else if (! results.residualPart.empty())
            target = &results.partsWithResidual.at (results.residualPart);
        if (target == nullptr)
            return;

        for (const bool left : { true, false })
        {
            const auto& source = left ? input.left : input.right;
            auto& out = left ? target->left : target->right;
            for (size_t k = 0; k < frames; ++k)
            {
                // With input 0.50 and parts 0.20 and 0.10 the residual is 0.20. The rest gets 0.20
                // itself, while a residual part that held 0.10 becomes 0.30. The sum reads
                // partsAtInputRate, so writing to partsWithResidual can't disturb it.
                double sum = 0.0;
                for (const auto& name : list.names)
                    sum += (left ? results.partsAtInputRate.at (name).left : results.partsAtInputRate.at (name).right)[k];
                const auto residual = (float) ((double) source[k] - sum);
                out[k] = list.rest ? residual : residual + out[k];
            }
        }
    }

    void subtract (std::vector<float>& from, const std::vector<float>& what)
    {
        for (size_t i = 0; i < from.size(); ++i)
            from[i] -= what[i];
    }
} // namespace

// Keeps two copies of each part, one plain and one that may take the residual, so that finishPart
// can get the residual back as their difference. The map entries must already exist.
double backConvertParts (const PartList& list, const std::map<std::string, rvb::Stereo>& separated,
                         const rvb::Stereo& input, const rvb::Resampler& toInputRate, PartResults& results)
{
    const double start = steadySeconds();
    const auto frames = input.frames();
    for (const auto& name : list.names)
    {
        results.partsAtInputRate.at (name) = convertBack (separated.at (name), toInputRate, frames);
        results.partsWithResidual.at (name) = results.partsAtInputRate.at (name);
    }
    bookResidual (list, input, results);
    return steadySeconds() - start;
}

// Measures the room at the working rate, from the separated part minus its dry version and without
// the residual. The files are then made at the input rate, where room is the part with its
// residual minus the dry signal.
PartDone finishPart (const std::string& name, rvb::Stereo dry, const AnalysisRun& run, const PartResults& results,
                     std::shared_future<double> backConversion)
{
    PartDone done;
    const double t0 = steadySeconds();
    {
        rvb::Stereo room = run.separated.at (name);
        subtract (room.left, dry.left);
        subtract (room.right, dry.right);
        done.room = rvb::measureRoom (dry, room, (double) workingRate);
    }
    done.measureSeconds = steadySeconds() - t0;

    backConversion.get();  // rethrows a failed back-conversion
    // Started after the wait, so that waiting for the back-conversion isn't counted as write time.
    const double t1 = steadySeconds();

    auto dryAtInputRate = convertBack (dry, *results.toInputRate, run.inputFrames());
    dry = {};
    // The residual goes into the dry signal, which keeps it out of the room file. With 0.30 with
    // the residual, 0.10 without and 0.08 dry, the dry sample becomes 0.28 and the room 0.02.
    if (name == results.residualPart)
    {
        const auto& with = results.partsWithResidual.at (name);
        const auto& without = results.partsAtInputRate.at (name);
        for (size_t i = 0; i < dryAtInputRate.left.size(); ++i)
        {
            dryAtInputRate.left[i] = (with.left[i] - without.left[i]) + dryAtInputRate.left[i];
            dryAtInputRate.right[i] = (with.right[i] - without.right[i]) + dryAtInputRate.right[i];
        }
    }
    rvb::Stereo room = results.partsWithResidual.at (name);
    subtract (room.left, dryAtInputRate.left);
    subtract (room.right, dryAtInputRate.right);

    rvb::writeWav (rvb::joinPath (run.args.out, "dry_" + name + ".wav"), dryAtInputRate, run.inputRate);
    rvb::writeWav (rvb::joinPath (run.args.out, "room_" + name + ".wav"), room, run.inputRate);
    done.writeSeconds = steadySeconds() - t1;
    return done;
}

void runWriteStage (AnalysisRun& run, PartResults& results, double startSeconds)
{
    const size_t parts = run.list.size();
    // One step for the back-conversion, one for each part and one for a rest file. Six parts
    // without a rest make 7 steps, starting at 1/7 and reaching 7/7 with the last part; two parts
    // with a rest make 4 and stand at 3/4 before the rest is written.
    const double steps = (double) (parts + 1 + (run.list.rest ? 1 : 0));
    run.timing.phase = 3;
    run.timing.writeFraction = 1.0 / steps;
    emitProgress (run.plan, "write", 1.0 / steps, true);

    RunRecord record;
    // Waits for the back-conversion and counts its seconds as write time. An exception from the
    // task comes out here.
    record.write = results.backConversion.get();
    for (size_t i = 0; i < parts; ++i)
    {
        // results.parts must hold its futures in the order of run.list.names, since the index
        // alone ties a result to its name.
        const auto done = results.parts[i].get();
        record.rooms[run.list.names[i]] = done.room;
        record.measure += done.measureSeconds;
        record.write += done.writeSeconds;
        run.timing.writeFraction = ((double) i + 2.0) / steps;
        emitProgress (run.plan, "write", ((double) i + 2.0) / steps, false);
    }

    if (run.list.rest)
    {
        const double before = steadySeconds();
        rvb::writeWav (rvb::joinPath (run.args.out, "rest.wav"), results.rest, run.inputRate);
        record.write += steadySeconds() - before;
    }
    // Only now are the finishing tasks that read these signals done.
    run.separated.clear();

    record.sampleRate = run.inputRate;
    record.length = run.inputFrames();
    record.mode = run.args.mode;
    record.strength = run.args.strength;
    record.rest = run.list.rest;
    record.mix = run.list.mix;
    record.parts = run.list.names;
    // Taken before "meta.json" is written, so the recorded total leaves that last write out.
    record.seconds = steadySeconds() - startSeconds;
    record.device = run.deviceName;
    record.read = run.readSeconds;
    record.load = run.separation.loadSeconds + run.dereverb.loadSeconds;
    record.separate = run.separation.separateSeconds;
    record.dereverb = run.dereverb.seconds;
    record.separatorWindows = run.separation.windows;
    record.separatorSecondsPerWindow = run.separation.secondsPerWindow;
    record.dereverbWindows = run.dereverb.windows;
    record.silentWindows = run.dereverb.silentWindows;

    // Stored after the audio files, and the event follows it, so a failure to store means no
    // "done" line.
    storeMetaJson (run.args.out, metaJsonText (record));
    emitEvent (doneEventLine (record.parts, record.seconds));
}

} // namespace engine
