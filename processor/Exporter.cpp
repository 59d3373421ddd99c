/*
 * Runs one export on its own thread: it opens a side file for each wanted WAV, fills them all, and
 * puts them in place only when everything succeeded. Original-room files are copied straight from
 * the result, while the mix, part, dry and new-room files come from one pass of a private
 * RoomEngine over the source and its tail. Each stage returns an Outcome, and run turns anything
 * but done into discarded files and one message. Files that fail are collected in notWritten with
 * their reasons, which that message lists. The completion is posted to the message thread.
 */
#include "processor/Exporter.h"

#include "app/DiagnosticLog.h"
#include "platform/Descriptor.h"
#include "platform/FileName.h"
#include "roomengine/IrRenderThread.h"
#include "roomengine/RoomBlock.h"
#include "roomengine/RoomEngine.h"
#include "telemetry/ErrorCode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

namespace rev
{
namespace
{
constexpr const char* nothingToExport = "Nothing to export yet. Process the audio first.";
constexpr const char* roomsTooSlow = "The rooms took too long to prepare.";
constexpr const char* canceled = "Export canceled.";

// Shared by a folder that can't be made and files that can't be written; 401 and 402 are used in
// run for nothing to export and rooms that took too long.
constexpr int writeErrorCode = 403;

/** A system's reason ("No space left on device") as it reads inside a sentence. */
juce::String inSentence (const juce::String& reason)
{
    return reason.substring (0, 1).toLowerCase() + reason.substring (1);
}

juce::String folderNotMade (const juce::File& folder, const juce::String& reason)
{
    return withErrorCode ("Sonavel couldn't write the files to " + folder.getFullPathName() + ": the folder couldn't be made ("
                              + inSentence (reason) + ").",
                          writeErrorCode);
}

/** Why a write to `side` fell short. The framework reports a short write (a full disk, a file size
    limit) without the system's reason; one more byte at the end of the side file, which is removed
    anyway, brings it. */
juce::String shortWriteReason (const std::filesystem::path& side)
{
    // O_APPEND puts the extra byte at the end, O_NOFOLLOW makes the open fail on a symbolic link,
    // and O_NONBLOCK keeps it from waiting should the path be a FIFO.
    const platform::Descriptor fd (::open (side.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const char zero = 0;
    // errno comes from whichever call failed, open or write. The text is made before the
    // descriptor's destructor runs, which could change errno.
    if (! fd.isOpen() || ::write (fd.get(), &zero, 1) < 0)
        return std::strerror (errno);
    // The extra byte went through, for instance because space was freed since, so no system reason
    // is left to give.
    return "the write failed";
}


juce::String savedMessage (int count, const juce::File& folder)
{
    return juce::String (count) + (count == 1 ? " file" : " files") + " saved to " + folder.getFullPathName();
}

void logStart (const Exporter::Request& request)
{
    diag::Record record;
    record.count = 7;
    const bool flags[] = { request.mix, request.parts, request.dry, request.newRoom, request.originalRoom,
                           request.floatFormat };
    // The flags fill arguments 0 to 5 in the order of the array above, so reordering it changes
    // what the record says.
    for (size_t i = 0; i < 6; ++i)
        record.args[i].integer = flags[i] ? 1 : 0;
    record.args[6].integer = static_cast<std::int64_t> (request.processedRanges.size());
    diag::logRecord (Exporter::startRecord, record);
}

/** A two-channel block buffer for one tap, or none when nothing is written from it. */
std::unique_ptr<juce::AudioBuffer<float>> tapBuffer (bool wanted)
{
    return wanted ? std::make_unique<juce::AudioBuffer<float>> (2, Exporter::blockFrames) : nullptr;
}
} // namespace

Exporter::Exporter (std::shared_ptr<const StemSource> resultToExport, const SourceScene& edited, Request requestToRun,
                    Completion completion)
    : juce::Thread ("Sonavel export"),
      result (std::move (resultToExport)),
      request (std::move (requestToRun)),
      onDone (std::move (completion))
{
    // Copied while the exporter is constructed, so edits made once the export runs don't reach its
    // files.
    copyScene (edited, scene);
}

Exporter::~Exporter()
{
    // Cleared before the thread is stopped, so that a completion already queued, or queued while
    // the thread winds down, does nothing. stopThread then asks for an exit, which the block loops
    // and the wait for the rooms test.
    alive->store (false);
    stopThread (stopTimeoutMs);
}

juce::String Exporter::fileName (const juce::String& baseName, const juce::String& suffix)
{
    const auto name = platform::legalFileName (baseName.toStdString(), (" " + suffix + ".wav").toStdString(), "Sonavel");
    // The name is UTF-8, and String's plain char constructor is meant for ASCII only.
    return juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));
}

// The values are atomics, which can't be copied as a whole, so the scene is carried over one value
// at a time through its setters. A new scene field needs a line here, or exports will use its
// default.
void Exporter::copyScene (const SourceScene& from, SourceScene& to)
{
    for (int part = 0; part < kStemCount; ++part)
    {
        const auto p = static_cast<size_t> (part);
        for (int row = 0; row < kPartParamCount; ++row)
            to.setValue (part, row, from.values[p][static_cast<size_t> (row)].load (std::memory_order_relaxed));
        to.setRoomId (part, from.roomId (part));
        to.setPresetName (part, from.presetName (part));
        to.setRoomEq (part, from.roomEqCopy (part));
        to.setPartEq (part, from.partEqCopy (part));
        to.setRoomEqOn (part, from.roomEqOn[p].load());
        to.setPartEqOn (part, from.partEqOn[p].load());
        to.setShaperOn (part, from.shaperOn[p].load());
    }
    to.setRoomsMix (from.roomsMix.load());
    to.setRoomsOn (from.roomsOn.load());
}

juce::String Exporter::partName (int part) const
{
    return result->single ? juce::String ("Track") : juce::String (kStemKeys[static_cast<size_t> (part)].displayName);
}

void Exporter::run()
{
    // Taken before the first check, so that finish can log a duration for early failures too.
    startMs = juce::Time::getMillisecondCounterHiRes();
    logStart (request);

    // Everything after this reads result without testing it again. No file is open yet, so there
    // is nothing to discard.
    if (result == nullptr || ! result->processed)
    {
        finish (false, withErrorCode (nothingToExport, 401));
        return;
    }
    // create_directories also returns false when the folder already exists; only the error code
    // tells that from a failure.
    if (std::error_code made; ! std::filesystem::create_directories (request.folder.getFullPathName().toStdString(), made) && made)
    {
        finish (false, folderNotMade (request.folder, made.message()));
        return;
    }

    // A writer that can't be opened leaves a null pointer here and an entry in notWritten. An
    // output nobody asked for is null as well, but without an entry.
    if (request.mix)
        mixOutput = openWriter ("Sonavel mix");
    for (int p = 0; p < kStemCount; ++p)
    {
        if (! result->present[static_cast<size_t> (p)])
            continue;
        const auto name = partName (p);
        if (request.parts)
            partOutputs[static_cast<size_t> (p)] = openWriter (name);
        if (request.dry)
            dryOutputs[static_cast<size_t> (p)] = openWriter (name + " dry");
        // A part with no room chosen in the copied scene gets no new-room file, even when they are
        // asked for.
        if (request.newRoom && scene.roomId (p).isNotEmpty())
            newRoomOutputs[static_cast<size_t> (p)] = openWriter (name + " new room");
    }
    // Read before the original-room writers are added to outputs, so it tells whether a file needs
    // the engine. An export of original rooms alone never builds one or waits for rooms.
    const bool anyRendered = ! outputs.empty();
    if (request.originalRoom)
        for (int p = 0; p < kStemCount; ++p)
            if (result->present[static_cast<size_t> (p)])
                originalRoomOutputs[static_cast<size_t> (p)] = openWriter (partName (p) + " original room");

    // Every file is opened before any audio is made, so that one that cannot be made is named
    // together with all the others that cannot, and no time goes into a run that will not be saved.
    auto outcome = notWritten.empty() ? Outcome::done : Outcome::writeFailed;
    if (outcome == Outcome::done && request.originalRoom)
        outcome = copyOriginalRooms();
    if (outcome == Outcome::done && anyRendered)
        outcome = render();
    // closeWriter stands first in the condition, so every output is closed even after a cancel or
    // an earlier failure. A close that fails then doesn't replace the outcome already reached.
    for (auto& output : outputs)
        if (! closeWriter (*output) && outcome == Outcome::done)
            outcome = Outcome::writeFailed;
    progress.store (1.0f);

    // Files are discarded before finish is called, because finish passes on the current file list:
    // a failed export reports none.
    switch (outcome)
    {
        case Outcome::canceled:
            discardFiles();
            finish (false, canceled);
            return;
        case Outcome::timedOut:
            discardFiles();
            finish (false, withErrorCode (roomsTooSlow, 402));
            return;
        case Outcome::writeFailed:
            discardFiles();
            finish (false, notWrittenMessage());
            return;
        case Outcome::done:
            break;
    }
    // The side files take their final names only here, once all of them are written and closed.
    if (! commitFiles())
    {
        discardFiles();
        finish (false, notWrittenMessage());
        return;
    }
    finish (true, savedMessage (files.size(), request.folder));
}

// Opens the side file for one target and starts a stereo WAV in it at the result's sample rate. On
// failure it notes the reason in notWritten and returns null, and the half-made output goes out of
// scope. On success outputs owns the entry and the caller gets a plain pointer.
Exporter::Output* Exporter::openWriter (const juce::String& suffix)
{
    auto output = std::make_unique<Output>();
    output->target = request.folder.getChildFile (fileName (request.baseName, suffix));
    output->side = std::make_unique<platform::SideFile> (output->target.getFullPathName().toStdString());
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (output->side->path().string()));
    if (stream->failedToOpen())
    {
        notWritten.push_back ({ output->target.getFileName(), stream->getStatus().getErrorMessage() });
        return nullptr;
    }

    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is made; after a failure the stream is still
    // ours to query and delete. In JUCE's WAV format 32 bits means float samples, 24 means
    // integers.
    output->writer.reset (wav.createWriterFor (stream.get(), result->sampleRate, 2, request.floatFormat ? 32 : 24, {}, 0));
    if (output->writer == nullptr)
    {
        notWritten.push_back ({ output->target.getFileName(), stream->getStatus().failed() ? stream->getStatus().getErrorMessage()
                                                                                            : juce::String ("the WAV file couldn't be started") });
        return nullptr;
    }
    // The writer owns the stream from here on. This pointer only serves to read its status and
    // flush it, and closeWriter clears it as the writer goes.
    output->stream = stream.release();
    files.add (output->target);
    outputs.push_back (std::move (output));
    // The list holds pointers to outputs, so this address stays valid as the list grows.
    return outputs.back().get();
}

