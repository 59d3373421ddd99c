#include "processor/SonavelProcessor.h"

#include "app/OutsideNumber.h"
#include "app/OutsideText.h"
#include "app/CrashHooks.h"
#include "app/DiagnosticLog.h"
#include "app/RunningStandalone.h"
#include "platform/Folders.h"
#include "processor/ProcessorEdits.h"
#include "processor/StartupCleanup.h"
#include "processor/StateBlock.h"
#include "rooms/DefaultRooms.h"
#include "scene/RoomChoice.h"
#include "session/SharedServices.h"
#include "session/StemSource.h"
#include "telemetry/AudioThreads.h"
#include "telemetry/Instance.h"
#include "telemetry/ProcessFacts.h"
#include "telemetry/SessionIds.h"
#include "telemetry/TelemetryService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <filesystem>
#include <mutex>

#include <unistd.h>

#ifndef SONAVEL_SOURCE_COMMIT
#define SONAVEL_SOURCE_COMMIT "000000000000"
#endif

namespace
{
constexpr const char* versionText = "1.01";
constexpr std::uint16_t createdRecord = 0x0101;
constexpr std::uint16_t destroyedRecord = 0x0102;
constexpr std::uint16_t stateLoadedRecord = 0x0105;
constexpr std::uint16_t preparedRecord = 0x0103;
constexpr std::uint16_t releasedRecord = 0x0104;
constexpr std::uint16_t noCrashHooksRecord = 0x0A01;
constexpr int timerIntervalMs = 250;
const juce::Identifier stateTag { "SONAVEL" };

std::atomic<SonavelProcessor::EditorFactory> editorFactory { nullptr };

// Live processors of the process, for the records 0x0101 and 0x0102.
std::atomic<std::int32_t> liveProcessors { 0 };

std::mutex registrationMutex;

// Once-per-process steps, all under registrationMutex.
struct ProcessOnce
{
    bool crashReporterStarted = false;
    bool crashReporterAttempted = false;
    bool oldLogsCleaned = false;
    bool crashReporterOn = false;
    std::string sessionId;
};
ProcessOnce processOnce;

std::mutex hostPathMutex;
juce::String hostPathForTesting;

juce::String hostPath()
{
    const std::lock_guard<std::mutex> guard (hostPathMutex);
    return hostPathForTesting.isNotEmpty() ? hostPathForTesting : juce::PluginHostType::getHostPath();
}

/** Major, minor and patch of "1.01": its "."-separated pieces as decimal integers, missing ones 0. */
std::array<std::int64_t, 3> versionNumbers()
{
    const auto pieces = juce::StringArray::fromTokens (versionText, ".", "");
    std::array<std::int64_t, 3> numbers {};
    for (int i = 0; i < 3 && i < pieces.size(); ++i)
        numbers[(size_t) i] = pieces[i].getLargeIntValue();
    return numbers;
}

/** Starts the crash reporter through the hook table the program entry installed; without one logs
    that it is missing. Only the first attempt of the process does anything. */
void startCrashReporter (const std::string& sessionId)
{
    const auto support = rev::appSupportFolder();
    const auto telemetryFolder = support.getChildFile ("telemetry");
    const auto database = support.getChildFile ("SentryDB").getFullPathName().toStdString();
    // The crash handler runs inside the process: the program's own file stands where a separate
    // handler program would.
    const auto handler = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto userId = rev::telem::loadInstallId (telemetryFolder.getFullPathName().toStdString());
    const auto attachment = telemetryFolder.getChildFile ("log-" + juce::String (sessionId) + ".txt").getFullPathName().toStdString();

    rev::telem::CrashConfig config;
    config.version = versionText;
    config.databasePath = database.c_str();
    config.handlerPath = handler.c_str();
    config.development = false;
    config.userId = userId.c_str();
    config.attachmentPath = attachment.c_str();
    config.sourceCommit = SONAVEL_SOURCE_COMMIT;

    if (processOnce.crashReporterAttempted)
        return;
    processOnce.crashReporterAttempted = true;
    const auto* hooks = rev::telem::installedCrashHooks;
    if (hooks != nullptr && hooks->init != nullptr)
        processOnce.crashReporterOn = hooks->init (config);
    else
        rev::diag::logIntegers (noCrashHooksRecord, {});
}

bool hasAudioExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;flac;mp3;m4a;caf;ogg");
}

