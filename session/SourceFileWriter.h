#pragma once

#include "platform/OwnSideFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace rev
{
class OwnFileOutputStream;

/** The "source.wav" of an import or a take while it is written: a two-channel WAV writer of 32-bit
    samples over a side file made in the analysis folder (platform::OwnSideFile: exclusively, never
    through a link, in the folder opened from its cache root down, AnalysisCache::openFolder), put
    under "source.wav" by one rename only when finish() completes it. A writer that is dropped, or
    a file that could not be completed, leaves nothing under the name.

    Message thread or the import thread; the WAV writer may be handed to another thread (a take's
    writer) and must be gone before finish(). Not copyable. */
class SourceFileWriter
{
public:
    /** Opens `folder` (made from its cache root down when missing) and starts the file at `rate`. */
    SourceFileWriter (const juce::File& folder, double rate);
    ~SourceFileWriter();

    SourceFileWriter (const SourceFileWriter&) = delete;
    SourceFileWriter& operator= (const SourceFileWriter&) = delete;

    /** True when the side file and its writer were made. */
    bool isOpen() const noexcept { return wavWriter != nullptr; }

    /** The file being written: the folder's "source.wav". */
    const juce::File& target() const noexcept { return finalFile; }

    /** Why the file could not be made or completed, for people ("Permission denied"). */
    juce::String failureReason() const;

    juce::AudioFormatWriter& writer() { return *wavWriter; }

    /** Sets the file's modification time to now when it is older than `olderThanMs`: a file that
        waits long for its first samples would look like a crash's leftover to a copy that starts.
        Any thread. */
    void keepFresh (std::int64_t olderThanMs) const;

    /** Hands the writer over; whoever takes it must destroy it before finish(). */
    std::unique_ptr<juce::AudioFormatWriter> releaseWriter() { return std::move (wavWriter); }

    /** Completes the file (a writer still held here writes its header and goes) and renames it onto
        "source.wav"; true when the name now holds the whole file. */
    bool finish();

private:
    juce::File finalFile;
    std::optional<platform::OwnSideFile> side;
    OwnFileOutputStream* stream = nullptr;   // owned by wavWriter
    std::unique_ptr<juce::AudioFormatWriter> wavWriter;
    int failure = 0;
};

} // namespace rev
