#pragma once

#include "scene/EqBand.h"
#include "ui/widgets/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rev::ui
{

class EqView;

/** The table of bands under an advanced EQ graph: an "Add band" pill and the EQ presets pill, then
    one row per used band in slot order with its number, on/off switch, type, frequency, gain and Q
    or slope. Values are dragged (one undo step per drag), typed into an inline editor, or reset by a
    double click; a band can be switched, retyped through the graph's type picker, or removed.

    The list owns no EQ state: it reads the graph's bands and selection, and every change goes
    through EqView::commit (one undo step per edit outside a drag). The owner calls refresh() after
    every change of the EQ and keeps the graph alive for the list's life. Message thread only. */
class EqBandList : public juce::Component
{
public:
    /** The cells of a row. `shape` is Q, knee or slope. */
    enum class Column
    {
        none = 0,
        power = 1,
        type = 2,
        frequency = 3,
        gain = 4,
        shape = 5,
        remove = 6
    };

    /** A band's slot (-1 none) and a cell of its row. */
    struct Cell
    {
        int band = -1;
        Column column = Column::none;
        bool operator== (const Cell&) const = default;
    };

    static constexpr int kFirstRowY = 34;
    static constexpr int kRowHeight = 24;

    explicit EqBandList (EqView& view);

    /** Reads the state of "Add band" and the presets pill's name from the graph and places the
        presets pill. Reads the user presets without going to disk. */
    void refresh();

    /** Left inset of the pill row; the owner lays the list out again after setting it. */
    int headerInset = 0;

    /** The slots whose band is used, in slot order: row k shows the k-th of them. */
    std::vector<int> usedBands() const;

    /** Where `column` of row `row` lies (empty for `none`): the cells run from the left at their
        nominal widths, each cut to what is left of the width. */
    juce::Rectangle<int> cellBounds (int row, Column column) const;

    /** The band and cell under `at`: band -1 outside every row, column none between cells. */
    Cell cellAt (juce::Point<float> at) const;

    /** The texts of the value cells: caption ("" for frequency) and value. */
    static juce::String valueText (const EqBand& band, Column column);
    static juce::String captionText (const EqBand& band, Column column);

    /** Takes the inline editor's text into the edited cell (Return, or focus loss while shown). */
    void commitEdit();

    Pill& getAddBandPill() noexcept { return addBandPill; }
    Pill& getPresetsPill() noexcept { return presetsPill; }
    juce::TextEditor& getEditor() noexcept { return editor; }
    Cell getEditing() const noexcept { return editing; }
    Cell getHover() const noexcept { return hover; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    const EqBand* bandAt (int slot) const;
    void commitBand (int slot, const EqBand& band);
    void removeBand (int slot);
    void openEditor (Cell cell, const juce::String& text);
    void hideEditor();
    void cancelEdit();
    void addBand();
    void openStep();
    void closeStep();
    bool isEditable (const EqBand& band, Column column) const;

    void paintRow (juce::Graphics&, int row, int slot) const;
    void drawValueCell (juce::Graphics&, juce::Rectangle<int> cell, const juce::String& caption,
                        const juce::String& value, juce::Colour valueColour) const;

    /** Hands the inline editor's double clicks to the list: the second press of a double click on a
        value cell lands in the editor that its first click opened. */
    struct EditorDoubleClick : juce::MouseListener
    {
        explicit EditorDoubleClick (EqBandList& owner) : list (owner) {}
        void mouseDoubleClick (const juce::MouseEvent& e) override { list.mouseDoubleClick (e.getEventRelativeTo (&list)); }
        EqBandList& list;
    };

    EqView& view;
    Pill addBandPill { "Add band" };
    Pill presetsPill { "Presets" };
    Cell hover;
    Cell pressed;
    bool dragging = false;
    bool undoOpen = false;
    juce::Point<float> downPos;
    EqBand startBand {};
    EditorDoubleClick editorDoubleClick { *this };
    juce::TextEditor editor;
    Cell editing;
    juce::String openingText;  // the editor's text when it opened: left as it was, it changes nothing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqBandList)
};

} // namespace rev::ui
