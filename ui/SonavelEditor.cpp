/*
 * Runs the plug-in's window: it builds a model over the processor, owns one content component and
 * scales it to the size at hand. The constructor fixes the host frame mode; the layout mode then
 * follows measured frames through applySizeLimits, setLayout and resized, with the adjusting flag
 * keeping that chain from re-entering itself. View callbacks lead back to the editor, which
 * selects parts, switches panels and runs undo. A timer polls for update results, host frames,
 * stale undo steps, new sources and lost keyboard focus. The last definite update answer stays in
 * a process-wide cache that later editors reuse.
 */
#include "ui/SonavelEditor.h"

#include "analysis/EngineSpeed.h"
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsFile.h"
#include "scene/SourceScene.h"
#include "session/StemSource.h"
#include "ui/AraModel.h"
#include "ui/ProcessorModel.h"
#include "ui/SonavelEditorContent.h"
#include "ui/look/DefaultLook.h"
#include "ui/look/Palette.h"
#include "ui/widgets/ColourMath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace
{
constexpr std::uint16_t editorOpenedRecord = 0x0701;
constexpr std::uint16_t editorClosedRecord = 0x0702;
constexpr std::uint16_t updateOutcomeRecord = 0x0704;
constexpr const char* windowScaleKey = "windowScale";
constexpr int timerIntervalMs = 200;
// The widths span the same ratio as the scale range in savedWindowSize: 1984 / 930 = 1.6 / 0.75.
// Change one and the other must follow, or a saved scale lands outside the limits.
constexpr int minWidth = 930, minHeight = 613, maxWidth = 1984, maxHeight = 1308;
// For frames whose shape the host decides: no aspect ratio is held, and resized() fits the content
// into whatever comes.
constexpr int freeMinWidth = 320, freeMinHeight = 120, freeMax = 16384;
// A host view at least this much wider than high gets the wide layout.
constexpr double wideAspect = 2.4;
// A window at most this much larger than the editor leaves no room to spare.
constexpr int frameSlack = 80;

// Null means that hostIsReaper asks JUCE instead.
std::atomic<SonavelEditor::HostCheck> reaperDetectionForTesting { nullptr };

// A reopened editor does not check for an update again within this time of a definite answer.
constexpr double updateCacheSeconds = 21600.0;
// These two states count as definite answers. Any other state is not cached, so the next editor
// checks again.
constexpr int updateStateUpToDate = 2, updateStateNewer = 3;
constexpr const char* fileTypes = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.caf;*.ogg";

double monotonicSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

/** The last definite update outcome of this process, kept across editors. */
struct UpdateCache
{
    // Guards the four result fields below. The seams are not covered by it, hence the rule on when
    // they may be set.
    std::mutex mutex;
    bool valid = false;
    int state = 0;
    juce::String version;
    // Taken from now(), so it is a reading of a running clock and not a date; only the difference
    // from a later now() means anything.
    double timeSeconds = 0.0;
    // Test seams; set on the message thread while no editor exists.
    rev::UpdateChecker::Fetch readerForTesting;
    std::function<double()> clockForTesting;

    double now() const { return clockForTesting ? clockForTesting() : monotonicSeconds(); }
};

UpdateCache& updateCache()
{
    // Built on first use and shared by the editors of this process, which is how an answer
    // outlives the window that fetched it.
    static UpdateCache cache;
    return cache;
}

SonavelEditor::ModelFactory& modelFactoryForTesting()
{
    static SonavelEditor::ModelFactory factory;
    return factory;
}

SonavelEditor::FileChooserSeam& fileChooserSeam()
{
    static SonavelEditor::FileChooserSeam seam;
    return seam;
}

/** The leading integer of each of the first three pieces of "1.2.3", 0 where missing. */
std::array<int, 3> leadingVersionNumbers (const juce::String& version)
{
    // "1.4.2" gives 1, 4, 2 and "2.5" gives 2, 5, 0. A fourth piece is ignored, and a piece such
    // as "7b" counts as 7.
    const auto pieces = juce::StringArray::fromTokens (version, ".", "");
    std::array<int, 3> numbers {};
    for (int i = 0; i < 3 && i < pieces.size(); ++i)
        numbers[(size_t) i] = pieces[i].getIntValue();
    return numbers;
}

/** "1240x818": the leading integers before and after the first "x" (0 without digits). */
juce::Rectangle<int> parseFrame (const juce::String& text)
{
    // The same -1 x -1 that the frame getters return for "no frame"; positive() turns it down.
    if (text.isEmpty())
        return { -1, -1 };
    const int x = text.indexOfIgnoreCase ("x");
    const auto width = text.substring (0, x < 0 ? text.length() : x).getLargeIntValue();
    // Text without an "x", such as "1240", becomes 1240 x 0 and so also fails positive().
    const auto height = x < 0 ? 0 : text.substring (x + 1).getLargeIntValue();
    return { static_cast<int> (width), static_cast<int> (height) };
}

/** The host frames a test or a wrapper names in SONAVEL_HOST_ROOM ("<view> <window>"), if set. */
std::optional<juce::StringArray> hostRoomOverride()
{
    const juce::String room = juce::SystemStats::getEnvironmentVariable ("SONAVEL_HOST_ROOM", {});
    if (room.isEmpty())
        return std::nullopt;
    auto pieces = juce::StringArray::fromTokens (room, " ", "");
    // With one frame named, the window piece is left empty and parseFrame reads it as no frame.
    while (pieces.size() < 2)
        pieces.add ({});
    return pieces;
}

/** The stored window scale; 1.0 when missing or not a number (a plain read would give 0). */
double storedScale (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return 1.0;
    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    // The number must use up the whole trimmed text: "1.25" is taken, while "1.25x" falls back to
    // 1.0. The finite check does the same for "inf" and "nan", which strtod accepts.
    return end == trimmed.c_str() + trimmed.size() && std::isfinite (value) ? value : 1.0;
}

bool positive (juce::Rectangle<int> r) { return r.getWidth() > 0 && r.getHeight() > 0; }
} // namespace

