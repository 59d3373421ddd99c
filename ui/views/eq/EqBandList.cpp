/*
 * Lists the used EQ bands as rows of cells below two header pills, and edits them by click, drag,
 * typed text and keys. The bands live in the view: rows are worked out from usedBands whenever
 * needed, and cell edits go through commitBand, which replaces one band in a copy and commits the
 * whole set. A press finds the cell and copies its band, a drag computes new values from that
 * copy, and a click without a drag opens the shared text editor or steps a slope. The hover,
 * pressed and editing cells name a band slot, not a row, so anything that needs a position must
 * look the row up again.
 */
#include "ui/views/eq/EqBandList.h"

#include "rooms/EqModel.h"
#include "rooms/EqPreset.h"
#include "processor/UndoHistory.h"
#include "ui/Model.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/eq/EqTypeGlyph.h"
#include "ui/views/eq/EqValueText.h"
#include "ui/views/eq/EqView.h"
#include "ui/widgets/Icon.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rev::ui
{
namespace
{
using Column = EqBandList::Column;

constexpr juce::uint32 kText = 0xfff2ede5;
constexpr juce::uint32 kSoftText = 0xffc4bdb2;
constexpr juce::uint32 kDimText = 0xff9d968b;
constexpr juce::uint32 kFaint = Palette::textDim;
constexpr juce::uint32 kInk = 0xff151412;
constexpr juce::uint32 kTile = 0xff0f0e0c;
constexpr juce::uint32 kDanger = 0xffe0705e;
constexpr juce::uint32 kRoomAccent = 0xfff0a65e;
constexpr juce::uint32 kPartAccent = 0xffe9e3d8;

const char* const addTooltip = "Add a band (or click the graph where you want it)";
const char* const fullTooltip = "All 8 bands are in use";
const char* const presetsTooltip = "EQ presets: common curves for a room, and your own";

// The cells of a row from the left, with the gaps and the number badge between them.
struct Slot
{
    Column column;
    int width;
};
// The columns start at x = 6, 64, 98, 280, 384 and 494. The 26 px gap from 38 to 64 holds the
// number badge, which paintRow centres at x = 51, so a change to the widths before it must be made
// there too.
constexpr Slot kLayout[] = { { Column::none, 6 },  { Column::remove, 28 },   { Column::none, 4 },
                             { Column::none, 26 }, { Column::power, 28 },    { Column::none, 6 },
                             { Column::type, 170 }, { Column::none, 12 },    { Column::frequency, 104 },
                             { Column::gain, 110 }, { Column::shape, 110 } };
// Used for hit testing and for painting, so a column missing here would be neither clickable nor
// drawn.
constexpr Column kHitOrder[] = { Column::power, Column::type, Column::frequency, Column::gain, Column::shape, Column::remove };
// The order matters: when two frequencies are equally far from the used bands, addBand takes the
// earlier one.
constexpr float kCandidatesHz[] = { 1000.0f, 250.0f, 4000.0f, 100.0f, 630.0f, 1600.0f, 10000.0f, 60.0f };

bool isCut (EqType type)
{
    return type == EqType::lowCut || type == EqType::highCut;
}

bool isValueColumn (Column column)
{
    return column == Column::frequency || column == Column::gain || column == Column::shape;
}

juce::Font pillFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}

juce::Font captionFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

juce::Font valueFont()
{
    return LookAndFeel::fontFor (FontStyle::semiBold, 12.0f);
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    return static_cast<int> (font.getStringWidthFloat (text));
}

int slopeUp (int slope)
{
    // Goes one step up and stays at the top: 12 gives 24, 24 gives 48, 48 stays.
    return slope < 24 ? 24 : 48;
}

int slopeDown (int slope)
{
    // Goes one step down and stays at the bottom: 48 gives 24, 24 gives 12, 12 stays.
    return slope > 24 ? 24 : 12;
}

/** The number a typed text starts with (sign, digits, decimals), or none without a digit there. */
std::optional<float> leadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    juce::String number;
    if (*p == '-' || *p == '+')
        number << *p++;
    bool digits = false;
    bool point = false;
    // Reading stops at the first character that cannot continue the number: "2.5khz" gives 2.5 and
    // "1.2.3" gives 1.2.
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
        number << c;
    }
    // A lone sign or point is no number; without this test it would be read as 0.
    if (! digits)
        return std::nullopt;
    return number.getFloatValue();
}
} // namespace

