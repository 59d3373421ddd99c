#pragma once

#include "analysis/CacheFolderLocks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Files that every kind of session audio shares: the "source.wav" of an import or a take, the
    cache-folder message and the guarded deletion of cache folders. Message thread or the import
    thread; nothing here is for the audio thread. */
namespace rev::sessionfiles
{

inline constexpr const char* sourceFileName = "source.wav";

/** "Sonavel can't write to its cache folder." with error 203. */
juce::String cannotWriteMessage();

/** A new two-channel WAV writer of 32-bit samples at `rate` over `target` (an existing file is
    replaced), buffered by 32768 bytes; null when the file or the writer cannot be made, in which
    case nothing is left at `target`. */
std::unique_ptr<juce::AudioFormatWriter> createSourceWriter (const juce::File& target, double rate);

/** Deletes `folder` with everything in it when it is a folder of the program's own inside a cache
    root Sonavel has used (AnalysisCache::isOwnFolder within AnalysisCache::knownRoots: a folder of
    the user's in a root they chose is never one), and only while the owner `locks` holds its owner
    folder alone (CacheFolderLocks::removeWhileAlone). The folder that holds it is opened from its
    root down, never through a link (AnalysisCache::openFolder); symbolic links inside are removed,
    never followed, and no mount inside is crossed (platform::OwnFolder::removeTree). */
void deleteInsideCacheRoot (const juce::File& folder, CacheFolderLocks& locks);

/** Copies the audio of an analysis folder (a "source.wav") to `to` through a side file and one
    rename; `from` must be a regular file itself (platform::ownpaths::sourceAudio). False when
    nothing was copied. */
bool copySource (const juce::File& from, const juce::File& to);

} // namespace rev::sessionfiles