SonavelEditor::SonavelEditor (SonavelProcessor& p)
    : juce::AudioProcessorEditor (p), masks (rev::ui::Masks::instance()), look (rev::ui::holdDefaultLook())
{
    // The content and the callbacks work on this model, so it has to exist before either is set
    // up.
    model = makeModel (p);
    setLookAndFeel (look.get());
    // The default look is shared by the whole process. Inside a host that would reach beyond this
    // editor, so only the standalone application changes it.
    if (isStandalone())
        recolourDesktop();

    const bool askedForProcessPanel = model->wantsProcessPanel();
    content = std::make_unique<Content> (*model, masks);
    addAndMakeVisible (*content);
    content->roomBrowser.setVisible (false);
    content->exportPanel.setVisible (false);
    content->processPanel.setVisible (false);
    connectViews();
    startUpdateCheck();

    rev::EngineSpeed::instance()->measureIfNeeded();

    hostFrameMode = chooseHostFrameMode (p);
    layoutMode = hostFrameMode == letterbox ? letterbox : fixedAspect;
    setSizeLimits();
    // While this is set, resized() neither calls applySizeLimits nor records windowScale. With a
    // host-decided frame the size set below is just a starting value, and applySizeLimits picks
    // the real layout right after it.
    adjusting = hostFrameMode != fixedAspect;
    const auto size = savedWindowSize();
    setSize (size.getWidth(), size.getHeight());
    adjusting = false;
    applySizeLimits (*this);

    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    selectFirstPart (askedForProcessPanel);
    startTimer (timerIntervalMs);
    rev::diag::logIntegers (editorOpenedRecord, { getWidth(), getHeight(), model->isAra() ? 1 : 0 });
}

SonavelEditor::~SonavelEditor()
{
    // Both registrations hold a plain pointer to this editor, so they must be undone before it
    // goes. The top-level component may already be gone, which keysTopLevel then reports as null.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (auto* top = keysTopLevel.getComponent())
        top->removeKeyListener (this);
    rev::diag::logIntegers (editorClosedRecord, {});
    // resized() records the scale only in the fixed-aspect layout and outside an adjustment. The
    // test keeps a value that is not positive out of the settings.
    if (windowScale > 0.0f)
        rev::SettingsFile::instance().setValue (windowScaleKey, static_cast<double> (windowScale));
    // The order matters from here on. The timer callback uses content, so it stops first; content
    // refers to the model, so it goes while the model lives; and closing the undo step, whatever
    // its age, still needs the model's history and scene.
    stopTimer();
    content.reset();
    closeOpenUndoStep (false);
    // A component must not keep pointing at a look that may be destroyed before it.
    setLookAndFeel (nullptr);
    cachedUpdate.reset();
    updateChecker.reset();
}

bool SonavelEditor::isStandalone() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void SonavelEditor::recolourDesktop()
{
    using rev::ui::Palette;
    // The colour scheme exists only in LookAndFeel_V4 and its subclasses; with another default
    // look the colours stay as they are.
    auto* v4 = dynamic_cast<juce::LookAndFeel_V4*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (v4 == nullptr)
        return;
    const auto c = [] (juce::uint32 argb) { return juce::Colour (argb); };
    // The nine colours are positional: window, widget and menu background, outline, default text,
    // default fill, highlighted text, highlighted fill, menu text. The outline is the text colour
    // at alpha 0x2b, 43 of 255 or about 17 percent.
    v4->setColourScheme ({ c (Palette::window), c (Palette::well), c (Palette::panel), c (Palette::text).withAlpha ((juce::uint8) 0x2b),
                           c (Palette::textSoft), c (Palette::raised), c (Palette::text),
                           rev::ui::ColourMath::brighten (c (Palette::raised), 0.1f), c (Palette::text) });
    if (auto* top = getTopLevelComponent())
        top->repaint();
}