/** The file a command-line argument names: a leading "~" stands for the home folder, and a relative
    path, which is what a shell passes, starts at the working directory. */
juce::File commandLineFile (const juce::String& argument)
{
    if (argument.startsWithChar ('~'))
        return juce::File (rev::OutsideText::fromPath (rev::platform::homeFolder()) + argument.substring (1));
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

/** Whether `file` stands for a file of an existing folder whose name held bytes that are not UTF-8:
    the framework can't open it, and importing it says so. */
bool namesUnreadableFile (const juce::File& file)
{
    return rev::OutsideText::lostBytes (file.getFileName()) && file.getParentDirectory().isDirectory();
}
} // namespace

juce::File rev::appSupportFolder()
{
    const juce::File folder (platform::userSupportFolder().string());
    folder.createDirectory();
    return folder;
}

SonavelProcessor::BusesProperties SonavelProcessor::busesFor (bool standalone)
{
    BusesProperties buses;
    const auto stereo = juce::AudioChannelSet::stereo();
    if (! standalone)
        buses = buses.withInput ("Input", stereo, true);
    buses = buses.withOutput ("Output", stereo, true);
    if (! standalone)
        for (const auto* name : { "Vocals", "Drums", "Bass", "Guitar", "Piano", "Other" })
            buses = buses.withOutput (name, stereo, false);
    return buses;
}

SonavelProcessor::SonavelProcessor()
    : juce::AudioProcessor (busesFor (rev::runningStandalone.load())),
      telemetry (rev::telem::TelemetryService::getShared()),
      parameters (*this, nullptr, "PARAMS", rev::makeLayout())
{
    const auto count = ++liveProcessors;
    const auto version = versionNumbers();
    rev::diag::logIntegers (createdRecord, { (std::int64_t) wrapperType, isStandaloneWrapper() ? 1 : 0, count,
                                             version[0], version[1], version[2] });

    registerWithTelemetry();

    parameterListeners = std::make_unique<rev::ParameterListeners> (parameters, scene);

    juce::WeakReference<SonavelProcessor> weak (this);
    session.onResultsReady = [weak]
    {
        if (auto* processor = weak.get())
            if (const auto source = processor->session.source.current())
                processor->applyMeasuredRooms (*source);
    };
    onCommandLineImport = [this] (const juce::File& file) { session.importFile (file); };
    onStateLoaded = [this] { updateLiveDereverb(); };

    applyTrackPartDefaultRoom();

    startTimer (timerIntervalMs);

    if (rev::runningStandalone.load())
    {
        const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
        if (! arguments.isEmpty())
            importCommandLineLater (arguments);
    }
}

void SonavelProcessor::registerWithTelemetry()
{
    const auto host = hostPath();
    if (rev::diag::isOwnProgram (host.toStdString()))
        return;
    const std::lock_guard<std::mutex> guard (registrationMutex);
    {
        const std::lock_guard<rev::telem::InheritingMutex> serviceGuard (telemetry->stateLock);
        if (telemetry->registered)
            return;
    }

    rev::diag::Instance instance;
    instance.version = versionText;
    instance.format = getWrapperTypeDescription (wrapperType);
    instance.host = isStandaloneWrapper() ? "Sonavel (standalone)" : juce::PluginHostType().getHostDescription();
    if (instance.host.empty())
        instance.host = "Unknown";
    instance.hostPath = host.toStdString();
    instance.os = rev::telem::osDescription();
    instance.pid = (std::int64_t) getpid();
    instance.launchMs = rev::telem::processLaunchMs();
    instance.sourceCommit = SONAVEL_SOURCE_COMMIT;

    if (isStandaloneWrapper() && ! processOnce.crashReporterStarted)
    {
        processOnce.crashReporterStarted = true;
        processOnce.sessionId = rev::telem::newSessionId();
        startCrashReporter (processOnce.sessionId);
    }
    instance.crashSdk = processOnce.crashReporterOn;
    instance.sessionId = processOnce.sessionId;

    rev::diag::instanceCreated (instance, *telemetry);

    if (! processOnce.oldLogsCleaned)
    {
        processOnce.oldLogsCleaned = true;
        rev::removeStartupLeftovers();
    }
}

