/*
 * Runs the standalone frame (window, plug-in holder, settings file and application) around a small
 * test processor and checks what it shows, saves and restores. The fixture gives each test its own
 * settings paths; openWindow() builds a holder on those settings, hands it to a window and runs
 * the message loop briefly. Tests act through the window, the holder or the application, pump the
 * loop until the effect shows, then compare the settings in memory or on disk. Some values are
 * saved only as a window or holder goes, so tests destroy it before reading them. Dialogs are
 * closed and waited for, because later searches find windows by title.
 */
#include "standalone/CaptureDeviceType.h"
#include "standalone/StandaloneFilterApp.h"
#include "standalone/StandaloneFilterWindow.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using frametest::TestProcessor;
using rev::FrameSettingsFile;
using rev::StandaloneFilterWindow;
using rev::StandalonePluginHolder;

namespace
{
// Handed over as a function and not as an object, because a reset needs a second, fresh processor.
std::unique_ptr<juce::AudioProcessor> makeTestProcessor()
{
    return std::make_unique<TestProcessor>();
}

// The holder must have been built with makeTestProcessor. Ask again after a reset, since the
// reference belongs to the processor that was replaced.
TestProcessor& processorOf (StandalonePluginHolder& holder)
{
    return *dynamic_cast<TestProcessor*> (holder.getProcessor());
}

// The framework's own form, not the standard one: the size in decimal, a dot, then the characters.
// "closing" has 7 bytes, so it becomes "7." and 10 characters.
juce::String base64Of (const std::string& bytes)
{
    juce::MemoryBlock block (bytes.data(), bytes.size());
    return block.toBase64Encoding();
}

struct FrameFixture : ::testing::Test
{
    // Declared before the settings, so it is destroyed after them: they write their unsaved
    // changes into this folder as they go.
    testsupport::TemporaryFolder temp;
    juce::File userFile = juce::File (temp.path()).getChildFile ("config/Standalone.settings");
    juce::File sharedFile = juce::File (temp.path()).getChildFile ("system/Standalone.settings");
    // Null until SetUp() has found a display; tests that run a whole application set it to null
    // again.
    std::unique_ptr<FrameSettingsFile> settings;
    // How often a window from openWindow() has asked for the message loop to end.
    int loopStops = 0;

    void SetUp() override
    {
        // Skipping here keeps the test's body from running, so no test meets the null settings.
        SKIP_WITHOUT_DISPLAY();
        settings = std::make_unique<FrameSettingsFile> (userFile, sharedFile);
    }

    // The holder gets a plain pointer to the settings and the callback gets the fixture, so the
    // window must go before both. Tests keep it in a local variable for that.
    std::unique_ptr<StandaloneFilterWindow> openWindow()
    {
        auto holder = std::make_unique<StandalonePluginHolder> (settings.get(), makeTestProcessor);
        auto window = std::make_unique<StandaloneFilterWindow> (std::move (holder), [this] { ++loopStops; });
        frametest::pumpFor (50);
        return window;
    }

    /** What the settings file on disk holds now. */
    juce::StringPairArray onDisk() const { return rev::PropertyFileStore::read (userFile); }
};

/** Sends what the process writes to its standard error into a file while the object lives. */
class CapturedStandardError
{
public:
    // Swaps file descriptor 2 itself, so text that C libraries print is caught as well. What was
    // buffered before is flushed first and stays out of the file.
    explicit CapturedStandardError (const juce::File& into) : file (into)
    {
        std::fflush (stderr);
        // A second descriptor for the old target, needed to put it back later.
        saved = ::dup (2);
        // The file is emptied on opening, so a second capture into the same name does not show the
        // first one's text.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, 2);
        ::close (fd);
    }
    ~CapturedStandardError() { restore(); }

    // Ends the capture before reading: later output goes to the old target again, and another call
    // reads the same file.
    juce::String text()
    {
        restore();
        return file.loadFileAsString();
    }

private:
    void restore()
    {
        // Both text() and the destructor come here; the second call finds -1 and does nothing.
        if (saved < 0)
            return;
        // Flushed while descriptor 2 still leads to the file, so that the last text lands there.
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        saved = -1;
    }

