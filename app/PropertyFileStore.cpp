#include "app/PropertyFileStore.h"

#include "app/BoundedXmlReader.h"
#include "platform/FileLock.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace rev
{
namespace
{
    juce::XmlElement::TextFormat singleLine() { return juce::XmlElement::TextFormat().singleLine().withoutHeader(); }

    bool hasElementChild (const juce::XmlElement& element)
    {
        for (const auto* child : element.getChildIterator())
            if (! child->isTextElement())
                return true;
        return false;
    }

    /** Whether the framework writes the children of `element` on one line without fault. It writes
        an element that follows text as if lines were on, and then hands its missing line break (a
        null pointer) to the stream: before that element's first child element, and where its
        attributes wrap (from the second on). */
    bool fitsOnOneLine (const juce::XmlElement& element)
    {
        bool afterText = false;
        for (const auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
            {
                afterText = true;
                continue;
            }
            if (afterText && (hasElementChild (*child) || child->getNumAttributes() > 1))
                return false;
            if (! fitsOnOneLine (*child))
                return false;
            afterText = false;
        }
        return true;
    }

    constexpr int lockRetryMs = 5;

    /** The file's lock, tried for up to `waitMs`: null when another copy held it all that time. A
        lock file that cannot be made or is no regular file gives an object that locks nothing, and
        the caller goes on unlocked. */
    std::unique_ptr<platform::FileLock> lockFor (const juce::File& file, int waitMs = PropertyFileStore::lockWaitMs)
    {
        const auto path = file.getFullPathName().toStdString() + ".lock";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        for (;;)
        {
            auto lock = std::make_unique<platform::FileLock> (path, platform::FileLock::Wait::no);
            if (! lock->isHeldElsewhere())
                return lock;
            if (std::chrono::steady_clock::now() >= deadline)
                return nullptr;
            std::this_thread::sleep_for (std::chrono::milliseconds (lockRetryMs));
        }
    }
} // namespace

PropertyFileStore::PropertyFileStore (juce::File f, platform::OwnFile::Rule r) : file (std::move (f)), rule (r) {}

juce::StringPairArray PropertyFileStore::read (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    return readNow (file, rule).values;
}

PropertyFileStore::Reading PropertyFileStore::readNow (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    Reading reading;
    auto& values = reading.values;
    const auto content = platform::OwnFile::read (file.getFullPathName().toStdString(), rule);
    reading.unavailable = content.outcome == platform::OwnFile::Outcome::unavailable;
    if (! content.wasRead())
        return reading;
    const auto doc = BoundedXmlReader::parseBytes (content.bytes, maxNesting);
    if (doc == nullptr || ! doc->getTagName().equalsIgnoreCase ("PROPERTIES"))
        return reading;
    for (auto* e : doc->getChildIterator())
    {
        if (! e->getTagName().equalsIgnoreCase ("VALUE"))
            continue;
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto* child = e->getFirstChildElement();
        if (child != nullptr && ! fitsOnOneLine (*child))
            continue;
        values.set (name, child != nullptr ? child->toString (singleLine()) : e->getStringAttribute ("val"));
    }
    return reading;
}

std::unique_ptr<juce::XmlElement> PropertyFileStore::toXml (const juce::StringPairArray& values)
{
    auto doc = std::make_unique<juce::XmlElement> ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc->createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);
        const auto& value = values.getAllValues()[i];
        // Stored as an element only when it reads back as exactly the same text: the parser takes
        // "<a/>junk" for <a/> and would otherwise drop the rest. A value the reader would refuse
        // (too deep, a processing instruction inside) is not handed to the parser at all.
        auto child = BoundedXmlReader::parse (value, maxNesting - 2);
        if (child != nullptr && fitsOnOneLine (*child) && child->toString (singleLine()) == value)
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", value);
    }
    return doc;
}

juce::StringPairArray PropertyFileStore::merge (const juce::StringPairArray& disk, const juce::StringPairArray& base,
                                                const juce::StringPairArray& mine)
{
    auto result = disk;
    result.setIgnoresCase (false);
    for (int i = 0; i < mine.size(); ++i)
    {
        const auto& key = mine.getAllKeys()[i];
        const auto& value = mine.getAllValues()[i];
        const auto baseIndex = base.getAllKeys().indexOf (key);
        if (baseIndex < 0 || base.getAllValues()[baseIndex] != value)
            result.set (key, value);
    }
    for (const auto& key : base.getAllKeys())
        if (! mine.getAllKeys().contains (key))
            result.remove (juce::StringRef (key));
    return result;
}

juce::StringPairArray PropertyFileStore::load()
{
    base = read (file, rule);
    return base;
}

juce::StringPairArray PropertyFileStore::reloadKeeping (const juce::StringPairArray& mine)
{
    const auto lock = lockFor (file);
    lockWasBusy = lock == nullptr;
    if (lockWasBusy)
        return mine;
    const auto disk = readNow (file, rule);
    if (disk.unavailable)
        return mine;
    auto result = merge (disk.values, base, mine);
    base = disk.values;
    return result;
}

bool PropertyFileStore::writeMerged (const juce::StringPairArray& mine, juce::StringPairArray& written, NewBase newBase,
                                     int waitMs)
{
    // Not juce::File::createDirectory: when another copy makes one of the same folders first, it
    // gives up on the rest, and the lock file then has no folder to be made in.
    std::error_code ignored;
    std::filesystem::create_directories (file.getParentDirectory().getFullPathName().toStdString(), ignored);
    const auto lock = lockFor (file, waitMs);
    lockWasBusy = lock == nullptr;
    if (lockWasBusy)
        return false;
    const auto disk = readNow (file, rule);
    if (disk.unavailable)
        return false;
    auto result = merge (disk.values, base, mine);
    const auto text = toXml (result)->toString();
    if (! platform::OwnFile::replace (file.getFullPathName().toStdString(), { text.toRawUTF8(), text.getNumBytesAsUTF8() }))
        return false;
    base = newBase == NewBase::written ? result : mine;
    written = std::move (result);
    return true;
}

} // namespace rev
