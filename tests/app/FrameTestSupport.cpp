#include "tests/app/FrameTestSupport.h"

#include "tests/support/ScopedEnvironment.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <thread>

namespace juce
{
// The Linux message loop's single step, as JUCE's own Linux plug-in clients declare it: the tests
// drive the loop themselves, because a stopped dispatch loop cannot be started again.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace frametest
{
namespace
{
    /** The framework only reads the window manager's protocol atoms, where a desktop session has
        long made them; on a fresh display its windows would then offer no WM_DELETE_WINDOW, and a
        window manager started by a test would close such a window by ending the whole program. */
    void makeWindowManagerAtoms()
    {
        if (Display* x = XOpenDisplay (nullptr))
        {
            for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                XInternAtom (x, name, False);
            XCloseDisplay (x);
        }
    }

    /** Starts the display before the first test and the framework's GUI support on it. */
    struct GuiEnvironment : ::testing::Environment
    {
        void SetUp() override
        {
            if (xvfb.available())
            {
                ::setenv ("DISPLAY", xvfb.display().c_str(), 1);
                makeWindowManagerAtoms();
            }
            // Run as the standalone program does: the framework then sets up Xlib for threads and
            // installs its X error handlers, which otherwise end the process at the first X error.
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override { gui = nullptr; }

        testsupport::XvfbDisplay xvfb;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    GuiEnvironment* environment = static_cast<GuiEnvironment*> (::testing::AddGlobalTestEnvironment (new GuiEnvironment));

    class TestEditor : public juce::AudioProcessorEditor
    {
    public:
        explicit TestEditor (TestProcessor& p) : juce::AudioProcessorEditor (p)
        {
            setResizable (true, true);
            setResizeLimits (300, 200, 1200, 800);
            setSize (600, 400);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
    };
} // namespace

int TestProcessor::created = 0;
int TestProcessor::alive = 0;

TestProcessor::TestProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    serial = ++created;
    ++alive;
}

TestProcessor::~TestProcessor()
{
    --alive;
}

juce::AudioProcessorEditor* TestProcessor::createEditor()
{
    return new TestEditor (*this);
}

void TestProcessor::getStateInformation (juce::MemoryBlock& data)
{
    ++stateSaves;
    data.replaceAll (state.data(), state.size());
}

void TestProcessor::setStateInformation (const void* data, int size)
{
    state.assign (static_cast<const char*> (data), static_cast<size_t> (size));
}

const testsupport::XvfbDisplay& display()
{
    return environment->xvfb;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return done();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

void startOwnMessageLoop()
{
    juce::MessageManager::deleteInstance();
    juce::MessageManager::getInstance();
}

bool useFrameworkFileChoosers()
{
    // An empty folder as the whole PATH: neither dialog is there, nor the "which" that looks.
    const testsupport::TemporaryFolder nowhere;
    testsupport::ScopedEnvironment environment;
    environment.set ("PATH", nowhere.path());
    return ! juce::FileChooser::isPlatformDialogAvailable();
}

std::string saveScreenshot (const std::string& name)
{
    const auto path = std::string (SONAVEL_ARTEFACT_DIR) + "/" + name + ".png";
    return display().screenshot (path) ? path : std::string();
}

juce::Component* topLevelNamed (const juce::String& name)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == name)
            return c;
    return nullptr;
}

} // namespace frametest