void SonavelEditor::parentHierarchyChanged()
{
    // Attaching to or leaving a parent can change the top-level component, so the key listener has
    // to move with it, and the frames measured from it have to be read again.
    listenAtTopLevel();
    if (hostFrameMode != fixedAspect)
        applySizeLimits (*this);
    if (! isStandalone())
        return;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
    {
        window->setBackgroundColour (juce::Colour (rev::ui::Palette::window));
        window->setOpaque (true);
        window->repaint();
    }
}

rev::ui::SpacePanel& SonavelEditor::getSpacePanel() noexcept { return content->spacePanel; }

// The lambdas capture a plain this. That holds because the destructor destroys content, and the
// views with it, before the editor itself is gone.
void SonavelEditor::connectViews()
{
    auto& header = content->header;
    header.onExport = [this] { openExportPanel(); };
    header.onSettings = [this] { showSettings(); };
    header.onUndo = [this] { undoRedo (false); };
    header.onRedo = [this] { undoRedo (true); };
    content->partsList.onSelectPart = [this] (int part) { selectPart (part); };
    content->spacePanel.onChooseRoom = [this] { openRoomBrowser(); };
    content->timeline.onChooseFile = [this] { chooseFile(); };
    content->timeline.onProcessAgain = [this] { processAgain(); };
    content->timeline.onUpdateClick = [] { rev::UpdateChecker::openVersionPage(); };
    content->settingsPage.onUpdateClick = [] { rev::UpdateChecker::openVersionPage(); };
    content->roomBrowser.onClosed = [this]
    {
        // Setting the same part again makes the panel take up the part anew after the visit, and
        // the keyboard focus comes back from the browser.
        content->spacePanel.setPart (currentPartIndex);
        grabKeyboardFocus();
    };
}

void SonavelEditor::openRoomBrowser()
{
    content->roomBrowser.open (currentPartIndex);
}

void SonavelEditor::openExportPanel()
{
    content->exportPanel.open();
    content->exportPanel.grabKeyboardFocus();
}

void SonavelEditor::showSettings()
{
    auto& page = content->settingsPage;
    // The settings button is a toggle: a second press closes the page and leaves the other panels
    // alone.
    if (page.isVisible())
    {
        page.close();
        return;
    }
    content->roomBrowser.close (true);
    content->exportPanel.setVisible (false);
    content->processPanel.setVisible (false);
    // Hiding a component does not stop a juce::Timer, so the panel's timer is stopped on its own.
    content->processPanel.stopTimer();
    page.onClose = [this] { content->header.repaint(); };
    page.open();
}

void SonavelEditor::undoRedo (bool redo)
{
    // The browser's visit keeps one undo step open, and the history does nothing while a step is
    // open, so the browser has to close before the undo.
    content->roomBrowser.close (true);
    auto* history = model->getUndoHistory();
    if (history == nullptr || model->getScene() == nullptr)
        return;
    // The history itself does nothing while a step is open, and empties instead when a loaded state
    // asked it to.
    const auto changes = redo ? history->redo (*model) : history->undo (*model);
    // True when the changes all belong to a single part. The selection then follows them: undoing
    // a change to part 3 while part 1 is shown selects part 3. Changes to parts 1 and 3 together
    // leave the selection alone, and so does an empty list.
    const bool onePart = ! changes.empty() && std::all_of (changes.begin(), changes.end(), [&] (const rev::UndoChange& c)
                                                            { return c.part == changes.front().part; });
    if (onePart && changes.front().part != currentPartIndex && content->showsPartsList())
        selectPart (changes.front().part);
    content->header.refreshUndoButtons();
}

void SonavelEditor::applyUndoSnapshot (rev::ui::Model& target, const rev::UndoSnapshot& snapshot,
                                       const std::vector<rev::UndoChange>& items)
{
    rev::UndoHistory::restore (snapshot, items, target);
}

void SonavelEditor::setFileChooserSeamForTesting (FileChooserSeam seam) { fileChooserSeam() = std::move (seam); }

