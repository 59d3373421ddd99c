#include "processor/SonavelProcessor.h"

#include "app/CrashHooks.h"
#include "app/DiagnosticLog.h"
#include "app/RunningStandalone.h"
#include "platform/Folders.h"
#include "processor/ProcessorEdits.h"
#include "processor/StateBlock.h"
#include "rooms/DefaultRooms.h"
#include "scene/RoomChoice.h"
#include "session/SharedServices.h"
#include "session/StemSource.h"
#include "telemetry/Instance.h"
#include "telemetry/ProcessFacts.h"
#include "telemetry/TelemetryService.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#ifndef SONAVEL_SOURCE_COMMIT
#define SONAVEL_SOURCE_COMMIT "000000000000"
#endif

namespace
{
constexpr const char* versionText = "1.01";
constexpr std::uint16_t createdRecord = 0x0101;
constexpr std::uint16_t destroyedRecord = 0x0102;
constexpr std::uint16_t stateLoadedRecord = 0x0105;
constexpr std::uint16_t noCrashHooksRecord = 0x0A01;
constexpr std::uint16_t oldLogsRecord = 0x0A46;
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

/** Deletes "Sonavel ARA.log" and "Sonavel ARA.old.log" in the support folder's "Logs", then "Logs"
    itself once it is empty; logs how many files went. */
void removeOldAraLogs()
{
    const auto logs = rev::appSupportFolder().getChildFile ("Logs");
    if (! logs.isDirectory())
        return;
    int deleted = 0;
    for (const auto* name : { "Sonavel ARA.log", "Sonavel ARA.old.log" })
    {
        const auto file = logs.getChildFile (name);
        if (file.existsAsFile() && file.deleteFile())
            ++deleted;
    }
    std::error_code error;
    if (std::filesystem::is_empty (logs.getFullPathName().toStdString(), error) && ! error)
        logs.deleteFile();
    if (deleted > 0)
        rev::diag::logIntegers (oldLogsRecord, { deleted });
}

/** Starts the crash reporter through the hook table the program entry installed; without one logs
    that it is missing. Only the first attempt of the process does anything. */
void startCrashReporter (const std::string& sessionId)
{
    const auto support = rev::appSupportFolder();
    const auto telemetryFolder = support.getChildFile ("telemetry");
    const auto database = support.getChildFile ("SentryDB").getFullPathName().toStdString();
    const auto handler = (rev::platform::machineSupportFolder() / "Frameworks" / "crashpad_handler").string();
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

/** Keeps the service's main-thread stamp fresh: posts a call that stores the time when it runs. */
void mainThreadHeartbeat (rev::telem::TelemetryService& service)
{
    std::weak_ptr<rev::telem::TelemetryService> weak = service.weak_from_this();
    juce::MessageManager::callAsync ([weak]
    {
        if (auto alive = weak.lock())
            alive->mainThreadLastRanMs = juce::Time::currentTimeMillis();
    });
}

bool hasAudioExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;flac;mp3;m4a;caf;ogg");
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
        const std::lock_guard<std::mutex> serviceGuard (telemetry->mutex);
        if (telemetry->instanceRegistered)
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

    if (telemetry->mainThreadHeartbeat.load() == nullptr)
        telemetry->mainThreadHeartbeat = mainThreadHeartbeat;

    const auto telemetryFolder = rev::appSupportFolder().getChildFile ("telemetry").getFullPathName().toStdString();
    rev::diag::instanceCreated (instance, *telemetry, telemetryFolder);

    if (! processOnce.oldLogsCleaned)
    {
        processOnce.oldLogsCleaned = true;
        removeOldAraLogs();
    }
}

SonavelProcessor::~SonavelProcessor()
{
    telemetry->beginTeardown();
    stopTimer();
    parameterListeners.reset();
    telemetry->endTeardown();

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
        if (! argument.startsWithChar ('/') && ! argument.startsWithChar ('~'))
            continue;
        const auto file = argument.startsWithChar ('~')
            ? juce::File (juce::String (rev::platform::homeFolder().string()) + argument.substring (1))
            : juce::File (argument);
        if (file.existsAsFile() && hasAudioExtension (file))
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
    const auto defaults = rev::partRoomDefaults (part);
    scene.setRoomId (part, defaults.room);
    setPartParamNotifyingHost (part, rev::PartRow::mix, defaults.room.isEmpty() ? 0.0f : defaults.mix);
    setPartParamNotifyingHost (part, rev::PartRow::origRoom, 0.0f);
}

void SonavelProcessor::applyMeasuredRooms (const rev::StemSource& source)
{
    if (! source.processed)
        return;
    for (int part = 0; part < rev::StemSource::partCount; ++part)
    {
        if (! source.present[(size_t) part])
            continue;
        const auto choice = rev::chooseDefaultRoom (source, part);
        scene.setRoomId (part, choice.room);
        setPartParamNotifyingHost (part, rev::PartRow::mix, choice.room.isEmpty() ? 0.0f : choice.mix);
        setPartParamNotifyingHost (part, rev::PartRow::origRoom, 0.0f);
    }
}

void SonavelProcessor::prepareToPlay (double, int) {}

void SonavelProcessor::releaseResources() {}

void SonavelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Silence until the audio path plays the parts; an input, when there is one, is not passed on.
    buffer.clear();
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

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    const auto root = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    const auto sessionTree = root.getChildWithName ("SESSION");
    rev::diag::logIntegers (stateLoadedRecord, { sizeInBytes, root.hasType (stateTag) ? 1 : 0,
                                                 sessionTree.isValid() ? 1 : 0, root.getChildWithName ("EQS").isValid() ? 1 : 0 });
    if (! root.hasType (stateTag))
        return;
    undoHistory.requestClear();

    if (const auto params = root.getChildWithName (parameters.state.getType()); params.isValid())
        parameters.replaceState (params.createCopy());
    rev::StateBlock::applyRoomEqs (scene, root);
    rev::StateBlock::applyPartEqs (scene, root.getChildWithName ("PARTEQS"));
    parameterListeners->applyGlobals();
    rev::StateBlock::applyRooms (scene, root.getChildWithName ("ROOMS"));
    restoreSession (sessionTree);
    postStateLoaded();
}

float SonavelProcessor::readParamChildren (const juce::ValueTree& params, int part, const juce::String& suffix, float fallback)
{
    const auto key = rev::kStemKeys[(size_t) juce::jlimit (0, rev::kStemCount - 1, part)].key;
    const auto child = params.getChildWithProperty ("id", juce::String (key) + "_" + suffix);
    return static_cast<float> (child.getProperty ("value", fallback));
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
