/*
 * Shows a scrolling list of EQ presets (a flat one, the built-in ones by group, then the user's
 * own) above a row for naming, saving and finding presets. `presets` holds the data, and `rows`
 * maps vertical positions in the list to indices into it, so rebuildRows() makes both together and
 * row numbers do not survive it. Clicks in the nested list and arrow keys in the popup both end in
 * choose(), which stores the bands as the current EQ and hands a copy of the preset to onChoose.
 * Saving and deleting change files first, then reload the user presets, rebuild the rows and put
 * the scroll position right. No selected preset is stored: the marked one is found by comparing
 * bands.
 */
#include "ui/views/eq/EqPresetPicker.h"

#include "platform/Trash.h"
#include "rooms/EqModel.h"
#include "rooms/EqResponse.h"
#include "rooms/PresetFiles.h"
#include "telemetry/ErrorReport.h"
#include "ui/ShowFolder.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/widgets/Icon.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr juce::uint32 kText = 0xfff2ede5;
constexpr juce::uint32 kSoftText = 0xffc4bdb2;
constexpr juce::uint32 kDimText = 0xff9d968b;
constexpr juce::uint32 kFaint = Palette::textDim;
constexpr juce::uint32 kTile = 0xff0f0e0c;
constexpr juce::uint32 kAccent = 0xfff0a65e;
constexpr juce::uint32 kDanger = 0xffe0705e;

constexpr int kListWidth = 434;
constexpr int kPresetHeight = 46;
constexpr int kHeaderHeight = 30;
constexpr int kNoteHeight = 40;
constexpr int kChrome = 82;           // title, line and bottom row around the list
constexpr int kScrollMargin = 76;     // a matching preset's row top below the view's top on opening
constexpr int kCurvePoints = 72;
constexpr int kErrorPlace = 4;        // "EQ presets"

const char* const userGroup = "Your presets";
const char* const noUserPresets = "None yet. Name the EQ below and save it, to load it in any session.";

juce::Font nameFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}

juce::Font smallFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

juce::Font headingFont()
{
    return LookAndFeel::fontFor (FontStyle::expandedSemiBold, 11.0f, 0.06f);
}

/** `text` as it is when it fits `width` in `font`, else shortened in its middle with an ellipsis, so
    that both its start and its end (an error's number) stay readable. */
juce::String fittedKeepingBothEnds (const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (text) <= width)
        return text;
    // The cut widens by one character per pass, so the first text that fits is the longest one.
    // With 10 characters and a cut of 4, `from` is 3 and the first 3 and last 3 stay; with a cut
    // of 3 the odd character goes to the end (3 and 4).
    const auto dots = juce::String::charToString ((juce::juce_wchar) 0x2026);
    for (int cut = 1; cut < text.length(); ++cut)
    {
        const int from = (text.length() - cut) / 2;
        const auto shorter = text.substring (0, from) + dots + text.substring (from + cut);
        if (font.getStringWidthFloat (shorter) <= width)
            return shorter;
    }
    // Reached when even one character beside the ellipsis is too wide; the ellipsis is returned
    // without being measured against the width.
    return dots;
}

// Marked built-in, so it has no delete button and a user preset may bear the same name without the
// save button offering to replace it. rebuildRows() puts it at index 0.
EqPreset flatPreset()
{
    return { "Flat", {}, "No bands: the room as it is", Eq {}, true, {} };
}

int usedCount (const Eq& eq)
{
    return (int) std::count_if (eq.begin(), eq.end(), [] (const EqBand& b) { return b.used; });
}

} // namespace

// ---- the popup --------------------------------------------------------------------------------

