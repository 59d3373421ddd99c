#pragma once

#include "platform/SideFile.h"
#include "scene/ScopeMask.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rev
{

class RoomEngine;

/** Writes a processed track to WAV files on a thread of its own ("Sonavel export"): the mix of all
    parts with their new rooms, each part with its new room, each part dry, each part's new room alone
    and each part's original room alone. It renders offline through a private room engine on a copy
    of the scene taken at construction, so nothing it does touches the live audio path.

    Every file is written under a hidden side name in the destination folder, and all of them take
    their final names together only when the whole run succeeds: every name is checked before the
    first file moves, older files of the same names step aside, and if any move fails they all come
    back. A canceled, failed or timed-out run removes its side files and leaves older files of the
    same names as they were. So an export saves every file asked for or none: a file that cannot be
    opened, written, closed or moved to its name fails the run, and the message names each such file
    with the reason the system gave.

    Threads: construct, start (startThread) and destroy on the message thread; `progress` may be read
    from any thread; `onDone` runs on the message thread, and only while the exporter still exists.
    Destruction asks the run to stop and waits for it: every wait inside the run looks at the exit
    request, so that takes one rendered block at most. */
class Exporter : public juce::Thread
{
public:
    /** What the export panel asks for. */
    struct Request
    {
        juce::File folder;            // made when missing
        juce::String baseName;        // first part of every file name; "Sonavel" when empty
        bool mix = false;             // every part with its new room, mixed together
        bool parts = false;           // each part with its new room
        bool dry = false;             // each part without any room
        bool newRoom = false;         // each part's new room alone
        bool originalRoom = false;    // the room each part was recorded in
        bool floatFormat = false;     // 32-bit float instead of 24-bit integer samples
        float outputGainDb = 0;       // the output level at the start
        std::vector<ScopeMask::Range> processedRanges;  // seconds of the track
    };

    /** success, message, the files written. */
    using Completion = std::function<void (bool, const juce::String&, const juce::Array<juce::File>&)>;

    static constexpr int blockFrames = 8192;
    static constexpr double maxTailSeconds = 20.0;
    static constexpr int roomWaitMs = 30000;
    static constexpr int roomPollMs = 5;
    static constexpr int stopTimeoutMs = 20000;
    static constexpr std::uint16_t startRecord = 0x0401;
    static constexpr std::uint16_t finishRecord = 0x0402;

    /** Copies `edited` into the exporter's own scene (values clamped to their rows, rooms mix to
        0..2; no undo history). Does not start the thread. Message thread. */
    Exporter (std::shared_ptr<const StemSource> result, const SourceScene& edited, Request request, Completion onDone);

    /** Marks the exporter gone (a completion still in the message queue does nothing), asks the run
        to stop and waits for it. */
    ~Exporter() override;

    void run() override;

    /** The exporter's own copy of the scene; it does not change after construction. */
    const SourceScene& getScene() const noexcept { return scene; }

    /** 0 at the start, the rendered share while rendering, 1 at the end. Any thread. */
    float getProgress() const noexcept { return progress.load (std::memory_order_relaxed); }

    /** The file name of one kind: the base name ("Sonavel" when nothing of it is left), a blank, the
        suffix and ".wav", made legal for the file system by platform::legalFileName (the base name is
        shortened by bytes when the whole name and its side file's would not fit). */
    static juce::String fileName (const juce::String& baseName, const juce::String& suffix);

    /** Copies what an export renders from `from` into `to` through its setters (so values are
        clamped): values, room ids, preset names, both EQs, the switches, rooms mix and rooms on. */
    static void copyScene (const SourceScene& from, SourceScene& to);

    /** Seams for tests: a shorter wait for the rooms, and a call made before every block of the
        original-room copy and of the render (stage 0 copy, 1 render; the block's first frame). Set
        before startThread. */
    void setRoomWaitForTesting (int ms) { roomWait = ms; }
    std::function<void (int stage, std::int64_t frame)> onBlockForTesting;

private:
    /** One file being written: its final name, its side file and the writer on it. */
    struct Output
    {
        juce::File target;
        std::unique_ptr<platform::SideFile> side;
        juce::FileOutputStream* stream = nullptr;   // owned by the writer
        std::unique_ptr<juce::AudioFormatWriter> writer;
        bool failed = false;
    };

    /** A file the run could not make and the reason, as the message gives them. */
    struct NotWritten
    {
        juce::String name;
        juce::String reason;
    };

    enum class Outcome { done, canceled, timedOut, writeFailed };

    Output* openWriter (const juce::String& suffix);
    /** Marks the output failed and notes its file with the system's reason (once). */
    void noteFailure (Output& output);
    /** The error 403 message naming every noted file and its reason. */
    juce::String notWrittenMessage() const;
    bool write (Output* output, const juce::AudioBuffer<float>& buffer, int frames);
    bool closeWriter (Output& output);
    Outcome copyOriginalRooms();
    Outcome render();
    Outcome waitForRooms (RoomEngine& engine);
    bool commitFiles();
    void discardFiles();
    void finish (bool success, const juce::String& message);
    juce::String partName (int part) const;

    std::shared_ptr<const StemSource> result;
    SourceScene scene;
    Request request;
    Completion onDone;
    std::atomic<float> progress { 0.0f };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // The run's own state.
    juce::Array<juce::File> files;
    std::vector<NotWritten> notWritten;
    std::vector<std::unique_ptr<Output>> outputs;
    Output* mixOutput = nullptr;
    std::array<Output*, kStemCount> partOutputs {}, dryOutputs {}, newRoomOutputs {}, originalRoomOutputs {};
    double startMs = 0;
    int roomWait = roomWaitMs;
};

} // namespace rev