void SonavelEditor::chooseFile()
{
    const juce::String title ("Choose a song or a stem");
    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // dialog has answered.
    chooser = std::make_unique<rev::ui::FileChooser> (title, juce::File(), fileTypes);
    if (const auto& seam = fileChooserSeam())
    {
        // The seam is asked right here, but its file is delivered by a later message, as from a
        // real dialog. The editor may close in between, hence the safe pointer.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SonavelEditor> (this), file = seam (title, fileTypes)]
                                         {
                                             if (safe != nullptr)
                                                 safe->fileChosen (file);
                                         });
        return;
    }
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const rev::ui::FileChooser& dialog) { fileChosen (dialog.getResult()); });
}

void SonavelEditor::fileChosen (const juce::File& file)
{
    // An empty file or one that no longer exists imports nothing, but the focus is still taken
    // back below.
    if (file != juce::File() && file.existsAsFile())
        model->importFile (file);
    // The dialog had the keys; when it went, they went nowhere.
    if (isShowing())
        grabKeyboardFocus();
}

void SonavelEditor::reclaimKeys()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Nothing to reclaim when the editor or one of its children has the focus; a hidden editor or
    // one behind a modal dialog must not take it.
    if (focused == this || isParentOf (focused) || ! isShowing() || isCurrentlyBlockedByAnotherModalComponent())
        return;
    auto* peer = getPeer();
    // Keys are taken only within the editor's own window while that window is the active one. A
    // focused component in another window, such as a dialog, keeps them.
    if (peer == nullptr || ! peer->isFocused() || (focused != nullptr && focused->getPeer() != peer))
        return;
    grabKeyboardFocus();
}

void SonavelEditor::globalFocusChanged (juce::Component*)
{
    reclaimKeys();
}

void SonavelEditor::listenAtTopLevel()
{
    // An editor that is its window's top level gets every key of the window itself.
    auto* top = getTopLevelComponent();
    if (top == this)
        top = nullptr;
    // Also called when the parent changes but the top level does not; returning here leaves the
    // existing registration as it is.
    if (top == keysTopLevel.getComponent())
        return;
    if (auto* old = keysTopLevel.getComponent())
        old->removeKeyListener (this);
    keysTopLevel = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

// Hears keys that reach the top-level component while the focus lies outside the editor.
bool SonavelEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // With the focus inside the editor the other keyPressed gets the key by the normal route;
    // handling it here too could run a shortcut twice.
    if (hasKeyboardFocus (true) || ! isShowing() || isCurrentlyBlockedByAnotherModalComponent())
        return false;
    // Takes the focus for the keys to come and passes this one on, so that the first press is not
    // lost.
    grabKeyboardFocus();
    return keyPressed (key);
}

void SonavelEditor::processAgain()
{
    // The model decides whether the user is asked first through the panel or processing starts at
    // once with its options for everything.
    if (model->wantsProcessPanel())
    {
        content->roomBrowser.close (true);
        content->exportPanel.setVisible (false);
        content->processPanel.open (rev::ui::ProcessPanel::reasonProcessAgain);
    }
    else
    {
        model->process (model->getProcessAllOptions());
    }
}

bool SonavelEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isCommandDown() || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain)
    {
        // One press of Escape closes one thing, tried in this order: settings, process panel,
        // export panel, room browser. The process panel goes through its Cancel button's handler,
        // so that Escape and a click do the same. With nothing open the key is left unhandled for
        // others.
        if (content->settingsPage.isVisible())
            content->settingsPage.close();
        else if (content->processPanel.isVisible())
            content->processPanel.getCancelButton().onClick();
        else if (content->exportPanel.isVisible())
            content->exportPanel.setVisible (false);
        else if (content->roomBrowser.isVisible())
            content->roomBrowser.close (false);
        else
            return false;
        return true;
    }
    // JUCE's command modifier is Cmd on macOS and Ctrl elsewhere. With Shift held as well the step
    // is a redo.
    if (mods.isCommandDown() && (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z'))
    {
        undoRedo (mods.isShiftDown());
        return true;
    }
    // Without a transport of its own the model leaves the space bar unhandled, so it can still
    // reach the host.
    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain && model->hasOwnTransport())
    {
        model->setPlaying (! model->isPlaying());
        return true;
    }
    const auto typed = key.getTextCharacter();
    if (typed >= '1' && typed <= '6' && content->showsPartsList())
    {
        // Keys count from 1 and parts from 0: '3' minus '1' selects part 2. The six keys cover the
        // range 0 to 5 that applyPart allows.
        selectPart (static_cast<int> (typed - '1'));
        return true;
    }
    if (typed == 'f' || typed == 'F')
    {
        openRoomBrowser();
        return true;
    }
    return false;
}

void SonavelEditor::setModelFactoryForTesting (ModelFactory factory) { modelFactoryForTesting() = std::move (factory); }

