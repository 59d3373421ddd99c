/*
 * Builds the main window around the processor's editor and keeps the two at matching sizes. Size
 * travels both ways: a window resize reaches the editor through the content's resized(), and an
 * editor resize comes back through componentMovedOrResized(), with preventResizingEditor breaking
 * the loop. DecoratorConstrainer puts the editor's own size rules between the two. The content
 * owns the editor and the holder owns the processor, so both the destructor and a reset remove the
 * content before the processor goes.
 */
#include "standalone/StandaloneFilterWindow.h"

#include "standalone/WindowPlacement.h"

namespace rev
{

class StandaloneFilterWindow::MainContentComponent : public juce::Component, private juce::ComponentListener
{
public:
    explicit MainContentComponent (StandaloneFilterWindow& w) : owner (w)
    {
        auto* processor = owner.getPluginHolder().getProcessor();
        // A missing processor, or one without an editor, leaves this null, and the content falls
        // back to a fixed size.
        editor.reset (processor != nullptr && processor->hasEditor() ? processor->createEditorIfNeeded() : nullptr);
        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            takeEditorSize();
            addAndMakeVisible (editor.get());
        }
        else
        {
            setSize (640, 480);
        }
    }

    ~MainContentComponent() override
    {
        if (editor != nullptr)
        {
            // Order matters: the listener is removed first so that no callback arrives during the
            // teardown, and the processor is told while the editor is still alive, so that it
            // drops its own pointer to it before the deletion.
            editor->removeComponentListener (this);
            if (auto* processor = owner.getPluginHolder().getProcessor())
                processor->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
    }

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

    void resized() override
    {
        if (editor == nullptr)
            return;
        // Place the editor at the top left in its own (possibly scaled) coordinates.
        const auto area = getLocalBounds().toFloat().transformedBy (editor->getTransform().inverted()).toNearestInt();
        // An editor scaled by 2 in content of 800 x 600 gets an area of 400 x 300. While the
        // editor itself is the source of the new size, just its corner is moved; setting its size
        // too would resize it again from within its own resize callback.
        if (preventResizingEditor)
            editor->setTopLeftPosition (area.getPosition());
        else
            editor->setBoundsConstrained (area);
    }

private:
    /** The editor's size as this component sees it, its transform included. */
    void takeEditorSize()
    {
        const auto bounds = editor->getBoundsInParent();
        setSize (bounds.getWidth(), bounds.getHeight());
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        {
            // setSize calls resized() before it returns, so the flag has to be set around it. It
            // is restored at the end of this scope, before the constrainer runs below: if that
            // trims the window, the editor must follow the smaller size.
            const juce::ScopedValueSetter<bool> guard (preventResizingEditor, true);
            takeEditorSize();
        }
        // The editor's own corner grip grows the editor, and the window follows it unconstrained:
        // put the window through its constrainer as a drag of its bottom right corner, which keeps
        // it on the display.
        if (wasResized && owner.isOnDesktop())
            owner.decoratorConstrainer.setBoundsForComponent (&owner, owner.getBounds(), false, false, true, true);
    }

    StandaloneFilterWindow& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool preventResizingEditor = false;
};

// JUCE passes checkBounds bounds that include the system's window frame, so that frame counts as
// well as the window's own border and title bar. A content border of 30 at the top and a frame of
// 25 give 55. Without a peer, or while the frame size is not known, the content border stands
// alone.
juce::BorderSize<int> StandaloneFilterWindow::DecoratorConstrainer::additionalBorder() const
{
    auto border = window.getContentComponentBorder();
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = juce::BorderSize<int> (border.getTop() + frame->getTop(), border.getLeft() + frame->getLeft(),
                                            border.getBottom() + frame->getBottom(), border.getRight() + frame->getRight());
    return border;
}

void StandaloneFilterWindow::DecoratorConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                const juce::Rectangle<int>& previousBounds,
                                                                const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                                bool isStretchingLeft, bool isStretchingBottom,
                                                                bool isStretchingRight)
{
    auto* editor = contentComponent != nullptr ? contentComponent->getEditor() : nullptr;
    auto* editorConstrainer = editor != nullptr ? editor->getConstrainer() : nullptr;
    // Without an editor, or with one that has no constrainer, the proposed bounds pass unchanged.
    if (editorConstrainer == nullptr)
        return;
    const auto border = additionalBorder();
    // The editor's rules apply to the editor's area, so the border is taken off before the check
    // and put back after it. With 10 pixels of border across the width and an editor minimum of
    // 400, a window proposed at 350 gives an inner width of 340, which is raised to 400 and
    // becomes a window of 410.
    auto inner = border.subtractedFrom (bounds);
    editorConstrainer->checkBounds (inner, border.subtractedFrom (previousBounds), border.subtractedFrom (limits),
                                    isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
    bounds = border.addedTo (inner);
    // Runs after the editor's check, because that check can enlarge the bounds; it is handed the
    // same ratio and minimum size.
    bounds = fitWindowInArea (bounds, limits, border, editorConstrainer->getFixedAspectRatio(),
                              { editorConstrainer->getMinimumWidth(), editorConstrainer->getMinimumHeight() },
                              { isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight });
}

StandaloneFilterWindow::StandaloneFilterWindow (std::unique_ptr<StandalonePluginHolder> holder, std::function<void()> stop)
    : juce::DocumentWindow ("Sonavel",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder (std::move (holder)),
      stopLoop (std::move (stop))
{
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    // Set before the content exists; until createContent() names one, checkBounds finds no editor
    // and changes nothing.
    setConstrainer (&decoratorConstrainer);

    // The explicit base-class call puts the button on the window itself, beside the content;
    // ResizableWindow's own version warns against that in debug builds.
    Component::addAndMakeVisible (optionsButton);
    optionsButton.addListener (this);
    optionsButton.setTriggeredOnMouseDown (true);

    createContent();

    // Resizable before placing: the framework's frame of a resizable window is thicker, and the
    // window must fit the usable area with the frame it will have.
    if (auto* editor = getEditor())
        setResizable (editor->isResizable(), false);

    int savedX = unsavedWindowPosition;
    int savedY = unsavedWindowPosition;
    if (auto* settings = pluginHolder->getSettings())
    {
        savedX = savedWindowCoordinate (settings->getValue ("windowX"));
        savedY = savedWindowCoordinate (settings->getValue ("windowY"));
    }
    std::size_t primary = 0;
    const auto position = placeWindow (savedX, savedY, getBounds(), currentDisplays (primary), primary);
    setBoundsConstrained (getBounds().withPosition (position));

    // Shown last, once size and position are settled, so that the window does not appear in one
    // place and jump to another.
    setVisible (true);
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    if (auto* settings = pluginHolder->getSettings())
    {
        // The reload comes first so that the position is set on top of what other copies have
        // saved. Nothing is written here: StandaloneFilterApp::shutdown saves the settings after
        // it has destroyed the window.
        settings->reload();
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
    }
    // These steps can't be left to the members' destruction. The base class owns the content and
    // would delete it after pluginHolder is gone, yet the content's destructor asks the holder for
    // the processor. The constrainer forgets the content first, because checkBounds reads through
    // that pointer.
    pluginHolder->stopPlaying();
    decoratorConstrainer.setMainContentComponent (nullptr);
    clearContentComponent();
    pluginHolder = nullptr;
}

std::vector<DisplayArea> StandaloneFilterWindow::currentDisplays (std::size_t& primaryIndex)
{
    std::vector<DisplayArea> areas;
    primaryIndex = 0;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    for (const auto& display : displays.displays)
    {
        // The size before the push is the index this display will get: a primary display listed
        // second gives 1. Without a primary display the index stays 0, which names an entry only
        // when the list is not empty.
        if (primary != nullptr && &display == primary)
            primaryIndex = areas.size();
        areas.push_back ({ display.totalArea, display.userArea });
    }
    return areas;
}

juce::AudioProcessorEditor* StandaloneFilterWindow::getEditor() const
{
    // Null while there is no content, as in the middle of a reset.
    auto* content = dynamic_cast<MainContentComponent*> (getContentComponent());
    return content != nullptr ? content->getEditor() : nullptr;
}

void StandaloneFilterWindow::createContent()
{
    auto* content = new MainContentComponent (*this);
    decoratorConstrainer.setMainContentComponent (content);
    // The window takes ownership, and clearContentComponent() later deletes the content. The true
    // makes the window fit the content now and follow its later size changes, which is how a
    // resized editor resizes the window.
    setContentOwned (content, true);
}

juce::PopupMenu StandaloneFilterWindow::createOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettings, "Audio/MIDI Settings...");
    menu.addSeparator();
    // No state file items: the standalone program never applies a saved state block (its session
    // keeps its own folder), so loading one would do nothing at all.
    menu.addItem (resetState, "Reset to default state");
    return menu;
}