SonavelProcessor::~SonavelProcessor()
{
    // On the message thread, or on a thread that holds it already (a VST3 host's), there is nothing
    // to wait for.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && ! messages->currentThreadHasLockedMessageManager())
        teardownLock.emplace();

    telemetry->noteTeardown();
    if (teardownObserverForTesting)
        teardownObserverForTesting (true);
    stopTimer();
    // A host that never released its resources (the LV2 wrapper never does) may unload the module
    // as soon as this returns: the Live de-reverb's thread, which may be tuning, ends first. One that
    // misses its bound is left to the late-work layer, which pins the module for it.
    liveDereverb.stop();
    leaveDocumentController();
    parameterListeners.reset();
    if (teardownObserverForTesting)
        teardownObserverForTesting (false);

    const auto left = --liveProcessors;
    rev::diag::logIntegers (destroyedRecord, { left });
    if (left == 0 && isStandaloneWrapper())
    {
        const auto* hooks = rev::telem::installedCrashHooks;
        if (hooks != nullptr && hooks->close != nullptr)
            hooks->close();
    }

    masterReference.clear();
}

SonavelProcessor::SharedServicesHold::SharedServicesHold()
{
    rev::countProcessorInstance();
}

SonavelProcessor::SharedServicesHold::~SharedServicesHold()
{
    rev::releaseSharedServices();
}

void SonavelProcessor::setEditorFactory (EditorFactory factory)
{
    editorFactory = factory;
}

std::function<void (bool)> SonavelProcessor::teardownObserverForTesting;

void SonavelProcessor::setHostPathForTesting (const juce::String& path)
{
    const std::lock_guard<std::mutex> guard (hostPathMutex);
    hostPathForTesting = path;
}

void SonavelProcessor::resetProcessOnceStepsForTesting()
{
    const std::lock_guard<std::mutex> guard (registrationMutex);
    processOnce = {};
}

void SonavelProcessor::importCommandLineLater (const juce::StringArray& arguments)
{
    juce::WeakReference<SonavelProcessor> weak (this);
    juce::MessageManager::callAsync ([weak, arguments]
    {
        if (auto* processor = weak.get())
            processor->importFromCommandLine (arguments);
    });
}

juce::File SonavelProcessor::commandLineAudioFile (const juce::StringArray& arguments)
{
    for (auto argument : arguments)
    {
        if (argument.startsWithChar ('"') || argument.startsWithChar ('\''))
        {
            const auto quote = argument[0];
            argument = argument.substring (1);
            if (argument.endsWithChar (quote))
                argument = argument.dropLastCharacters (1);
        }
        const auto file = commandLineFile (argument);
        if (hasAudioExtension (file) && (file.existsAsFile() || namesUnreadableFile (file)))
            return file;
    }
    return {};
}

void SonavelProcessor::importFromCommandLine (const juce::StringArray& arguments)
{
    const auto file = commandLineAudioFile (arguments);
    if (file != juce::File() && onCommandLineImport != nullptr)
        onCommandLineImport (file);
}

void SonavelProcessor::setPartParamNotifyingHost (int part, int row, float value)
{
    rev::ProcessorEdits (*this).setPartParam (part, row, value);
}

void SonavelProcessor::applyRoom (int part)
{
    applyRoomChoice (part, rev::partRoomDefaults (part));
}

