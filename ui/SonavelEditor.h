#pragma once

#include "processor/SonavelProcessor.h"
#include "ui/Model.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Masks.h"
#include "ui/views/SpacePanel.h"

#include <memory>

/** The processor's editor. It owns its view model (over the processor alone, or over the ARA
    document the processor is bound to) and its content, which it lays out at the 1240 x 818 design
    in one of three layouts: fixed aspect (the design scaled to the window), wide (filling a wide
    host view) or letterbox (the design centred in the host's view).
    Its 200 ms timer closes an undo step left open too long; closing the editor closes an open step.
    The content holds every view; the editor fills the views' hooks with its actions and takes the
    keyboard shortcuts (Escape, command-Z, Space, the digits 1-6). Message thread. */
class SonavelEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    explicit SonavelEditor (SonavelProcessor& processor);
    ~SonavelEditor() override;

    class Content;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** A host-framed editor reads its frames again; in the standalone application the window
        around the editor takes the window colour and becomes opaque. */
    void parentHierarchyChanged() override;
    /** "RVAX": the host's frames changed; the size limits and the layout are read again. */
    void handleCommandMessage (int commandId) override;
    static constexpr int hostFramesChangedCommand = 0x52564158;

    /** Shows the settings page, closing what covers the main page, or hides it when it shows. */
    void showSettings();
    /** Steps the undo history back (or forward with `redo`) unless a step is open, shows the part
        a one-part step touched and refreshes the header's undo buttons. */
    void undoRedo (bool redo);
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

    /** Every 200 ms: closes an undo step left open longer than the history allows while no mouse
        button is held. */
    void timerCallback() override;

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

    // Destroyed in reverse: the content first, then the look and feel, the model and the masks.
    std::shared_ptr<rev::ui::Masks> masks;
    std::unique_ptr<rev::ui::Model> model;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    rev::ui::LookAndFeel look;
    std::unique_ptr<Content> content;
    int hostFrameMode = fixedAspect;
    int layoutMode = fixedAspect;
    juce::Rectangle<int> layoutSize;
    int currentPartIndex = 0;
    bool adjusting = false;
    float windowScale = 0.0f;
    float letterboxScale = 1.0f, letterboxTop = 0.0f;   // the content's placement in the letterbox layout   // the fixed-aspect scale to save; 0 when nothing to save

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonavelEditor)
};