EqBandList::EqBandList (EqView& graph) : view (graph)
{
    // Needed for keyPressed to receive Delete and Backspace.
    setWantsKeyboardFocus (true);

    addBandPill.style = Pill::outlined;
    addBandPill.icon = Icon::plus;
    addBandPill.setTooltip (addTooltip);
    addBandPill.onClick = [this] { addBand(); };
    addAndMakeVisible (addBandPill);

    presetsPill.style = Pill::outlined;
    presetsPill.icon = Icon::chevronDown;
    presetsPill.iconAfterText = true;
    presetsPill.setTooltip (presetsTooltip);
    presetsPill.onClick = [this] { view.openPresets (presetsPill.getScreenBounds()); };
    addAndMakeVisible (presetsPill);

    editor.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 12.0f));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setIndents (6, 4);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (kTile));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (kText));
    editor.setColour (juce::TextEditor::outlineColourId, Palette::withAlpha (kText, 0x18));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::withAlpha (kText, 0x40));
    editor.onReturnKey = [this] { commitEdit(); };
    editor.onEscapeKey = [this] { cancelEdit(); };
    // Hiding the editor also takes its focus. The visibility test keeps an edit that was already
    // committed or cancelled from being committed again.
    editor.onFocusLost = [this] {
        if (editor.isVisible())
            commitEdit();
    };
    // The second click of a double click lands on the editor that the first click opened, so a
    // listener is attached there too.
    editor.addMouseListener (&editorDoubleClick, true);
    // Added without being shown. This one editor is moved from cell to cell instead of being
    // created for each edit.
    addChildComponent (editor);
}

// ---- layout -----------------------------------------------------------------------------------

std::vector<int> EqBandList::usedBands() const
{
    // The index in this list is the row on screen and the element is the band slot: with slots 0,
    // 2 and 5 in use, row 1 is slot 2.
    std::vector<int> slots;
    const auto& bands = view.getBands();
    for (int slot = 0; slot < kEqBandCount; ++slot)
        if (bands[(size_t) slot].used)
            slots.push_back (slot);
    return slots;
}

// Walks the layout from the left. The row is not checked against the number of bands, so callers
// pass one that exists.
juce::Rectangle<int> EqBandList::cellBounds (int row, Column column) const
{
    if (column == Column::none)
        return {};
    const int y = kFirstRowY + kRowHeight * row;
    int x = 0;
    for (const auto& slot : kLayout)
    {
        // Cells that pass the right edge shrink, down to nothing: in a list 350 px wide the
        // frequency cell at 280 keeps 70 px and the gain cell gets 0.
        const int width = std::max (0, std::min (slot.width, getWidth() - x));
        if (slot.column == column)
            return { x, y, width, kRowHeight };
        x += width;
    }
    return {};
}

EqBandList::Cell EqBandList::cellAt (juce::Point<float> at) const
{
    const auto slots = usedBands();
    // floor is needed because a cast rounds towards zero, which would count a point just above the
    // first row as row 0.
    const int row = static_cast<int> (std::floor ((at.y - (float) kFirstRowY) / (float) kRowHeight));
    if (at.x < 0.0f || at.x >= (float) getWidth() || row < 0 || row >= (int) slots.size())
        return {};
    for (const auto column : kHitOrder)
        if (cellBounds (row, column).toFloat().contains (at))
            return { slots[(size_t) row], column };
    // The badge and the gaps still belong to the row, so pointing at them highlights it and
    // pressing them selects the band.
    return { slots[(size_t) row], Column::none };
}

// Brings the header in line with the bands. It must run after they change, because the pills keep
// their own text, tooltip and enabled state.
void EqBandList::refresh()
{
    const bool full = usedBands().size() >= (size_t) kEqBandCount;
    addBandPill.setEnabled (! full);
    addBandPill.setTooltip (full ? fullTooltip : addTooltip);

    const auto& bands = view.getBands();
    juce::String name = "Presets";
    // A flat EQ reads "Presets" even if some preset is flat as well.
    if (! eq::isFlat (bands))
    {
        // A preset is recognised by comparing bands, not by remembering which was chosen, so its
        // name goes away as soon as a band is edited.
        const auto named = [&] (const std::vector<EqPreset>& presets) {
            const auto match = std::find_if (presets.begin(), presets.end(),
                                             [&] (const EqPreset& p) { return sameEq (p.bands, bands); });
            return match == presets.end() ? std::optional<juce::String>() : match->name;
        };
        // Built-in presets are searched first, so a user preset with the same bands does not
        // replace their name.
        if (auto builtIn = named (builtInEqPresets()))
            name = *builtIn;
        else if (auto own = named (userEqPresets (false)))
            name = *own;
    }
    if (presetsPill.getButtonText() != name)
        presetsPill.setButtonText (name);

    // The text plus 48 px is held between 106 and 276, then 4 px are added: a text of 40 px gives
    // 110 and one of 300 px gives 280.
    const int width = std::min (std::max (textWidth (pillFont(), name) + 48, 106), 276) + 4;
    presetsPill.setBounds (addBandPill.getRight() + 8, 1, width, 28);
}

