#include "standalone/StandalonePluginHolder.h"

#include "app/RunningStandalone.h"
#include "platform/Folders.h"
#include "standalone/CaptureDeviceType.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace rev
{
namespace
{
    juce::XmlElement::TextFormat singleLine() { return juce::XmlElement::TextFormat().singleLine().withoutHeader(); }

    int mainBusChannels (juce::AudioProcessor& processor, bool isInput)
    {
        return processor.getBusCount (isInput) > 0 ? processor.getChannelCountOfBus (isInput, 0) : 0;
    }

    int defaultLayoutChannels (juce::AudioProcessor& processor, bool isInput)
    {
        const auto* bus = processor.getBus (isInput, 0);
        return bus != nullptr ? bus->getDefaultLayout().size() : 0;
    }

    /** The audio settings dialog's content: the device selector, filling it, 500 pixels wide and as
        high as the selector wants to be. */
    class SettingsComponent : public juce::Component, private juce::ComponentListener
    {
    public:
        SettingsComponent (juce::AudioDeviceManager& manager, int maxInputs, int maxOutputs, bool showMidiOutput)
            : selector (manager, 0, maxInputs, 0, maxOutputs, true, showMidiOutput, true, false)
        {
            setOpaque (true);
            addAndMakeVisible (selector);
            selector.addComponentListener (this);
        }

        ~SettingsComponent() override { selector.removeComponentListener (this); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        }

        void resized() override
        {
            const juce::ScopedValueSetter<bool> guard (isResizing, true);
            selector.setBounds (getLocalBounds());
        }

        juce::AudioDeviceSelectorComponent selector;

    private:
        // The selector grows and shrinks with the device options it shows; follow its height.
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized && ! isResizing)
                setSize (getWidth(), selector.getHeight());
        }

        bool isResizing = false;
    };
/** The JACK library prints every failed attempt to reach its server to the terminal, and the
    device scan makes such attempts on every start where no JACK server runs (ten lines each time).
    Its messages go nowhere instead: the framework's JACK devices open the same loaded library, so
    the functions set here are the ones it reports through. The library stays loaded for good. */
void quietenJackLibrary()
{
    static const bool done = [] {
        void* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);
        if (library == nullptr)
            return true;
        using Setter = void (*) (void (*) (const char*));
        for (const char* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* setter = reinterpret_cast<Setter> (dlsym (library, name)))
                setter ([] (const char*) {});
        return true;
    }();
    (void) done;
}

void ignoreAlsaMessage (const char*, int, const char*, int, const char*, ...) {}

/** The ALSA library prints its errors to the terminal as well: on a machine without a MIDI
    sequencer device every listing of the MIDI devices (the audio settings dialog lists inputs and
    outputs) prints a failed "snd_seq_hw_open". The framework's ALSA device type quietens the library
    only while it exists, and it is not made when another device type is registered first, nor after
    one is destroyed. The failures that matter come back through the framework's own results (a device
    that does not open, an empty list), so ALSA's lines go nowhere. */
void quietenAlsaLibrary()
{
    snd_lib_error_set_handler (ignoreAlsaMessage);
}
} // namespace

StandalonePluginHolder::StandalonePluginHolder (FrameSettingsFile* settingsFile, ProcessorFactory processorFactory)
    : settings (settingsFile), factory (std::move (processorFactory))
{
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;
    createPlugin();
    init();
}

StandalonePluginHolder::~StandalonePluginHolder()
{
    deletePlugin();
    if (settings != nullptr)
    {
        settings->reload();
        const auto setup = deviceManager.createStateXml();
        settings->setValue ("audioSetup", setup != nullptr ? setup->toString (singleLine()) : juce::String());
        settings->setValue ("shouldMuteInput", (bool) shouldMuteInput.getValue());
    }
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (this);
    shouldMuteInput.removeListener (this);
}

void StandalonePluginHolder::createPlugin()
{
    runningStandalone = true;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = factory();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    jassert (processor != nullptr);
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (provisionalSampleRate, provisionalBlockSize);
    processorHasPotentialFeedbackLoop = mainBusChannels (*processor, true) > 0 && mainBusChannels (*processor, false) > 0;
}

void StandalonePluginHolder::deletePlugin()
{
    stopPlaying();
    processor = nullptr;
}

void StandalonePluginHolder::startPlaying()
{
    player.setProcessor (processor.get());
}

void StandalonePluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