EqPresetPicker::EqPresetPicker (const Eq& currentBands, int topLevelHeight)
    : bands (currentBands), folderButton ("Show the folder your presets are kept in", Icon::folder),
      listCap (listCapFor (topLevelHeight))
{
    setWantsKeyboardFocus (true);
    // A failure can arrive in two ways: through the callback passed here, or as a false return
    // value, which the folder button's handler checks. Both lead to folderNotOpened().
    openFolder = [this] (const juce::String& folder) { return showFolderInFileManager (*this, folder, [this] { folderNotOpened(); }); };

    // False leaves ownership with this object: `list` is a member, so the viewport must not delete
    // it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    editor.setFont (LookAndFeel::fontFor (FontStyle::regular, 13.0f));
    editor.setIndents (10, 7);
    editor.setTextToShowWhenEmpty ("Name this EQ to save it", juce::Colour (kFaint));
    editor.setInputRestrictions (60);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (kTile));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (kText));
    editor.setColour (juce::TextEditor::outlineColourId, Palette::withAlpha (kText, 0x18));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::withAlpha (kText, 0x40));
    editor.onTextChange = [this] { updateSaveButton(); };
    editor.onReturnKey = [this] { saveAsUserPreset(); };
    editor.onEscapeKey = [this] { dismiss(); };
    addAndMakeVisible (editor);

    saveButton.style = Pill::filled;
    saveButton.onClick = [this] { saveAsUserPreset(); };
    addAndMakeVisible (saveButton);

    folderButton.onColour = juce::Colour (kAccent);
    folderButton.offColour = juce::Colour (kSoftText);
    folderButton.onClick = [this] {
        if (openFolder && ! openFolder (eqPresetFolder().getFullPathName()))
            folderNotOpened();
    };
    addAndMakeVisible (folderButton);

    // The order matters: the user presets are loaded before rebuildRows() reads them, and the
    // popup's height is taken from the list height that rebuildRows() computes. setSize() then
    // runs the first layout.
    userEqPresets (true);
    rebuildRows();
    setSize (kWidth, std::min (list.getHeight(), listCap) + kChrome);
    updateSaveButton();

    if (const int row = rowOfPreset (currentPreset()); row >= 0)
    {
        const int top = rows[(size_t) row].y;
        // Opens with the current preset in view and some context above it. The first built-in row
        // under a heading starts at 46 + 30 = 76, which still gives 0, so the list stays at its
        // top; a row at 122 scrolls to 46.
        viewport.setViewPosition (0, top < kScrollMargin + 1 ? 0 : top - kScrollMargin);
    }
}