void EqBandList::resized()
{
    // Placed before refresh, which lines the presets pill up with this pill's right edge.
    addBandPill.setBounds (headerInset + 4, 1, textWidth (pillFont(), addBandPill.getButtonText()) + 54, 28);
    refresh();
}

// ---- texts ------------------------------------------------------------------------------------

juce::String EqBandList::captionText (const EqBand& band, Column column)
{
    // A band cut only takes negative gain, so its caption speaks of depth.
    if (column == Column::gain)
        return band.type == EqType::bandCut ? "Depth" : "Gain";
    if (column == Column::shape)
    {
        // The shape column stands for two fields: the slope for cuts and q for the other types.
        if (isCut (band.type))
            return "Slope";
        return band.type == EqType::lowShelf || band.type == EqType::highShelf ? "Knee" : "Q";
    }
    return {};
}

juce::String EqBandList::valueText (const EqBand& band, Column column)
{
    switch (column)
    {
        case Column::frequency: return frequencyText (band.freq);
        case Column::gain:
            // Cuts have no gain, so the cell shows an en dash.
            return isCut (band.type) ? juce::String::charToString (static_cast<juce::juce_wchar> (0x2013))
                                     : bandGainText (band.gain);
        case Column::shape:
            return isCut (band.type) ? juce::String (band.slope) + " dB/oct" : juce::String (band.q, 2);
        case Column::none:
        case Column::power:
        case Column::type:
        case Column::remove: break;
    }
    return {};
}

bool EqBandList::isEditable (const EqBand& band, Column column) const
{
    // The cell with the dash is the one that gets no hover highlight and is drawn faint.
    return ! (column == Column::gain && isCut (band.type));
}

// ---- edits ------------------------------------------------------------------------------------

const EqBand* EqBandList::bandAt (int slot) const
{
    // Gives null for a slot that is out of range or unused, so callers can pass the slot of an
    // empty cell or of a band removed meanwhile. The pointer leads into the view's bands, and
    // callers copy the band before they commit.
    if (slot < 0 || slot >= kEqBandCount || ! view.getBands()[(size_t) slot].used)
        return nullptr;
    return &view.getBands()[(size_t) slot];
}

void EqBandList::commitBand (int slot, const EqBand& band)
{
    // A band can disappear while it is being dragged or typed into. Writing it back would bring it
    // to life again.
    if (bandAt (slot) == nullptr)
        return;
    auto next = view.getBands();
    next[(size_t) slot] = band;
    view.commit (next);
    repaint();
}

void EqBandList::removeBand (int slot)
{
    view.deleteBand (slot);
    repaint();
}

void EqBandList::openStep()
{
    auto& model = view.getModel();
    // A drag calls this on each event; the flag lets the first call through, which makes the whole
    // drag one undo step.
    if (undoOpen || model.getScene() == nullptr || model.getUndoHistory() == nullptr)
        return;
    model.getUndoHistory()->begin (*model.getScene(), {}, false);
    undoOpen = true;
}

void EqBandList::closeStep()
{
    if (! undoOpen)
        return;
    // Cleared even if the scene or the history has gone since, so the next edit can open a step.
    undoOpen = false;
    auto& model = view.getModel();
    if (model.getScene() != nullptr && model.getUndoHistory() != nullptr)
        model.getUndoHistory()->record (*model.getScene());
}

