/*
 * Connects the settings, the pack reader and the audio decoder to one shared table of rooms.
 * Construction reads the three lists and then tries the pack; a failure leaves the catalogue
 * empty, and a later loadPack() may try again. A lookup goes either to the current pack catalogue
 * or to a map of imported entries that fills as files are asked for. List changes edit the array
 * in memory first and then write the whole list back to the settings.
 */
#include "rooms/IrLibrary.h"

#include "analysis/AudioImport.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "platform/OwnPaths.h"
#include "rooms/IrAnalysis.h"
#include "rooms/IrFileSamples.h"
#include "rooms/IrTags.h"
#include "rooms/PackFailure.h"
#include "rvb/rooms/Pack.h"

#include <cmath>
#include <new>

namespace rev
{
namespace
{
constexpr std::uint16_t packLoadRecord = 0x0503;
const juce::String filePrefix ("file:");
const char* const favoritesKey = "favoriteIrs";
const char* const recentsKey = "recentIrs";
const char* const importsKey = "importedIrs";

std::uint32_t frameworkMilliseconds() { return juce::Time::getMillisecondCounter(); }
std::atomic<std::uint32_t (*)()> millisecondCounter { frameworkMilliseconds };

juce::StringArray readList (const char* key)
{
    juce::StringArray lines;
    lines.addLines (SettingsFile::instance().getValue (key, {}));
    // Runs backwards so that removing a line doesn't shift the ones still to be checked. Only
    // blank lines go; the others keep their spaces, as identifiers are compared exactly.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);
    return lines;
}

void storeList (const char* key, const juce::StringArray& list)
{
    // One identifier per line, as readList splits them; an identifier containing a line break
    // would come back as two.
    SettingsFile::instance().setValue (key, list.joinIntoString ("\n"));
}

void moveToFront (juce::StringArray& list, const juce::String& id)
{
    list.removeString (id);
    list.insert (0, id);
}

/** "R274|room pack … is empty" as "room pack … is empty (R274)"; a message without a code as it is. */
juce::String readableFailure (const char* message)
{
    const juce::String text (message);
    const int bar = text.indexOfChar ('|');
    return bar < 0 ? text : text.substring (bar + 1) + " (" + text.substring (0, bar) + ")";
}

/** Rounded to the nearest integer, halves to even (the default rounding mode). */
std::int64_t elapsedMs (double startMs)
{
    return static_cast<std::int64_t> (std::nearbyint (juce::Time::getMillisecondCounterHiRes() - startMs));
}

// A success is logged as 1, the record count, 0 and the time; a failure as 0, 0, its code and the
// time.
void logPackRecord (std::int64_t loaded, std::int64_t records, std::int64_t code, std::int64_t ms)
{
    diag::Record record;
    record.count = 4;
    const std::int64_t values[] = { loaded, records, code, ms };
    for (size_t i = 0; i < 4; ++i)
        record.args[i].integer = values[i];
    diag::logRecord (packLoadRecord, record);
}

/** The path of a "file:" identifier made absolute and normal: "~" expanded, a relative path taken
    from the working directory, "." and ".." resolved. Empty when there is no path. */
juce::String importedPath (const juce::String& id)
{
    const int at = id.indexOf (filePrefix);
    const auto path = at < 0 ? juce::String() : id.substring (at + filePrefix.length());
    if (path.isEmpty())
        return {};
    std::filesystem::path p (path.toStdString());
    // "file:~/a/../b.wav" becomes b.wav in the home folder. For a bare "~" the substring is empty,
    // so the home folder itself results.
    if (path == "~" || path.startsWith ("~/"))
        p = platform::homeFolder() / path.substring (juce::jmin (2, path.length())).toStdString();
    else if (p.is_relative())
        p = std::filesystem::path (juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString()) / p;
    // The normalisation works on the text alone and follows no links. It can leave a slash at the
    // end, which the loop strips, sparing the root "/".
    auto normal = p.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return juce::String (normal);
}
} // namespace

IrLibrary& IrLibrary::instance()
{
    static IrLibrary library;
    return library;
}

IrLibrary::IrLibrary()
{
    AudioImport::registerFormats (formatManager);
    favorites = readList (favoritesKey);
    recents = readList (recentsKey);
    imports = readList (importsKey);
    loadPack();
}

IrLibrary::~IrLibrary() = default;

std::filesystem::path IrLibrary::packPath()
{
    return platform::machineSupportFolder() / "Rooms" / "rooms.vxm";
}

void IrLibrary::setMillisecondCounterForTesting (std::uint32_t (*counter)())
{
    millisecondCounter.store (counter != nullptr ? counter : frameworkMilliseconds);
}

bool IrLibrary::loadPack()
{
    // Held to the end so that two threads can't both open the pack. It is taken before the pack
    // lock, and any new code must keep that order.
    const std::lock_guard catalogueGuard (catalogueLock);
    {
        const std::lock_guard packGuard (packLock);
        // A loaded pack is never replaced. Building a second catalogue would free the entries that
        // callers hold plain pointers to.
        if (loadedPack != nullptr)
            return true;
        // The unsigned subtraction survives the counter's wrap: a last attempt at 4294967000 and a
        // present count of 500 give 796 ms, still too early. The flag lets the very first attempt
        // through whatever the counter says.
        if (lastAttemptFailed && millisecondCounter.load()() - lastAttemptMs < retryDelayMs)
            return false;
    }

    const double startMs = juce::Time::getMillisecondCounterHiRes();
    std::shared_ptr<rvb::rooms::Pack> opened;
    juce::String error, message;
    try
    {
        opened = rvb::rooms::Pack::open (packPath().string());
    }
    catch (const std::exception& failure)
    {
        error = packFailureText (failure.what());
        message = readableFailure (failure.what());
    }
    if (opened != nullptr)
    {
        auto read = readIrCatalogue (opened->catalogueText(), opened->recordCount());
        if (read == nullptr)
        {
            // Dropping the pack sends an unreadable catalogue down the same failure path as a pack
            // that didn't open, so a pack is kept only together with its catalogue.
            opened.reset();
            error = "R269";
            message = "the room pack's catalogue can't be read (R269)";
        }
        else
        {
            packCatalogue = std::move (read);
            // Published only once the catalogue is complete and owned; the release store pairs
            // with the acquire load in catalogue(). For a moment readers can see the new entries
            // while pack() still returns empty.
            current.store (packCatalogue.get(), std::memory_order_release);
        }
    }

    {
        const std::lock_guard packGuard (packLock);
        lastAttemptFailed = opened == nullptr;
        // Taken after the attempt, so the retry delay counts from its end and a slow failure
        // doesn't use it up.
        lastAttemptMs = millisecondCounter.load()();
        loadedPack = opened;
        lastError = opened == nullptr ? error : juce::String();
        lastFailureMessage = opened == nullptr ? message : juce::String();
    }
    if (opened == nullptr)
    {
        reportFailure (error, startMs);
        return false;
    }
    // Raised after the pack and catalogue are in place, so a reader that notices the new number
    // finds both.
    ++generation;
    reportSuccess (opened->recordCount(), startMs);
    return true;
}

void IrLibrary::reportFailure (const juce::String& error, double startMs)
{
    const auto code = packFailureNumber (error);
    // 0 in `lastReportedCode` means that a success was reported, so a failure whose number is
    // below 1 is remembered as 1. The log still gets the unchanged number.
    const auto reported = std::max<std::int64_t> (code, 1);
    if (reported == lastReportedCode)
        return;
    lastReportedCode = reported;
    logPackRecord (0, 0, code, elapsedMs (startMs));
}

void IrLibrary::reportSuccess (size_t records, double startMs)
{
    if (lastReportedCode == 0)
        return;
    lastReportedCode = 0;
    logPackRecord (1, static_cast<std::int64_t> (records), 0, elapsedMs (startMs));
}

std::shared_ptr<rvb::rooms::Pack> IrLibrary::pack() const
{
    const std::lock_guard guard (packLock);
    return loadedPack;
}

juce::String IrLibrary::packError() const
{
    const std::lock_guard guard (packLock);
    return lastError;
}

juce::String IrLibrary::packFailureMessage() const
{
    const std::lock_guard guard (packLock);
    return lastFailureMessage;
}

const IrInfo* IrLibrary::find (const juce::String& id)
{
    if (id.startsWith (filePrefix))
        return importFile (id);
    // Taken once, so the position and the entry come from the same catalogue even if another
    // thread publishes one in between.
    const auto& entries = catalogue();
    const int position = entries.indexOf (id);
    return position < 0 ? nullptr : &entries.entries[static_cast<size_t> (position)];
}

std::unique_ptr<juce::AudioFormatReader> IrLibrary::openImportedReader (const juce::File& file)
{
    const std::lock_guard guard (readerLock);
    return AudioImport::openReader (formatManager, file, platform::ownpaths::importedRoom.rule);
}

const IrInfo* IrLibrary::importFile (const juce::String& id)
{
    {
        const std::lock_guard guard (importedLock);
        // The key is the identifier as the caller wrote it, while the entry's own `id` holds the
        // normalised path. Two spellings of one path therefore make two entries.
        if (const auto found = imported.find (id); found != imported.end())
            return found->second.get();
    }
    const auto path = importedPath (id);
    if (path.isEmpty())
        return nullptr;
    const juce::File file (path);
    auto reader = openImportedReader (file);
    if (reader == nullptr)
        return nullptr;
    auto decoded = IrFileSamples::decode (*reader, IrCache::maxSeconds);
    // Closes the file before the analysis, which needs only the decoded samples.
    reader.reset();
    if (! decoded)
        return nullptr;

    std::unique_ptr<IrInfo> entry;
    try
    {
        entry = std::make_unique<IrInfo> (analyseIr (decoded->samples, decoded->sampleRate));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    entry->file = path;
    entry->name = file.getFileNameWithoutExtension();
    entry->family = "Imported";
    entry->id = filePrefix + path;
    entry->searchText = (entry->name + " imported file ir " + irTags (*entry)).toLowerCase();

    const std::lock_guard guard (importedLock);
    // Two threads may have analysed the same file at once. emplace keeps the entry that came first
    // and the later one is discarded, so both callers get the same pointer. Failures return
    // earlier and aren't remembered, so the next call tries again.
    const auto [at, inserted] = imported.emplace (id, std::move (entry));
    return at->second.get();
}

bool IrLibrary::isFavorite (const juce::String& id) const
{
    return favorites.contains (id);
}

void IrLibrary::setFavorite (const juce::String& id, bool on)
{
    if (on && ! favorites.contains (id))
        favorites.add (id);
    if (! on)
        favorites.removeString (id);
    // Written even when nothing changed. New favourites go to the end, unlike the other two lists.
    storeList (favoritesKey, favorites);
}

void IrLibrary::addRecent (const juce::String& id)
{
    if (id.isEmpty())
        return;
    moveToFront (recents, id);
    // A loop, since the list read from the settings may be longer than the limit: 30 stored lines
    // shrink to 24 here.
    while (recents.size() > maxRecent)
        recents.remove (recents.size() - 1);
    storeList (recentsKey, recents);
}

void IrLibrary::addImported (const juce::String& id)
{
    moveToFront (imports, id);
    storeList (importsKey, imports);
}

} // namespace rev
