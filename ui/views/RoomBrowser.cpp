/*
 * Lets the user audition the catalogue's rooms for one part and then keep or drop the choice.
 * Opening takes a snapshot of the part from the scene, begins the undo step and fills the list. A
 * click sets the clicked room and closes at once, Return closes with the room as it stands, and
 * Escape closes by writing the snapshot back. The highlighted row is painted from the scene's
 * current room, not from the list's own selection.
 */
#include "ui/views/RoomBrowser.h"

#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "scene/SourceScene.h"
#include "ui/EditWithUndo.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

namespace rev::ui
{
namespace
{
constexpr int rowHeight = 40;
constexpr int margin = 24;
}

RoomBrowser::RoomBrowser (Model& m) : model (m)
{
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.getViewport()->setScrollBarThickness (10);
    addAndMakeVisible (list);
    setWantsKeyboardFocus (true);
}

RoomBrowser::~RoomBrowser() = default;

void RoomBrowser::open (int newPart)
{
    part = juce::jlimit (0, kStemCount - 1, newPart);
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    // Has to come before setVisible (true) below, which would make this test false on a first open
    // too, and before a room is changed, so that the step starts from the untouched scene.
    if (! isVisible() && scene != nullptr && history != nullptr)
        history->begin (*scene, "room change", false);
    if (scene != nullptr)
    {
        rememberedRoom = scene->roomId (part);
        for (size_t row = 0; row < rememberedParams.size(); ++row)
            rememberedParams[row] = scene->values[(size_t) part][row].load();
        rememberedRoomEq = scene->roomEqCopy (part);
        rememberedPartEq = scene->partEqCopy (part);
        rememberedPresetName = scene->presetName (part);
    }
    else
    {
        rememberedRoom = {};
    }
    // Follows the snapshot because it looks for rememberedRoom to pick the selected row.
    listFactoryRooms();
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void RoomBrowser::close (bool keep)
{
    // Without this a repeated close would record again and call onClosed a second time.
    if (! isVisible())
        return;
    auto* scene = model.getScene();
    if (keep)
    {
        // Reads the id from the scene and not from a clicked row, so Return without a click also
        // adds the part's present room.
        if (scene != nullptr)
            IrLibrary::instance().addRecent (scene->roomId (part));
    }
    else
    {
        restoreRemembered();
    }
    // Recorded on both paths and after the restore, so the step ends with what the part really
    // holds.
    if (auto* history = model.getUndoHistory(); history != nullptr && scene != nullptr)
        history->record (*scene);
    // Hidden before the callback, so a close made from inside onClosed does nothing.
    setVisible (false);
    if (onClosed != nullptr)
        onClosed();
}

// Sets the room first and compares the parameters and EQs afterwards, so that whatever the room
// change may have altered in them is put back too. The preset name goes last, so it stands
// whatever the earlier writes did to it.
void RoomBrowser::restoreRemembered()
{
    model.setPartRoom (part, rememberedRoom);
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    for (int row = 0; row < kPartParamCount; ++row)
    {
        // Solo is the user's listening choice, not part of the room.
        if (row == PartRow::solo)
            continue;
        const float now = scene->values[(size_t) part][(size_t) row].load();
        const float then = rememberedParams[(size_t) row];
        if (! (now == then))
            setPartParamWithUndo (model, part, row, then);
    }
    if (! (scene->roomEqCopy (part) == rememberedRoomEq))
        setPartEqWithUndo (model, part, rememberedRoomEq, WhichEq::room);
    if (! (scene->partEqCopy (part) == rememberedPartEq))
        setPartEqWithUndo (model, part, rememberedPartEq, WhichEq::part);
    model.setPartPresetName (part, rememberedPresetName);
}

// Rebuilds the rows as pointers to the catalogue's entries; they are usable only as long as those
// entries stay in place.
void RoomBrowser::listFactoryRooms()
{
    rows.clear();
    for (const auto& entry : IrLibrary::instance().catalogue().entries)
        rows.push_back (&entry);
    list.updateContent();
    list.deselectAllRows();
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i]->id == rememberedRoom)
        {
            list.selectRow (i, true, true);
            // Shows the row with some neighbours, as selectRow was told not to scroll. Row 10 of
            // 30 asks for row 7 and then row 14, so three rows above and four below are visible if
            // the list has the 320 px for all eight. The limits keep both requests inside the
            // list: row 1 asks for 0 and 5.
            list.scrollToEnsureRowIsOnscreen (juce::jmax (0, i - 3));
            list.scrollToEnsureRowIsOnscreen (juce::jmin (i + 4, (int) rows.size() - 1));
            break;
        }
    repaint();
}

bool RoomBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close (false);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        close (true);
        return true;
    }
    return false;
}

int RoomBrowser::getNumRows() { return (int) rows.size(); }

void RoomBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    const auto& entry = *rows[(size_t) row];
    const auto card = juce::Rectangle<int> (4, 2, width - 8, height - 4).toFloat();
    const bool current = model.getScene() != nullptr && model.getScene()->roomId (part) == entry.id;
    if (current)
    {
        g.setColour (Palette::withAlpha (Palette::text, 0x13));
        g.fillRoundedRectangle (card, 6.0f);
        g.setColour (juce::Colour (Palette::accent));
        // In a 40 px row the card is 36 high, so the bar is 22 high and runs from y 9 to 31,
        // centred in the row.
        g.fillRoundedRectangle ({ 6.75f, 9.0f, 2.5f, card.getHeight() - 14.0f }, 1.25f);
    }
    const auto text = card.toNearestInt().withTrimmedLeft (20).withTrimmedRight (16);
    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f));
    // The name gives up 140 px on the right and the family takes the last 132, which leaves a gap
    // of 8.
    g.drawText (entry.name, text.withWidth (text.getWidth() - 140), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
    g.drawText (entry.family, text.withTrimmedLeft (text.getWidth() - 132), juce::Justification::centredLeft, true);
}

void RoomBrowser::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->begin (*scene, {}, false);
    model.setPartRoom (part, rows[(size_t) row]->id);
    if (scene != nullptr && history != nullptr)
        history->record (*scene);
    close (true);
}

void RoomBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::window));
    g.setColour (juce::Colour (Palette::textDim));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f));
    const auto count = (int) rows.size();
    const auto line = juce::String (count) + (count == 1 ? " room" : " rooms");
    g.drawText (rows.empty() ? juce::String ("The rooms aren't available") : line,
                getLocalBounds().reduced (margin, 0).withTop (16).withHeight (28), juce::Justification::centredLeft);
}

void RoomBrowser::resized()
{
    // The list begins at y 44, where the line painted at 16 with height 28 ends; change both
    // together.
    list.setBounds (getLocalBounds().reduced (margin, 0).withTrimmedTop (16 + 28).withTrimmedBottom (16));
}

} // namespace rev::ui
