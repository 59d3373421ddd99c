#include "analysis/AnalysisCache.h"

#include "analysis/FileStamp.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"

#include <filesystem>
#include <system_error>

namespace rev::AnalysisCache
{
namespace
{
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
} // namespace

// The settings page measures, reveals and clears the root: a root that is the home folder or the
// file-system root would have it empty those.
bool mayBeRoot (const juce::File& folder)
{
    return ! sameFolder (folder, "/") && ! sameFolder (folder, platform::homeFolder())
        && ! sameFolder (folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                     .getFullPathName().toStdString());
}

juce::File root()
{
    if (const auto chosen = chosenRoot(); chosen != juce::File())
        return chosen;
    auto folder = defaultRoot();
    folder.createDirectory();
    return folder;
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
    folder.createDirectory();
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
