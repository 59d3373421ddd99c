#pragma once

#include "rooms/IrCache.h"
#include "rooms/IrCatalogue.h"
#include "rooms/IrInfo.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace rvb::rooms
{
class Pack;
}

namespace rev
{

/** Every room a part can be placed in: the factory room pack's catalogue, entries made on demand for
    impulse-response files the user imports, and the user's favourite, recent and imported rooms as
    three lists of IR identifiers kept in the settings ("favoriteIrs", "recentIrs", "importedIrs").
    It also holds the sample cache's storage (IrCache) and the audio formats used to open imported
    files.

    IR identifiers are compared exactly: a factory room is its family, "/" and its name; an imported
    file is "file:" and its absolute path; anything else names no room.

    One library per process, created by the first instance() call and kept until the process ends;
    entries never change once published and stay at one address, so callers keep plain pointers.

    Threads: find, importFile, pack, loadPack, packGeneration and catalogue on any thread; the lists
    and their operations on the message thread only. Locks: the catalogue lock is held through a
    whole loadPack (a second caller waits while the first reads the pack), then the pack lock for
    short sections; the imported-entries lock and the reader mutex are held briefly and never with
    another lock; no lock is held while a file is decoded or analysed. */
class IrLibrary
{
public:
    /** The shared library; the first call (any thread; others wait) registers the audio formats,
        reads the three lists from the settings and loads the pack once. */
    static IrLibrary& instance();

    /** Loads the room pack when none is loaded; true when one is loaded on return. A failed load is
        retried only once 2000 ms have passed since the last attempt. Logs record 0x0503 on the first
        success and on each failure whose code differs from the last one reported. Blocks on file
        I/O. */
    bool loadPack();

    /** The loaded pack, or empty. A copy taken under the pack lock: reading through it is safe even if
        the pack were replaced. */
    std::shared_ptr<rvb::rooms::Pack> pack() const;

    /** The text of the last failed load up to its first "|" ("R269" for a rejected catalogue); empty
        while a pack is loaded. */
    juce::String packError() const;

    /** The whole message of the last failed load, its code last ("room pack \"…\" is empty (R274)");
        empty while a pack is loaded. For a person reading it: the tools print it. */
    juce::String packFailureMessage() const;

    /** Counts the successful pack loads; readers compare it to notice a newly loaded pack. */
    int packGeneration() const { return generation.load(); }

    /** The current catalogue: empty until a pack is loaded. Read without a lock. */
    const IrCatalogue& catalogue() const { return *current.load (std::memory_order_acquire); }

    /** The entry an IR identifier names, or nullptr: a "file:" identifier goes to importFile, any
        other is looked up in the current catalogue. */
    const IrInfo* find (const juce::String& id);

    /** The entry of a "file:" identifier, made (decoded, at most 40 s, and analysed) on its first
        successful call and kept until the process ends; nullptr when the path names no regular file,
        the file has no samples or a rate outside 1 to 1,000,000 Hz, or memory runs out. Blocks on
        file I/O and analysis. */
    const IrInfo* importFile (const juce::String& id);

    // The lists; message thread only. Each change is stored in the settings at once.
    bool isFavorite (const juce::String& id) const;
    void setFavorite (const juce::String& id, bool on);
    void addRecent (const juce::String& id);   // newest first, at most 24
    void addImported (const juce::String& id); // newest first
    const juce::StringArray& favoriteIrs() const { return favorites; }
    const juce::StringArray& recentIrs() const { return recents; }
    const juce::StringArray& importedIrs() const { return imports; }

    /** The audio formats imported files are opened with, and the mutex held while a reader opens. */
    juce::AudioFormatManager& formats() { return formatManager; }
    std::mutex& readerMutex() { return readerLock; }

    /** A reader for an imported file, opened under readerMutex with the library's formats; nullptr
        when `file` is not a regular file after links (a FIFO or a device would block the opening
        thread) or can't be read as audio. Any thread. */
    std::unique_ptr<juce::AudioFormatReader> openImportedReader (const juce::File& file);

    IrCache::Storage& cacheStorage() { return sampleCache; }

    /** Where the factory room pack is: "Rooms/rooms.vxm" in the machine-wide support folder. */
    static std::filesystem::path packPath();

    /** Seam for tests: replaces the 32-bit millisecond counter behind the retry delay (nullptr restores
        the framework's). Set it before the first instance() call. */
    static void setMillisecondCounterForTesting (std::uint32_t (*counter)());

    static constexpr int maxRecent = 24;
    static constexpr std::uint32_t retryDelayMs = 2000;

    IrLibrary (const IrLibrary&) = delete;
    IrLibrary& operator= (const IrLibrary&) = delete;
    ~IrLibrary();

private:
    IrLibrary();

    void reportFailure (const juce::String& error, double startMs);
    void reportSuccess (size_t records, double startMs);

    IrCatalogue emptyCatalogue;
    std::unique_ptr<IrCatalogue> packCatalogue;
    std::atomic<const IrCatalogue*> current { &emptyCatalogue };
    std::mutex catalogueLock;
    mutable std::mutex packLock;
    std::shared_ptr<rvb::rooms::Pack> loadedPack;
    juce::String lastError;
    juce::String lastFailureMessage;
    std::uint32_t lastAttemptMs = 0;
    bool lastAttemptFailed = false;
    std::int64_t lastReportedCode = -1;
    std::atomic<int> generation { 0 };
    juce::StringArray favorites, recents, imports;
    std::mutex importedLock;
    std::map<juce::String, std::unique_ptr<IrInfo>> imported;
    IrCache::Storage sampleCache;
    std::mutex readerLock;
    juce::AudioFormatManager formatManager;
};

} // namespace rev
