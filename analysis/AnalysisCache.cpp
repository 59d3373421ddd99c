#include "analysis/AnalysisCache.h"

#include "analysis/FileStamp.h"
#include "app/SettingsFile.h"
#include "platform/CacheLayout.h"
#include "platform/Folders.h"
#include "platform/OwnPaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace rev::AnalysisCache
{
namespace
{
    const char* const tracksFolderName = platform::ownpaths::tracksFolder.where;

    bool sameFolder (const juce::File& a, const std::filesystem::path& b)
    {
        if (a == juce::File (b.string()))
            return true;
        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b, error) && ! error;
    }

    juce::File chosenRoot()
    {
        const auto setting = SettingsFile::instance().getValue (cacheFolderKey);
        if (! setting.startsWithChar ('~') && ! setting.startsWithChar ('/'))
            return {};
        const juce::File folder (setting);
        if (! mayBeRoot (folder))
            return {};
        if (folder.isDirectory() || folder.createDirectory().wasOk())
            return folder;
        return {};
    }

    juce::String usedRootKey (const juce::File& folder)
    {
        return usedRootKeyPrefix + juce::String::toHexString (folder.getFullPathName().hashCode64()).toLowerCase();
    }

    void rememberRoot (const juce::File& folder)
    {
        auto& settings = SettingsFile::instance();
        const auto key = usedRootKey (folder);
        if (settings.getValue (key) != folder.getFullPathName())
            settings.setValue (key, folder.getFullPathName());
    }

    juce::StringArray rememberedRootPaths()
    {
        auto& settings = SettingsFile::instance();
        const juce::ScopedLock held (settings.getLock());
        const auto& values = settings.getAllProperties();
        juce::StringArray paths;
        for (int i = 0; i < values.size() && paths.size() < maxRememberedRoots; ++i)
            if (values.getAllKeys()[i].startsWith (usedRootKeyPrefix) && juce::File::isAbsolutePath (values.getAllValues()[i]))
                paths.add (values.getAllValues()[i]);
        return paths;
    }

    std::filesystem::path pathOf (const juce::File& folder)
    {
        return std::filesystem::path (folder.getFullPathName().toStdString());
    }

    void addOnce (juce::Array<juce::File>& roots, const juce::File& folder)
    {
        for (const auto& known : roots)
            if (sameFolder (known, folder.getFullPathName().toStdString()))
                return;
        roots.add (folder);
    }
} // namespace

// The settings page measures, reveals and clears the root: a root that is the home folder or the
// file-system root would have it empty those.
bool mayBeRoot (const juce::File& folder)
{
    return ! sameFolder (folder, "/") && ! sameFolder (folder, platform::homeFolder())
        && ! sameFolder (folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                     .getFullPathName().toStdString());
}