std::unique_ptr<rev::ui::Model> SonavelEditor::makeModel (SonavelProcessor& processor)
{
    // A test's factory replaces both choices below, ARA or not.
    if (const auto& factory = modelFactoryForTesting())
        return factory (processor);
    if (! processor.isBoundToARA())
        return std::make_unique<rev::ui::ProcessorModel> (processor);
    auto model = std::make_unique<rev::ui::AraModel> (processor);
    // The ARA model runs on a timer of its own, which is started here and not by the editor.
    model->startTimer (rev::ui::AraModel::timerIntervalMs);
    return model;
}

int SonavelEditor::chooseHostFrameMode (SonavelProcessor& processor)
{
    // Only a plug-in bound to ARA with an editor view, outside REAPER, gets a host-decided frame.
    // In letterbox mode the editor keeps the size it is given and fits its layout to that; in
    // wideFill mode, used for AAX, it resizes itself to the host's view.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone || ! processor.isBoundToARA()
        || processor.getEditorView() == nullptr || hostIsReaper())
        return fixedAspect;
    return processor.wrapperType == juce::AudioProcessor::wrapperType_AAX ? wideFill : letterbox;
}

void SonavelEditor::setSizeLimits()
{
    if (hostFrameMode == letterbox)
    {
        // The host may resize the editor, but no corner grip is shown. A ratio of 0 switches the
        // constrainer's aspect rule off, so any shape within the free limits is accepted.
        setResizable (true, false);
        getConstrainer()->setFixedAspectRatio (0.0);
        setResizeLimits (freeMinWidth, freeMinHeight, freeMax, freeMax);
        return;
    }
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (designWidth) / designHeight);
}

void SonavelEditor::setReaperDetectionForTesting (HostCheck check) { reaperDetectionForTesting = check; }

bool SonavelEditor::hostIsReaper()
{
    const auto check = reaperDetectionForTesting.load();
    // A test's check replaces JUCE's detection. The environment variable can still turn a "no"
    // into a "yes", but not the other way round.
    if (check != nullptr ? check() : juce::PluginHostType().isReaper())
        return true;
    return juce::SystemStats::getEnvironmentVariable ("SONAVEL_HOST_IS_REAPER", {}) == "1";
}

juce::Rectangle<int> SonavelEditor::savedWindowSize()
{
    // A stored 3.0 becomes 1.6 and 0.2 becomes 0.75; a missing or unreadable value has already
    // become 1.0, the design size.
    const auto scale = juce::jlimit (0.75f, 1.6f, static_cast<float> (storedScale (rev::SettingsFile::instance().getValue (windowScaleKey))));
    return { static_cast<int> (designWidth * scale), static_cast<int> (designHeight * scale) };
}

juce::Rectangle<int> SonavelEditor::hostViewFrame() const
{
    if (const auto room = hostRoomOverride())
        return parseFrame ((*room)[0]);
    const auto* top = getTopLevelComponent();
    // The frame counts only when the topmost component is itself a desktop window. Before the
    // editor is attached to one, the result is -1 x -1, meaning no frame.
    return top != nullptr && top->isOnDesktop() && top->getParentComponent() == nullptr ? top->getLocalBounds()
                                                                                       : juce::Rectangle<int> { -1, -1 };
}

juce::Rectangle<int> SonavelEditor::hostWindowFrame() const
{
    if (const auto room = hostRoomOverride())
        return parseFrame ((*room)[1]);
    const auto* top = getTopLevelComponent();
    if (top == nullptr || ! top->isOnDesktop())
        return { -1, -1 };
    const auto* peer = top->getPeer();
    // The origin is dropped so that moving the window does not look like a change to
    // followHostFrames, which compares whole rectangles.
    return peer != nullptr ? peer->getBounds().withZeroOrigin() : juce::Rectangle<int> { -1, -1 };
}

void SonavelEditor::applySizeLimits (SonavelEditor& editor)
{
    if (editor.hostFrameMode == fixedAspect)
        return;
    const auto window = editor.hostWindowFrame();
    // Stays fixedAspect with an empty size when neither branch finds a usable frame.
    int layout = fixedAspect;
    juce::Rectangle<int> size;
    if (editor.hostFrameMode == letterbox)
    {
        const auto own = editor.getLocalBounds();
        const bool fillsWindow = positive (window) && window.getWidth() - own.getWidth() <= frameSlack
                                 && window.getHeight() - own.getHeight() <= frameSlack;
        if (positive (own))
        {
            // An editor of 1200 x 400 is wider than 2.4 x 400 = 960. In a window of 1600 x 900 it
            // gets wideFill; in one of 1260 x 470 the differences are 60 and 70, within the slack
            // of 80, so it fills the window and gets letterbox. An unknown window counts as not
            // filled.
            layout = own.getWidth() < wideAspect * own.getHeight() || fillsWindow ? letterbox : wideFill;
            size = own;
        }
    }
    else
    {
        const auto view = editor.hostViewFrame();
        if (positive (view))
        {
            // One direction with more than 80 to spare is enough. Unlike in the branch above, an
            // unknown window leads to letterbox, because -1 minus the view's size is never above
            // the slack.
            const bool roomToSpare = window.getWidth() - view.getWidth() > frameSlack
                                     || window.getHeight() - view.getHeight() > frameSlack;
            layout = view.getWidth() >= wideAspect * view.getHeight() && roomToSpare ? wideFill : letterbox;
            size = view;
        }
    }
    editor.setLayout (layout, size.withZeroOrigin());
}