    juce::File file;
    int saved = -1;
};

/** The application with its message loop's end counted instead of carried out. */
struct CountingApp : rev::StandaloneFilterApp
{
    CountingApp (juce::File user, juce::File shared) : rev::StandaloneFilterApp (makeTestProcessor, user, shared) {}
    // With the end only counted, a test can go on after a quit request and see whether it was
    // refused (0) or carried out (1).
    void stopMessageLoop() override { ++stops; }
    int stops = 0;
};

juce::Component* audioSettingsDialog() { return frametest::topLevelNamed ("Audio/MIDI Settings"); }

// Searches depth first and returns the first browser met. Null is accepted and gives null, so a
// caller can pass the result of a failed window search.
juce::FileBrowserComponent* fileBrowserIn (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (component))
        return browser;
    for (auto* child : component->getChildren())
        if (auto* browser = fileBrowserIn (child))
            return browser;
    return nullptr;
}

/** The file browser of the state file chooser that is open now, or null. */
juce::FileBrowserComponent* stateFileBrowser()
{
    // Saving and loading use different titles; one with no open window leads on to the next.
    for (const auto* title : { "Save current state", "Load a saved state" })
        if (auto* browser = fileBrowserIn (frametest::topLevelNamed (title)))
            return browser;
    return nullptr;
}
} // namespace

TEST_F (FrameFixture, TheWindowShowsItsTitleOptionsButtonAndTheEditor)
{
    auto window = openWindow();
    EXPECT_EQ (window->getName(), "Sonavel");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_NE (window->getMinimiseButton(), nullptr);
    // Null means that the title bar has no such button.
    EXPECT_EQ (window->getMaximiseButton(), nullptr);

    auto& options = window->getOptionsButton();
    EXPECT_EQ (options.getButtonText(), "Options");
    EXPECT_TRUE (options.isVisible());
    EXPECT_EQ (options.getParentComponent(), window.get());
    // The height follows the title bar: with a bar of 26 the button is 18 high and ends at 6 + 18
    // = 24, 2 pixels above the bar's lower edge.
    EXPECT_EQ (options.getBounds(), juce::Rectangle<int> (8, 6, 60, window->getTitleBarHeight() - 8));

    auto* editor = window->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isShowing());
    // The content is measured and not the window, whose size includes the title bar.
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 600);
    EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 400);
    EXPECT_TRUE (window->isResizable()); // because the editor is

    EXPECT_FALSE (frametest::saveScreenshot ("frame-window").empty());
}

// The standalone program never applies a saved state block, so the menu offers no state files.
TEST_F (FrameFixture, TheOptionsMenuHasItsEntries)
{
    // For a separator only the flag is compared; its id and text just fill the row.
    struct Entry { int id; const char* text; bool separator; };
    const Entry expected[] = {
        { 1, "Audio/MIDI Settings...", false }, { 0, "", true },
        { 4, "Reset to default state", false },
    };
    const auto menu = StandaloneFilterWindow::createOptionsMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.text);
        // Must succeed before getItem() is asked, as the iterator stands on no item until then.
        ASSERT_TRUE (items.next());
        const auto& item = items.getItem();
        EXPECT_EQ (item.isSeparator, e.separator);
        if (! e.separator)
        {
            EXPECT_EQ (item.itemID, e.id);
            EXPECT_EQ (item.text, e.text);
        }
    }
    // Catches an entry added after the expected ones.
    EXPECT_FALSE (items.next());

    // Pressing the button shows it; a dismissed menu does nothing.
    auto window = openWindow();
    EXPECT_TRUE (window->getOptionsButton().getTriggeredOnMouseDown());
    // This only posts the click, so the menu appears while the loop runs below.
    window->getOptionsButton().triggerClick();
    frametest::pumpFor (300);
    EXPECT_FALSE (frametest::saveScreenshot ("frame-options-menu").empty());
    // True only if a menu was open, which proves that the click had shown one.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    frametest::pumpFor (100);
    // A dismissed menu must leave no modal window behind and must not act as if its first entry
    // had been chosen.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (audioSettingsDialog(), nullptr);
}

