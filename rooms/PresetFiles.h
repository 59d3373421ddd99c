#pragma once

#include "platform/OwnFile.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <functional>
#include <memory>

/** What the EQ presets and the room presets share: a folder of their own in the per-user support
    folder, one XML file per preset named after the preset, natural name order. The folder is only
    ever used as a real folder (platform::OwnFolder): one replaced by a link to a folder elsewhere
    holds no presets, and nothing is written into it or removed from it. Message thread. */
namespace rev::presetfiles
{

/** `folderName` inside the per-user support folder, created with its parents when missing (a
    failure to create it is not reported). */
juce::File folder (const juce::String& folderName);

/** The regular files (not subfolders, not links) of `dir` whose names end in `extension`
    (".sonaveleq"). */
juce::Array<juce::File> filesWithExtension (const juce::File& dir, const juce::String& extension);

/** How deep a preset file's elements may nest: ours nest four levels (preset, part EQ, EQ, band). */
inline constexpr int maxNesting = 16;

/** The file's document element when the file, read under `rule` (platform::ownpaths), parses as XML
    within the bounds of BoundedXmlReader (at most maxNesting levels) and its root is exactly
    `rootTag`; nullptr otherwise. */
std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file, const juce::String& rootTag, const platform::OwnFile::Rule& rule);

/** Removes a preset's file (the name in its real folder, never what a link points at). */
bool removeFile (const juce::File& file);

/** The preset name made into a file name by platform::legalFileName: stripped of the characters file
    names may not hold, trimmed; `fallback` when nothing is left. Without extension; fileToSave
    shortens it further, by bytes, so that the name with its extension fits the file system. */
juce::String legalFileName (const juce::String& name, const juce::String& fallback);

/** Writes the tree as an XML document in the framework's default text format (declaration, CRLF
    line ends, attributes wrapped beyond 60 columns) through a side file and one rename, so that a
    failed write leaves any old file whole. True on success; on failure `error`, when given, receives
    the reason (an errno value). */
bool writeDocument (const juce::ValueTree& tree, const juce::File& file, int* error = nullptr);

/** The file in `dir` to save a preset under: `baseName` + `extension`, unless that file belongs to a
    preset that must not be overwritten (`isTaken`), in which case the first of baseName + " 2",
    " 3", ... whose file is not taken. Two names that differ only in characters file names may not hold
    share a legal file name; this keeps a save of one from destroying the other. A long base name is
    shortened by bytes (platform::legalFileName) so that each of these names fits the file system. */
juce::File fileToSave (const juce::File& dir, const juce::String& baseName, const juce::String& extension,
                       const std::function<bool (const juce::File&)>& isTaken);

/** The error numbers of the preset files: a file that could not be written, and one that could not
    be moved to the Trash. */
inline constexpr int saveErrorCode = 502;
inline constexpr int deleteErrorCode = 505;

/** "Couldn't save \"" + `file`'s name + "\" in " + its folder's full path + " (" + the reason
    `error` (an errno value) gives + ")." with saveErrorCode, as every view that saves a preset shows
    it. */
juce::String saveFailedMessage (const juce::File& file, int error);

/** "Couldn't delete \"" + `presetName` + "\"." with deleteErrorCode, as every view that deletes a
    preset shows it. */
juce::String deleteFailedMessage (const juce::String& presetName);

/** Natural order of names, not case-sensitive: letters compare without regard to case, white space
    is skipped and runs of digits compare by their value, so "a9" comes before "a10" and "x (User)"
    before "x (User 2)". Negative, 0 or positive. */
int compareNatural (const juce::String& a, const juce::String& b);

/** Sorts presets by their `name` in natural order. */
template <typename Preset>
void sortByName (std::vector<Preset>& presets)
{
    std::stable_sort (presets.begin(), presets.end(),
                      [] (const Preset& a, const Preset& b) { return compareNatural (a.name, b.name) < 0; });
}

} // namespace rev::presetfiles