juce::String Exporter::notWrittenMessage() const
{
    // Files of one reason go together: "a.wav", "b.wav" (file too large); "c.wav" (permission denied).
    juce::StringArray reasons, groups;
    // reasons and groups grow together, so an index found in one is valid in the other.
    for (const auto& file : notWritten)
    {
        const auto quoted = "\"" + file.name + "\"";
        if (const int at = reasons.indexOf (file.reason); at >= 0)
        {
            groups.set (at, groups[at] + ", " + quoted);
            continue;
        }
        reasons.add (file.reason);
        groups.add (quoted);
    }
    for (int i = 0; i < groups.size(); ++i)
        groups.set (i, groups[i] + " (" + inSentence (reasons[i]) + ")");
    return withErrorCode ("Sonavel couldn't write the files to " + request.folder.getFullPathName() + ": "
                              + groups.joinIntoString ("; ") + ". No file was saved.",
                          writeErrorCode);
}

// Notes an output once, however many of its writes fail, so the message names each file a single
// time. It reads the stream's status, so it must run before the writer, which owns the stream, is
// destroyed.
void Exporter::noteFailure (Output& output)
{
    if (output.failed)
        return;
    output.failed = true;
    const bool streamSays = output.stream != nullptr && output.stream->getStatus().failed();
    notWritten.push_back ({ output.target.getFileName(), streamSays ? output.stream->getStatus().getErrorMessage()
                                                                    : shortWriteReason (output.side->path()) });
}