TEST_F (FrameFixture, TheAudioSettingsDialogOffersTheDeviceSelector)
{
    auto window = openWindow();
    window->handleMenuResult (StandaloneFilterWindow::audioSettings);
    ASSERT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() != nullptr; }));
    auto* dialog = dynamic_cast<juce::DialogWindow*> (audioSettingsDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_FALSE (dialog->isResizable());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    auto* content = dialog->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_GE (content->getWidth(), 500); // the window may add its frame's rounding
    EXPECT_LE (content->getWidth(), 510);
    // Only direct children of the content are looked at; it stays null if none is a selector.
    juce::AudioDeviceSelectorComponent* selector = nullptr;
    for (auto* child : content->getChildren())
        if (auto* s = dynamic_cast<juce::AudioDeviceSelectorComponent*> (child))
            selector = s;
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getPosition(), juce::Point<int>());
    EXPECT_EQ (selector->getWidth(), content->getWidth());
    frametest::pumpFor (200);
    EXPECT_FALSE (frametest::saveScreenshot ("frame-audio-settings").empty());

    // The dialog goes while the loop runs. Without the wait it could still be open when the next
    // test looks for its title.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() == nullptr; }));
}

TEST_F (FrameFixture, PlacesTheWindowAtItsSavedPositionOrCentred)
{
    std::size_t primaryIndex = 0;
    const auto displays = StandaloneFilterWindow::currentDisplays (primaryIndex);
    // An empty list would make the index below invalid.
    ASSERT_FALSE (displays.empty());
    const auto screen = displays[primaryIndex].userArea;

    // An empty x or y is a key that is not saved; one coordinate alone does not count as a
    // position.
    struct Case { const char* name; std::optional<int> x, y; bool centred; };
    const Case cases[] = {
        { "nothing saved", {}, {}, true },
        { "only x saved", 200, {}, true },
        { "both saved", 200, 150, false },
        { "beyond the right edge", 5000, 150, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one settings object, and the window of the case before has left 111 and
        // 99 in it.
        settings->removeValue ("windowX");
        settings->removeValue ("windowY");
        if (c.x)
            settings->setValue ("windowX", *c.x);
        if (c.y)
            settings->setValue ("windowY", *c.y);

        auto window = openWindow();
        const auto bounds = window->getBounds();
        if (c.centred)
        {
            // The tolerance of 4 pixels leaves room for halved odd sizes and the window's frame.
            EXPECT_NEAR (bounds.getCentreX(), screen.getCentreX(), 4);
            EXPECT_NEAR (bounds.getCentreY(), screen.getCentreY(), 4);
        }
        else
        {
            EXPECT_EQ (bounds.getY(), *c.y);
            // A position too far right is pulled back until the window's right edge meets the
            // area's. On an area from 0 to 1920, a 600 wide window saved at 5000 opens at 1320,
            // while 200 stays 200.
            EXPECT_EQ (bounds.getX(), std::min (*c.x, screen.getRight() - bounds.getWidth()));
        }

        // Moved by the user, the window saves its position when it goes.
        window->setTopLeftPosition (111, 99);
        window = nullptr;
        EXPECT_EQ (settings->getIntValue ("windowX"), 111);
        EXPECT_EQ (settings->getIntValue ("windowY"), 99);
    }
}

TEST_F (FrameFixture, ResetGivesANewProcessorAndEditorAndForgetsTheState)
{
    auto window = openWindow();
    auto& holder = window->getPluginHolder();
    processorOf (holder).state = "edited";
    // Saved first so that there is a state to forget; otherwise the check for the missing key
    // would pass without a reset.
    holder.savePluginState();
    ASSERT_TRUE (settings->containsKey ("filterState"));
    const int oldSerial = processorOf (holder).serial;
    const auto position = window->getPosition();

    window->handleMenuResult (StandaloneFilterWindow::resetState);

    // Compared by serial number, since a new processor may be given the address of the old one.
    EXPECT_NE (processorOf (holder).serial, oldSerial);
    EXPECT_EQ (processorOf (holder).state, "defaults");
    // The old processor is really gone and not just put aside.
    EXPECT_EQ (TestProcessor::alive, 1);
    ASSERT_NE (window->getEditor(), nullptr);
    // An editor left from before the reset would still refer to the old processor.
    EXPECT_EQ (window->getEditor()->getAudioProcessor(), holder.getProcessor());
    EXPECT_FALSE (settings->containsKey ("filterState"));
    EXPECT_EQ (window->getPosition(), position);
}

TEST_F (FrameFixture, AStateFileHoldsTheRawStateAndLoadsBack)
{
    auto window = openWindow();
    auto& holder = window->getPluginHolder();
    // The length is given because a plain literal would end at the NUL: 10 bytes before it, the
    // NUL, 7 bytes of " bytes " and the last one make 19.
    const std::string raw ("state with\0 bytes \xff", 19);
    processorOf (holder).state = raw;
    const auto file = juce::File (temp.path()).getChildFile ("my state.bin");

    ASSERT_TRUE (holder.saveStateToFile (file));
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written.toString().length(), 10); // raw bytes, cut at the NUL when read as text
    EXPECT_EQ (std::string (static_cast<const char*> (written.getData()), written.getSize()), raw);
    EXPECT_EQ (settings->getValue ("lastStateFile"), file.getFullPathName());

    holder.savePluginState();
    // The settings hold the same state as text, while the file above holds the bare bytes.
    EXPECT_EQ (settings->getValue ("filterState"), base64Of (raw));

    // Changed before loading, so a load that does nothing cannot pass.
    processorOf (holder).state = "changed";
    ASSERT_TRUE (holder.loadStateFromFile (file));
    EXPECT_EQ (processorOf (holder).state, raw);
}

