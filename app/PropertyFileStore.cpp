#include "app/PropertyFileStore.h"

#include "app/BoundedXmlReader.h"
#include "app/OutsideNumber.h"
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

    const char* const changedAttribute = "changed";
    const char* const removedTag = "REMOVED";

    /** The change time an element records; none when it is no number or lies outside 1970 .. `nowMs`. */
    std::optional<juce::int64> changeTimeOf (const juce::XmlElement& element, juce::int64 nowMs)
    {
        const auto ms = OutsideNumber::toDouble (juce::var (element.getStringAttribute (changedAttribute)), -1.0);
        if (ms < 0.0 || ms > (double) nowMs)
            return std::nullopt;
        return (juce::int64) ms;
    }

    void setOrErase (PropertyFileStore::ChangeTimes& times, const juce::String& key, std::optional<juce::int64> ms)
    {
        if (ms)
            times[key] = *ms;
        else
            times.erase (key);
    }

    void writeChangeTime (juce::XmlElement& element, const PropertyFileStore::ChangeTimes& times, const juce::String& key)
    {
        if (const auto found = times.find (key); found != times.end())
            element.setAttribute (changedAttribute, juce::String (found->second));
    }

    /** The file's lock, tried for up to `waitMs` (once, without sleeping, for 0): null when another
        copy held it all that time. A lock file that cannot be made or is no regular file gives an
        object that locks nothing, and the caller goes on unlocked. */
    std::unique_ptr<platform::FileLock> lockFor (const juce::File& file, int waitMs)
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
    return readNow (file, rule).contents.values;
}

PropertyFileStore::Reading PropertyFileStore::readNow (const juce::File& file, const platform::OwnFile::Rule& rule)
{
    Reading reading;
    auto& [values, times] = reading.contents;
    const auto content = platform::OwnFile::read (file.getFullPathName().toStdString(), rule);
    reading.unavailable = content.outcome == platform::OwnFile::Outcome::unavailable;
    if (! content.wasRead())
        return reading;
    const auto doc = BoundedXmlReader::parseBytes (content.bytes, maxNesting);
    if (doc == nullptr || ! doc->getTagName().equalsIgnoreCase ("PROPERTIES"))
        return reading;
    const auto nowMs = juce::Time::currentTimeMillis();
    ChangeTimes removals;
    for (auto* e : doc->getChildIterator())
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        if (e->getTagName().equalsIgnoreCase (removedTag))
        {
            setOrErase (removals, name, changeTimeOf (*e, nowMs));
            continue;
        }
        if (! e->getTagName().equalsIgnoreCase ("VALUE"))
            continue;
        const auto* child = e->getFirstChildElement();
        if (child != nullptr && ! fitsOnOneLine (*child))
            continue;
        values.set (name, child != nullptr ? child->toString (singleLine()) : e->getStringAttribute ("val"));
        setOrErase (times, name, changeTimeOf (*e, nowMs));
    }
    for (const auto& [key, ms] : removals)
        if (! values.getAllKeys().contains (key))
            times.emplace (key, ms);
    return reading;
}

std::unique_ptr<juce::XmlElement> PropertyFileStore::toXml (const Contents& contents)
{
    const auto& [values, times] = contents;
    auto doc = std::make_unique<juce::XmlElement> ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc->createNewChildElement ("VALUE");
        const auto& key = values.getAllKeys()[i];
        e->setAttribute ("name", key);
        const auto& value = values.getAllValues()[i];
        // Stored as an element only when it reads back as exactly the same text: the parser takes
        // "<a/>junk" for <a/> and would otherwise drop the rest. A value the reader would refuse
        // (too deep, a processing instruction inside) is not handed to the parser at all.
        auto child = BoundedXmlReader::parse (value, maxNesting - 2);
        if (child != nullptr && fitsOnOneLine (*child) && child->toString (singleLine()) == value)
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", value);
        writeChangeTime (*e, times, key);
    }
    for (const auto& [key, ms] : times)
    {
        if (values.getAllKeys().contains (key))
            continue;
        auto* e = doc->createNewChildElement (removedTag);
        e->setAttribute ("name", key);
        writeChangeTime (*e, times, key);
    }
    return doc;
}

PropertyFileStore::Changes PropertyFileStore::changesBetween (const juce::StringPairArray& before,
                                                              const juce::StringPairArray& after, juce::int64 changedMs)
{
    Changes changes;
    for (int i = 0; i < after.size(); ++i)
    {
        const auto& key = after.getAllKeys()[i];
        const auto& value = after.getAllValues()[i];
        const auto beforeIndex = before.getAllKeys().indexOf (key);
        if (beforeIndex < 0 || before.getAllValues()[beforeIndex] != value)
            changes[key] = { value, changedMs };
    }
    for (const auto& key : before.getAllKeys())
        if (! after.getAllKeys().contains (key))
            changes[key] = { std::nullopt, changedMs };
    return changes;
}

PropertyFileStore::Contents PropertyFileStore::merge (const Contents& disk, const Changes& changes)
{
    auto result = disk;
    result.values.setIgnoresCase (false);
    for (const auto& [key, change] : changes)
    {
        const auto onDisk = disk.changedMs.find (key);
        if (onDisk != disk.changedMs.end() && onDisk->second > change.changedMs)
            continue;
        if (change.value)
            result.values.set (key, *change.value);
        else
            result.values.remove (juce::StringRef (key));
        result.changedMs[key] = change.changedMs;
    }
    return result;
}

juce::StringPairArray PropertyFileStore::load()
{
    handedOver = read (file, rule);
    unwritten.clear();
    return handedOver;
}

void PropertyFileStore::takeChanges (const juce::StringPairArray& mine)
{
    for (auto& [key, change] : changesBetween (handedOver, mine, juce::Time::currentTimeMillis()))
        unwritten.insert_or_assign (key, std::move (change));
    handedOver = mine;
}

juce::StringPairArray PropertyFileStore::reloadKeeping (const juce::StringPairArray& mine, int waitMs)
{
    takeChanges (mine);
    const auto lock = lockFor (file, waitMs);
    lockWasBusy = lock == nullptr;
    if (lockWasBusy)
        return mine;
    const auto disk = readNow (file, rule);
    if (disk.unavailable)
        return mine;
    handedOver = merge (disk.contents, unwritten).values;
    return handedOver;
}

bool PropertyFileStore::writeMerged (const juce::StringPairArray& mine, juce::StringPairArray& written, NewBase newBase,
                                     int waitMs)
{
    takeChanges (mine);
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
    auto result = merge (disk.contents, unwritten);
    const auto text = toXml (result)->toString();
    if (! platform::OwnFile::replace (file.getFullPathName().toStdString(), { text.toRawUTF8(), text.getNumBytesAsUTF8() }))
        return false;
    unwritten.clear();
    if (newBase == NewBase::written)
        handedOver = result.values;
    written = std::move (result.values);
    return true;
}

} // namespace rev