// Samples the response at 72 points spaced evenly in log frequency, from 20 Hz at the left edge to
// 20 kHz at the right. Levels are clamped to 18 dB either way and drawn as at most 11 pixels from
// `middle`, so +9 dB lies 5.5 pixels above it. The floor of 1.0e-6 (-120 dB) keeps log10 away from
// zero.
juce::Path EqPresetPicker::thumbnailCurve (const Eq& eq, float left, float width, float middle)
{
    juce::Path path;
    for (int j = 0; j < kCurvePoints; ++j)
    {
        const double t = (double) j / (kCurvePoints - 1);
        const double hz = 20.0 * std::pow (1000.0, t);
        const double db = 20.0 * std::log10 (std::max (std::abs (eqResponse (eq, -1, hz)), 1.0e-6));
        const juce::Point<float> point (left + width * (float) t, middle - 11.0f * (float) juce::jlimit (-1.0, 1.0, db / 18.0));
        if (j == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}
juce::String EqPresetPicker::secondLineOf (const EqPreset& preset)
{
    return preset.builtIn ? preset.description : juce::String (usedCount (preset.bands)) + " bands";
}

// The list's greatest height, chosen so that list and chrome together stay 36 pixels below the
// top-level height: 400 gives 282, and 282 + 82 = 364. The limits join without a jump, as 210 -
// 118 = 92 and 514 - 118 = 396. Between 37 and 209 the minimum of 92 wins over that margin.
int EqPresetPicker::listCapFor (int topLevelHeight)
{
    if (topLevelHeight < 37)
        return 396;  // too small to tell
    if (topLevelHeight < 210)
        return 92;
    if (topLevelHeight < 514)
        return topLevelHeight - 118;
    return 396;
}

// Fills `presets` as flat, built-in, own, and lays the rows out from top to bottom in the same
// order. Reads the user presets as last loaded, so a caller that has changed their files calls
// userEqPresets (true) first. References into `presets` or `rows` are invalid afterwards.
void EqPresetPicker::rebuildRows()
{
    presets.clear();
    presets.push_back (flatPreset());
    const auto& builtIns = builtInEqPresets();
    presets.insert (presets.end(), builtIns.begin(), builtIns.end());
    const auto& own = userEqPresets (false);
    presets.insert (presets.end(), own.begin(), own.end());

    rows.clear();
    int y = 0;
    // Appends a row at the running height `y`, so rows touch without gaps and `y` ends as the
    // list's full height. Headings and notes carry the index -1.
    const auto add = [&] (int kind, const juce::String& text, int index, int height) {
        rows.push_back ({ kind, text, index, y, height });
        y += height;
    };
    add (Row::presetRow, {}, 0, kPresetHeight);
    juce::String group;
    for (int i = 1; i <= (int) builtIns.size(); ++i)
    {
        // A heading appears where the group differs from the preceding preset's, so presets of one
        // group must be adjacent or their heading would repeat.
        if (presets[(size_t) i].group != group)
        {
            group = presets[(size_t) i].group;
            add (Row::header, group, -1, kHeaderHeight);
        }
        add (Row::presetRow, {}, i, kPresetHeight);
    }
    add (Row::header, userGroup, -1, kHeaderHeight);
    if (own.empty())
        add (Row::note, noUserPresets, -1, kNoteHeight);
    for (int i = 1 + (int) builtIns.size(); i < (int) presets.size(); ++i)
        add (Row::presetRow, {}, i, kPresetHeight);

    list.setSize (kListWidth, y);
    // The old number could now point at a heading or another preset. Arrow keys start from the
    // current preset again.
    highlightedRow = -1;
    // During construction the popup has no size yet, and the constructor's setSize() does the
    // layout instead.
    if (! getBounds().isEmpty())
        resized();
    list.repaint();
}

// The first match wins, in the order flat, built-in, own: a user preset with the same bands as a
// built-in one leaves the built-in one marked. Gives -1 when the EQ matches no preset.
int EqPresetPicker::currentPreset() const
{
    const auto match = std::find_if (presets.begin(), presets.end(), [this] (const EqPreset& p) { return sameEq (p.bands, bands); });
    return match == presets.end() ? -1 : (int) std::distance (presets.begin(), match);
}

// Passes -1 through, so the result of currentPreset() or userPresetNamed() can be handed over
// unchecked.
int EqPresetPicker::rowOfPreset (int presetIndex) const
{
    if (presetIndex < 0)
        return -1;
    const auto row = std::find_if (rows.begin(), rows.end(), [presetIndex] (const Row& r) {
        return r.kind == Row::presetRow && r.presetIndex == presetIndex;
    });
    return row == rows.end() ? -1 : (int) std::distance (rows.begin(), row);
}

// Ignores letter case and skips built-in presets, so typing "warm" finds the user's "Warm".
int EqPresetPicker::userPresetNamed (const juce::String& name) const
{
    const auto match = std::find_if (presets.begin(), presets.end(), [&name] (const EqPreset& p) {
        return ! p.builtIn && p.name.equalsIgnoreCase (name);
    });
    return match == presets.end() ? -1 : (int) std::distance (presets.begin(), match);
}

void EqPresetPicker::updateSaveButton()
{
    const auto name = editor.getText().trim();
    const bool replace = name.isNotEmpty() && userPresetNamed (name) >= 0;
    const juce::String text = replace ? "Replace" : "Save";
    // The button's width follows its text and the editor takes what is left, so a new text needs a
    // new layout. Typing that leaves the text as it was skips this.
    if (saveButton.getButtonText() != text)
    {
        saveButton.setButtonText (text);
        resized();
    }
    saveButton.setEnabled (name.isNotEmpty());
    saveButton.setTooltip (replace ? "Replace your preset \"" + name + "\" with this EQ" : "Save this EQ as one of your presets");
}

void EqPresetPicker::dismiss()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

// Applies a preset, and closes the popup too if asked. An index out of range does nothing.
void EqPresetPicker::choose (int presetIndex, bool close)
{
    if (presetIndex < 0 || presetIndex >= (int) presets.size())
        return;
    // A copy, so that the callback's argument stays valid even if the callback leads to `presets`
    // being rebuilt.
    const EqPreset chosen = presets[(size_t) presetIndex];
    bands = chosen.bands;
    list.repaint();
    if (close)
        dismiss();  // takes effect after this event: the popup is still here for onChoose
    if (onChoose)
        onChoose (chosen);
}

// Shows a message as the editor's placeholder, which is visible only while the field is empty;
// hence the clear(). A caller that still needs the typed name must have copied it before. A
// shortened message is given in full as the tooltip.
void EqPresetPicker::showEditorMessage (const juce::String& message, juce::uint32 colour)
{
    editor.clear();
    // The field's own text room: its width less the indent on either side.
    const float room = (float) std::max (0, editor.getWidth() - 2 * editor.getLeftIndent());
    const auto shown = fittedKeepingBothEnds (message, editor.getFont(), room);
    editor.setTextToShowWhenEmpty (shown, juce::Colour (colour));
    editor.setTooltip (shown != message ? message : juce::String());
    editor.repaint();
}

void EqPresetPicker::saveAsUserPreset()
{
    const auto name = editor.getText().trim();
    // Return in the editor gets here even while the save button is disabled.
    if (name.isEmpty())
    {
        editor.grabKeyboardFocus();
        return;
    }
    const auto result = saveEqPreset (name, bands);
    if (result.outcome != EqPresetSave::Outcome::saved)
    {
        showEditorMessage (result.message, kDanger);
        telem::reportErrorMessage (result.message, kErrorPlace);
        updateSaveButton();
        return;
    }

    // "Replace" promised one preset of this name whatever its letter case.
    for (const auto& old : readEqPresets())
        if (old.name.equalsIgnoreCase (name) && old.file != result.file)
            presetfiles::removeFile (old.file);
    userEqPresets (true);
    rebuildRows();
    showEditorMessage (result.message, kDimText);
    updateSaveButton();

    // Brings the saved preset's row to the bottom edge of the view. A row at 900 of height 46 in a
    // view of 396 scrolls to 550; a row that fits without scrolling gives 0.
    if (const int row = rowOfPreset (userPresetNamed (name)); row >= 0)
        viewport.setViewPosition (0, std::max (0, rows[(size_t) row].y + rows[(size_t) row].height - viewport.getViewHeight()));
}

// Moves the preset's file to the trash and reloads the list. Flat and built-in presets are
// ignored.
void EqPresetPicker::deleteUserPreset (int presetIndex)
{
    if (presetIndex < 0 || presetIndex >= (int) presets.size() || presets[(size_t) presetIndex].builtIn)
        return;
    const auto& preset = presets[(size_t) presetIndex];
    // A file that is already gone does not count as a failure; the reload below simply drops its
    // row.
    const bool refused = preset.file.existsAsFile() && ! platform::Trash::moveToTrash (preset.file.getFullPathName().toStdString());
    // The message is built now because `preset` refers into `presets`, which rebuildRows() clears.
    const auto message = refused ? presetfiles::deleteFailedMessage (preset.name) : juce::String();
    userEqPresets (true);
    // Keeps the list where the user had it, although rebuilding resizes it; the viewport limits
    // the position if the list has become shorter.
    const auto scrolled = viewport.getViewPosition();
    rebuildRows();
    viewport.setViewPosition (scrolled);
    if (message.isNotEmpty())
    {
        showEditorMessage (message, kDanger);
        telem::reportErrorMessage (message, kErrorPlace);
    }
    updateSaveButton();
}

void EqPresetPicker::folderNotOpened()
{
    const auto message = folderNotOpenedMessage();
    showEditorMessage (message, kDanger);
    telem::reportErrorMessage (message, kErrorPlace);
}

// Scrolls no further than needed; a row already in full view moves nothing. `row` must be a valid
// index.
void EqPresetPicker::scrollToShowRow (int row)
{
    const auto& r = rows[(size_t) row];
    const int top = viewport.getViewPositionY();
    const int height = viewport.getViewHeight();
    if (r.y < top)
    {
        // Going up, the heading directly above is revealed as well: with a heading at 46 and its
        // first preset at 76, the view goes to 46.
        const bool underHeading = row > 0 && rows[(size_t) row - 1].kind == Row::header;
        viewport.setViewPosition (0, std::max (0, r.y - (underHeading ? kHeaderHeight : 0)));
    }
    else if (r.y + r.height > top + height)
        viewport.setViewPosition (0, r.y + r.height - height);
}

// Arrow keys apply a preset at once, so onChoose runs at each step and Return has nothing left to
// confirm: like Escape, it just closes. Keys with a modifier are left unhandled.
bool EqPresetPicker::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::escapeKey))
    {
        dismiss();
        return true;
    }
    const bool up = key.isKeyCode (juce::KeyPress::upKey);
    if (! up && ! key.isKeyCode (juce::KeyPress::downKey))
        return false;

    const int step = up ? -1 : 1;
    // With nothing highlighted and no matching preset the start is -1: Down then lands on row 0,
    // the flat preset, while Up finds no row.
    int row = (highlightedRow >= 0 ? highlightedRow : rowOfPreset (currentPreset())) + step;
    // Steps over headings and the note: Down from the flat preset at row 0 passes a heading at row
    // 1 and stops at row 2.
    while (row >= 0 && row < (int) rows.size() && rows[(size_t) row].kind != Row::presetRow)
        row += step;
    // At either end the key still counts as handled, so it does not travel on to a parent
    // component.
    if (row < 0 || row >= (int) rows.size())
        return true;
    highlightedRow = row;
    scrollToShowRow (row);
    choose (rows[(size_t) row].presetIndex, false);
    return true;
}