TEST_F (FrameFixture, StateFileChoosersStartAtTheLastFileOrAStateFileInTheHomeFolder)
{
    // The framework's choosers are components of this process, so their browser can be found and
    // read.
    ASSERT_TRUE (frametest::useFrameworkFileChoosers());
    auto window = openWindow();
    auto& holder = window->getPluginHolder();
    // The test's home folder has no Documents folder, as many Linux accounts have none.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto fresh = home.getChildFile ("Sonavel state.bin");
    const auto folder = juce::File (temp.path()).getChildFile ("states");
    ASSERT_TRUE (folder.createDirectory());
    // This file is never created: its folder exists, and that is enough for a chooser to start
    // there.
    const auto earlier = folder.getChildFile ("mine.bin");
    // Here the folder is missing too, so the chooser falls back to the fresh name in the home
    // folder.
    const auto gone = juce::File (temp.path()).getChildFile ("removed/old.bin");

    struct Case { const char* name; juce::String lastStateFile; juce::File start; };
    const Case cases[] = {
        { "nothing chosen yet", {}, fresh },
        { "a file chosen before", earlier.getFullPathName(), earlier },
        { "a file in a folder since removed", gone.getFullPathName(), fresh },
    };
    for (const auto& c : cases)
        for (const bool saving : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (saving ? ", saving" : ", loading"));
            settings->setValue ("lastStateFile", c.lastStateFile);
            if (saving)
                holder.askUserToSaveState();
            else
                holder.askUserToLoadState();
            ASSERT_TRUE (frametest::pumpUntil ([] { return stateFileBrowser() != nullptr; }));
            EXPECT_EQ (stateFileBrowser()->getRoot().getFullPathName(), c.start.getParentDirectory().getFullPathName());
            if (saving)
            {
                // Only a save is expected to propose the file's name; for a load the folder alone
                // is checked.
                EXPECT_EQ (stateFileBrowser()->getSelectedFile (0).getFullPathName(), c.start.getFullPathName());
            }
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            // Waited for, or the next round would find this browser and take it for its own.
            ASSERT_TRUE (frametest::pumpUntil ([] { return stateFileBrowser() == nullptr; }));
        }
}