void SonavelProcessor::applyRoomChoice (int part, const rev::RoomChoice& choice)
{
    scene.setRoomId (part, choice.room);
    for (const auto& [row, value] : choice.rowValues())
        setPartParamNotifyingHost (part, row, value);
}

void SonavelProcessor::applyMeasuredRooms (const rev::StemSource& source)
{
    if (! source.processed)
        return;
    for (int part = 0; part < rev::StemSource::partCount; ++part)
    {
        if (! source.present[(size_t) part])
            continue;
        applyRoomChoice (part, rev::chooseDefaultRoom (source, part));
    }
}

//==============================================================================
void SonavelProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = std::max (1, maximumExpectedSamplesPerBlock);
    roomEngine.prepare (blockSize, sampleRate);
    prepareCapture (sampleRate, blockSize);

    for (auto* buffer : { &hostInput, &tailBuffer, &liveReference, &liveDry, &liveRoom })
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != blockSize)
            buffer->setSize (2, blockSize);
    tailRemaining = 0;
    if (liveDereverb.modelReady.load())
        liveDereverb.prepare (blockSize, sampleRate);

    outputStage.prepare (sampleRate, std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()));
    sizeAheadBuffer();
    expectedHostPosition = -1;

    prepared = true;
    liveActive = liveRequested.load();
    liveActiveShared.store (liveActive);
    modeFadeState = fadeIdle;
    modeFadeGain = 1.0;
    modeFadeHold = 0;

    if (isBoundToARA())
        prepareRenderers();
    reportLatency();

    const auto* input = getBus (true, 0);
    const auto* output = getBus (false, 0);
    rev::diag::Record record;
    record.count = 6;
    record.args[0] = { 1, 0, sampleRate };
    record.args[1].integer = maximumExpectedSamplesPerBlock;
    record.args[2].integer = input != nullptr ? input->getNumberOfChannels() : 0;
    record.args[3].integer = output != nullptr ? output->getNumberOfChannels() : 0;
    record.args[4].integer = isBoundToARA() ? 1 : 0;
    record.args[5].integer = liveActive ? 1 : 0;
    rev::diag::logRecord (preparedRecord, record);
}

void SonavelProcessor::releaseResources()
{
    rev::diag::logIntegers (releasedRecord, {});
    releaseCapture();
    liveDereverb.stop();
    if (isBoundToARA())
        releaseRenderers();
}

int SonavelProcessor::latencyForReport() const
{
    const int outputDelay = rendererMode && ! aaxRenderer ? outputStage.lookAhead() : 0;
    return liveLatencySamples() + outputDelay;
}

double SonavelProcessor::getTailLengthSeconds() const
{
    if (isBoundToARA())
        return boundTailSeconds();
    return std::min (30.0, 0.5 + roomEngine.longestTail());
}

void SonavelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int total = buffer.getNumSamples();
    if (total <= blockSize || ! prepared)
    {
        processPiece (buffer);
        return;
    }
    // A host may hand a block longer than it announced: it plays as pieces of the prepared size, so
    // that nothing sized in prepareToPlay has to grow here. (Up to 32 channels a view allocates nothing.)
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (blockSize, total - start));
        pieceOffset = start;
        processPiece (piece);
    }
    pieceOffset = 0;
}

void SonavelProcessor::processPiece (juce::AudioBuffer<float>& buffer) noexcept
{
    {
        const juce::ScopedNoDenormals noDenormals;
        rev::telem::noteAudioThread();
        clearUnusedOutputs (buffer);
        copyMonoInput (buffer);
        meterInput (buffer);

        const auto araPosition = isBoundToARA() ? notedAraBlock() : juce::AudioPlayHead::PositionInfo();
        if (isBoundToARA() && ! hostStreams)
            playAra (buffer, araPosition);
        else
        {
            const auto* taps = partOutputViews (buffer);
            rev::RoomBlock request;
            request.source = session.source.audioCurrent();
            request.mask = session.scopeMask.audioCurrent();
            const bool requested = liveRequested.load();
            fillSharedRequest (request);
            if (isStandaloneWrapper())
                playStandalone (buffer, request, taps);
            else
                playPlugIn (buffer, request, taps, requested, araPosition);
        }
    }
    applyOutputStage (buffer);
    stampAnalyser();
}

void SonavelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto* input = getBus (true, 0);
    const int from = input != nullptr ? input->getNumberOfChannels() : 0;
    if (! buffer.hasBeenCleared())
        for (int channel = from; channel < getTotalNumOutputChannels() && channel < buffer.getNumChannels(); ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
    copyMonoInput (buffer);
    if (rendererMode)
        outputStage.process (buffer, false);
}

void SonavelProcessor::clearUnusedOutputs (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;
    const int outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = getTotalNumInputChannels(); channel < outputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void SonavelProcessor::copyMonoInput (juce::AudioBuffer<float>& buffer) noexcept
{
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() >= 2 && buffer.getNumSamples() > 0
        && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
}

const rev::RoomTaps* SonavelProcessor::partOutputViews (juce::AudioBuffer<float>& buffer) noexcept
{
    bool any = false;
    int firstChannel = getChannelCountOfBus (false, 0);
    for (int part = 0; part < rev::kStemCount; ++part)
    {
        const int bus = part + 1;
        const int channels = bus < getBusCount (false) ? getChannelCountOfBus (false, bus) : 0;
        auto& view = partViews[static_cast<size_t> (part)];
        partTaps.buffers[static_cast<size_t> (part)] = nullptr;
        if (channels >= 2 && firstChannel + channels <= buffer.getNumChannels())
        {
            view.setDataToReferTo (buffer.getArrayOfWritePointers() + firstChannel, channels, buffer.getNumSamples());
            partTaps.buffers[static_cast<size_t> (part)] = &view;
            any = true;
        }
        firstChannel += channels;
    }
    return any ? &partTaps : nullptr;
}

void SonavelProcessor::fillSharedRequest (rev::RoomBlock& request) const noexcept
{
    request.compare = compareValue->load (std::memory_order_relaxed) > 0.5f;
    request.originalTrimDb = request.compare ? origTrimDb->load (std::memory_order_relaxed) : 0.0f;
    request.outputDb = outputDb->load (std::memory_order_relaxed);
}

std::int64_t SonavelProcessor::armedTailSamples() const noexcept
{
    return static_cast<std::int64_t> ((roomEngine.longestTail() + 0.55 + 0.25) * sampleRate);
}

void SonavelProcessor::playStandalone (juce::AudioBuffer<float>& buffer, rev::RoomBlock& request,
                                       const rev::RoomTaps* taps) noexcept
{
    const int n = buffer.getNumSamples();
    const auto* source = request.source;
    takeUpSong();
    const double seek = seekRequestSeconds.exchange (-1.0);
    const bool playing = playRequested.load() && source != nullptr;

    if (seek >= 0 && source != nullptr)
    {
        transportPosition = seek * source->sampleRate;
        // The old rooms must not ring on at the new place.
        if (playing)
            roomEngine.reset();
    }

    isPlaying.store (playing);
    if (! playing)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        renderTails (buffer, n, false);
        return;
    }

    tailRemaining = armedTailSamples();

    const double sourceRate = source->sampleRate;
    const double step = sourceRate / sampleRate;
    const double loopStart = loopStartSeconds.load();
    const double loopStartFrame = loopStart * sourceRate;
    const double loopEndFrame = std::max (loopEndSeconds.load(), loopStart) * sourceRate;
    const bool looping = loopEndFrame - loopStartFrame >= 1.0;

    request.rate = step;
    double position = transportPosition;
    for (int done = 0; done < n;)
    {
        int k = n - done;
        const bool beforeLoopEnd = looping && position < loopEndFrame;
        if (beforeLoopEnd)
        {
            const double toEnd = std::ceil ((loopEndFrame - position) / step);
            k = toEnd <= 0 ? 1 : static_cast<int> (std::min<double> (k, toEnd));
        }
        request.position = position;
        roomEngine.process (request, buffer, done, k, taps);

        double next = position + k * step;
        if (beforeLoopEnd && next >= loopEndFrame)
            next = next - loopEndFrame + loopStartFrame;
        position = next;
        transportPosition = position;
        done += k;
    }

    if (position >= static_cast<double> (source->length) + roomEngine.longestTail() * sourceRate)
    {
        playRequested.store (false);
        transportPosition = 0;
        position = 0;
    }
    // The rooms ring on past the song's end; the time shown stops there.
    playheadSeconds.store (std::min (position, static_cast<double> (source->length)) / sourceRate);
}

