#pragma once

#include "standalone/StandalonePluginHolder.h"
#include "standalone/WindowPlacement.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace rev
{

/** The standalone application's main window: a document window titled "Sonavel" with minimise and
    close buttons, an "Options" button in its title bar that opens the frame's menu (audio settings,
    save and load a state file, reset), and the processor's editor as its content. It owns the plug-in
    holder.

    Placement: the window goes to the saved "windowX"/"windowY" (moved into the usable area of the
    display it overlaps most) or is centred on the primary display; its position is saved when it is
    destroyed. Message thread only. */
class StandaloneFilterWindow : public juce::DocumentWindow, private juce::Button::Listener
{
public:
    /** The menu's item ids. */
    enum MenuItem { audioSettings = 1, resetState = 4 };

    /** Takes the holder, builds the content around the processor's editor, places the window and
        shows it. `stopLoop` is what the close button does after saving the state (the application
        passes a request to end the message loop). */
    StandaloneFilterWindow (std::unique_ptr<StandalonePluginHolder> holder, std::function<void()> stopLoop);
    ~StandaloneFilterWindow() override;

    StandalonePluginHolder& getPluginHolder() { return *pluginHolder; }
    juce::TextButton& getOptionsButton() { return optionsButton; }

    /** The editor the content shows; null when the processor gave none. */
    juce::AudioProcessorEditor* getEditor() const;

    /** The "Options" menu. */
    static juce::PopupMenu createOptionsMenu();

    /** Carries out a menu result; 0 (a dismissed menu) does nothing. */
    void handleMenuResult (int result);

    /** Replaces the processor and its editor by new ones; "filterState" is removed. */
    void resetToDefaultState();

    void closeButtonPressed() override;
    void resized() override;
    /** The window gains the keys when its display focus comes back (a dialog closed, another
        program let go) and nothing inside it had them last: it passes them on to the editor at
        once, before any key queued behind that change reaches the window. */
    void focusGained (FocusChangeType cause) override;

    /** The displays as the window placement sees them, and the primary one's index. */
    static std::vector<DisplayArea> currentDisplays (std::size_t& primaryIndex);

    /** The window's content: the processor's editor at its own size, which the window follows. */
    class MainContentComponent;

    /** Applies the editor's size rules to the window, allowing for the window's frame and title bar,
        and keeps a growing window within the usable area of its display, so that its edges and the
        editor's corner grip stay within reach. */
    class DecoratorConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (juce::DocumentWindow& window) : window (window) {}

        void setMainContentComponent (MainContentComponent* content) { contentComponent = content; }

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

    private:
        juce::BorderSize<int> additionalBorder() const;

        juce::DocumentWindow& window;
        MainContentComponent* contentComponent = nullptr;
    };

private:
    void buttonClicked (juce::Button* button) override;
    void createContent();

    std::unique_ptr<StandalonePluginHolder> pluginHolder;
    juce::TextButton optionsButton { "Options" };
    DecoratorConstrainer decoratorConstrainer { *this };
    std::function<void()> stopLoop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterWindow)
};

} // namespace rev