TEST_F (FrameFixture, AFileThatCannotBeWrittenOrReadShowsAWarning)
{
    auto window = openWindow();
    auto& holder = window->getPluginHolder();
    // A path below a plain file cannot be created by any user, whereas missing permissions would
    // not stop an administrator's account.
    const auto blocker = juce::File (temp.path()).getChildFile ("a file");
    blocker.replaceWithText ("x");
    const auto unwritable = blocker.getChildFile ("state.bin");
    const auto missing = juce::File (temp.path()).getChildFile ("missing.bin");

    struct Case { const char* title; std::function<bool()> attempt; juce::File file; };
    const Case cases[] = {
        { "Error whilst saving", [&] { return holder.saveStateToFile (unwritable); }, unwritable },
        { "Error whilst loading", [&] { return holder.loadStateFromFile (missing); }, missing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        processorOf (holder).state = "kept";
        EXPECT_FALSE (c.attempt());
        ASSERT_NE (holder.getMessageBox(), nullptr);
        // The first warning is still open during the second attempt, so this also shows that the
        // holder gives the newest box.
        EXPECT_EQ (holder.getMessageBox()->getName(), c.title);
        EXPECT_TRUE (holder.getMessageBox()->isCurrentlyModal());
        // The path is remembered even though the attempt failed.
        EXPECT_EQ (settings->getValue ("lastStateFile"), c.file.getFullPathName());
        // A failed load must leave the processor's state as it was.
        EXPECT_EQ (processorOf (holder).state, "kept");
    }
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    frametest::pumpFor (50);
}

TEST_F (FrameFixture, StartUpRestoresWhatItCanAndShutDownSavesTheDeviceSetUp)
{
    struct Case { const char* name; juce::String filterState, audioSetup; std::string state; juce::String savedSetup; };
    // No machine should have this card, so the device cannot be opened, and yet the user's set-up
    // must not be lost.
    const juce::String missingDevice = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"No Such Card\"/>";
    // "0." is a well-formed block of zero bytes, since the number before the dot is the size. It
    // is not applied, so the processor keeps its defaults, just as with text that cannot be
    // decoded.
    const Case cases[] = {
        { "nothing saved", {}, {}, "defaults", "" },
        { "a saved state", base64Of ("saved state"), {}, "saved state", "" },
        { "not base-64", "!!! not base64 !!!", "not xml", "defaults", "" },
        { "an empty block", "0.", "<OTHER/>", "defaults", "" },
        { "a saved set-up is written back unchanged", {}, missingDevice, "defaults", missingDevice },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The holder of the case before saved its set-up into the same settings, so both keys
        // start out absent.
        settings->removeValue ("filterState");
        settings->removeValue ("audioSetup");
        if (c.filterState.isNotEmpty())
            settings->setValue ("filterState", c.filterState);
        if (c.audioSetup.isNotEmpty())
            settings->setValue ("audioSetup", c.audioSetup);

        auto holder = std::make_unique<StandalonePluginHolder> (settings.get(), makeTestProcessor);
        EXPECT_EQ (processorOf (*holder).state, c.state);
        EXPECT_EQ (processorOf (*holder).getTotalNumInputChannels(), 0);
        EXPECT_EQ (processorOf (*holder).getTotalNumOutputChannels(), 2);
        EXPECT_FALSE (holder->hasFeedbackLoop());
        // Muting is on by default, even though the processor has no inputs here.
        EXPECT_TRUE ((bool) holder->getMuteInputValue().getValue());
        // The device set-up is written as the holder goes, so this comes before the checks.
        holder = nullptr;

        // A missing key reads as an empty text, so "" covers it. For "not xml" and "<OTHER/>" it
        // also shows that the unusable value was not kept.
        EXPECT_EQ (settings->getValue ("audioSetup"), c.savedSetup);
        EXPECT_EQ (settings->getValue ("shouldMuteInput"), "1");
    }
}

TEST_F (FrameFixture, WithoutSettingsNothingIsReadOrWritten)
{
    // A null settings pointer is allowed: the holder starts with defaults, and saving does
    // nothing.
    auto holder = std::make_unique<StandalonePluginHolder> (nullptr, makeTestProcessor);
    EXPECT_EQ (processorOf (*holder).state, "defaults");
    holder->savePluginState();
    holder = nullptr;
    // The fixture's own settings object still exists, but nothing changed it, so it has nothing to
    // write either.
    EXPECT_FALSE (userFile.exists());
}

TEST_F (FrameFixture, TheCloseButtonSavesTheStateAndEnds)
{
    auto window = openWindow();
    processorOf (window->getPluginHolder()).state = "closing";
    window->closeButtonPressed();
    // The button only asks for the end through the callback; the window itself lives on until the
    // test ends.
    EXPECT_EQ (loopStops, 1);
    EXPECT_EQ (settings->getValue ("filterState"), base64Of ("closing"));
}

TEST_F (FrameFixture, QuittingSavesStateAndPositionAndTheNextStartRestoresBoth)
{
    settings = nullptr; // the application makes its own
    {
        CountingApp app (userFile, sharedFile);
        app.initialise ({});
        ASSERT_NE (app.getMainWindow(), nullptr);
        app.getMainWindow()->setTopLeftPosition (250, 180);
        processorOf (app.getMainWindow()->getPluginHolder()).state = "quit state";

        // The request saves the state and asks the loop to end. As that is only counted here, the
        // test calls shutdown() itself, as the framework does after its loop.
        app.systemRequestedQuit();
        EXPECT_EQ (app.stops, 1);
        app.shutdown();
    }
    // Everything is on disk at once, not 3 s later.
    const auto saved = onDisk();
    EXPECT_EQ (saved["filterState"], base64Of ("quit state"));
    EXPECT_EQ (saved["windowX"], "250");
    EXPECT_EQ (saved["windowY"], "180");
    EXPECT_EQ (saved["shouldMuteInput"], "1");
    EXPECT_TRUE (saved.containsKey ("audioSetup"));

    // A second application on the same two paths stands for the next start of the program.
    CountingApp next (userFile, sharedFile);
    next.initialise ({});
    ASSERT_NE (next.getMainWindow(), nullptr);
    EXPECT_EQ (next.getMainWindow()->getPosition(), juce::Point<int> (250, 180));
    EXPECT_EQ (processorOf (next.getMainWindow()->getPluginHolder()).state, "quit state");
    next.shutdown();
}

TEST_F (FrameFixture, QuittingWithTheAudioSettingsOpenClosesThemAndAsksAgain)
{
    settings = nullptr;
    CountingApp app (userFile, sharedFile);
    app.initialise ({});
    auto& holder = app.getMainWindow()->getPluginHolder();
    app.getMainWindow()->handleMenuResult (StandaloneFilterWindow::audioSettings);
    ASSERT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() != nullptr; }));
    // Taken as a base, since the start may have asked for the state already.
    const int savesBefore = processorOf (holder).stateSaves;

    app.systemRequestedQuit();
    EXPECT_EQ (app.stops, 0); // a modal window was open: not yet
    // The retry comes from a 100 ms timer (which the framework may fire up to its tick early).
    ASSERT_TRUE (frametest::pumpUntil ([&] { return app.stops == 1; }, 2000));
    EXPECT_EQ (audioSettingsDialog(), nullptr);
    EXPECT_EQ (processorOf (holder).stateSaves - savesBefore, 2); // saved on each request
    app.shutdown();
}