void SonavelEditor::setLayout (int mode, juce::Rectangle<int> size)
{
    // The same mode and size need no work, so repeated calls from the timer or from resized() end
    // here.
    if (mode == layoutMode && size == layoutSize)
        return;
    // The browser closes only when the layout goes into or out of wideFill; a change between
    // letterbox and fixedAspect leaves it open.
    if ((mode == wideFill) != (layoutMode == wideFill))
        content->roomBrowser.close (true);
    layoutMode = mode;
    layoutSize = size;
    // setSize calls resized() before it returns. The flag keeps that call from starting
    // applySizeLimits again and from recording an imposed size as the user's scale.
    const juce::ScopedValueSetter<bool> guard (adjusting, true);
    if (hostFrameMode == wideFill)
    {
        // In this host mode fixedAspect means that no view could be measured, so the editor
        // returns to its ordinary limits and saved size until one appears.
        const bool fixed = mode == fixedAspect;
        setResizable (fixed, fixed);
        getConstrainer()->setFixedAspectRatio (fixed ? static_cast<double> (designWidth) / designHeight : 0.0);
        if (fixed)
            setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
        else
            setResizeLimits (freeMinWidth, freeMinHeight, freeMax, freeMax);
        const auto target = fixed ? savedWindowSize() : size;
        setSize (target.getWidth(), target.getHeight());
    }
    // Called outright because setSize does nothing when the size is unchanged, and the letterbox
    // host mode does not call it here at all. A change of mode alone would otherwise not reach the
    // content.
    resized();
    repaint();
}

void SonavelEditor::resized()
{
    // The new size may call for another layout, so that is settled first. A nested resized() from
    // setLayout runs with adjusting set and skips this step; the code below then uses the updated
    // layoutMode.
    if (hostFrameMode == letterbox && ! adjusting)
        applySizeLimits (*this);
    const int w = getWidth(), h = getHeight();
    content->setWide (layoutMode == wideFill);
    if (layoutMode == wideFill)
    {
        if (w <= 0 || h <= 0)
        {
            content->setTransform ({});
            content->setBounds (0, 0, 0, 0);
            return;
        }
        // Heights of 480 and more scale up to a cap of 1.6, those from 400 to 479 stay at 1.0, and
        // smaller ones shrink: 720 gives 1.5, 440 gives 1.0 and 360 gives 0.9.
        const float heightScale = h >= 480 ? juce::jmin (1.6f, h / 480.0f) : (h >= 400 ? 1.0f : h / 400.0f);
        const float s = juce::jlimit (0.5f, 1.6f, juce::jmin (w / 1772.0f, heightScale));
        content->setTransform (juce::AffineTransform::scale (s));
        // Dividing by the scale makes the transformed content fill the editor again. At 2658 x 720
        // both factors are 1.5, so the content is laid out at 1772 x 480. The width is not fixed:
        // extra room goes to the views rather than to margins.
        content->setBounds (0, 0, juce::roundToInt (w / s), juce::roundToInt (h / s));
    }
    else if (layoutMode == letterbox)
    {
        // The widest design-shaped box that fits: the width that the height allows, cut to the
        // width there is. The height follows from it, and adding half the divisor rounds to the
        // nearest pixel instead of down.
        const int fittedWidth = juce::jmin (static_cast<int> (std::floor (h * static_cast<double> (designWidth) / designHeight)), w);
        const int fittedHeight = juce::jmin ((fittedWidth * designHeight + designWidth / 2) / designWidth, h);
        const float s = fittedWidth / static_cast<float> (designWidth);
        // Kept for paint(), which has to line its bands up with the scaled content.
        letterboxScale = s;
        letterboxTop = static_cast<float> ((h - fittedHeight) / 2);
        content->setTransform (juce::AffineTransform::scale (s).translated (static_cast<float> ((w - fittedWidth) / 2), letterboxTop));
        content->setBounds (0, 0, designWidth, designHeight);
    }
    else
    {
        // The width alone sets the scale, since the constrainer holds the aspect ratio in this
        // layout.
        const float s = w / static_cast<float> (designWidth);
        content->setTransform (juce::AffineTransform::scale (s));
        content->setBounds (0, 0, designWidth, designHeight);
        if (! adjusting && hostFrameMode != letterbox)
            windowScale = s;
    }
}

