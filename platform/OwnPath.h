#pragma once

#include "platform/OwnFile.h"

namespace rev::platform
{

/** One path the program opens under its own folders (or a file a user hands it): where it lies, what
    kind of thing stands there, and the rule its readers keep (budget and links). OwnPaths holds the
    one list of them; the code takes its names and rules from there.

    The link rule of a path is read off its entry, never chosen where it is opened: its `base` is
    opened as the user or the system names it (links in the base's own path are followed), every
    component of `where` below the base is reached as itself, never through a link
    (OwnFolder::open(base, below)), and only the last component of a file whose `rule.links` is
    Links::toRegularFile follows a link, to a regular file. */
struct OwnPath
{
    /** The folder the path lies in. */
    enum class Base
    {
        settingsFolder,   // platform::settingsFolder()
        machineFolder,    // platform::machineSupportFolder(), read only
        supportFolder,    // platform::userSupportFolder()
        desktopFolder,    // platform::desktopFolder()
        userConfig,       // ${XDG_CONFIG_HOME:-$HOME/.config}, the user's settings of all programs
        cacheRoot,        // the analysis cache's root (the default one, or the one the user chose)
        cacheFolder,      // the per-user cache folder that holds the default root
        chosenByUser      // wherever the user's own file lies (a song, a room file to import)
    };

    enum class Kind
    {
        file,           // read whole within the budget, written by one replace
        streamedFile,   // opened and read as a stream or mapped (audio): any size up to the budget
        appendedFile,   // appended to (a log)
        lockFile,       // opened for FileLock only, never read
        mark,           // counts by being there as a regular file; never read
        folder          // listed and cleaned inside, never through a link
    };

    const char* name;    // what it is, for people
    Base base;
    const char* where;   // below the base; "*" stands for what the program fills in (an id, a name)
    Kind kind;
    OwnFile::Rule rule {};
    OwnFile::Longer longer = OwnFile::Longer::refused;
};

} // namespace rev::platform