// Places the bottom row relative to the viewport's bottom, not the popup's. The popup's height is
// set once in the constructor, so a list that grows later scrolls, and one that becomes shorter
// than the view draws the controls up with it.
void EqPresetPicker::resized()
{
    const int listHeight = list.getHeight();
    viewport.setBounds (8, 30, 436, std::max (0, std::min (listHeight, getHeight() - kChrome)));
    // The viewport needs its bounds first: the visible width depends on whether the scroll bar is
    // shown. With the bar, 436 - 8 = 428 remain for the rows, replacing the width that
    // rebuildRows() gave.
    list.setSize (viewport.getMaximumVisibleWidth(), listHeight);

    const int y = viewport.getBottom() + 13;
    folderButton.setBounds (413, y, 30, 30);
    const int textWidth = static_cast<int> (nameFont().getStringWidthFloat (saveButton.getButtonText()));
    // The button is 84 to 398 wide with its right edge fixed at 406, and the editor ends 8 pixels
    // to its left. At the minimum width the button starts at 322 and the editor spans 8 to 314.
    const int saveWidth = std::min (std::max (textWidth + 28, 84), 398);
    saveButton.setBounds (406 - saveWidth, y, saveWidth, 30);
    editor.setBounds (8, y, std::max (0, 390 - saveWidth), 30);
    bottomBar = { 8, viewport.getBottom() + 12, 436, 32 };
}