juce::String whyNotWritable (const juce::File& folder)
{
    // The effective rights (AT_EACCESS): checked with the real ones, the superuser passes whatever
    // its capabilities are. "/." makes a file that is no folder fail as one (ENOTDIR).
    const auto inside = folder.getFullPathName() + "/.";
    if (::faccessat (AT_FDCWD, inside.toRawUTF8(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    const int error = errno;
    if (error == EROFS)
        return "read-only disk";
    const auto reason = juce::String (std::generic_category().message (error));
    return reason.substring (0, 1).toLowerCase() + reason.substring (1);
}

juce::File root()
{
    if (const auto chosen = chosenRoot(); chosen != juce::File())
    {
        rememberRoot (chosen);
        return chosen;
    }
    auto folder = defaultRoot();
    folder.createDirectory();
    return folder;
}

juce::Array<juce::File> knownRoots()
{
    juce::Array<juce::File> roots { root() };
    if (const auto fallback = defaultRoot(); fallback.isDirectory())
        addOnce (roots, fallback);
    for (const auto& path : rememberedRootPaths())
        if (const juce::File folder (path); folder.isDirectory() && mayBeRoot (folder))
            addOnce (roots, folder);
    return roots;
}

bool liesInAKnownRoot (const juce::File& folder, const juce::Array<juce::File>& roots)
{
    return std::any_of (roots.begin(), roots.end(), [&] (const juce::File& known) { return folder.isAChildOf (known); });
}

juce::File rootHolding (const juce::File& folder, const juce::Array<juce::File>& roots)
{
    juce::File holding;
    for (const auto& root : roots)
        if ((folder == root || folder.isAChildOf (root)) && (holding == juce::File() || root.isAChildOf (holding)))
            holding = root;
    return holding;
}

platform::OwnFolder openFolder (const juce::File& folder, const juce::Array<juce::File>& roots, Make make)
{
    const auto root = rootHolding (folder, roots);
    if (root == juce::File())
    {
        if (make == Make::yes)
            folder.createDirectory();
        return platform::OwnFolder::openChosen (pathOf (folder));
    }
    auto opened = platform::OwnFolder::openChosen (pathOf (root));
    if (folder == root)
        return opened;
    const std::filesystem::path below (folder.getRelativePathFrom (root).toStdString());
    if (make == Make::no)
        return opened.below (below);
    // A "Tracks" the cache makes is marked, so that it may go again once its root is forgotten.
    if (const auto first = below.begin()->string(); first == tracksFolderName && ! opened.entry (first))
        if (const auto tracks = opened.makeChild (first); tracks.isOpen())
            platform::cachelayout::mark (tracks);
    return opened.makeBelow (below);
}

bool isOwnFolder (const juce::File& folder, const juce::Array<juce::File>& roots)
{
    const auto root = rootHolding (folder, roots);
    if (folder == root)
        return false;
    const auto opened = openFolder (folder, roots);
    if (root == juce::File())
        return platform::cachelayout::isMarked (opened);
    return platform::cachelayout::isOwn (folder.getRelativePathFrom (root).toStdString(), opened);
}

platform::OwnFolder openFolder (const juce::File& folder, Make make)
{
    return openFolder (folder, knownRoots(), make);
}

void forgetRoot (const juce::File& folder)
{
    SettingsFile::instance().removeValue (usedRootKey (folder));
    // The "Tracks" the cache made there goes too when it holds nothing but its mark; one the cache
    // did not make (no mark), or one that holds anything else, is not the cache's to remove.
    const auto root = platform::OwnFolder::openChosen (pathOf (folder));
    const auto tracks = root.child (tracksFolderName);
    if (tracks.entries().size() == 1 && platform::cachelayout::isMarked (tracks)
        && tracks.remove (platform::cachelayout::markName()))
        root.removeEmptyFolder (tracksFolderName);
}

juce::File defaultRoot()
{
    const juce::File cache (platform::defaultCacheFolder().string());
    cache.getParentDirectory().createDirectory();
    return cache;
}

juce::File sourceFolder (const juce::String& name, const juce::File& parent)
{
    auto cleaned = name.removeCharacters ("\"#@,;:<>*^|?\\/").substring (0, 40).trim();
    if (cleaned.isEmpty())
        cleaned = "Audio";
    const auto digits = juce::Uuid().toString().toLowerCase().substring (0, 8);
    const auto base = parent.getFullPathName().isEmpty() ? root() : parent;
    auto folder = base.getChildFile (cleaned + " " + digits);
    const auto made = openFolder (base, Make::yes).makeChild (folder.getFileName().toStdString());
    if (parent.getFullPathName().isEmpty())
        platform::cachelayout::mark (made);
    return folder;
}

juce::String keyOfText (const juce::String& keyText)
{
    return "an_" + juce::String::toHexString (keyText.hashCode64()).toLowerCase();
}

juce::String resultKey (const juce::File& source, const ProcessOptions& options)
{
    const auto stamp = FileStamp::of (source);
    return keyOfText ("v8|" + source.getFullPathName() + "|" + juce::String (stamp.sizeBytes) + "|"
                      + juce::String (stamp.modifiedMs) + "|" + options.describe());
}

void remember (const juce::File& source, const ProcessOptions& options, const juce::File& resultFolder)
{
    SettingsFile::instance().setValue (resultKey (source, options), resultFolder.getFullPathName());
}

juce::File rememberedResult (const juce::File& source, const ProcessOptions& options)
{
    const auto path = SettingsFile::instance().getValue (resultKey (source, options));
    if (! juce::File::isAbsolutePath (path))
        return {};
    const juce::File folder (path);
    if (folder.getChildFile ("meta.json").existsAsFile() && folder.getChildFile ("source.wav").existsAsFile())
        return folder;
    return {};
}

} // namespace rev::AnalysisCache
