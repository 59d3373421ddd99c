#pragma once

#include "app/DiagnosticLog.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{" << strings.joinIntoString ("|") << "}";
}
} // namespace juce

namespace testfixtures
{

/** Writes `text` to `name` in `folder` as it stands. */
inline juce::File writeText (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (folder.createDirectory());
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

/** The names of the files in `folder` (not subfolders), sorted. */
inline juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** Empties a preset folder before a test. */
inline void emptyFolder (const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        f.deleteRecursively();
}

/** The log lines with record `code` ("D 0x0502 1 0") written since the object was made. */
class LogWatch
{
public:
    LogWatch()
    {
        const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
        start = rev::diag::logMemory().nextSequence;
    }

    std::vector<std::string> records (const char* code) const
    {
        std::vector<std::string> found;
        const std::lock_guard<std::mutex> lock (rev::diag::memoryMutex);
        for (const auto& line : rev::diag::logMemory().recentLines)
            if (line.sequence >= start)
                if (const auto at = line.text.find (code); at != std::string::npos)
                    found.push_back (juce::String (line.text.substr (at)).trim().toStdString());
        return found;
    }

private:
    std::uint64_t start = 0;
};

} // namespace testfixtures
