/*
 * Sets up one home per process and the helpers that work with it. isolatedHome() builds the home
 * on its first call, and freshFolder() goes through it, so either may come first.
 * deliverMessages() pumps the message queue, so the home and its message thread should exist by
 * then. The home pointer has no lock, so calls belong on one thread.
 */
#include "tests/fuzz/support/FuzzHome.h"

#include "session/SharedServices.h"
#include "tests/support/ScopedEnvironment.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace juce
{
// The message loop's own step in the framework's Linux messaging (as the tests' pump uses it).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace fuzzsupport
{
namespace
{
testsupport::TemporaryFolder* home = nullptr;

void removeHome()
{
    delete home;
    home = nullptr;
}
} // namespace

const std::string& isolatedHome()
{
    if (home == nullptr)
    {
        home = new testsupport::TemporaryFolder();
        testsupport::ScopedEnvironment environment;
        testsupport::pointFoldersAt (home->path(), environment);
        // The variables have to outlast this local object, as the home serves the rest of the
        // process.
        environment.keep();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        std::atexit (removeHome);
    }
    return home->path();
}

std::string freshFolder (const std::string& name)
{
    // The name must be relative: an absolute one would replace the home in this join, and that
    // folder would be deleted.
    const auto path = std::filesystem::path (isolatedHome()) / name;
    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
    std::filesystem::create_directories (path);
    return path.string();
}

bool writeFile (const std::string& path, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite (data, 1, size, file) == size;
    // Closing comes first so that a short write still closes the file; fclose also reports bytes
    // that fail only when flushed.
    return std::fclose (file) == 0 && written;
}

bool writeFile (const std::string& path, const std::string& text)
{
    return writeFile (path, text.data(), text.size());
}

std::string replaced (const uint8_t* data, std::size_t size, const std::string& placeholder, const std::string& value)
{
    std::string text (reinterpret_cast<const char*> (data), size);
    // The search resumes after the inserted value, so a placeholder inside the value stays:
    // "@DIR/a@DIR" with "/t" gives "/t/a/t", searching again from 2. The placeholder must not be
    // empty, or it would match forever.
    for (auto at = text.find (placeholder); at != std::string::npos; at = text.find (placeholder, at + value.size()))
        text.replace (at, placeholder.size(), value);
    return text;
}

void deliverMessages()
{
    // A bound keeps a message that posts itself again from holding the input forever.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void releaseServicesAtExit()
{
    static bool registered = false;
    if (! registered)
        std::atexit (rev::releaseAllSharedServices);
    registered = true;
}

} // namespace fuzzsupport