void SonavelProcessor::takeUpSong() noexcept
{
    const auto song = session.songNumber.load();
    if (song == transportSong)
        return;
    transportSong = song;
    playRequested.store (false);
    seekRequestSeconds.store (-1.0);
    loopStartSeconds.store (0.0);
    loopEndSeconds.store (0.0);
    transportPosition = 0.0;
    playheadSeconds.store (0.0);
}

SonavelProcessor::HostPosition SonavelProcessor::readHostPosition (int n) const noexcept
{
    HostPosition host;
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return host;
    const auto info = playHead->getPosition();
    if (! info.hasValue())
        return host;

    host.playing = info->getIsPlaying();
    if (const auto samples = info->getTimeInSamples())
        host.samples = *samples;
    else if (const auto seconds = info->getTimeInSeconds())
        host.samples = static_cast<std::int64_t> (std::llround (*seconds * sampleRate));
    host.samples += pieceOffset;

    const auto loop = info->getLoopPoints();
    const auto bpm = info->getBpm();
    const auto ppq = info->getPpqPosition();
    if (info->getIsLooping() && loop && bpm && ppq && *bpm > 0 && loop->ppqStart < loop->ppqEnd
        && *ppq >= loop->ppqStart - 1e-9 && *ppq < loop->ppqEnd)
    {
        const double toLoopEnd = (loop->ppqEnd - *ppq) * 60.0 / *bpm * sampleRate - pieceOffset;
        if (toLoopEnd < n)
            host.loopCut = std::max (0, std::min (n, static_cast<int> (std::ceil (toLoopEnd - 1e-6))));
    }
    return host;
}

void SonavelProcessor::copyHostInput (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (hostInput.getNumChannels() != 2 || hostInput.getNumSamples() != n)
        hostInput.setSize (2, n, false, false, true);
    if (buffer.hasBeenCleared() || buffer.getNumChannels() == 0)
    {
        if (! hostInput.hasBeenCleared())
            hostInput.clear();
        return;
    }
    hostInput.copyFrom (0, 0, buffer, 0, 0, n);
    hostInput.copyFrom (1, 0, buffer, buffer.getNumChannels() > 1 ? 1 : 0, 0, n);
}

void SonavelProcessor::playPlugIn (juce::AudioBuffer<float>& buffer, rev::RoomBlock& request,
                                   const rev::RoomTaps* taps, bool requested,
                                   const juce::AudioPlayHead::PositionInfo& araPosition) noexcept
{
    const int n = buffer.getNumSamples();
    copyHostInput (buffer);
    const auto host = readHostPosition (n);
    hostSeconds.store (static_cast<double> (host.samples) / sampleRate);
    stampHostReport();
    requestModeSwitch (requested);

    if (! liveActive && isBoundToARA())
        renderWithRenderers (buffer, araPosition);
    else if (liveActive)
        playLive (buffer, request, taps, host.playing);
    else
    {
        captureStep (hostInput, host.playing, host.samples, host.loopCut, n);
        const auto* source = request.source;
        const bool receivingTake = session.captureState.load() == rev::Session::captureReceiving;
        const bool render = source != nullptr && host.playing && source->processed && ! receivingTake;
        isPlaying.store (host.playing);
        const double sourceSeconds = static_cast<double> (host.samples) / sampleRate - session.sourceStart.load();
        if (source != nullptr)
            playheadSeconds.store (sourceSeconds);

        if (render)
        {
            tailRemaining = armedTailSamples();
            request.position = sourceSeconds * source->sampleRate;
            request.rate = source->sampleRate / sampleRate;
            request.hostInput = &hostInput;
            roomEngine.process (request, buffer, 0, n, taps);
        }
        else
            renderTails (buffer, n, true);
    }
    applyModeFade (buffer, n);
}