bool Exporter::write (Output* output, const juce::AudioBuffer<float>& buffer, int frames)
{
    // Null stands for a file that was not asked for, which counts as success.
    if (output == nullptr)
        return true;
    // No frames is not a failure: dry files get none once the source has ended. After a failure
    // nothing more is written to that file, and each later call still returns false.
    if (frames > 0 && ! output->failed && ! output->writer->writeFromAudioSampleBuffer (buffer, 0, frames))
        noteFailure (*output);
    return ! output->failed;
}

// May be called twice: original-room files are closed by copyOriginalRooms and again by run, and
// the second call only returns the verdict already reached.
bool Exporter::closeWriter (Output& output)
{
    if (output.writer == nullptr)
        return ! output.failed;
    // The header is rewritten and the stream's buffer emptied here, so that a full disk shows now
    // rather than silently in the writer's destructor.
    const bool flushed = output.writer->flush();
    output.stream->flush();
    if (! flushed || output.stream->getStatus().failed())
        noteFailure (output);
    // Destroying the writer deletes the stream with it, so the borrowed pointer is cleared at
    // once.
    output.writer.reset();
    output.stream = nullptr;
    return ! output.failed;
}

Exporter::Outcome Exporter::copyOriginalRooms()
{
    juce::AudioBuffer<float> block (2, blockFrames);
    for (int p = 0; p < kStemCount; ++p)
    {
        if (! result->present[static_cast<size_t> (p)])
            continue;
        if (threadShouldExit())
            return Outcome::canceled;
        // Not null here: run starts copying only when every file could be opened.
        auto* output = originalRoomOutputs[static_cast<size_t> (p)];
        for (std::int64_t off = 0; off < result->length; off += blockFrames)
        {
            // The first argument tells the two loops apart, 0 here and 1 in render. The hook runs
            // before the exit test, so a cancel made inside it stops this very block.
            if (onBlockForTesting)
                onBlockForTesting (0, off);
            if (threadShouldExit())
                return Outcome::canceled;
            const int n = static_cast<int> (std::min<std::int64_t> (blockFrames, result->length - off));
            result->readPart (p, StemSource::Part::room, off, n, block.getWritePointer (0), block.getWritePointer (1));
            if (! write (output, block, n))
                return Outcome::writeFailed;
        }
        // Closed as soon as it is complete, so that a disk that filled up ends the export before
        // the next part is copied or the rooms are rendered.
        if (! closeWriter (*output))
            return Outcome::writeFailed;
    }
    return Outcome::done;
}

