#pragma once

#include "ui/views/parts/StemRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace rev
{
struct ShapedIr;
}

namespace rev::ui
{
class Model;

/** The parts list: the column of the editor with one StemRow per part in play, a header whose
    "All rooms" controls (a switch and the rooms mix) show in the standalone application while more
    than one part is shown, and a hint under the rows when some parts were not processed.

    It polls the model from a 33 ms timer: it lays the rows out again when the shown parts or the
    lock on the part choice change, asks for another current part through `onSelectPart` when the
    current one lost its row, marks the pictures stale when the change stamp or a part's room
    changed, lets the meters fall and moves the rows' playhead lines. It never selects
    a row itself: the editor owns the current part. Built once by the editor content; message thread
    only. */
class StemList : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    /** What the pointer is over in the header. */
    enum Zone { none = 0, roomsSwitch = 1, roomsMix = 2 };

    explicit StemList (Model& model);
    ~StemList() override;

    /** Called with a part when a row is pressed or the current part is no longer shown; may be empty. */
    std::function<void (int)> onSelectPart;

    /** Written by the editor; read by the timer. */
    void setCurrentPart (int part) noexcept { currentPart = part; }
    int getCurrentPart() const noexcept { return currentPart; }

    StemRow& getRow (int part) { return *rows[static_cast<size_t> (part)]; }

    /** Which parts have a visible row: Studio with a processed source or a process panel shows the
        processed parts (all six before processing), otherwise only the track's kind. */
    std::array<bool, 6> computeShownParts();
    /** The parts shown as of the last layout. */
    const std::array<bool, 6>& getShownParts() const noexcept { return shown; }

    bool hasRoomControls() const noexcept { return ! switchBounds.isEmpty(); }
    juce::Rectangle<int> getLabelBounds() const noexcept { return labelBounds; }
    juce::Rectangle<int> getSwitchBounds() const noexcept { return switchBounds; }
    juce::Rectangle<int> getMixBounds() const noexcept { return mixBounds; }
    juce::Rectangle<int> getFooterBounds() const noexcept { return footerBounds; }
    /** "Part" with one shown part, else "Parts". */
    juce::String headerTitle() const;
    /** The rooms-mix value as shown: "Off" while the rooms are off, else a percentage. */
    juce::String roomsMixText();

    /** The zone under a point of the list; none while the header has no room controls. */
    int zoneAt (juce::Point<int> position) const;

    /** One step of the 33 ms timer (the timer calls it; tests may too). */
    void tick();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void timerCallback() override { tick(); }
    /** The playhead as a share of the source's length; -1 outside it or without a source. */
    double playheadShare();
    void layoutHeader (int numShown);
    void repaintHeader();
    void paintRoomControls (juce::Graphics& g);

    Model& model;
    std::array<std::unique_ptr<StemRow>, 6> rows;
    int currentPart = 0;
    std::array<bool, 6> shown {};
    bool locked = false;
    juce::Rectangle<int> footerBounds, labelBounds, switchBounds, mixBounds;
    int hover = none;
    bool dragging = false;
    float dragStart = 1.0f;
    std::int32_t lastStamp = 0;
    std::array<std::shared_ptr<const ShapedIr>, 6> lastRooms {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemList)
};

} // namespace rev::ui