void SonavelEditor::paint (juce::Graphics& g)
{
    using rev::ui::Palette;
    g.fillAll (juce::Colour (Palette::window));
    if (layoutMode != letterbox)
        return;
    // The header's bottom line and the timeline's band run on into the margins.
    const float s = letterboxScale, headerBottom = letterboxTop + 62.0f * s;
    const auto width = static_cast<float> (getWidth());
    g.setColour (juce::Colour (Palette::panel));
    // Drawn over the full width; the content is painted on top afterwards, so the bands show
    // beside it. 62 and 176 are design units and must match the content's own layout: at scale 0.5
    // and top 20 the band starts at 51 and is 88 high.
    g.fillRect (juce::Rectangle<float> (0.0f, headerBottom, width, 176.0f * s));
    g.setColour (juce::Colour (Palette::text).withAlpha (static_cast<juce::uint8> (0x18)));
    g.fillRect (juce::Rectangle<float> (0.0f, headerBottom - s, width, s));
}

void SonavelEditor::handleCommandMessage (int commandId)
{
    if (commandId == hostFramesChangedCommand)
        applySizeLimits (*this);
}

int SonavelEditor::currentPart (SonavelEditor& editor)
{
    auto& model = *editor.model;
    // Outside Live, a source that holds a single stem decides the part: the first one marked
    // present. Otherwise the track's kind does.
    if (model.getMode() != rev::ui::Model::modeLive)
        if (const auto source = model.getStatus().source; source != nullptr && source->single)
            for (int part = 0; part < rev::StemSource::partCount; ++part)
                if (source->present[static_cast<size_t> (part)])
                    return part;
    return model.getTrackKind();
}

void SonavelEditor::selectFirstPart (bool askedForProcessPanel)
{
    applyPart (askedForProcessPanel && model->getMode() != rev::ui::Model::modeLive ? 0 : currentPart (*this));
}

void SonavelEditor::selectPart (int part)
{
    // Without a parts list, or in Live, the requested part is ignored and the source or the track
    // decides.
    if (! content->showsPartsList() || model->getMode() == rev::ui::Model::modeLive)
        part = currentPart (*this);
    applyPart (part);
}

void SonavelEditor::applyPart (int part)
{
    // Out-of-range parts are clamped, not refused: -1 selects 0 and 9 selects 5.
    currentPartIndex = juce::jlimit (0, 5, part);
    auto& list = content->partsList;
    list.setCurrentPart (currentPartIndex);
    // Going from part 1 to part 4 touches just those two rows; the others are not repainted.
    for (int i = 0; i < rev::StemSource::partCount; ++i)
        if (auto& row = list.getRow (i); row.isSelected() != (i == currentPartIndex))
        {
            row.setSelected (i == currentPartIndex);
            row.repaint();
        }
    content->spacePanel.setPart (currentPartIndex);
    content->timeline.imageDirty = true;
    content->timeline.repaint();
}

void SonavelEditor::timerCallback()
{
    showUpdateOutcome();
    if (hostFrameMode != fixedAspect)
        followHostFrames();
    // The browser's visit is one step that stays open until the browser closes.
    if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && ! content->roomBrowser.isVisible())
        closeOpenUndoStep (true);
    // Runs before the part check below, so that a source taken in this tick can already count
    // there.
    takeNewSource();
    if (! content->showsPartsList())
        if (const int part = currentPart (*this); part != currentPartIndex)
            selectPart (part);
    // Every fifth tick of 200 ms, so about once a second.
    if (++ticks % 5 == 0)
        openFactoryPack();
    reclaimKeys();
}

void SonavelEditor::setUpdatePageReaderForTesting (rev::UpdateChecker::Fetch reader)
{
    updateCache().readerForTesting = std::move (reader);
}

void SonavelEditor::setUpdateClockForTesting (std::function<double()> secondsNow)
{
    updateCache().clockForTesting = std::move (secondsNow);
}

void SonavelEditor::forgetCachedUpdateForTesting()
{
    auto& cache = updateCache();
    const std::lock_guard<std::mutex> guard (cache.mutex);
    cache.valid = false;
}

juce::String SonavelEditor::updateNoticeText (int state, const juce::String& version)
{
    return state == updateStateNewer ? "Update available: " + version : juce::String();
}