// Polls the engine until it has taken the rooms for the scene. The exit test comes first, so a
// cancel wins over a timeout reached in the same turn.
Exporter::Outcome Exporter::waitForRooms (RoomEngine& engine)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + roomWait;
    for (;;)
    {
        if (threadShouldExit())
            return Outcome::canceled;
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return Outcome::timedOut;
        if (engine.takeCurrentRooms())
            return Outcome::done;
        // stopThread notifies the thread, which ends this wait early, so canceling needn't sit out
        // the poll interval.
        wait (roomPollMs);
    }
}

Exporter::Outcome Exporter::render()
{
    const double rate = result->sampleRate;
    auto engine = std::make_unique<RoomEngine> (&scene);
    engine->prepare (blockFrames, rate);
    IrRenderThread::instance()->wake();
    if (const auto waited = waitForRooms (*engine); waited != Outcome::done)
        return waited;

    ScopeMask mask;
    auto ranges = request.processedRanges;
    mask.assign (ranges);

    // The tail is in seconds and capped before it becomes frames: 2.5 s at 48000 Hz adds 120000
    // frames, if the cap is no lower.
    const auto tail = static_cast<std::int64_t> (std::min (engine->longestTail(), maxTailSeconds) * rate);
    const std::int64_t length = result->length;
    const std::int64_t total = length + tail;

    juce::AudioBuffer<float> mixBuffer (2, blockFrames);
    // Three runs of kStemCount buffers: full output from 0, dry from kStemCount, new room from 2 ×
    // kStemCount. They own the memory, while taps only holds plain pointers into it, null where no
    // file is written.
    std::array<std::unique_ptr<juce::AudioBuffer<float>>, 3 * kStemCount> tapBuffers;
    RoomTaps taps;
    for (int p = 0; p < kStemCount; ++p)
    {
        const auto i = static_cast<size_t> (p);
        tapBuffers[i] = tapBuffer (partOutputs[i] != nullptr);
        tapBuffers[i + kStemCount] = tapBuffer (dryOutputs[i] != nullptr);
        tapBuffers[i + 2 * kStemCount] = tapBuffer (newRoomOutputs[i] != nullptr);
        taps.buffers[static_cast<size_t> (RoomTaps::fullOutput + p)] = tapBuffers[i].get();
        taps.buffers[static_cast<size_t> (RoomTaps::dry + p)] = tapBuffers[i + kStemCount].get();
        taps.buffers[static_cast<size_t> (RoomTaps::newRoom + p)] = tapBuffers[i + 2 * kStemCount].get();
    }

    RoomBlock block;
    block.source = result.get();
    block.rate = 1.0;
    block.mask = &mask;
    block.compare = false;
    block.originalTrimDb = 0.0f;
    block.outputDb = request.outputGainDb;

    // A new engine's gain ramps start at 0. One block brings them to their targets (no ramp lasts
    // longer), so the files do not fade in; reset then clears the history that block left.
    engine->process (block, mixBuffer, 0, blockFrames, nullptr);
    engine->reset();

    // Runs past the end of the source to total, so that the rooms ring out into the files.
    for (std::int64_t off = 0; off < total; off += blockFrames)
    {
        if (onBlockForTesting)
            onBlockForTesting (1, off);
        if (threadShouldExit())
            return Outcome::canceled;
        const int n = static_cast<int> (std::min<std::int64_t> (blockFrames, total - off));
        // Keeps the last block's audio from staying wherever the engine writes nothing to a tap.
        for (auto& buffer : tapBuffers)
            if (buffer != nullptr)
                buffer->clear();
        block.position = static_cast<double> (off);
        engine->process (block, mixBuffer, 0, n, &taps);

        // Dry files stop with the source, while the others include the tail. With a length of 1200
        // and blocks of 512, the block at 1024 gives 176 dry frames and the one at 1536 gives 0,
        // as the negative rest is clamped.
        const int dryFrames = static_cast<int> (std::clamp<std::int64_t> (length - off, 0, n));
        bool ok = write (mixOutput, mixBuffer, n);
        for (int p = 0; p < kStemCount; ++p)
        {
            const auto i = static_cast<size_t> (p);
            // The call stands before "&& ok" so that one failed file doesn't skip the others: each
            // file that fails in this block is noted and named in the message.
            ok = write (partOutputs[i], *taps.buffers[i], n) && ok;
            ok = write (dryOutputs[i], *taps.at (RoomTaps::dry, p), dryFrames) && ok;
            ok = write (newRoomOutputs[i], *taps.at (RoomTaps::newRoom, p), n) && ok;
        }
        if (! ok)
            return Outcome::writeFailed;
        progress.store (static_cast<float> (static_cast<double> (off + n) / static_cast<double> (total)));
    }
    return Outcome::done;
}

