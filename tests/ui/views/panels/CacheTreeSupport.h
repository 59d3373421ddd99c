#pragma once

#include "platform/Folders.h"
#include "platform/OwnPaths.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace cachetest
{

/** A file of `bytes` zero bytes at `file`, its folders made. */
inline void writeBytes (const juce::File& file, int bytes)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock data ((size_t) bytes, true);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

/** The mark the cache leaves in a folder it makes directly in a root (and that a folder in a track
    folder does not need), made in `folder`. */
inline juce::File markAsOwn (const juce::File& folder)
{
    folder.createDirectory();
    EXPECT_TRUE (folder.getChildFile (std::filesystem::path (rev::platform::ownpaths::itemMark.where).filename().c_str()).create().wasOk());
    return folder;
}

/** A folder as the cache makes one: a "source.wav" of `bytes` bytes and the cache's mark inside. */
inline juce::File makeItem (const juce::File& folder, int bytes)
{
    writeBytes (folder.getChildFile ("source.wav"), bytes);
    return markAsOwn (folder);
}

/** A folder as the cache leaves a finished one: a "meta.json" of 10 bytes beside a "source.wav" of
    `bytes` bytes. */
inline juce::File makeResultItem (const juce::File& folder, int bytes = 1000)
{
    writeBytes (folder.getChildFile ("meta.json"), 10);
    return makeItem (folder, bytes);
}

/** A cancel flag that is never set. */
inline const std::atomic<bool> notCancelled { false };

/** The names in the Trash's "files" folder, sorted. */
inline std::vector<std::string> trashedNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (rev::platform::trashFolder() / "files", error))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

} // namespace cachetest
