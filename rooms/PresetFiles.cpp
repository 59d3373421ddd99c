/*
 * Maps presets to files in one folder, reads them back as XML roots and orders their names, with
 * all folder and file access going through platform::OwnFolder. For each read, write and removal
 * the path is split into the support folder as base and "presets folder/file name" below it, so a
 * preset must lie exactly two levels under that base. A save takes its name from fileToSave, then
 * calls writeDocument, whose errno value is meant for saveFailedMessage.
 */
#include "rooms/PresetFiles.h"

#include "app/BoundedXmlReader.h"
#include "platform/FileName.h"
#include "platform/Folders.h"
#include "platform/OwnFolder.h"
#include "telemetry/ErrorCode.h"

#include <cerrno>
#include <cstring>

namespace rev::presetfiles
{
namespace
{
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

using Chars = juce::String::CharPointerType;

void skipWhitespace (Chars& c)
{
    while (c.isWhitespace())
        ++c;
}

// Compares the digit runs at a and b by value and moves both past them.
int compareDigitRuns (Chars& a, Chars& b)
{
    // Moves c past leading zeros and then the digits, returning where the significant digits start
    // and how many there are: "007" and "7" both give "7" with length 1, "000" gives length 0.
    const auto significant = [] (Chars& c) {
        while (*c == '0')
            ++c;
        const auto start = c;
        while (c.isDigit())
            ++c;
        return std::pair { start, static_cast<int> (start.lengthUpTo (c)) };
    };
    auto [digitsA, lengthA] = significant (a);
    auto [digitsB, lengthB] = significant (b);
    // Without leading zeros the longer run is the larger number ("10" has 2 digits, "9" has 1), so
    // runs of any length compare without an integer that could overflow.
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    for (int i = 0; i < lengthA; ++i)
        if (const auto da = digitsA.getAndAdvance(), db = digitsB.getAndAdvance(); da != db)
            return da < db ? -1 : 1;
    return 0;
}

// A preset lies in a presets folder of the support folder: the presets folder and the file are taken
// as themselves, the support folder as it is named.
std::filesystem::path baseOf (const juce::File& file)
{
    return file.getParentDirectory().getParentDirectory().getFullPathName().toStdString();
}

std::filesystem::path belowBase (const juce::File& file)
{
    return std::filesystem::path (file.getParentDirectory().getFileName().toStdString()) / file.getFileName().toStdString();
}

} // namespace

int compareNatural (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    // Each pass returns or moves both pointers forward, so the loop ends with the shorter string
    // at the latest.
    for (;;)
    {
        skipWhitespace (p);
        skipWhitespace (q);
        // The name that ends first sorts first, "x" before "x 2". Names that differ just in
        // blanks, letter case or leading zeros give 0, so 0 doesn't mean identical text.
        if (p.isEmpty() || q.isEmpty())
            return p.isEmpty() ? (q.isEmpty() ? 0 : -1) : 1;
        // Runs compare by value where both sides are at a digit; a digit facing a letter falls
        // through to the character comparison below.
        if (p.isDigit() && q.isDigit())
        {
            if (const int order = compareDigitRuns (p, q); order != 0)
                return order;
            continue;
        }
        const auto c = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());
        const auto d = juce::CharacterFunctions::toLowerCase (q.getAndAdvance());
        if (c != d)
            return c < d ? -1 : 1;
    }
}

juce::File folder (const juce::String& folderName)
{
    const auto dir = juce::File (juce::String (platform::userSupportFolder().string())).getChildFile (folderName);
    platform::OwnFolder::make (platform::userSupportFolder(), folderName.toStdString());
    return dir;
}

juce::Array<juce::File> filesWithExtension (const juce::File& dir, const juce::String& extension)
{
    juce::Array<juce::File> files;
    // The extension is matched case-sensitively, so a file whose ending has other capitals is left
    // out.
    for (const auto& entry : platform::OwnFolder::open (dir.getParentDirectory().getFullPathName().toStdString(), dir.getFileName().toStdString()).entries())
        if (entry.type == platform::OwnFolder::Type::regular && juce::String (entry.name).endsWith (extension))
            files.add (dir.getChildFile (juce::String (entry.name)));
    return files;
}

std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file, const juce::String& rootTag, const platform::OwnFile::Rule& rule)
{
    const auto content = platform::OwnFolder::readFile (baseOf (file), belowBase (file), rule);
    if (! content.wasRead())
        return nullptr;
    auto root = BoundedXmlReader::parseBytes (content.bytes, maxNesting);
    if (root == nullptr || root->getTagName() != rootTag)
        return nullptr;
    return root;
}

juce::String saveFailedMessage (const juce::File& file, int error)
{
    // The system's reason is put in brackets inside a sentence, hence its first letter is lowered
    // below.
    const juce::String reason (std::strerror (error));
    return withErrorCode ("Couldn't save \"" + file.getFileName() + "\" in " + file.getParentDirectory().getFullPathName() + " ("
                              + reason.substring (0, 1).toLowerCase() + reason.substring (1) + ").",
                          saveErrorCode);
}

juce::String deleteFailedMessage (const juce::String& presetName)
{
    return withErrorCode ("Couldn't delete \"" + presetName + "\".", deleteErrorCode);
}

juce::String legalFileName (const juce::String& name, const juce::String& fallback)
{
    return fromUtf8 (platform::legalFileName (name.toStdString(), {}, fallback.toStdString()));
}

bool writeDocument (const juce::ValueTree& tree, const juce::File& file, int* error)
{
    const auto xml = tree.createXml();
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    // Set beforehand so that a tree giving no XML, where no file call runs, reports EINVAL and not
    // a leftover value from some earlier call.
    errno = EINVAL;
    if (xml != nullptr && platform::OwnFolder::replaceFile (baseOf (file), belowBase (file), { text.toRawUTF8(), text.getNumBytesAsUTF8() }))
        return true;
    if (error != nullptr)
        *error = errno;
    return false;
}

bool removeFile (const juce::File& file)
{
    return platform::OwnFolder::removeFile (baseOf (file), belowBase (file));
}

juce::File fileToSave (const juce::File& dir, const juce::String& baseName, const juce::String& extension,
                       const std::function<bool (const juce::File&)>& isTaken)
{
    // The ending is handed over apart from the base name, so that shortening takes bytes from the
    // base and the number and extension survive.
    const auto fitted = [&] (const juce::String& ending) {
        return dir.getChildFile (fromUtf8 (platform::legalFileName (baseName.toStdString(), ending.toStdString(), "Preset")));
    };
    auto file = fitted (extension);
    // There is no upper limit: the loop ends when isTaken returns false, so the predicate must
    // accept some numbered name.
    for (int n = 2; isTaken (file); ++n)
        file = fitted (" " + juce::String (n) + extension);
    return file;
}

} // namespace rev::presetfiles