// Places a new bell where the EQ is emptiest: for each candidate it finds the distance in octaves
// to the nearest used band, and keeps the candidate with the largest. With one band at 1000 Hz,
// 100 Hz is 3.3 octaves away and 60 Hz is 4.1, so 60 Hz wins.
void EqBandList::addBand()
{
    const auto slots = usedBands();
    float best = kCandidatesHz[0];
    double bestDistance = -1.0;
    for (const float candidate : kCandidatesHz)
    {
        // Without any bands all candidates keep this distance, and the strict comparison below
        // leaves the first one, 1000 Hz.
        double distance = 1.0e9;
        for (const int slot : slots)
            distance = std::min (distance, std::abs (std::log2 ((double) candidate / view.getBands()[(size_t) slot].freq)));
        if (distance > bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }

    // Opened before the add so that one step spans both the new band and the exact values written
    // to it.
    openStep();
    const int slot = view.addBandAt (EqType::bell, true, { view.xForFrequency (best), view.yForGain (0.0f) });
    // A negative slot means that no band was added.
    if (slot >= 0)
    {
        // addBandAt takes a point on the graph, so its frequency and gain come from pixels. The
        // exact values are written afterwards.
        auto band = view.getBands()[(size_t) slot];
        band.freq = best;
        band.gain = 0.0f;
        commitBand (slot, band);
    }
    closeStep();
    // Clicking the pill may have moved the focus away, and Delete should work on the new band at
    // once.
    grabKeyboardFocus();
}

void EqBandList::openEditor (Cell cell, const juce::String& text)
{
    const auto slots = usedBands();
    const auto row = std::find (slots.begin(), slots.end(), cell.band);
    // The band was removed in the meantime, so there is no row to put the editor on.
    if (row == slots.end())
        return;
    editor.setText (text, false);
    // Kept so that commitEdit can tell an untouched text from a typed one.
    openingText = text;
    editor.setBounds (cellBounds ((int) std::distance (slots.begin(), row), cell.column).reduced (0, 1));
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
    editing = cell;
}

void EqBandList::hideEditor()
{
    editor.setVisible (false);
    editing = {};
}

void EqBandList::cancelEdit()
{
    hideEditor();
    repaint();
}

void EqBandList::commitEdit()
{
    // Copied first, because hideEditor clears it.
    const Cell cell = editing;
    const bool untouched = editor.getText() == openingText;
    // Brings typed text to one form before it is read: the typographic minus becomes a hyphen and
    // spaces go, so "2 500 Hz" turns into "2500hz".
    const auto text = editor.getText()
                          .trim()
                          .toLowerCase()
                          .replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x2212)), "-")
                          .removeCharacters (" \t");
    // Hidden before anything is committed, so the focus loss this causes does not start a second
    // commit.
    hideEditor();
    const EqBand* current = bandAt (cell.band);
    if (current == nullptr)
        return;
    if (untouched)
    {
        // The shown text is rounded (Q 0.7071 reads 0.71): taking it back would move the band.
        grabKeyboardFocus();
        repaint();
        return;
    }

    EqBand band = *current;
    const auto number = leadingNumber (text);
    // A missing number becomes 0, which the tests for frequency and Q refuse. Gain must ask for
    // the number itself, since 0 dB is valid there.
    const float v = number.value_or (0.0f);
    bool changed = false;
    // The limits are the same as for dragging. For a band cut the sign does not matter: 12 and -12
    // both store -12, and 80 is held at -60.
    if (cell.column == Column::frequency)
    {
        const float hz = text.endsWith ("k") || text.endsWith ("khz") ? v * 1000.0f : v;
        // Zero and negative input is refused, not raised to 20 Hz. The assignment inside the
        // condition is intended.
        if ((changed = hz > 0.0f))
            band.freq = juce::jlimit (20.0f, 20000.0f, hz);
    }
    else if (cell.column == Column::gain)
    {
        // A typo without a number leaves the gain alone, as it does frequency and Q.
        if ((changed = number.has_value()))
            band.gain = band.type == EqType::bandCut ? std::max (-std::abs (v), -60.0f) : juce::jlimit (-24.0f, 24.0f, v);
    }
    else if (cell.column == Column::shape)
    {
        if ((changed = v > 0.0f))
            band.q = juce::jlimit (0.1f, 18.0f, v);
    }
    if (changed)
        commitBand (cell.band, band);
    // Hands the focus back to the list so that its keys work again after typing.
    grabKeyboardFocus();
    repaint();
}

// ---- mouse and keys ---------------------------------------------------------------------------

