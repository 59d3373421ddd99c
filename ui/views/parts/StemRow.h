#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rev
{
struct IrInfo;
}

namespace rev::ui
{
class Model;
class WaveSummary;

/** One row of the parts list: a part's name, its mute and solo buttons, its room (decay curve, name
    and Mix, or why there is none), a picture of its audio in which the dry sound and the room around
    it are told apart, its level value and its level meter.

    Presses ask for the part to become current through `onClick`; mute and solo are one undo step
    each (with the option key, Alt here, one step over all six parts); a drag on the level is one host
    gesture and one undo step. The picture is built from a WaveSummary at the row's display scale and
    kept until it is marked stale. Owned by the StemList; message thread only. */
class StemRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** What the pointer is over. */
    enum Zone { none = 0, level = 2, mute = 3, solo = 4 };

    StemRow (Model& model, int part);

    /** Called with the row's part on every press; may be empty. */
    std::function<void (int)> onClick;

    int getPart() const noexcept { return part; }
    /** Written by the editor: the row shows the current part. Repaints when it changed. */
    void setSelected (bool isSelected);
    bool isSelected() const noexcept { return selected; }

    /** The picture is built again on the next paint. */
    void markPictureStale() noexcept { pictureStale = true; }
    bool hasPicture() const noexcept { return picture.isValid(); }

    /** One meter step of the list's timer: each value falls by 0.86 unless the part's newest peak is
        louder, and rests at 0 below the meter's floor (-60 dB). When either moved by more than 0.002
        of the meter's height, or came to rest, only the meter strip at the right is repainted. */
    void tickMeter();
    float getMeterBar() const noexcept { return meterBar; }
    float getMeterMarker() const noexcept { return meterMarker; }
    /** The strip a meter change repaints: the rightmost min(W, 18) pixels, full height. */
    juce::Rectangle<int> meterStrip() const;

    /** Where the picture's playhead line stands, as a share 0..1 of the part's length, or -1 for
        none; the list sets it at each tick. A move repaints only the line's old and new places, and
        only when the line moves by a quarter of a pixel or more. */
    void showPlayhead (double share);
    double getPlayheadShare() const noexcept { return playheadShare; }
    /** The playhead line at `share` of the picture, and what it covers, its edges' smoothing included. */
    juce::Rectangle<float> playheadLine (double share) const;
    juce::Rectangle<int> playheadArea (double share) const;

    /** The room line as it is drawn now: the curve's colour, strength and emphasis, or the text that
        stands in for it. */
    struct RoomLine
    {
        const IrInfo* room = nullptr; // the room's catalogue entry: curve, name and value; null without one
        bool roomOff = false;
        juce::uint32 curveColour = 0;
        float strength = 0.0f;
        float emphasis = 0.0f;
        juce::String name;         // the room's name, or the explanation without a room
        juce::String value;        // "Off" or the Mix, with a room
    };
    RoomLine roomLine();

    /** The part is left silent by its mute or by another part's solo. */
    bool isSilenced();
    /** The part's name as shown: "Track" while the choice of parts is locked. */
    juce::String displayName();

    juce::Rectangle<int> getNameBounds() const noexcept { return nameBounds; }
    juce::Rectangle<int> getLine2Bounds() const noexcept { return line2Bounds; }
    juce::Rectangle<int> getPictureBounds() const noexcept { return pictureBounds; }
    juce::Rectangle<int> getLevelBounds() const noexcept { return levelBounds; }
    juce::Rectangle<int> getMuteBounds() const noexcept { return muteBounds; }
    juce::Rectangle<int> getSoloBounds() const noexcept { return soloBounds; }

    /** The zone under a point of the row. */
    int zoneAt (juce::Point<int> position) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    float partValue (int row);
    bool partSwitch (int row) { return partValue (row) > 0.5f; }
    bool isDone();
    void toggle (int row, bool allParts);
    void rebuildPicture (float scale);

    void paintCard (juce::Graphics& g);
    void paintButtons (juce::Graphics& g);
    void paintRoomLine (juce::Graphics& g);
    void paintPicture (juce::Graphics& g);
    void paintLevel (juce::Graphics& g);
    void paintMeter (juce::Graphics& g);

    Model& model;
    const int part;
    bool selected = false;
    bool hovered = false;   // the pointer is over the row (it has no children)
    int hoverZone = none;
    int pressZone = none;
    bool dragging = false;
    float dragStartLevel = 0.0f;
    float meterBar = 0.0f;
    float meterMarker = 0.0f;
    double playheadShare = -1.0;
    juce::Image picture;
    bool pictureStale = true;
    float pictureScale = 0.0f;
    juce::Rectangle<int> nameBounds, line2Bounds, pictureBounds, levelBounds, muteBounds, soloBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemRow)
};

/** Draws a summary's picture into `image` (cleared first): per column the dry sound as a cream core
    and the room (recorded as mixed plus new) as an accent fringe around it, mirrored about the
    middle, on a fourth-root scale of the energy so that quiet passages stay visible. */
void drawWaveSummary (juce::Image& image, const WaveSummary& summary);

} // namespace rev::ui
