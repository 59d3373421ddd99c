#pragma once

#include "rooms/EqPreset.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace rev::ui
{

/** The EQ presets popup, shown in a juce::CallOutBox by EqView::openPresets: "Flat", the built-in
    presets under their group headings and the user's own presets, each row with a small response
    curve; the preset equal to the EQ is marked. A click (or Up and Down) applies a preset through
    onChoose and keeps the popup open; a double click, Return or Escape closes it. Below the list the
    current EQ is saved under a typed name as a user preset (".sonaveleq" in the preset folder), and
    a user preset's bin button moves its file to the Trash.

    The popup keeps its own copy of the presets; the user presets are read from disk when it opens,
    after a save and after a delete. Everything, the file work included, runs synchronously on the
    message thread. */
class EqPresetPicker : public juce::Component
{
public:
    static constexpr int kWidth = 452;

    /** A line of the list: a group heading, a preset, or the note shown when the user has no preset. */
    struct Row
    {
        enum Kind
        {
            header = 0,
            presetRow = 1,
            note = 2
        };
        int kind = header;
        juce::String text;    // the heading or the note
        int presetIndex = -1; // into the presets, -1 for headings and notes
        int y = 0;
        int height = 0;
    };

    /** Draws the rows inside the viewport and takes their mouse input. */
    class List : public juce::Component
    {
    public:
        explicit List (EqPresetPicker& owner);

        int getHoverRow() const noexcept { return hoverRow; }
        bool isOverDelete() const noexcept { return hoverDelete; }
        /** The row under `y` (list coordinates), or -1. */
        int rowAt (int y) const;
        /** The bin button of row `row` (list coordinates). */
        juce::Rectangle<int> deleteButtonOf (int row) const;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        bool isUserPreset (int row) const;
        bool onDeleteButton (int row, juce::Point<int> at) const;
        void paintPresetRow (juce::Graphics&, const Row&, int rowIndex, int current) const;

        EqPresetPicker& owner;
        int hoverRow = -1;
        bool hoverDelete = false;
    };

    /** A popup for an EQ of `currentBands`, laid out for a top-level component `topLevelHeight`
        pixels high. Reads the user presets from disk. */
    EqPresetPicker (const Eq& currentBands, int topLevelHeight);

    /** Called with each applied preset. */
    std::function<void (const EqPreset&)> onChoose;

    /** Opens a folder in the file manager; false when it could not. Seam for tests; by default
        showFolderInFileManager, whose later failure says so as a false return does. */
    std::function<bool (const juce::String& folder)> openFolder;

    /** Applies preset `presetIndex` (ignored out of range): it becomes the current EQ of the popup,
        the enclosing box is asked to close when `close` is set (it closes after this event), then
        onChoose runs with a copy. */
    void choose (int presetIndex, bool close);

    /** Saves the current EQ under the typed name; a blank name only focuses the editor. */
    void saveAsUserPreset();

    /** Moves user preset `presetIndex`'s file to the Trash (built-in presets and indices out of range
        are ignored) and lists the user presets again, keeping the scroll position. */
    void deleteUserPreset (int presetIndex);

    /** The line under a preset's name: a built-in preset's description, or the number of a user
        preset's bands ("1 bands", as every count). */
    static juce::String secondLineOf (const EqPreset& preset);

    /** A thumbnail of the EQ's response over 20 Hz..20 kHz: 72 points from `left`, `width` wide,
        within 11 px of `middle` for +-18 dB. */
    static juce::Path thumbnailCurve (const Eq& eq, float left, float width, float middle);

    /** The list's height cap for a top-level component `topLevelHeight` pixels high. */
    static int listCapFor (int topLevelHeight);

    const std::vector<EqPreset>& getPresets() const noexcept { return presets; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    const Eq& getBands() const noexcept { return bands; }
    int getHighlightedRow() const noexcept { return highlightedRow; }
    /** The first preset equal to the current EQ, or -1. */
    int currentPreset() const;
    List& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextEditor& getEditor() noexcept { return editor; }
    Pill& getSaveButton() noexcept { return saveButton; }
    IconButton& getFolderButton() noexcept { return folderButton; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void rebuildRows();
    void updateSaveButton();
    void dismiss();
    int rowOfPreset (int presetIndex) const;
    int userPresetNamed (const juce::String& name) const;
    void scrollToShowRow (int row);
    void showEditorMessage (const juce::String& message, juce::uint32 colour);
    /** The editor line says that the presets folder did not open (and the report goes out). */
    void folderNotOpened();

    std::vector<EqPreset> presets;
    std::vector<Row> rows;
    Eq bands {};
    int highlightedRow = -1;
    List list { *this };
    juce::Viewport viewport;
    juce::TextEditor editor;
    Pill saveButton { "Save" };
    IconButton folderButton;
    juce::Rectangle<int> bottomBar;
    int listCap = 396;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqPresetPicker)
};

} // namespace rev::ui
