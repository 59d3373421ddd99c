#pragma once

#include "rooms/IrInfo.h"
#include "scene/EqBand.h"
#include "scene/PartParam.h"
#include "ui/FileChooser.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace rev::ui
{

class Model;

/** The overlay in which the user chooses the room of one part: the rooms of the impulse-response
    library in tabs (all factory rooms, favourites, recently kept rooms, one tab per room family,
    imported impulse responses, user room presets), filtered by the search field, sorted by column
    or by likeness to a reference room ("Similar to").

    Choosing a row applies its room to the part at once, so that the user hears it while the song
    plays; Return or a double-click keeps it, Escape puts back the room, the settings, both EQs and
    the preset name the part had when the browser opened. A whole visit is one undo step named
    "room change", opened by open() and closed by close().

    The editor content builds one browser, hidden, and keeps it for its whole life; open() shows it
    for a part and close() hides it again (then onClosed runs). Message thread only: the browser
    reads the part's state from the model's scene (strings and EQs under its lock) and changes it
    only through the model. */
class RoomBrowser : public juce::Component,
                    public juce::ListBoxModel,
                    public juce::Timer,
                    public juce::KeyListener
{
public:
    /** One cell of the column header: its label, the sort mode it chooses and where it lies. */
    struct HeaderCell
    {
        juce::String label;
        int sortMode = 0;
        juce::Rectangle<int> bounds;
    };

    /** Sort modes: relevance (catalogue order without search words), by name, by decay time, by
        tone (brightest first), by likeness to `similarTo`. */
    static constexpr int sortRelevance = 0;
    static constexpr int sortName = 1;
    static constexpr int sortDecay = 2;
    static constexpr int sortTone = 3;
    static constexpr int sortSimilar = 4;

    /** Below this height the browser lays its tabs out in columns above the list. */
    static constexpr int compactBelowHeight = 546;
    static constexpr int rowHeight = 40;
    /** The star column at the right end of a row: a click there toggles the favourite. */
    static constexpr int starColumnWidth = 44;

    /** Builds the browser, hidden, and reads the families of the factory catalogue. */
    explicit RoomBrowser (Model& model);
    ~RoomBrowser() override;

    /** Shows the browser for `part` (0..5), remembering the part's room, settings, EQs and preset
        name for a cancel; opens the visit's undo step when the browser was hidden. Called while
        visible it only takes the part and remembers its state anew. */
    void open (int part);

    /** Hides a visible browser (nothing while hidden): `keep` keeps the current room and puts it at
        the front of the recent list; otherwise everything open() remembered is put back. Closes the
        visit's undo step, stops the timer, hides, then calls onClosed. */
    void close (bool keep);

    /** Called last by close(). */
    std::function<void()> onClosed;

    /** The part being browsed. */
    int getPart() const { return part; }

    /** Recomputes every tab's row count and the current tab's rows for the search text. With
        `keepSelection` the selected row stays selected when it is still listed; otherwise a
        search selects its first row. Never applies a room. */
    void rebuildRows (bool keepSelection);

    /** Return: applies the selected row when it is not the part's room already, then close (true). */
    void keepSelected();

    /** The menu of a user preset row ("Rename", "Delete"), shown asynchronously at `screenPosition`.
        Its choice is carried out later, and only while this browser still exists. */
    void presetMenu (int row, juce::Point<int> screenPosition);

    /** Opens a text field over the name of a preset row (replacing an open one), its text selected and
        focused: Return or moving the focus away renames the preset, Escape closes it unchanged. A
        name another preset has (in any letter case) or a failed write leaves it open, outlined red. */
    void renamePresetRow (int row);

    /** The "Load IR file..." button: asks for one audio file, imports it into the library's imported
        list and applies it, or shows in the results line why it could not be read. */
    void loadFile();

    /** Test seam of loadFile: answers in place of the dialog (given its title and patterns) with the
        chosen file or folder, or an empty file for a cancel; null restores the dialog. */
    using FileChooserSeam = std::function<juce::File (const juce::String& title, const juce::String& patterns)>;
    static void setFileChooserSeamForTesting (FileChooserSeam seam);

    /** Geometry and label of a tab: 0 "All rooms", 1 "Favorites", 2 "Recent", 3 .. n+2 the n
        families, n+3 "Imported", n+4 "User presets". */
    juce::Rectangle<int> tabBounds (int tabIndex) const;
    juce::String tabLabel (int tabIndex) const;

    /** The first selected row's identifier, else the part's room (empty without a scene). */
    juce::String currentId() const;

    /** The room "Similar to" compares with: the room of currentId, which for a user preset's row
        is the preset's room (empty when the preset is gone). */
    juce::String similarCandidate() const;

    /** The rows of a tab for the current search text, sort mode and order. The entries belong to the
        library, or (preset rows) to this browser; they stay valid until the preset rows are made
        again, which only a later call of this does. */
    std::vector<const IrInfo*> rowsForTab (int tabIndex);

    // State the owner and the tests read.
    int getTab() const { return tab; }
    int getSortMode() const { return sortMode; }
    bool isReversed() const { return reverseOrder; }
    const juce::String& getSimilarTo() const { return similarTo; }
    const std::vector<const IrInfo*>& getRows() const { return rows; }
    const std::vector<int>& getTabCounts() const { return tabCounts; }
    const juce::StringArray& getFamilies() const { return families; }
    const std::array<HeaderCell, 4>& getHeaderCells() const { return headerCells; }
    bool isCompact() const { return compactLayout; }
    juce::TextEditor& getSearchField() { return searchField; }
    juce::ListBox& getList() { return list; }
    Pill& getLoadButton() { return loadButton; }
    /** The open rename field, or nullptr. */
    juce::TextEditor* getRenameField() { return renameField.get(); }
    /** The "Similar to" button as it is now (empty when it is not offered). */
    juce::Rectangle<int> similarButtonBounds() const;
    /** The results line's text ("12 rooms match in Halls"). */
    juce::String resultsText() const;
    /** The title and subtitle shown over an empty list (both empty when none is). */
    std::pair<juce::String, juce::String> emptyListTexts() const;

    // juce::Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // juce::Timer
    void timerCallback() override;

    // juce::KeyListener, on the search field: its keys as above; a plain Space while the field is
    // empty goes on to the components around the browser (the editor plays or stops).
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

private:
    /** One row per user room preset whose room the library knows, made from that room's entry. */
    struct PresetRows
    {
        std::deque<IrInfo> entries;
        int presetCount = -1;
        int catalogueGeneration = -1;
        std::vector<std::pair<juce::String, juce::String>> madeFrom;  // (name, room) per preset
    };

    int familyTabCount() const { return families.size(); }
    int importedTab() const { return familyTabCount() + 3; }
    int presetsTab() const { return familyTabCount() + 4; }
    int tabCount() const { return familyTabCount() + 5; }

    void applyRow (int row);
    void deletePreset (const juce::String& name);
    void finishRename (bool commit);
    void fileChosen (const juce::File& file);
    void showImported (const juce::String& id);
    bool isValidRow (int row) const { return row >= 0 && row < static_cast<int> (rows.size()); }
    int firstSelectedRow() const;
    int rowOfId (const juce::String& id) const;  // -1 when no row has it
    void selectQuietly (int row);
    void moveSelection (int step);
    void pressSimilar();
    void chooseTab (int tabIndex);
    void chooseHeader (int mode);
    bool inStarColumn (const juce::MouseEvent&) const;

    void rememberPartState();
    void restoreRememberedState();
    juce::String searchText() const;

    void catalogueRows (int tabIndex, std::vector<const IrInfo*>& out);
    /** In "Similar to" mode, orders user presets' rows by how like the reference their rooms are. */
    void orderBySimilarity (std::vector<const IrInfo*>& entries) const;
    void sortByColumn (std::vector<const IrInfo*>& entries) const;
    const std::deque<IrInfo>& presetRows();

    int hitTab (juce::Point<int>) const;
    int hitHeader (juce::Point<int>) const;

    void layOutTall();
    void layOutCompact();
    void layOutHeader();
    void paintTab (juce::Graphics&, int tabIndex);
    void paintSimilarButton (juce::Graphics&, juce::Rectangle<int> button);
    void paintHeader (juce::Graphics&);
    void paintEmptyList (juce::Graphics&);
    void paintHint (juce::Graphics&);
    void paintTypesHeading (juce::Graphics&);

    Model& model;
    int part = 0;
    juce::TextEditor searchField;
    juce::ListBox list { "rooms" };
    Pill loadButton { "Load IR file..." };
    IconButton closeButton { "Close (Escape)", Icon::close };
    juce::StringArray families;
    int tab = 0;
    std::vector<int> tabCounts;
    std::vector<const IrInfo*> rows;
    std::array<HeaderCell, 4> headerCells;
    int sortMode = sortRelevance;
    bool reverseOrder = false;
    juce::String similarTo;
    juce::String statusMessage;
    int hoveredTab = -1;
    int hoveredHeader = -1;
    bool similarHovered = false;
    bool suppressApply = false;
    bool compactLayout = false;
    juce::Rectangle<int> tabArea, resultsLine, similarButton, headerArea, hintLine, listArea;
    juce::String rememberedRoom;
    std::array<float, kPartParamCount> rememberedParams {};
    Eq rememberedRoomEq {};
    Eq rememberedPartEq {};
    juce::String rememberedPresetName;
    bool reportedUnavailable = false;
    PresetRows presetRowCache;
    std::unique_ptr<juce::TextEditor> renameField;
    juce::String renamedPresetName;  // the preset renameField renames
    std::unique_ptr<FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomBrowser)
};

} // namespace rev::ui
