// Reading a session back from the "SESSION" tree of a saved processor state.
#include "session/Session.h"

#include "app/OutsideNumber.h"
#include "app/DiagnosticLog.h"
#include "session/SessionFiles.h"
#include "telemetry/ErrorCode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rev
{

namespace
{
    constexpr std::uint16_t audioGoneRecord = 521;
    constexpr int audioGoneCode = 204;
    constexpr double rateWhenUnknown = 44100.0;
    constexpr int instanceDigits = 32;

    juce::String textIn (const juce::ValueTree& tree, const char* key)
    {
        return tree.getProperty (key).toString();
    }

    /** A saved path; the state writer always writes full paths, so any other text names nothing. */
    juce::File pathIn (const juce::ValueTree& tree, const char* key)
    {
        const auto path = textIn (tree, key);
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    /** A number attribute. A text that holds no number gives 0; one that spells a value that is not
        finite ("nan", "-inf") or a number beyond the double range gives NaN, which places no take. */
    double numberIn (const juce::ValueTree& tree, const char* key, double fallback)
    {
        if (! tree.hasProperty (key))
            return fallback;
        const auto notANumber = std::numeric_limits<double>::quiet_NaN();
        const auto value = tree.getProperty (key);
        const auto number = OutsideNumber::toDouble (value, notANumber);
        if (! std::isnan (number))
            return number;
        const auto text = value.toString().trim().trimCharactersAtStart ("+-").toLowerCase();
        return text.startsWith ("nan") || text.startsWith ("inf") || text.containsAnyOf ("0123456789") ? notANumber : 0.0;
    }

    /** "options" when saved; otherwise the oldest form, "mode" and "stem" over the defaults. */
    ProcessOptions optionsIn (const juce::ValueTree& tree)
    {
        if (tree.hasProperty ("options"))
            return ProcessOptions::fromText (textIn (tree, "options"));
        ProcessOptions options;
        options.single = textIn (tree, "mode") == "single";
        options.stem = std::max (0, ProcessOptions::partFromName (textIn (tree, "stem")));
        return options;
    }

    std::int32_t qualityIn (const juce::ValueTree& tree)
    {
        const auto saved = textIn (tree, "quality");
        return saved == "realtime" || saved == "good" ? 0 : 1;
    }

    /** The form a session gives its own instance. The instance names the session's folder under
        "Tracks", so a saved text of any other form (parent-folder steps, say) is never adopted. */
    bool isInstanceIdentifier (const juce::String& saved)
    {
        return saved.length() == instanceDigits && saved.containsOnly ("0123456789abcdef");
    }

    // The attempts of a restore show no error of their own: only the final outcome is shown.
    std::shared_ptr<const StemSource> loadQuietly (const juce::File& folder)
    {
        juce::String ignored;
        return StemSource::loadResults (folder, ignored);
    }

    std::shared_ptr<const StemSource> openQuietly (const juce::File& file)
    {
        juce::String ignored;
        return StemSource::openSource (file, ignored);
    }

    bool holdsRecording (const Session::Take& take)
    {
        return take.recording != juce::File() && take.recording.getChildFile (sessionfiles::sourceFileName).existsAsFile();
    }
} // namespace

void Session::restoreState (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType ("SESSION"))
        return;
    cancel();
    dropImport();
    job.reset();
    takes.clear();
    queue.clear();
    name = textIn (tree, "name");
    options = optionsIn (tree);
    quality = standalone ? 1 : qualityIn (tree);
    publishScopeMask ({});
    sourceStart = 0.0;
    songNumber.fetch_add (1);
    errorText.clear();
    if (standalone)
        restoreStandalone (tree);
    else
        restoreTakes (tree);
    publishLiveOptions();
    holdOwnerLocks();
}

// The folder's results, else its audio, else the original file imported anew.
void Session::restoreStandalone (const juce::ValueTree& tree)
{
    folder = pathIn (tree, "folder");
    original = pathIn (tree, "original");
    const auto finish = [this] (std::shared_ptr<const StemSource> next, Status shown) {
        publishSource (std::move (next));
        status = shown;
        bumpChangeCounter();
    };
    if (folder == juce::File())
        return finish (nullptr, idle);
    if (auto results = loadQuietly (folder))
        return finish (std::move (results), ready);
    if (auto audio = openQuietly (folder.getChildFile (sessionfiles::sourceFileName)))
        return finish (std::move (audio), takeReady);
    if (original.existsAsFile())
    {
        // What the session showed before goes now: the restored song is the import's.
        publishSource (nullptr);
        importFile (original);
        sourceReady = false;
        return;
    }
    diag::logIntegers (audioGoneRecord, {});
    errorText = withErrorCode ("The audio for this session is no longer on this computer.", audioGoneCode);
    finish (nullptr, error);
}

void Session::restoreTakes (const juce::ValueTree& tree)
{
    adoptInstance (textIn (tree, "instance"));
    const auto key = options.describe();
    for (const auto& child : tree)
    {
        if (! child.hasType ("TAKE"))
            continue;
        Take take;
        take.recording = pathIn (child, "recording");
        take.start = numberIn (child, "start", 0.0);
        take.rate = numberIn (child, "rate", rateWhenUnknown);
        const auto length = numberIn (child, "length", 0.0);
        take.length = std::isfinite (length) && std::abs (length) < 1.0e15 ? static_cast<juce::int64> (length) : -1;
        if (! take.placeable())
            continue;
        for (const auto& result : child)
        {
            const auto resultFolder = pathIn (result, "folder");
            if (result.hasType ("RESULT") && resultFolder.isDirectory())
                take.results[textIn (result, "options")] = resultFolder.getFullPathName();
        }
        if (const auto found = take.results.find (key); found != take.results.end())
            take.source = loadQuietly (juce::File (found->second));
        if (holdsRecording (take) || take.source != nullptr)
            takes.add (take);
    }
    if (takes.isEmpty())
        restoreLegacyTake (tree);

    rebuildSource();
    status = restingStatus();
    bumpChangeCounter();
}

// An older tree keeps one recording in "folder", placed at "anchor" seconds; its result, if any, lies
// in the same folder and decides the options.
void Session::restoreLegacyTake (const juce::ValueTree& tree)
{
    Take take;
    take.recording = pathIn (tree, "folder");
    if (take.recording == juce::File())
        return;
    take.start = numberIn (tree, "anchor", 0.0);
    if (auto results = loadQuietly (take.recording))
    {
        take.rate = results->sampleRate;
        take.length = results->length;
        if (results->single)
        {
            options.single = true;
            const auto present = std::find (results->present.begin(), results->present.end(), true);
            if (present != results->present.end())
                options.stem = static_cast<std::int32_t> (present - results->present.begin());
        }
        options.strength = results->strength;
        take.results[options.describe()] = textIn (tree, "folder");
        take.source = std::move (results);
        takes.add (take);
        return;
    }
    const auto audio = openQuietly (take.recording.getChildFile (sessionfiles::sourceFileName));
    if (audio == nullptr)
        return;
    take.rate = audio->sampleRate;
    take.length = audio->length;
    takes.add (take);
}

// Two live sessions of one process never share an instance: the saved one is taken only while no
// other session uses it.
void Session::adoptInstance (const juce::String& saved)
{
    if (! isInstanceIdentifier (saved))
        return;
    auto& registry = liveSessions();
    const std::lock_guard<std::mutex> held (registry.mutex);
    const auto taken = std::any_of (registry.sessions.begin(), registry.sessions.end(),
                                    [&] (const Session* other) { return other != this && other->instance == saved; });
    if (! taken)
        instance = saved;
}

} // namespace rev