void StandaloneFilterWindow::handleMenuResult (int result)
{
    switch (result)
    {
        case audioSettings:
            // The dialog takes the keys; when it closes they go nowhere, so the editor takes them back.
            pluginHolder->showAudioSettingsDialog ([window = juce::Component::SafePointer<StandaloneFilterWindow> (this)] {
                // The window may be gone when the dialog closes, hence the SafePointer. The editor
                // is looked up at that moment rather than captured, since a reset replaces it.
                if (window != nullptr)
                    if (auto* editor = window->getEditor(); editor != nullptr && editor->isShowing())
                        editor->grabKeyboardFocus();
            });
            break;
        case resetState: resetToDefaultState(); break;
        default: break;
    }
}

void StandaloneFilterWindow::focusGained (FocusChangeType)
{
    // While a modal component blocks this window, the editor must not pull the keys away from it.
    if (auto* editor = getEditor(); editor != nullptr && editor->isShowing() && ! isCurrentlyBlockedByAnotherModalComponent())
        editor->grabKeyboardFocus();
}

void StandaloneFilterWindow::resetToDefaultState()
{
    // The same order as in the destructor: playback stops, the content goes with its editor, then
    // the processor. "filterState" is removed before createPlugin() runs, and playback starts
    // again once the new editor is in place.
    pluginHolder->stopPlaying();
    decoratorConstrainer.setMainContentComponent (nullptr);
    clearContentComponent();
    pluginHolder->deletePlugin();
    if (auto* settings = pluginHolder->getSettings())
        settings->removeValue ("filterState");
    pluginHolder->createPlugin();
    createContent();
    pluginHolder->startPlaying();
}

void StandaloneFilterWindow::buttonClicked (juce::Button*)
{
    // The result reaches the window only while it still exists.
    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options(),
                                       [window = juce::Component::SafePointer<StandaloneFilterWindow> (this)] (int result) {
                                           if (window != nullptr)
                                               window->handleMenuResult (result);
                                       });
}

void StandaloneFilterWindow::closeButtonPressed()
{
    // The state is saved while the processor still exists: in the application, stopLoop leads to
    // shutdown, which destroys this window and its holder. An empty stopLoop is skipped, as
    // calling it would throw.
    pluginHolder->savePluginState();
    if (stopLoop)
        stopLoop();
}

void StandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    // The button ends 2 pixels above the bottom of the title bar: a bar of 26 gives a height of
    // 18, from 6 to 24.
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

} // namespace rev
