/*
 * Implements a scriptable model that records what views ask of it. Most changing calls first log
 * their raw arguments and then store a value in a scripted field or write to the real scene, so a
 * test can check both the request and its effect. Calls that only ask for work are logged and have
 * no other effect. The consuming reads return a scripted value and then reset it, while an unset
 * field falls back to the base class.
 */
#include "tests/ui/support/FakeModel.h"

#include <algorithm>
#include <sstream>

namespace uitest
{

namespace
{
/** One log line: the name, then each argument after a blank. */
template <typename... Args>
std::string line (const char* name, const Args&... args)
{
    // Plain stream formatting applies: true is written as 1, and floating-point values keep six
    // significant digits.
    std::ostringstream text;
    text << name;
    ((text << ' ' << args), ...);
    return text.str();
}
} // namespace

std::string describe (const rev::ProcessOptions& options)
{
    return line (options.single ? "single" : "mix", options.stem, options.parts, options.strength);
}

FakeModel::FakeModel() = default;

// Works for plain and optional fields alike. Assigning to an optional also sets it, so from then
// on its getter answers this value instead of the base's default. The template is defined in this
// source file, so it can be used only here.
template <typename Field, typename Value>
void FakeModel::store (const char* name, Field& field, Value value)
{
    log (line (name, value));
    field = value;
}

std::vector<std::string> FakeModel::takeCalls()
{
    auto taken = std::move (calls);
    // A moved-from vector has no guaranteed contents, so clearing it makes the log certain to
    // start empty.
    calls.clear();
    return taken;
}

rev::SourceScene* FakeModel::getScene() { return withScene ? &scene : nullptr; }
rev::UndoHistory* FakeModel::getUndoHistory() { return withScene ? &history : nullptr; }

std::shared_ptr<const rev::ShapedIr> FakeModel::getRoomIr (int part)
{
    return part >= 0 && part < rev::kStemCount ? roomIrs[static_cast<size_t> (part)] : nullptr;
}

void FakeModel::importFile (const juce::File& file) { log (line ("importFile", file.getFullPathName())); }
void FakeModel::resetSession() { log ("resetSession"); }
void FakeModel::setRecording (bool start) { log (line ("setRecording", start)); }
void FakeModel::cancel() { log ("cancel"); }
void FakeModel::resetAnalysis() { log ("resetAnalysis"); }
void FakeModel::process (const rev::ProcessOptions& chosen) { log (line ("process", describe (chosen))); }

bool FakeModel::takeSourceReady()
{
    // The argument of value_or is evaluated either way, so the base is called even when a value is
    // scripted. The reset then makes the next call answer the base's default.
    const bool ready = sourceReady.value_or (Model::takeSourceReady());
    sourceReady.reset();
    return ready;
}

void FakeModel::setStrength (int strength)
{
    // The log keeps the number as given while the stored one is limited: 7 is logged as 7 and
    // stored as 3.
    log (line ("setStrength", strength));
    // Starts from the current options, scripted or default, so the other choices survive the
    // change.
    auto chosen = getProcessOptions();
    chosen.strength = std::clamp (strength, 0, 3);
    options = chosen;
}

// Only logged: the playhead field doesn't move, so a test that needs the new position must set it.
void FakeModel::seek (double seconds) { log (line ("seek", seconds)); }

juce::StringArray FakeModel::releaseCacheFolders()
{
    log ("releaseCacheFolders");
    return cacheFolders.value_or (Model::releaseCacheFolders());
}

float FakeModel::takeInputLevel()
{
    const float level = inputLevel.value_or (Model::takeInputLevel());
    // Leaves the field set rather than unset, so later calls answer silence and not the base's
    // default.
    inputLevel = 0.0f;
    return level;
}

void FakeModel::setTrackKind (int kind)
{
    log (line ("setTrackKind", kind));
    auto chosen = getProcessOptions();
    // Choosing a kind also switches to single mode, whatever the options said before.
    chosen.single = true;
    chosen.stem = std::clamp (kind, 0, rev::kStemCount - 1);
    options = chosen;
}

void FakeModel::setMode (int value)
{
    log (line ("setMode", value));
    // Any positive number means studio; zero and negative numbers mean live.
    mode = value > 0 ? modeStudio : modeLive;
}

void FakeModel::setPlaying (bool on) { store ("setPlaying", playing, on); }

void FakeModel::setPlayheadSeconds (double seconds) { store ("setPlayheadSeconds", playheadSeconds, seconds); }

void FakeModel::setLoopRange (double startSeconds, double endSeconds)
{
    log (line ("setLoopRange", startSeconds, endSeconds));
    loop = Range { startSeconds, endSeconds };
}

void FakeModel::setCompare (bool on) { store ("setCompare", compare, on); }

void FakeModel::setOutputGain (float gainDb) { store ("setOutputGain", outputGainDb, gainDb); }

void FakeModel::setOriginalTrim (float trimDb) { store ("setOriginalTrim", originalTrimDb, trimDb); }

void FakeModel::setLimiterOn (bool on) { store ("setLimiterOn", limiterOn, on); }

float FakeModel::takeLimiterGain()
{
    const float gain = limiterGain.value_or (Model::takeLimiterGain());
    limiterGain = 2.0f;
    return gain;
}

int FakeModel::readAnalyser (int part, float* destination, int count, double& sampleRate, bool partEq)
{
    // The tap is noted before the signal is looked at, so it is recorded even when the base
    // answers.
    analyserPart = part;
    analyserPartEq = partEq;
    if (! analyserSignal)
        return Model::readAnalyser (part, destination, count, sampleRate, partEq);
    sampleRate = analyserRate;
    const auto& signal = *analyserSignal;
    // Limits the request to what exists, with a negative count treated as 0. The newest samples
    // are copied, oldest of them first: with 1000 samples and a count of 256, that is indices 744
    // to 999.
    const int n = std::min (std::max (count, 0), static_cast<int> (signal.size()));
    std::copy (signal.end() - n, signal.end(), destination);
    return n;
}

void FakeModel::setRoomsMix (float factor) { store ("setRoomsMix", roomsMix, factor); }

void FakeModel::beginRoomsMixGesture() { log ("beginRoomsMixGesture"); }
void FakeModel::endRoomsMixGesture() { log ("endRoomsMixGesture"); }

void FakeModel::setRoomsOn (bool on) { store ("setRoomsOn", roomsOn, on); }

std::int32_t FakeModel::getAnalyserPosition()
{
    // The position is the length of the scripted signal, so a test moves it on by appending
    // samples.
    return analyserSignal ? static_cast<std::int32_t> (analyserSignal->size()) : Model::getAnalyserPosition();
}

float FakeModel::takePartLevel (int part, int kind)
{
    if (part < 0 || part >= rev::kStemCount || kind < 0 || kind > 2)
        return 0.0f;
    // Reading one kind of one part clears that entry alone; the other levels stay until they are
    // read.
    return std::exchange (partLevels[static_cast<size_t> (part)][static_cast<size_t> (kind)], 0.0f);
}

std::int32_t FakeModel::getChangeStamp()
{
    // The extra amount lets a test move the stamp without editing the scene.
    return scene.changeCount.load() + extraStamp;
}

void FakeModel::beginPartParamGesture (int part, int row) { log (line ("beginPartParamGesture", part, row)); }

void FakeModel::setPartParam (int part, int row, float value)
{
    log (line ("setPartParam", part, row, value));
    scene.setValue (part, row, value);
}

void FakeModel::endPartParamGesture (int part, int row) { log (line ("endPartParamGesture", part, row)); }

void FakeModel::setPartRoom (int part, const juce::String& roomId)
{
    log (line ("setPartRoom", part, roomId));
    scene.setRoomId (part, roomId);
}

void FakeModel::setPartEq (int part, const rev::Eq& bands, rev::WhichEq which)
{
    // The log names the part and which EQ was set, but not the bands; a test reads those from the
    // scene.
    log (line ("setPartEq", part, static_cast<int> (which)));
    if (which == rev::WhichEq::room)
        scene.setRoomEq (part, bands);
    else
        scene.setPartEq (part, bands);
}

void FakeModel::setPartPresetName (int part, const juce::String& name)
{
    log (line ("setPartPresetName", part, name));
    Model::setPartPresetName (part, name);
}

void FakeModel::notifyHost() { log ("notifyHost"); }

} // namespace uitest
