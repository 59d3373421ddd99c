#pragma once

#include "analysis/ProcessOptions.h"
#include "platform/OwnFolder.h"

#include <juce_core/juce_core.h>

namespace rev
{

/** The analysis cache: a root folder holding one folder per source or recorded take ("source.wav",
    the engine's output, "engine.log", "engine.first.log", "decaytrack.json"), and the memo of
    finished results in the settings file, keyed by resultKey.

    Free functions; they keep no state of their own. Message thread, and root also on the speed
    test's thread; the settings file serialises its reads and writes. Nothing here reports an error:
    a folder that cannot be made shows up when the caller fails to write into it. */
namespace AnalysisCache
{
    /** The setting that names another cache root: an absolute path beginning "/" or "~". */
    constexpr const char* cacheFolderKey = "cacheFolder";

    /** The settings that remember every chosen root Sonavel has used: one key per root, this prefix
        and the hexadecimal hash of the path, the path its value. One key each, so that two running
        copies that remember different roots never lose one another's in the settings' merge. */
    constexpr const char* usedRootKeyPrefix = "usedCacheFolder.";

    /** At most this many remembered roots are read back (the settings file is outside input). */
    constexpr int maxRememberedRoots = 32;

    /** The root: the "cacheFolder" setting when it begins with "~" or "/" and names a folder that
        exists or can be made, else the default root. The home folder and the file-system root
        themselves are never taken as the cache (clearing the cache would empty them); such a
        setting counts as unusable. Creates the folder it returns when it can, and remembers a chosen
        one in the settings (see knownRoots). */
    juce::File root();

    /** Every root Sonavel has kept analyses in on this computer, each once (a folder and a link to it
        are one): root() first, then the default root when it exists, then the remembered roots that
        still are folders and may be roots. Makes nothing but what root() makes. Any thread. */
    juce::Array<juce::File> knownRoots();

    /** True when `folder` lies inside one of `roots`, as knownRoots() gives them (at any depth). */
    bool liesInAKnownRoot (const juce::File& folder, const juce::Array<juce::File>& roots);

    /** The root of `roots` that is `folder` or holds it (the deepest such one); a File with an empty
        path when none does. */
    juce::File rootHolding (const juce::File& folder, const juce::Array<juce::File>& roots);

    /** Whether openFolder makes the folders it opens when they are missing. */
    enum class Make { no, yes };

    /** Opens `folder`, a folder of the cache, so that everything in it is listed, sized, locked and
        removed relative to it (platform::OwnFolder): the root of `roots` that holds it as the user
        chose that root (links in the root's own path are followed: a cache may lie on another disk
        through a linked folder), then each folder below the root as itself, never through a link,
        so that a "Tracks", a track folder or a song's folder that was replaced by a link is refused
        and nothing behind it is reached. A folder outside every root (one a saved project names)
        opens as the user chose it. With Make::yes the folders below the root, or a folder outside
        every root, are made when missing, and a "Tracks" made in a root gets the cache's mark
        (platform::cachelayout::mark). Any thread. */
    platform::OwnFolder openFolder (const juce::File& folder, const juce::Array<juce::File>& roots, Make make = Make::no);

    /** True when `folder` is a folder of the program's own (platform::cachelayout): inside a root of
        `roots`, by its place below that root (a folder directly in the root only with the mark the
        cache leaves in the folders it makes there); outside every root (a folder a saved project
        names), only with that mark. A root itself is not, and neither is a folder that openFolder
        does not open (a link stands on the way or in its place). */
    bool isOwnFolder (const juce::File& folder, const juce::Array<juce::File>& roots);

    /** openFolder within knownRoots(). */
    platform::OwnFolder openFolder (const juce::File& folder, Make make = Make::no);

    /** Stops remembering `folder` as a root (once it holds nothing of Sonavel's), and removes the
        "Tracks" the cache made there when it holds nothing but the cache's mark (openFolder marks a
        "Tracks" it makes); any other "Tracks" stays. The current and the default root are known
        without being remembered. */
    void forgetRoot (const juce::File& folder);

    /** False for the folders that are never taken as the cache: the home folder and the
        file-system root (or a link to either). */
    bool mayBeRoot (const juce::File& folder);

    /** Why Sonavel cannot make, rename or remove entries in the folder `folder`, in words for
        people ("read-only disk", "permission denied", "not a directory", "no such file or
        directory"), or "" when it can. The system is asked with the program's own rights (links in
        the path followed, as a chosen root's are); nothing is written, so a full disk still passes.
        Any thread. */
    juce::String whyNotWritable (const juce::File& folder);

    /** "Cache" in the per-user cache folder of "Quorvane Labs/Sonavel"; makes the parent folder,
        not "Cache" itself. */
    juce::File defaultRoot();

    /** Makes and returns a new folder for a source: the name without the characters
        "\"#@,;:<>*^|?\\/", cut to 40 characters and trimmed ("Audio" when nothing is left), a
        blank and 8 random hexadecimal digits; inside `parent`, or inside the root when `parent`'s
        path is empty, and then marked as the program's own (platform::cachelayout::mark: the root
        may be a folder of the user's). The folder and the ones below the root that lead to it are
        made through openFolder (never through a link). Whether it could be made is not checked
        here. */
    juce::File sourceFolder (const juce::String& name, const juce::File& parent = {});

    /** The memo key of one source file and options: "an_" and the lower-case hexadecimal of the
        64-bit text hash of "v8|path|size|modified ms|options text". A missing file gives size and
        time 0 and so a key that matches no earlier one. */
    juce::String resultKey (const juce::File& source, const ProcessOptions& options);

    /** "an_" and the lower-case hexadecimal of juce::String::hashCode64 of `keyText`. */
    juce::String keyOfText (const juce::String& keyText);

    /** Remembers `resultFolder` as the finished result of `source` with `options`. */
    void remember (const juce::File& source, const ProcessOptions& options, const juce::File& resultFolder);

    /** The remembered result folder of `source` with `options`, when it still holds "meta.json" and
        "source.wav" as files; otherwise a File with an empty path. */
    juce::File rememberedResult (const juce::File& source, const ProcessOptions& options);
} // namespace AnalysisCache

} // namespace rev