TEST_F (FrameFixture, TwoRunningCopiesKeepEachOthersKeys)
{
    // Two settings objects on one file behave like two running programs: each has its own values
    // in memory and meets the other only through the disk.
    FrameSettingsFile other (userFile, sharedFile);
    auto window = openWindow(); // this copy placed its window; it saves the position when it goes

    other.reload();
    other.setValue ("windowX", 10);
    other.setValue ("windowY", 20);
    ASSERT_TRUE (other.save());

    // This copy writes "filterState" after a reload: the other copy's position survives, and this
    // copy's own unsaved change survives the reload that comes before the next write.
    window->getPluginHolder().savePluginState();
    // Brings in the other copy's position while the state, not yet saved, stays.
    settings->reload();
    EXPECT_TRUE (settings->containsKey ("filterState"));
    ASSERT_TRUE (settings->save());
    const auto saved = onDisk();
    EXPECT_EQ (saved["windowX"], "10");
    EXPECT_EQ (saved["windowY"], "20");
    EXPECT_EQ (saved["filterState"], base64Of ("defaults"));
    // Destroyed only after the disk was read, because the window saves its own position as it goes
    // and would replace 10 and 20.
    window = nullptr;
}

// Opening the audio devices on a machine where no JACK server runs prints nothing: the JACK library
// is asked whether its server is there quietly; ALSA stays the first device type.
TEST_F (FrameFixture, WithoutAJackServerOpeningTheDevicesPrintsNothing)
{
    CapturedStandardError captured (juce::File (temp.path()).getChildFile ("stderr.txt"));
    juce::String firstType;
    {
        // The holder lives inside the capture, so what is printed while the devices close is
        // caught as well.
        StandalonePluginHolder holder (settings.get(), makeTestProcessor);
        // With no device type at all the name stays empty and the last check fails, instead of an
        // element being read that is not there.
        if (const auto& types = holder.getDeviceManager().getAvailableDeviceTypes(); ! types.isEmpty())
            firstType = types[0]->getTypeName();
    }
    const auto printed = captured.text();
    // Letter case is ignored, so "JACK", "jackd" and "Server" are all found.
    EXPECT_FALSE (printed.containsIgnoreCase ("jack")) << printed;
    EXPECT_FALSE (printed.containsIgnoreCase ("server")) << printed;
    EXPECT_EQ (firstType, "ALSA");
}