void EqPresetPicker::paint (juce::Graphics& g)
{
    g.setFont (headingFont());
    g.setColour (juce::Colour (kDimText));
    g.drawText ("EQ presets", juce::Rectangle<int> (16, 8, getWidth() - 32, 16), juce::Justification::centredLeft, false);
    g.setColour (Palette::withAlpha (kText, 0x18));
    g.fillRect (12, viewport.getBottom() + 5, 428, 1);
}

// ---- the list ---------------------------------------------------------------------------------

EqPresetPicker::List::List (EqPresetPicker& picker) : owner (picker) {}

// The row's bottom edge is excluded, so a shared edge belongs to the lower row: 45 is in the first
// row, 46 in the second. Gives -1 outside the rows.
int EqPresetPicker::List::rowAt (int y) const
{
    const auto& rows = owner.rows;
    const auto row = std::find_if (rows.begin(), rows.end(), [y] (const Row& r) { return y >= r.y && y < r.y + r.height; });
    return row == rows.end() ? -1 : (int) std::distance (rows.begin(), row);
}

// A square of 28 centred in the row's height: in a list 428 wide it spans 392 to 420, starting 9
// pixels below the top of a 46-pixel row. Used both for drawing and for hit tests, so the two
// agree.
juce::Rectangle<int> EqPresetPicker::List::deleteButtonOf (int row) const
{
    const auto& r = owner.rows[(size_t) row];
    return { getWidth() - 36, r.y + (r.height - 28) / 2, 28, 28 };
}

