#pragma once

#include "platform/OwnFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>

namespace rev
{

/** A WAV file mapped into memory as a whole: reads are copies out of the mapping, so they never touch
    the file system and never wait on a lock. Shared between every thread that plays, draws or
    prefetches a source. */
using MappedReader = std::shared_ptr<juce::MemoryMappedAudioFormatReader>;

/** Opens `file` as a WAV file and maps all of its frames. The name must hold a regular file itself
    (platform::ownpaths::sourceAudio: never a link, a FIFO or a device). On failure (not a regular
    file, not a WAV file the format reads, no frames, a data chunk that claims more frames than the file holds, or a mapping that
    fails) returns null and sets `error` to "Sonavel couldn't open the processed audio. (error 105)";
    on success `error` is left as it was. A floating-point file is read through once: samples that
    are not finite numbers are counted and, when there are any, logged once as record 0x0211 (their
    count, the file's frames and channels). Any thread; opens the file, maps it and reads it. */
MappedReader openMappedWav (const juce::File& file, juce::String& error);

/** The same for the file `name` of `folder`; the File form opens the file's folder from its cache
    root down (AnalysisCache::openFolder), so that a folder on the way that is a link is never
    passed through. */
MappedReader openMappedWav (const platform::OwnFolder& folder, const std::string& name, juce::String& error);

/** Reads frames `start` .. `start` + `count` − 1 of `reader` into `left` and `right` (`count` floats
    each, scaled to ±1): frames before 0 or past the end, a null reader and a count of 0 or less
    read as silence, and so does every sample that is not a finite number; a mono file gives the same
    samples on both sides and a file of more channels its first two. Any thread, also the audio thread: allocates nothing and never waits. */
void readMapped (const MappedReader& reader, std::int64_t start, int count, float* left, float* right) noexcept;

} // namespace rev
