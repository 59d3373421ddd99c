#pragma once

#include <filesystem>

namespace rev::platform
{

/** Where Sonavel's files live on Linux. Every function reads the environment at each call, so that
    tests can point the XDG variables at a temporary folder; none of them creates anything.

    An XDG variable counts only when it holds an absolute path; an unset, empty or relative value
    means its default, as the XDG base directory rules say. Any thread. */

/** Per-user support folder (cache, presets, telemetry, tuning profile, crash database):
    ${XDG_DATA_HOME:-$HOME/.local/share}/Quorvane Labs/Sonavel */
std::filesystem::path userSupportFolder();

/** The user's freedesktop Trash: ${XDG_DATA_HOME:-$HOME/.local/share}/Trash */
std::filesystem::path trashFolder();

/** Folder of the settings file and of the standalone frame's settings:
    ${XDG_CONFIG_HOME:-$HOME/.config}/Quorvane Labs/Sonavel */
std::filesystem::path settingsFolder();

/** Default root of the analysis cache: ${XDG_CACHE_HOME:-$HOME/.cache}/Quorvane Labs/Sonavel/Cache */
std::filesystem::path defaultCacheFolder();

/** Machine-wide folder (engine, "Models", "Rooms"): the first D/Quorvane Labs/Sonavel that exists for
    D in $XDG_DATA_DIRS (default /usr/local/share:/usr/share); /usr/local/share/Quorvane Labs/Sonavel
    when none does. */
std::filesystem::path machineSupportFolder();

/** The user's log folder: ${XDG_STATE_HOME:-$HOME/.local/state} */
std::filesystem::path logsFolder();

/** The user's desktop: $XDG_DESKTOP_DIR, else the XDG_DESKTOP_DIR line of the user's
    user-dirs.dirs, else $HOME/Desktop. user-dirs.dirs is read from ${XDG_CONFIG_HOME:-$HOME/.config},
    then from $HOME/.config (where the framework would look), each through the guarded reader: a
    FIFO, a device or an oversized file there is passed over at once. */
std::filesystem::path desktopFolder();

/** The user's music folder, found as the desktop is (XDG_MUSIC_DIR), else $HOME/Music. The one
    source of it: the framework's own lookup reads user-dirs.dirs unguarded. */
std::filesystem::path musicFolder();

/** The folder of the running executable (where the application's own files lie beside it); empty
    when /proc/self/exe cannot be read. */
std::filesystem::path executableFolder();

/** $HOME, or the home folder of the password database when HOME is unset or not absolute. */
std::filesystem::path homeFolder();

} // namespace rev::platform