bool Exporter::commitFiles()
{
    std::vector<platform::SideFile*> sides;
    for (auto& output : outputs)
        sides.push_back (output->side.get());
    std::vector<platform::SideFile::Failure> failures;
    if (platform::SideFile::commitAll (sides, &failures))
        return true;
    // commitAll knows only side files, so each failure is matched to its output by pointer to name
    // the target the user asked for.
    for (const auto& failure : failures)
        for (auto& output : outputs)
            if (output->side.get() == failure.file)
                notWritten.push_back ({ output->target.getFileName(), std::strerror (failure.error) });
    return false;
}

// Leaves notWritten alone, because run builds its message from it after calling this.
void Exporter::discardFiles()
{
    outputs.clear();  // each side file goes with its output
    files.clear();
    // These pointed into outputs, which is now empty.
    mixOutput = nullptr;
    partOutputs.fill (nullptr);
    dryOutputs.fill (nullptr);
    newRoomOutputs.fill (nullptr);
    originalRoomOutputs.fill (nullptr);
}

void Exporter::finish (bool success, const juce::String& message)
{
    diag::Record record;
    record.count = 4;
    record.args[0].integer = success ? 1 : 0;
    // The code is read back out of the message text, so a failure that should log one has to build
    // its message with withErrorCode. The cancel and success messages are built without it.
    record.args[1].integer = errorCodeOf (message);
    record.args[2].integer = files.size();
    record.args[3].kind = 1;
    record.args[3].real = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    diag::logRecord (finishRecord, record);

    // Dropped when there is no message loop; does nothing once the exporter is gone.
    juce::MessageManager::callAsync ([token = alive, done = onDone, success, message, written = files]
                                     {
                                         // The callback holds copies and a share of the flag, and
                                         // never touches the exporter itself. It can therefore run
                                         // after the exporter is destroyed, and done may destroy
                                         // it.
                                         if (token->load() && done)
                                             done (success, message, written);
                                     });
}

} // namespace rev