void SonavelProcessor::playLive (juce::AudioBuffer<float>& buffer, rev::RoomBlock& request, const rev::RoomTaps* taps,
                                 bool playing) noexcept
{
    const int n = buffer.getNumSamples();
    isPlaying.store (playing);
    handOffLive (n, isNonRealtime());
    // The engine plays the Live part alone, from the hand-off's buffers.
    rev::LiveBuffers live;
    live.part = static_cast<std::uint32_t> (session.livePart.load (std::memory_order_relaxed));
    live.unprocessed = &liveReference;
    live.dry = &liveDry;
    live.room = &liveRoom;
    request.source = nullptr;
    request.mask = nullptr;
    request.position = 0;
    request.rate = 1.0;
    request.ara = &live;
    roomEngine.process (request, buffer, 0, n, taps);
}

void SonavelProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer) noexcept
{
    if (rendererMode)
        outputStage.process (buffer, limiterOn());
    auto& meter = limiterGainTarget != nullptr ? *limiterGainTarget : limiterGain;
    const float gain = outputStage.gain;
    float seen = meter.load();
    while (gain < seen && ! meter.compare_exchange_weak (seen, gain))
    {
    }
}

bool SonavelProcessor::limiterOn() const noexcept
{
    if (limiterSwitchSource != nullptr)
        return limiterSwitchSource->load (std::memory_order_relaxed);
    return limiterValue->load (std::memory_order_relaxed) > 0.5f;
}

void SonavelProcessor::renderTails (juce::AudioBuffer<float>& buffer, int n, bool add) noexcept
{
    if (tailRemaining < 1)
        return;
    if (tailBuffer.getNumChannels() != 2 || tailBuffer.getNumSamples() < n)
        tailBuffer.setSize (2, n, false, true, true);

    const float db = outputDb->load (std::memory_order_relaxed);
    const float outputGain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    const bool compare = compareValue->load (std::memory_order_relaxed) > 0.5f;
    float* left = tailBuffer.getWritePointer (0);
    float* right = tailBuffer.getWritePointer (1);
    roomEngine.ringOut (left, right, n, compare, outputGain);

    const int channels = buffer.getNumChannels();
    if (channels > 0 && n > 0)
    {
        const bool replace = ! add || buffer.hasBeenCleared();
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* tail = channel == 0 ? left : right;
            if (replace)
                buffer.copyFrom (channel, 0, tail, n);
            else
                buffer.addFrom (channel, 0, tail, n);
        }
    }

    tailRemaining -= n;
    if (tailRemaining <= 0)
    {
        tailRemaining = 0;
        roomEngine.reset();
    }
}

bool SonavelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    if (layouts.getMainOutputChannelSet() != stereo)
        return false;
    const auto input = layouts.getMainInputChannelSet();
    if (! input.isDisabled() && input != juce::AudioChannelSet::mono() && input != stereo)
        return false;
    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& set = layouts.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != stereo)
            return false;
    }
    return true;
}

juce::AudioProcessorEditor* SonavelProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

bool SonavelProcessor::hasEditor() const
{
    return editorFactory.load() != nullptr;
}

void SonavelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree root (stateTag);
    root.setProperty ("version", 1, nullptr);
    root.appendChild (parameters.copyState(), nullptr);
    root.appendChild (rev::StateBlock::roomsTree (scene), nullptr);
    root.appendChild (rev::StateBlock::roomEqsTree (scene), nullptr);
    root.appendChild (rev::StateBlock::partEqsTree (scene), nullptr);
    if (! isBoundToARA())
        root.appendChild (rev::StateBlock::sessionTree (session), nullptr);
    if (const auto xml = root.createXml())
        copyXmlToBinary (*xml, destData);
}

void SonavelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (isStandaloneWrapper() && rev::runningStandalone.load())
        return;

    const auto root = rev::StateBlock::readBlock (data, sizeInBytes);
    const auto sessionTree = root.getChildWithName ("SESSION");
    rev::diag::logIntegers (stateLoadedRecord, { sizeInBytes, root.hasType (stateTag) ? 1 : 0,
                                                 sessionTree.isValid() ? 1 : 0, root.getChildWithName ("EQS").isValid() ? 1 : 0 });
    if (! root.hasType (stateTag))
        return;
    undoHistory.requestClear();

    if (auto params = root.getChildWithName (parameters.state.getType()); params.isValid())
    {
        keepValuesForNonFinite (params);
        parameters.replaceState (params.createCopy());
    }
    rev::StateBlock::applyRoomEqs (scene, root);
    rev::StateBlock::applyPartEqs (scene, root.getChildWithName ("PARTEQS"));
    parameterListeners->applyGlobals();
    rev::StateBlock::applyRooms (scene, root.getChildWithName ("ROOMS"));
    restoreSession (sessionTree);
    postStateLoaded();
}

void SonavelProcessor::keepValuesForNonFinite (juce::ValueTree& params) const
{
    for (int i = params.getNumChildren(); --i >= 0;)
    {
        auto child = params.getChild (i);
        const auto value = child.getProperty ("value");
        if (value.isVoid())
            continue;
        const auto number = rev::OutsideNumber::toDouble (value, std::numeric_limits<double>::quiet_NaN());
        if (std::isfinite (number))
        {
            // As a number, so that the framework never reads the text with its own parser, whose
            // exponent overflows on a long run of digits.
            child.setProperty ("value", number, nullptr);
            continue;
        }
        // A "PARAM" left out would set its parameter to the default; an unknown id (an old EQ
        // parameter) is read with its default when it is missing.
        if (const auto* current = parameters.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", current->load(), nullptr);
        else
            params.removeChild (i, nullptr);
    }
}

float SonavelProcessor::readParamChildren (const juce::ValueTree& params, int part, const juce::String& suffix, float fallback)
{
    const auto key = rev::kStemKeys[(size_t) juce::jlimit (0, rev::kStemCount - 1, part)].key;
    const auto child = params.getChildWithProperty ("id", juce::String (key) + "_" + suffix);
    return static_cast<float> (rev::OutsideNumber::toDouble (child.getProperty ("value"), fallback));
}

void SonavelProcessor::restoreSession (const juce::ValueTree& sessionTree)
{
    // The session works on the message thread only. From the host's thread its restore is posted
    // there with a copy of the tree (the block's tree goes when the loader returns).
    if (sessionTree.isValid() && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<SonavelProcessor> weak (this);
        juce::MessageManager::callAsync ([weak, tree = sessionTree.createCopy()]
        {
            if (auto* processor = weak.get())
                processor->restoreSessionThenDefaultRoom (tree);
        });
        return;
    }
    restoreSessionThenDefaultRoom (sessionTree);
}

void SonavelProcessor::restoreSessionThenDefaultRoom (const juce::ValueTree& sessionTree)
{
    // The track's part is the one of the restored options.
    if (sessionTree.isValid())
        session.restoreState (sessionTree);
    applyTrackPartDefaultRoom();
}

void SonavelProcessor::applyTrackPartDefaultRoom()
{
    if (isStandaloneWrapper())
        return;
    const int part = session.options.stem;
    if (scene.roomId (part).isEmpty())
        applyRoom (part);
}

void SonavelProcessor::postStateLoaded()
{
    juce::WeakReference<SonavelProcessor> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* processor = weak.get(); processor != nullptr && processor->onStateLoaded != nullptr)
            processor->onStateLoaded();
    });
}