// Opening the audio settings prints nothing either: on a machine without a MIDI sequencer device
// the ALSA library prints a failed "snd_seq_hw_open" for each listing of the MIDI devices, unless its
// error handler is a quiet one. The framework's ALSA device type sets one only while it exists, and
// it does not exist when another device type (here the capture device) is registered first. The
// library's own report of such a failure is made here too, so the check holds on any machine.
TEST_F (FrameFixture, OpeningTheAudioSettingsPrintsNoAlsaErrors)
{
    struct Case { const char* name; bool capture; };
    for (const auto& c : { Case { "the usual device types", false }, Case { "with the capture device", true } })
    {
        SCOPED_TRACE (c.name);
        // Made anew in each round, so that the capture variable does not reach beyond its own
        // case.
        testsupport::ScopedEnvironment environment;
        // Set before the window opens, because the device types are chosen when its holder is
        // built.
        if (c.capture)
            environment.set (rev::CaptureDeviceType::fileVariable, juce::File (temp.path()).getChildFile ("capture.raw").getFullPathName().toStdString());
        CapturedStandardError captured (juce::File (temp.path()).getChildFile ("stderr.txt"));
        {
            auto window = openWindow();
            window->handleMenuResult (StandaloneFilterWindow::audioSettings);
            EXPECT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() != nullptr; }));
            frametest::pumpFor (200);
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            EXPECT_TRUE (frametest::pumpUntil ([] { return audioSettingsDialog() == nullptr; }));
            // Goes through the error handler in force now, so it must run while the window is
            // open. The library's default handler would print "ALSA lib", the file and the
            // function's name, which are the texts searched for below.
            snd_lib_error ("seq_hw.c", 466, "snd_seq_hw_open", -ENOENT, "open %s failed", "/dev/snd/seq");
        }
        const auto printed = captured.text();
        EXPECT_FALSE (printed.contains ("ALSA lib")) << printed;
        EXPECT_FALSE (printed.contains ("snd_seq")) << printed;
    }
}