// Accepts -1 and rows without a preset, so onDeleteButton() can take what rowAt() returns.
bool EqPresetPicker::List::isUserPreset (int row) const
{
    if (row < 0 || row >= (int) owner.rows.size() || owner.rows[(size_t) row].kind != Row::presetRow)
        return false;
    return ! owner.presets[(size_t) owner.rows[(size_t) row].presetIndex].builtIn;
}

bool EqPresetPicker::List::onDeleteButton (int row, juce::Point<int> at) const
{
    return isUserPreset (row) && deleteButtonOf (row).contains (at);
}

void EqPresetPicker::List::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition().y);
    const bool overPreset = row >= 0 && owner.rows[(size_t) row].kind == Row::presetRow;
    setMouseCursor (overPreset ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const bool overDelete = onDeleteButton (row, e.getPosition());
    // Repaints only when the hovered part changes, since painting a row computes its whole
    // response curve.
    if (row != hoverRow || overDelete != hoverDelete)
    {
        hoverRow = row;
        hoverDelete = overDelete;
        repaint();
    }
}

void EqPresetPicker::List::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    hoverDelete = false;
    repaint();
}

void EqPresetPicker::List::mouseUp (const juce::MouseEvent& e)
{
    // Drags are ignored, and so is the second release of a double click, which mouseDoubleClick()
    // handles. Two quick clicks on a delete button therefore delete one preset, not also the one
    // that moves up under the pointer.
    if (! e.mouseWasClicked() || e.getNumberOfClicks() != 1)
        return;
    const int row = rowAt (e.getPosition().y);
    if (row < 0 || owner.rows[(size_t) row].kind != Row::presetRow)
        return;
    owner.highlightedRow = row;
    const int index = owner.rows[(size_t) row].presetIndex;
    if (onDeleteButton (row, e.getPosition()))
    {
        // Cleared before the deletion, because the hovered row number may mean another row once
        // the list is rebuilt.
        hoverRow = -1;
        hoverDelete = false;
        owner.deleteUserPreset (index);
    }
    else
    {
        owner.choose (index, false);
        // Takes the focus from the name editor so that the arrow keys continue from the clicked
        // row.
        owner.grabKeyboardFocus();
    }
    repaint();
}

// The first click has already applied the preset; this applies it again and closes the popup. The
// delete button is left out, so double-clicking it does not choose a preset.
void EqPresetPicker::List::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition().y);
    if (row < 0 || owner.rows[(size_t) row].kind != Row::presetRow || onDeleteButton (row, e.getPosition()))
        return;
    owner.choose (owner.rows[(size_t) row].presetIndex, true);
}

