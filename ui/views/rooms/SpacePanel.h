#pragma once

#include "ui/views/controls/Dial.h"
#include "ui/views/eq/EqBandList.h"
#include "ui/views/eq/EqTone.h"
#include "ui/views/eq/EqView.h"
#include "ui/views/rooms/TailCanvas.h"
#include "ui/views/rooms/TransientView.h"
#include "ui/views/controls/ValueStrip.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/Segmented.h"
#include "ui/widgets/TabBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace rev::ui
{

class Model;

/** Whether the EQ `which` (1 the part EQ, anything else the room EQ) is edited in advanced mode:
    the settings keys "partEqAdvanced" and "roomEqAdvanced", false when unset. Message thread. */
bool readEqAdvanced (int which);
void writeEqAdvanced (int which, bool advanced);

/** The room panel of one part: its new room (name, category, decay and tone, on/off, previous and
    next, favourite, save as a user preset, rename), the "Mix" and "Original room" dials, and four
    sections chosen by tabs: "EQ" (the part EQ), "Transients", "Reverb" (the tail view and eleven
    reverb settings) and "Reverb EQ" (the room EQ).

    The editor content builds it once with its view model, which must outlive it; everything it
    reads or edits goes through that model and its scene. It polls the model every 50 ms and
    repaints only what changed. Message thread only. */
class SpacePanel : public juce::Component, public juce::Timer, public juce::TooltipClient
{
public:
    static constexpr int kTimerMs = 50;
    /** The sections, as the tab bar's index. */
    static constexpr int partEqSection = 0;
    static constexpr int transientsSection = 1;
    static constexpr int reverbSection = 2;
    static constexpr int roomEqSection = 3;

    explicit SpacePanel (Model& model);
    ~SpacePanel() override;

    /** Called by a plain click on the room name; the editor opens the room browser. */
    std::function<void()> onChooseRoom;

    /** Points the panel and its sub-views at `part` (clamped to 0..5) and repaints them. */
    void setPart (int part);
    int getPart() const noexcept { return part; }

    /** The editor's wide layout: the panel lays itself out again and repaints when it changes. */
    void setWide (bool wide);
    bool isWide() const noexcept { return wide; }

    /** Shows `section` (clamped to 0..3) and the widgets that belong to it. */
    void showSection (int section);
    int getSection() const noexcept { return tabs.selected; }

    /** Opens the inline name editor over the title, when the part's room came from a user preset. */
    void startRename();

    /** Over the name box, when the box is too narrow to show them whole: the room's name and its
        details; elsewhere nothing. */
    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // The parts, public for the editor's tests and screenshots.
    TailCanvas tail;
    EqView roomEqView;
    EqBandList roomEqList;
    EqTone roomEqTone;
    EqView partEqView;
    EqBandList partEqList;
    EqTone partEqTone;
    TransientView transients;
    std::vector<std::unique_ptr<ValueStrip>> transientStrips;
    Segmented eqMode;
    IconButton saveButton;
    Pill eqResetPill;
    IconButton bypassButton;
    TabBar tabs;
    Dial mixDial;
    Dial originalDial;
    std::vector<std::unique_ptr<ValueStrip>> reverbStrips;
    IconButton roomOnButton;
    IconButton previousButton;
    IconButton nextButton;
    IconButton favoriteButton;
    std::unique_ptr<juce::TextEditor> renameEditor;

    juce::Rectangle<int> getNameBox() const noexcept { return nameBox; }
    juce::Rectangle<int> getDialColumn() const noexcept { return dialColumn; }
    juce::Rectangle<int> getHeaderArea() const noexcept { return headerArea; }
    bool isAdvanced (int which) const noexcept { return which == 1 ? partEqAdvanced : roomEqAdvanced; }
    int getHeadingInset() const noexcept { return headingInset; }
    std::array<juce::Rectangle<int>, 3> getGroupHeadings() const noexcept { return groupHeadings; }

    /** The texts the header shows for the current part: detail (decay and tone, or the missing
        file's message), caption and title; a failed save's message, while there is one, shows in
        place of the caption. */
    struct HeaderTexts
    {
        juce::String detail, caption, title, failure;
        bool dimmed = true;
    };
    HeaderTexts headerTexts();

    /** The rows of the reverb strips, in their order on screen. */
    static const std::array<int, 11>& reverbRows();

private:
    void connectCallbacks();
    void refreshBypassButton();
    void refreshTabMarks();
    void toggleBypass();
    void resetEq();
    void toggleRoom();
    void stepRoom (int delta);
    void toggleFavorite();
    void saveAsPreset();
    void finishRename (bool commit);
    void closeRename();
    void setAdvanced (int which, bool advanced);
    bool saveWouldChange();
    void refreshValues();
    void refreshOnStamp();
    void layoutHeader (juce::Rectangle<int> area);
    void layoutEqArea (juce::Rectangle<int> area);
    void layoutStrips (juce::Point<int> origin, juce::Point<int> size, int gap, int heading);
    void paintHeader (juce::Graphics&);
    void paintHeadings (juce::Graphics&);
    juce::Rectangle<int> nameRepaintArea() const;
    std::atomic<bool>* sectionSwitch();
    EqView& eqOfSection() noexcept;

    Model& model;
    int part = 0;
    bool roomEqAdvanced = false;
    bool partEqAdvanced = false;
    juce::Rectangle<int> headerArea, nameBox, titleArea, dialColumn, headingCell;
    std::array<juce::Rectangle<int>, 3> groupHeadings;
    juce::Point<int> gridOrigin;
    bool nameHover = false;
    juce::String nameTip;  // what the name box could not show whole, from its last paint
    bool wide = false;
    int headingInset = 0;
    juce::String lastMissingRoom;
    juce::String saveFailure;  // why the last save as a preset failed (until the next save or part), or why a rename was refused (while its editor is open)
    bool renameClosing = false;  // the editor's close is posted: its late focus loss finishes nothing
    int lastStamp = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SpacePanel)
    JUCE_DECLARE_NON_COPYABLE (SpacePanel)
};

} // namespace rev::ui