void EqBandList::mouseMove (const juce::MouseEvent& e)
{
    const Cell cell = cellAt (e.position);
    if (isValueColumn (cell.column))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (cell.column == Column::power || cell.column == Column::type || cell.column == Column::remove)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
    // Repaints when the pointer reaches another cell, not on each move.
    if (cell != hover)
    {
        hover = cell;
        repaint();
    }
}

void EqBandList::mouseExit (const juce::MouseEvent&)
{
    hover = {};
    repaint();
}

void EqBandList::mouseDown (const juce::MouseEvent& e)
{
    // Also ends an open edit, because the editor commits when it loses the focus.
    grabKeyboardFocus();
    pressed = cellAt (e.position);
    downPos = e.position;
    dragging = false;
    const EqBand* band = bandAt (pressed.band);
    if (band == nullptr)
    {
        pressed = {};
        repaint();
        return;
    }
    // Drags compute from this copy, and the power switch toggles it.
    startBand = *band;
    if (pressed.band != view.getSelectedBand())
        view.select (pressed.band);

    // Kept separately because `pressed` is cleared below for columns that cannot be dragged.
    const int slot = pressed.band;
    if (pressed.column == Column::remove)
        removeBand (slot);
    else if (pressed.column == Column::type)
    {
        const auto slots = usedBands();
        const int row = (int) std::distance (slots.begin(), std::find (slots.begin(), slots.end(), slot));
        // The picker needs screen coordinates, and the row has to be found again from the slot.
        view.openPicker (slot, localAreaToGlobal (cellBounds (row, Column::type)), {});
    }
    else if (pressed.column == Column::power)
    {
        auto toggled = startBand;
        toggled.on = ! toggled.on;
        commitBand (slot, toggled);
    }
    // Remove, type and power have done their work on the press. Clearing the cell keeps the drag
    // and the release from acting on them.
    if (! isValueColumn (pressed.column))
        pressed = {};
    repaint();
}

void EqBandList::mouseDrag (const juce::MouseEvent& e)
{
    if (! isValueColumn (pressed.column) || bandAt (pressed.band) == nullptr)
        return;
    // Positive when the pointer moves up, as y grows downwards.
    float d = downPos.y - e.position.y;
    if (! dragging)
    {
        // Under 2 px the press still counts as a click, and the release opens the editor.
        if (std::abs (d) < 2.0f)
            return;
        dragging = true;
    }
    openStep();
    if (e.mods.isShiftDown())
        d *= 0.2f;

    // Starts from the pressed band on each event, so the result depends on the total distance and
    // limits or rounding do not add up.
    EqBand band = startBand;
    switch (pressed.column)
    {
        case Column::frequency:
            // 40 px is an octave: from 1000 Hz, 40 px up gives 2000 Hz and 40 px down gives 500
            // Hz. With Shift it takes 200 px.
            band.freq = juce::jlimit (20.0f, 20000.0f, startBand.freq * std::pow (2.0f, d / 40.0f));
            break;
        // A band cut has the wider range and moves twice as fast: 30 px is 6 dB there and 3 dB for
        // the others. Cuts keep their gain.
        case Column::gain:
            if (band.type == EqType::bandCut)
                band.gain = juce::jlimit (-60.0f, 0.0f, startBand.gain + 0.2f * d);
            else if (! isCut (band.type))
                band.gain = juce::jlimit (-24.0f, 24.0f, startBand.gain + 0.1f * d);
            break;
        // A slope moves one step at most per drag, after more than 20 px: from 12, even 100 px up
        // gives 24. Q doubles every 50 px.
        case Column::shape:
            if (isCut (band.type))
                band.slope = d > 20.0f ? slopeUp (startBand.slope) : d < -20.0f ? slopeDown (startBand.slope) : startBand.slope;
            else
                band.q = juce::jlimit (0.1f, 18.0f, startBand.q * std::pow (2.0f, d / 50.0f));
            break;
        case Column::none:
        case Column::power:
        case Column::type:
        case Column::remove: break;
    }
    commitBand (pressed.band, band);
}