void EqPresetPicker::List::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    // Looked up once per paint, as it compares the EQ with the presets one by one.
    const int current = owner.currentPreset();
    for (int i = 0; i < (int) owner.rows.size(); ++i)
    {
        const auto& row = owner.rows[(size_t) i];
        const juce::Rectangle<int> area (0, row.y, getWidth(), row.height);
        // Rows outside the area being redrawn are skipped, which saves working out their curves.
        if (! area.intersects (clip))
            continue;
        if (row.kind == Row::note)
        {
            g.setFont (smallFont());
            g.setColour (juce::Colour (kDimText));
            g.drawFittedText (row.text, area.withTrimmedLeft (8).withTrimmedRight (8).reduced (0, 4), juce::Justification::centredLeft, 2);
        }
        else if (row.kind == Row::header)
        {
            g.setFont (headingFont());
            g.setColour (juce::Colour (kDimText));
            g.drawText (row.text, juce::Rectangle<int> (8, row.y + 8, getWidth() - 8, row.height - 8), juce::Justification::topLeft, true);
            g.setColour (Palette::withAlpha (kText, 0x0f));
            g.fillRect (8, row.y + row.height - 1, std::max (0, getWidth() - 16), 1);
        }
        else
            paintPresetRow (g, row, i, current);
    }
}

// The current preset has the stronger background and a bar at the left; a hovered or highlighted
// row has a fainter background. Both brighten the curve and the name.
void EqPresetPicker::List::paintPresetRow (juce::Graphics& g, const Row& row, int rowIndex, int current) const
{
    const auto& preset = owner.presets[(size_t) row.presetIndex];
    const auto r = juce::Rectangle<float> (2.0f, (float) row.y + 2.0f, (float) getWidth() - 4.0f, (float) row.height - 4.0f);
    const bool isCurrent = row.presetIndex == current;
    const bool lit = rowIndex == hoverRow || rowIndex == owner.highlightedRow;

    if (lit || isCurrent)
    {
        g.setColour (Palette::withAlpha (kText, isCurrent ? 0x14 : 0x0d));
        g.fillRoundedRectangle (r, 6.0f);
    }
    if (isCurrent)
    {
        g.setColour (juce::Colour (kAccent));
        g.fillRoundedRectangle (3.75f, r.getY() + 8.0f, 2.5f, r.getHeight() - 16.0f, 1.25f);
    }

    const float middle = r.getCentreY();
    g.setColour (juce::Colour (kTile));
    // The tile reaches 15 pixels above and below `middle`, so the curve's limit of 11 leaves 4 to
    // spare.
    g.fillRoundedRectangle (14.0f, middle - 15.0f, 76.0f, 30.0f, 4.0f);
    g.setColour (Palette::withAlpha (kText, 0x1a));
    g.fillRect (19.0f, middle - 0.5f, 66.0f, 1.0f);
    g.setColour (juce::Colour (isCurrent || lit ? kAccent : kSoftText));
    g.strokePath (thumbnailCurve (preset.bands, 19.0f, 66.0f, middle),
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // User presets leave 40 pixels at the right for the delete button, built-in ones 8. In a list
    // 428 wide a user preset's text is 284 wide and ends at 386, short of the button at 392.
    const int textWidth = std::max (0, getWidth() - 104 - (preset.builtIn ? 8 : 40));
    g.setFont (nameFont());
    g.setColour (juce::Colour (isCurrent || lit ? kText : kSoftText));
    g.drawText (preset.name, juce::Rectangle<int> (102, row.y + 7, textWidth, 18), juce::Justification::centredLeft, true);
    g.setFont (smallFont());
    g.setColour (juce::Colour (kDimText));
    g.drawText (secondLineOf (preset), juce::Rectangle<int> (102, row.y + 25, textWidth, 16), juce::Justification::centredLeft, true);

    if (! preset.builtIn && rowIndex == hoverRow)
    {
        const auto button = deleteButtonOf (rowIndex).toFloat();
        if (hoverDelete)
        {
            g.setColour (Palette::withAlpha (kDanger, 0x1f));
            g.fillRoundedRectangle (button, 4.0f);
        }
        paintIcon (g, Icon::trash, juce::Colour (hoverDelete ? kDanger : kDimText), button.reduced (7.0f), 1.3f);
    }
}

} // namespace rev::ui