void SonavelEditor::startUpdateCheck()
{
    auto& cache = updateCache();
    {
        const std::lock_guard<std::mutex> guard (cache.mutex);
        // Read under the lock together with the fields it belongs to. An answer five hours old
        // (18000 s) is reused and one of seven hours (25200 s) is not; a negative age, from a
        // clock that went back, is not trusted either.
        const double age = cache.now() - cache.timeSeconds;
        if (cache.valid && age >= 0.0 && age < updateCacheSeconds)
            cachedUpdate = UpdateOutcome { cache.state, cache.version };
    }
    auto reader = cache.readerForTesting ? cache.readerForTesting : rev::UpdateChecker::Fetch (&rev::UpdateChecker::fetchVersionPage);
    // Made even when a cached answer is at hand, but then not started, so no page is fetched.
    updateChecker = std::make_unique<rev::UpdateChecker> (runningVersion, std::move (reader));
    if (! cachedUpdate.has_value())
    {
        try
        {
            updateChecker->start();
        }
        catch (const std::system_error&)
        {
            // No thread for the check: the window opens all the same, without an update notice.
        }
    }
}

void SonavelEditor::showUpdateOutcome()
{
    // The timer calls this on each tick, and until the checker has a result it returns without
    // touching the views.
    std::optional<UpdateOutcome> outcome = cachedUpdate;
    bool fromCache = outcome.has_value();
    if (! fromCache)
        if (const auto result = updateChecker->currentResult())
        {
            outcome = UpdateOutcome { result->status, result->version };
            if (! updateHandled)
            {
                // The answer is stored once per editor. Storing it on each tick would renew
                // timeSeconds, and the cache would not age while a window stays open.
                updateHandled = true;
                if (result->status == updateStateUpToDate || result->status == updateStateNewer)
                {
                    auto& cache = updateCache();
                    const std::lock_guard<std::mutex> guard (cache.mutex);
                    cache.valid = true;
                    cache.state = result->status;
                    cache.version = result->version;
                    cache.timeSeconds = cache.now();
                }
            }
        }
    if (! outcome.has_value())
        return;

    const auto text = updateNoticeText (outcome->state, outcome->version);
    auto& timeline = content->timeline;
    // Comparing the texts first avoids laying out and repainting five times a second for an
    // unchanged notice.
    if (timeline.updateNotice.getButtonText() != text)
    {
        rev::ui::setWidgetText (timeline.updateNotice, text);
        timeline.resized();   // places the notice beside the visible pill
        timeline.repaint();
    }
    auto& page = content->settingsPage;
    if (page.updateNotice.getButtonText() != text)
    {
        rev::ui::setWidgetText (page.updateNotice, text);
        page.resized();
    }

    if (! updateLogged)
    {
        // One record per editor: state 3 with version "1.4.2" fresh from the checker is logged as
        // 3, 1, 4, 2, 0. The last number is 1 when the answer came from the cache.
        updateLogged = true;
        const auto numbers = leadingVersionNumbers (outcome->version);
        rev::diag::logIntegers (updateOutcomeRecord, { outcome->state, numbers[0], numbers[1], numbers[2], fromCache ? 1 : 0 });
    }
}

void SonavelEditor::followHostFrames()
{
    const auto view = hostViewFrame(), window = hostWindowFrame();
    // Polled, because the editor is not told of each change to the frames around it. Equal frames
    // end here, so the layout is worked out only after a change.
    if (view == lastViewFrame && window == lastWindowFrame)
        return;
    lastViewFrame = view;
    lastWindowFrame = window;
    applySizeLimits (*this);
}

void SonavelEditor::takeNewSource()
{
    // Taken in Live too, so that the flag does not wait for a switch to Studio.
    if (! model->takeSourceReady() || model->getMode() != rev::ui::Model::modeStudio)
        return;
    auto& panel = content->processPanel;
    if (model->wantsProcessPanel())
    {
        content->roomBrowser.close (true);
        content->exportPanel.setVisible (false);
        panel.open (rev::ui::ProcessPanel::reasonProcessAgain);
    }
    else
    {
        model->process (model->getProcessAllOptions());
    }
    if (panel.isVisible())
        panel.open (rev::ui::ProcessPanel::reasonNewSource);
}

void SonavelEditor::openFactoryPack()
{
    auto& library = rev::IrLibrary::instance();
    // Once a pack is there, loadPack is not called again. A failed load is tried again on a later
    // tick, and the repaint follows a success only.
    if (library.pack() == nullptr && library.loadPack())
        content->repaint();
}

void SonavelEditor::closeOpenUndoStep (bool onlyWhenStale)
{
    auto* history = model->getUndoHistory();
    auto* scene = model->getScene();
    if (history == nullptr || scene == nullptr || ! history->isStepOpen())
        return;
    // The timer passes true and so closes only steps older than the limit, which leaves a step
    // that is still being added to alone. The destructor passes false and closes a step of any
    // age.
    if (onlyWhenStale && history->openStepAgeMs() <= rev::UndoHistory::kStaleStepMs)
        return;
    history->closeOpenStep (*scene);
}
