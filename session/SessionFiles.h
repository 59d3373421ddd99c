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

/** "Sonavel can't write " the file's path " (" the reason "). " with error 203: an import that could
    not make or complete its file. */
juce::String cannotWriteMessage (const juce::File& file, const juce::String& reason);

/** Why a file or folder of the cache could not be made or written, for people, from the errno of
    what failed: a link or a file where a folder belongs (ELOOP, ENOTDIR), else the system's text
    ("Read-only file system", "Permission denied"). 0 reads as EIO. */
juce::String writeFailureReason (int error);

/** Deletes `folder` with everything in it when it is a folder of the program's own inside a cache
    root Sonavel has used (AnalysisCache::isOwnFolder within AnalysisCache::knownRoots: a folder of
    the user's in a root they chose is never one), and only while the owner `locks` holds its owner
    folder alone (CacheFolderLocks::removeWhileAlone). The folder that holds it is opened from its
    root down, never through a link (AnalysisCache::openFolder); symbolic links inside are removed,
    never followed, and no mount inside is crossed (platform::OwnFolder::removeTree). */
void deleteInsideCacheRoot (const juce::File& folder, CacheFolderLocks& locks);

/** Copies the audio of an analysis folder (a "source.wav") to `to` through a side file and one
    rename; `from` must be a regular file itself (platform::ownpaths::sourceAudio). Both folders are
    opened from their cache root down (AnalysisCache::openFolder). False when nothing was copied. */
bool copySource (const juce::File& from, const juce::File& to);

} // namespace rev::sessionfiles