void EqBandList::mouseUp (const juce::MouseEvent& e)
{
    const EqBand* band = bandAt (pressed.band);
    // The click count keeps the second release of a double click from stepping the slope again or
    // reopening the editor.
    if (band != nullptr && ! dragging && e.getNumberOfClicks() == 1)
    {
        // The editor opens with a short form that commitEdit can read back: 2500 Hz becomes
        // "2.50k" and 440 Hz becomes "440".
        if (pressed.column == Column::frequency)
            openEditor (pressed, band->freq >= 1000.0f ? juce::String (band->freq / 1000.0f, 2) + "k"
                                                       : juce::String (juce::roundToInt (band->freq)));
        else if (pressed.column == Column::gain && ! isCut (band->type))
            openEditor (pressed, juce::String (band->gain, 1));
        else if (pressed.column == Column::shape && isCut (band->type))
        {
            auto stepped = *band;
            // Cycles through 12, 24, 48 and back to 12.
            stepped.slope = band->slope == 12 ? 24 : band->slope == 24 ? 48 : 12;
            commitBand (pressed.band, stepped);
        }
        else if (pressed.column == Column::shape)
            openEditor (pressed, juce::String (band->q, 2));
    }
    pressed = {};
    dragging = false;
    // Does nothing after a plain click, as no step was opened.
    closeStep();
    repaint();
}

void EqBandList::mouseDoubleClick (const juce::MouseEvent& e)
{
    const Cell cell = cellAt (e.position);
    const EqBand* current = bandAt (cell.band);
    if (current == nullptr)
        return;
    // The first click may have opened the editor. It is hidden without a commit, because the reset
    // replaces the value.
    hideEditor();
    EqBand band = *current;
    if (cell.column == Column::shape)
    {
        band.q = band.type == EqType::bandCut ? 0.7f : band.type == EqType::bell ? 1.0f : 0.7071f;
        // Set outright, so the step that the first click gave a cut's slope does not affect the
        // result. The q set above has no visible effect on a cut, whose cell shows the slope.
        band.slope = 24;
        commitBand (cell.band, band);
    }
    else if (cell.column == Column::gain && ! isCut (band.type))
    {
        // The starting depth of a band cut is -36 dB here; a gain of 0 is the reset for the other
        // types.
        band.gain = band.type == EqType::bandCut ? -36.0f : 0.0f;
        commitBand (cell.band, band);
    }
    repaint();
}

bool EqBandList::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // With a modifier held the key is left to others: returning false lets JUCE pass it on to the
    // parent components.
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    if (! plain || ! (key.isKeyCode (juce::KeyPress::backspaceKey) || key.isKeyCode (juce::KeyPress::deleteKey)))
        return false;
    const int selected = view.getSelectedBand();
    if (selected < 0)
        return false;
    removeBand (selected);
    return true;
}

// ---- paint ------------------------------------------------------------------------------------

void EqBandList::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    g.setColour (Palette::withAlpha (kText, 0x18));
    g.fillRect (8.0f, 30.0f, std::max (0.0f, width - 8.0f), 1.0f);

    const auto slots = usedBands();
    if (slots.empty())
    {
        g.setFont (pillFont());
        g.setColour (juce::Colour (kSoftText));
        g.drawText ("No bands yet", juce::Rectangle<int> (0, 60, getWidth(), 20), juce::Justification::centred, false);
        g.setFont (captionFont());
        g.setColour (juce::Colour (kDimText));
        g.drawText ("Click the graph where you want one, or Add band.", juce::Rectangle<int> (0, 80, getWidth(), 20),
                    juce::Justification::centred, false);
        return;
    }
    for (size_t row = 0; row < slots.size(); ++row)
        paintRow (g, (int) row, slots[row]);
}