// Growing the window, by the editor's corner grip or by the window's edges, never takes it past the
// display's usable area, where its grip could no longer be reached: it grows as far as the area
// allows, the editor keeps its ratio and the edges that are not dragged stay put.
TEST_F (FrameFixture, GrowingTheWindowKeepsItWithinTheDisplay)
{
    std::size_t primaryIndex = 0;
    const auto displays = StandaloneFilterWindow::currentDisplays (primaryIndex);
    ASSERT_FALSE (displays.empty());
    const auto screen = displays[primaryIndex].userArea;

    // The position is the window's top left corner before the drag; the four flags name the edges
    // that move.
    struct Case { const char* name; juce::Point<int> at; bool grip; bool top, left, bottom, right; };
    // The places leave less room than the drag asks for. At 900 from the right edge, a 600 wide
    // editor has about 300 pixels left, while the grip asks for 600 more and the window's edge for
    // 800 more.
    const Case cases[] = {
        { "the editor's grip near the bottom right", { screen.getRight() - 900, screen.getBottom() - 550 }, true, false, false, true, true },
        { "the window's bottom right edges", { screen.getRight() - 900, screen.getBottom() - 550 }, false, false, false, true, true },
        { "the window's top left edges", { screen.getX() + 200, screen.getY() + 150 }, false, true, true, false, false },
        { "the window's bottom edge", { screen.getX() + 100, screen.getBottom() - 550 }, false, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto window = openWindow();
        auto* editor = window->getEditor();
        ASSERT_NE (editor, nullptr);
        // The same ratio as the 600 by 400 set next, so that size is kept as it is.
        editor->getConstrainer()->setFixedAspectRatio (1.5);
        editor->setSize (600, 400);
        window->setTopLeftPosition (c.at);
        frametest::pumpFor (50);
        const auto before = window->getBounds();
        // A window that starts partly outside would make the check after the drag meaningless.
        ASSERT_TRUE (screen.contains (before)) << before.toString();

        if (c.grip)
        {
            // What the grip's drag asks for: the editor's bounds with a new size, through its constrainer.
            editor->getConstrainer()->setBoundsForComponent (editor, editor->getBounds().withSize (1200, 800), false, false, true, true);
        }
        else
        {
            // Built as a mouse drag would build it: each setter moves one edge and leaves the
            // opposite one in place, so the size changes.
            auto target = before;
            if (c.right)
                target.setRight (before.getRight() + 800);
            if (c.bottom)
                target.setBottom (before.getBottom() + 600);
            if (c.left)
                target.setLeft (before.getX() - 800);
            if (c.top)
                target.setTop (before.getY() - 600);
            // The flags tell the constrainer which edges are dragged, and so which ones must hold
            // still when it cuts the size.
            window->getConstrainer()->setBoundsForComponent (window.get(), target, c.top, c.left, c.bottom, c.right);
        }
        frametest::pumpFor (50);

        const auto after = window->getBounds();
        EXPECT_TRUE (screen.contains (after)) << after.toString() << " on " << screen.toString();
        // Refusing the drag altogether would also stay within the area, so real growth is asked
        // for.
        EXPECT_GT (after.getHeight(), before.getHeight() + 50) << "it still grows";
        // Whole pixels cannot always give the exact ratio: 700 by 467 is 1.499, well within the
        // tolerance.
        EXPECT_NEAR (editor->getWidth() / static_cast<double> (editor->getHeight()), 1.5, 0.01);
        // The content ends exactly where the editor does, with no gap and nothing cut off.
        EXPECT_EQ (window->getContentComponent()->getBounds().getBottomRight(),
                   window->getContentComponent()->getPosition() + juce::Point<int> (editor->getWidth(), editor->getHeight()));
        if (c.left || c.right)   // a drag of the bottom edge alone centres the new width
        {
            // The edge opposite the dragged one is compared: the right edge for a drag of the
            // left, otherwise the left.
            EXPECT_EQ (c.left ? after.getRight() : after.getX(), c.left ? before.getRight() : before.getX());
        }
        // Likewise for the height: a drag of the top holds the bottom edge, and the other cases
        // hold the top.
        EXPECT_EQ (c.top ? after.getBottom() : after.getY(), c.top ? before.getBottom() : before.getY());
    }

    // Moving the window partly off the display (its title bar's drag goes through the same
    // constrainer) leaves its size alone.
    auto window = openWindow();
    const auto before = window->getBounds();
    // With no edge flagged this is a move and not a resize. Only 200 pixels of the width stay on
    // the display, and the limit on growing must not shrink the window to fit.
    window->getConstrainer()->setBoundsForComponent (window.get(), before.withPosition (screen.getRight() - 200, screen.getY() + 100),
                                                     false, false, false, false);
    frametest::pumpFor (50);
    EXPECT_EQ (window->getBounds(), before.withPosition (screen.getRight() - 200, screen.getY() + 100));
}
