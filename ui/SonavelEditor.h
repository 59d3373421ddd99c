#pragma once

#include "app/UpdateChecker.h"
#include "processor/SonavelProcessor.h"
#include "processor/UndoSnapshot.h"
#include "ui/FileChooser.h"
#include "ui/Model.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Masks.h"
#include "ui/views/rooms/SpacePanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The processor's editor. It owns its view model (over the processor alone, or over the ARA
    document the processor is bound to) and its content, which it lays out at the 1240 x 818 design
    in one of three layouts: fixed aspect (the design scaled to the window), wide (filling a wide
    host view) or letterbox (the design centred in the host's view).
    Its 200 ms timer shows the update notice, follows the host's frames, closes an undo step left open
    too long, reacts to a newly loaded source, keeps the current part in step with the model and opens
    the factory room pack when none is open; closing the editor closes an open step.
    The content holds every view; the editor fills the views' hooks with its actions and takes the
    keyboard shortcuts (Escape, command-Z, Space, the digits 1-6, F). Message thread, apart from the
    update check's own thread. */
class SonavelEditor : public juce::AudioProcessorEditor,
                      private juce::Timer,
                      private juce::FocusChangeListener,
                      private juce::KeyListener
{
public:
    explicit SonavelEditor (SonavelProcessor& processor);
    ~SonavelEditor() override;

    class Content;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** A host-framed editor reads its frames again; in the standalone application the window
        around the editor takes the window colour and becomes opaque. The editor listens for keys at
        the top level of whatever window now holds it (see the key listener below). */
    void parentHierarchyChanged() override;
    /** "RVAX": the host's frames changed; the size limits and the layout are read again. */
    void handleCommandMessage (int commandId) override;
    static constexpr int hostFramesChangedCommand = 0x52564158;

    /** Shows the settings page, closing what covers the main page, or hides it when it shows. */
    void showSettings();
    /** Closes the room browser keeping its choice, steps the undo history back (or forward with
        `redo`) unless a step is open, shows the part a one-part step touched where the user chooses
        the part, and refreshes the header's undo buttons. */
    void undoRedo (bool redo);
    /** Restores the listed items of one step from `snapshot` through the view model, in order:
        rows (kinds 0..18) as one host gesture each, then rooms (19), EQs (20, 21) and preset
        names (22). */
    static void applyUndoSnapshot (rev::ui::Model& model, const rev::UndoSnapshot& snapshot,
                                   const std::vector<rev::UndoChange>& items);
    /** Asks for a song or a stem with the file chooser, without waiting; an existing file that comes
        back is imported, a folder or a cancel does nothing. Either way the editor then takes the keys. */
    void chooseFile();
    /** Gives the editor the keyboard focus when its window holds the keys but nothing of the editor
        does (the focus is nowhere, or on the frame around the editor), unless a modal component (a
        dialog, a call-out, a menu) blocks the editor. Never takes the keys from another window. The
        timer and every change of focus call it. */
    void reclaimKeys();
    /** The timeline's "process again": the process panel where the user chooses the parts (closing
        the browser and the export panel), else processing every part at once. */
    void processAgain();
    /** Points the parts list, its rows and the space panel at `part`; where the user cannot choose
        (a plug-in, or Live) the part follows the model instead. */
    void selectPart (int part);
    /** The part the views show now. */
    int getSelectedPart() const noexcept { return currentPartIndex; }

    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 818;

    /** How the editor follows its window: 0 fixed aspect with the design's limits (the standalone
        application, a plug-in without an ARA editor view, REAPER); 1 wide fill (AAX) and 2 letterbox
        (other formats) for a plug-in showing an ARA editor view, which the host sizes. */
    enum HostFrameMode { fixedAspect = 0, wideFill = 1, letterbox = 2 };
    /** The layout of the content within the editor (same numbering). */
    int getHostFrameMode() const noexcept { return hostFrameMode; }
    int getLayoutMode() const noexcept { return layoutMode; }

    /** The design size scaled by the saved "windowScale" (1.0 when missing or not a number, clamped
        to 0.75..1.6). */
    static juce::Rectangle<int> savedWindowSize();

    /** Reads the host's view and window frames and sets the size limits and the layout that fit
        them; only for a host-framed editor (mode 1 or 2). */
    static void applySizeLimits (SonavelEditor& editor);

    /** The part the room panel shows when the user cannot choose: in Studio the first processed part
        of a single-part result, else the part the analysis was asked for. */
    static int currentPart (SonavelEditor& editor);

    /** The host counts as REAPER when the framework detects it or SONAVEL_HOST_IS_REAPER is "1".
        Tests replace the framework's detection (null restores it). */
    using HostCheck = bool (*)();
    static void setReaperDetectionForTesting (HostCheck check);
    static bool hostIsReaper();

    rev::ui::Model& getModel() noexcept { return *model; }
    rev::ui::SpacePanel& getSpacePanel() noexcept;
    Content& getContent() noexcept { return *content; }

    /** Every 200 ms, in order: the update notice, the host's frames (host-framed editors), an undo
        step left open longer than the history allows (while no mouse button is held and the browser
        is closed), a new source (Studio only), the current part where the user cannot choose, and
        every fifth tick the factory room pack when none is open; and the keys when the editor's
        window holds them but the editor does not (reclaimKeys). */
    void timerCallback() override;

    /** The version text the editor's update check runs with. */
    static constexpr const char* runningVersion = "1.01";
    /** What the update notices say for an outcome: "Update available: " and the version for a
        newer version, else nothing. */
    static juce::String updateNoticeText (int state, const juce::String& version);

    /** Test seams of the update check: the page reader of the checkers made from now on (null
        restores the real one), the clock of the process-wide cache in seconds (null restores the
        system's monotonic clock), and forgetting the cached outcome. */
    static void setUpdatePageReaderForTesting (rev::UpdateChecker::Fetch reader);
    static void setUpdateClockForTesting (std::function<double()> secondsNow);
    static void forgetCachedUpdateForTesting();

    /** Test seam of chooseFile: answers in place of the dialog (given its title and patterns) with
        the chosen file, or an empty file for a cancel; null restores the dialog. */
    using FileChooserSeam = std::function<juce::File (const juce::String& title, const juce::String& patterns)>;
    static void setFileChooserSeamForTesting (FileChooserSeam seam);

    /** Test seam: the view model of the editors made from now on, in place of the processor's or
        the ARA document's (null restores those). The editor owns what it returns. */
    using ModelFactory = std::function<std::unique_ptr<rev::ui::Model> (SonavelProcessor&)>;
    static void setModelFactoryForTesting (ModelFactory factory);

private:
    /** The processor model, or, bound to an ARA document, the ARA model with its timer started. */
    static std::unique_ptr<rev::ui::Model> makeModel (SonavelProcessor& processor);
    static int chooseHostFrameMode (SonavelProcessor& processor);
    void setSizeLimits();
    void selectFirstPart (bool askedForProcessPanel);
    void closeOpenUndoStep (bool onlyWhenStale);
    juce::Rectangle<int> hostViewFrame() const;
    juce::Rectangle<int> hostWindowFrame() const;
    void setLayout (int mode, juce::Rectangle<int> size);
    bool isStandalone() const;
    /** Gives the desktop's default look and feel the palette, for the standalone frame's dialogs. */
    void recolourDesktop();
    void connectViews();
    void openExportPanel();
    /** Opens the room browser for the current part. */
    void openRoomBrowser();
    void applyPart (int part);
    void fileChosen (const juce::File& file);
    void globalFocusChanged (juce::Component* focused) override;
    /** Every key that reaches the top level of the editor's window is offered here before the
        window takes it. When the editor does not hold the keys (right after a dialog went, the
        window holds them, or a button of the frame, or nothing does) the key is the editor's: it
        takes the keys and handles this one, so that no first key is lost to the frame whatever
        order the display's focus news and the key arrive in. Keys the editor held and left unused
        pass on. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* topLevel) override;
    void listenAtTopLevel();
    void startUpdateCheck();
    void showUpdateOutcome();
    void followHostFrames();
    void takeNewSource();
    void openFactoryPack();

    // The content and the update checker go first, in the destructor; the rest in reverse order here:
    // the chooser, the tooltip window, the model, the look and feel, the masks.
    std::shared_ptr<rev::ui::Masks> masks;
    std::shared_ptr<rev::ui::LookAndFeel> look;   // shared by every editor; the default look while one lives
    std::unique_ptr<rev::ui::Model> model;
    juce::TooltipWindow tooltipWindow { this, 700 };
    std::unique_ptr<rev::ui::FileChooser> chooser;
    std::unique_ptr<rev::UpdateChecker> updateChecker;
    std::unique_ptr<Content> content;
    juce::Component::SafePointer<juce::Component> keysTopLevel;  // where the key listener is attached
    struct UpdateOutcome
    {
        int state = 0;
        juce::String version;
    };
    std::optional<UpdateOutcome> cachedUpdate;   // taken from the process-wide cache at construction
    bool updateHandled = false;                  // the checker's own outcome was taken
    bool updateLogged = false;
    int ticks = 0;
    int hostFrameMode = fixedAspect;
    int layoutMode = fixedAspect;
    juce::Rectangle<int> layoutSize;
    juce::Rectangle<int> lastViewFrame { -2, -2 }, lastWindowFrame { -2, -2 };
    int currentPartIndex = 0;
    bool adjusting = false;
    float windowScale = 0.0f;                          // the fixed-aspect scale to save; 0 when nothing to save
    float letterboxScale = 1.0f, letterboxTop = 0.0f;  // the content's placement in the letterbox layout

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonavelEditor)
};