void EqBandList::paintRow (juce::Graphics& g, int row, int slot) const
{
    const auto& band = view.getBands()[(size_t) slot];
    const juce::Colour accent (view.getWhich() == 0 ? kRoomAccent : kPartAccent);
    // Selection is looked up in the view each time, so a band selected elsewhere is marked here
    // after a repaint.
    const bool selected = slot == view.getSelectedBand();
    const float y = (float) (kFirstRowY + kRowHeight * row);
    const float centreY = y + kRowHeight * 0.5f;
    const float width = (float) getWidth();

    if (selected || hover.band == slot)
    {
        g.setColour (Palette::withAlpha (kText, selected ? 0x12 : 0x09));
        g.fillRoundedRectangle (2.0f, y + 1.0f, std::max (0.0f, width - 4.0f), 22.0f, 6.0f);
    }
    if (selected)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (3.75f, centreY - 7.0f, 2.5f, 14.0f, 1.25f);
    }

    // The number badge.
    const auto badge = juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ 51.0f, centreY });
    const juce::Colour badgeColour = band.on ? accent : juce::Colour (kFaint);
    g.setColour (badgeColour);
    // The selected band has a filled badge with dark digits, the others a ring.
    if (selected)
        g.fillEllipse (badge);
    else
        g.drawEllipse (badge.reduced (0.7f), 1.4f);
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 10.5f));
    g.setColour (juce::Colour (selected ? kInk : band.on ? kText : kDimText));
    // Shows the slot, not the row, so a band keeps its number when one above it is removed.
    g.drawText (juce::String (slot + 1), badge, juce::Justification::centred, false);

    for (const auto column : kHitOrder)
    {
        const auto cell = cellBounds (row, column);
        const auto area = cell.toFloat();
        if (hover == Cell { slot, column } && isEditable (band, column))
        {
            g.setColour (Palette::withAlpha (kText, 0x0f));
            g.fillRoundedRectangle (area.getX(), area.getY() + 1.0f, area.getWidth(), area.getHeight() - 2.0f, 4.0f);
        }
        switch (column)
        {
            case Column::power:
                paintIcon (g, Icon::power, band.on ? accent : juce::Colour (kFaint),
                           juce::Rectangle<float> (14.0f, 14.0f).withCentre (area.getCentre()), 1.4f);
                break;
            case Column::type:
            {
                const auto tile = juce::Rectangle<float> (area.getX() + 3.0f, centreY - 9.0f, 34.0f, 18.0f);
                g.setColour (juce::Colour (kTile));
                g.fillRoundedRectangle (tile, 4.0f);
                drawEqTypeGlyph (g, band.type, band.on ? accent : juce::Colour (kDimText),
                                 { tile.getX() + 4.0f, centreY - 5.5f, 26.0f, 11.0f }, 1.3f);
                g.setFont (pillFont());
                g.setColour (juce::Colour (band.on ? kText : kDimText));
                // The 62 px taken off are 44 for the glyph tile on the left and 18 for the chevron
                // on the right.
                g.drawText (eq::bandTypeName (static_cast<int> (band.type)),
                            juce::Rectangle<float> (area.getX() + 44.0f, area.getY(), std::max (0.0f, area.getWidth() - 62.0f), area.getHeight()),
                            juce::Justification::centredLeft, true);
                paintIcon (g, Icon::chevronDown, juce::Colour (kDimText),
                           juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ area.getRight() - 10.0f, centreY }), 1.3f);
                break;
            }
            case Column::frequency:
            case Column::gain:
            case Column::shape:
            {
                // dragging turns true after 2 px of movement, so a plain press does not flash the
                // accent colour.
                const bool beingDragged = dragging && pressed == Cell { slot, column };
                const juce::Colour colour = ! isEditable (band, column) ? juce::Colour (kFaint)
                                            : beingDragged              ? accent
                                            : band.on                   ? juce::Colour (kText)
                                                                        : juce::Colour (kDimText);
                drawValueCell (g, cell, captionText (band, column), valueText (band, column), colour);
                break;
            }
            case Column::remove:
                paintIcon (g, Icon::trash, juce::Colour (hover == Cell { slot, column } ? kDanger : kDimText),
                           juce::Rectangle<float> (13.0f, 13.0f).withCentre (area.getCentre()), 1.3f);
                break;
            case Column::none: break;
        }
    }
}

void EqBandList::drawValueCell (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& caption,
                                const juce::String& value, juce::Colour valueColour) const
{
    int x = cell.getX() + 6;
    if (caption.isNotEmpty())
    {
        // The caption takes what it needs, up to the cell's width less 12 px, and the value gets
        // the rest, so in a narrow cell the value is cut short first. For a cell of no width the
        // outer max gives 0.
        const int captionWidth = std::max (0, std::min (cell.getWidth() - 12, textWidth (captionFont(), caption) + 5));
        g.setFont (captionFont());
        g.setColour (juce::Colour (kFaint));
        g.drawText (caption, juce::Rectangle<int> (x, cell.getY(), captionWidth, cell.getHeight()), juce::Justification::centredLeft, true);
        x += captionWidth;
    }
    g.setFont (valueFont());
    g.setColour (valueColour);
    g.drawText (value, juce::Rectangle<int> (x, cell.getY(), std::max (0, cell.getRight() - x), cell.getHeight()),
                juce::Justification::centredLeft, true);
}

} // namespace rev::ui