void StandalonePluginHolder::init()
{
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    std::unique_ptr<juce::XmlElement> savedSetup;
    if (settings != nullptr)
    {
        savedSetup = juce::parseXML (settings->getValue ("audioSetup"));
        shouldMuteInput = settings->getBoolValue ("shouldMuteInput", true);
    }

    // This processor's main input bus has no channels in standalone mode, so audio input stays off.
    const int inputs = 0;
    const int outputs = mainBusChannels (*processor, false);
    const bool usable = savedSetup != nullptr && savedSetup->hasTagName ("DEVICESETUP");
    quietenJackLibrary();
    quietenAlsaLibrary();
    if (auto capture = CaptureDeviceType::fromEnvironment())
        deviceManager.addAudioDeviceType (std::move (capture));
    deviceManager.initialise (inputs, outputs, usable ? savedSetup.get() : nullptr, true, {}, nullptr);

    if (settings != nullptr)
    {
        juce::MemoryBlock state;
        if (state.fromBase64Encoding (settings->getValue ("filterState")) && state.getSize() > 0)
            processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
    startPlaying();
}

void StandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    settings->reload();
    settings->setValue ("filterState", state.toBase64Encoding());
}

juce::File StandalonePluginHolder::stateChooserStart() const
{
    // Not the documents folder: on a Linux account without one the chooser would start in the home
    // folder with "Documents" as the suggested file name.
    const auto last = settings != nullptr ? settings->getValue ("lastStateFile") : juce::String();
    if (juce::File::isAbsolutePath (last) && juce::File (last).getParentDirectory().isDirectory())
        return juce::File (last);
    return juce::File (platform::homeFolder().string()).getChildFile (defaultStateFileName);
}

void StandalonePluginHolder::askUserToSaveState()
{
    stateFileChooser = std::make_unique<juce::FileChooser> ("Save current state", stateChooserStart(), "");
    stateFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                       | juce::FileBrowserComponent::warnAboutOverwriting,
                                   [this] (const juce::FileChooser& chooser) {
                                       const auto file = chooser.getResult();
                                       if (file != juce::File())
                                           saveStateToFile (file);
                                   });
}

void StandalonePluginHolder::askUserToLoadState()
{
    stateFileChooser = std::make_unique<juce::FileChooser> ("Load a saved state", stateChooserStart(), "");
    stateFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [this] (const juce::FileChooser& chooser) {
                                       const auto file = chooser.getResult();
                                       if (file != juce::File())
                                           loadStateFromFile (file);
                                   });
}

bool StandalonePluginHolder::saveStateToFile (const juce::File& file)
{
    if (settings != nullptr)
    {
        settings->reload();
        settings->setValue ("lastStateFile", file.getFullPathName());
    }
    juce::MemoryBlock state;
    if (processor != nullptr)
        processor->getStateInformation (state);
    if (file.replaceWithData (state.getData(), state.getSize()))
        return true;
    showWarning ("Error whilst saving", "Couldn't write to the specified file!");
    return false;
}

bool StandalonePluginHolder::loadStateFromFile (const juce::File& file)
{
    if (settings != nullptr)
    {
        settings->reload();
        settings->setValue ("lastStateFile", file.getFullPathName());
    }
    juce::MemoryBlock state;
    if (file.loadFileAsData (state))
    {
        if (processor != nullptr)
            processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        return true;
    }
    showWarning ("Error whilst loading", "Couldn't read from the specified file!");
    return false;
}

void StandalonePluginHolder::showWarning (const juce::String& title, const juce::String& text)
{
    messageBox = std::make_unique<juce::AlertWindow> (title, text, juce::MessageBoxIconType::WarningIcon);
    messageBox->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    messageBox->enterModalState (true, nullptr, false);
}

void StandalonePluginHolder::showAudioSettingsDialog (std::function<void()> onClosed)
{
    const int maxInputs = defaultLayoutChannels (*processor, true);
    const int maxOutputs = defaultLayoutChannels (*processor, false);
    const bool showMidiOutput = processor->producesMidi() || processor->isMidiEffect();
    auto content = std::make_unique<SettingsComponent> (deviceManager, maxInputs, maxOutputs, showMidiOutput);
    content->setSize (500, 550);
    content->setSize (500, content->selector.getHeight());

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* dialog = options.launchAsync();
    if (dialog != nullptr && onClosed != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback (dialog, juce::ModalCallbackFunction::create (
                                                                                [onClosed] (int) { onClosed(); }));
}

void StandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                               float* const* outputChannelData, int numOutputChannels,
                                                               int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    if (muteInput.load() && numInputChannels > 0)
    {
        inputChannelData = emptyBuffer.getArrayOfReadPointers();
        numInputChannels = std::min (numInputChannels, emptyBuffer.getNumChannels());
    }
    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData, numOutputChannels,
                                             numSamples, context);
}

void StandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    emptyBuffer.setSize (device->getActiveInputChannels().countNumberOfSetBits(), device->getCurrentBufferSizeSamples());
    emptyBuffer.clear();
    player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void StandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    emptyBuffer.setSize (0, 0);
}

void StandalonePluginHolder::valueChanged (juce::Value& value)
{
    muteInput = (bool) value.getValue();
}

} // namespace rev
