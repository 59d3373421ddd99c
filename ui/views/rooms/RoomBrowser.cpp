#include "ui/views/rooms/RoomBrowser.h"

#include "app/DiagnosticLog.h"
#include "platform/Trash.h"
#include "processor/UndoHistory.h"
#include "rooms/IrLibrary.h"
#include "rooms/IrTags.h"
#include "rooms/PresetFiles.h"
#include "rooms/RoomPreset.h"
#include "rooms/RoomSearch.h"
#include "scene/SourceScene.h"
#include "telemetry/ErrorCode.h"
#include "telemetry/ErrorReport.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/look/DecayCurve.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/rooms/ApplyRoomChoice.h"
#include "ui/views/rooms/RoomDistance.h"
#include "ui/views/rooms/RoomQuery.h"
#include "ui/views/rooms/SetPresetNameWithUndo.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
const juce::String presetPrefix { "preset:" };
const juce::String filePrefix { "file:" };
constexpr int favoritesTab = 1;
constexpr int recentTab = 2;
constexpr int firstFamilyTab = 3;
constexpr int errorRoomsUnavailable = 504;
constexpr int placeRoomBrowser = 2;
constexpr int errorUnreadableFile = 501;
constexpr std::uint16_t recordImport = 0x0501;
constexpr int menuRename = 1;
constexpr int menuDelete = 2;
const juce::String importTitle { "Load an impulse response" };
const juce::String importPatterns { "*.wav;*.aif;*.aiff;*.flac" };

RoomBrowser::FileChooserSeam& fileChooserSeam()
{
    static RoomBrowser::FileChooserSeam seam;
    return seam;
}

juce::Colour textAlpha (juce::uint8 alpha)
{
    return Palette::withAlpha (Palette::text, alpha);
}

juce::Font smallFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

juce::Font labelFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}

bool isPresetId (const juce::String& id)
{
    return id.startsWith (presetPrefix);
}

bool hasModifier (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

/** The name the library gives a room, or `fallback` when it knows no such room. */
juce::String libraryName (const juce::String& id, const juce::String& fallback)
{
    if (id.isEmpty())
        return fallback;
    if (const auto* entry = IrLibrary::instance().find (id))
        return entry->name;
    return fallback;
}
} // namespace

RoomBrowser::RoomBrowser (Model& modelToUse) : model (modelToUse)
{
    searchField.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f));
    searchField.setIndents (38, 11);
    searchField.setTextToShowWhenEmpty ("Search rooms: hall, bright plate, short drum room, wide, reverse",
                                        juce::Colour (Palette::textDim));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (Palette::raised));
    searchField.setColour (juce::TextEditor::outlineColourId, textAlpha (0x18));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, textAlpha (0x2b));
    searchField.setColour (juce::TextEditor::textColourId, juce::Colour (Palette::text));
    searchField.setColour (juce::TextEditor::highlightColourId, Palette::withAlpha (Palette::accent, 0x55));
    searchField.setColour (juce::CaretComponent::caretColourId, juce::Colour (Palette::accent));
    searchField.addKeyListener (this);
    searchField.onTextChange = [this] { rebuildRows (false); };
    searchField.onReturnKey = [this] { keepSelected(); };
    searchField.onEscapeKey = [this] { close (false); };
    addAndMakeVisible (searchField);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.getViewport()->setScrollBarThickness (10);
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, textAlpha (0x2b));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    loadButton.setTooltip ("Use an impulse response of your own (WAV, AIFF or FLAC). It's kept under Imported.");
    loadButton.style = Pill::outlined;
    loadButton.onClick = [this] { loadFile(); };
    addAndMakeVisible (loadButton);

    closeButton.onClick = [this] { close (true); };
    closeButton.offColour = juce::Colour (Palette::textSoft);
    closeButton.onColour = juce::Colour (Palette::text);
    addAndMakeVisible (closeButton);

    for (const auto& entry : IrLibrary::instance().catalogue().entries)
        families.addIfNotAlreadyThere (entry.family);

    headerCells = { { { "Name", sortName, {} }, { "Type", sortRelevance, {} }, { "Decay", sortDecay, {} },
                      { "Tone", sortTone, {} } } };
    tabCounts.assign (static_cast<size_t> (tabCount()), 0);
    setVisible (false);
}

RoomBrowser::~RoomBrowser()
{
    list.setModel (nullptr);
    searchField.removeKeyListener (this);
    if (renameField != nullptr)
        renameField->onFocusLost = nullptr;  // its focus goes with it; nothing is left to rename
}

//==============================================================================
// Opening and closing

void RoomBrowser::open (int newPart)
{
    part = juce::jlimit (0, kStemCount - 1, newPart);
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (! isVisible() && scene != nullptr && history != nullptr)
        history->begin (*scene, "room change", false);
    rememberPartState();

    searchField.setText ({}, false);  // also forgets the field's own undo history

    tab = 0;
    if (const auto* entry = IrLibrary::instance().find (rememberedRoom))
    {
        if (rememberedRoom.startsWith (filePrefix))
            tab = importedTab();
        else if (const int k = families.indexOf (entry->family); k >= 0)
            tab = firstFamilyTab + k;
    }
    if (rememberedPresetName.isNotEmpty())
        tab = presetsTab();

    sortMode = sortRelevance;
    similarTo.clear();
    statusMessage.clear();
    reverseOrder = false;

    setVisible (true);
    rebuildRows (false);

    const auto target = rememberedPresetName.isNotEmpty() ? presetPrefix + rememberedPresetName : rememberedRoom;
    const auto found = std::find_if (rows.begin(), rows.end(), [&] (const IrInfo* e) { return e->id == target; });
    if (target.isNotEmpty() && found != rows.end())
    {
        const int i = static_cast<int> (found - rows.begin());
        selectQuietly (i);
        list.scrollToEnsureRowIsOnscreen (std::max (0, i - 3));
        list.scrollToEnsureRowIsOnscreen (std::min (i + 4, getNumRows() - 1));
    }

    searchField.grabKeyboardFocus();
    startTimer (100);
}

void RoomBrowser::rememberPartState()
{
    const auto* scene = model.getScene();
    rememberedRoom = scene != nullptr ? scene->roomId (part) : juce::String();
    if (scene == nullptr)
        return;
    for (size_t row = 0; row < rememberedParams.size(); ++row)
        rememberedParams[row] = scene->values[(size_t) part][row].load();
    rememberedRoomEq = scene->roomEqCopy (part);
    rememberedPartEq = scene->partEqCopy (part);
    rememberedPresetName = scene->presetName (part);
}

void RoomBrowser::close (bool keep)
{
    if (! isVisible())
        return;
    auto* scene = model.getScene();
    if (keep)
    {
        if (scene != nullptr)
            IrLibrary::instance().addRecent (scene->roomId (part));
    }
    else
    {
        restoreRememberedState();
    }
    if (auto* history = model.getUndoHistory(); scene != nullptr && history != nullptr)
        history->record (*scene);
    stopTimer();
    setVisible (false);
    if (onClosed)
        onClosed();
}

void RoomBrowser::restoreRememberedState()
{
    applyRoomChoice (model, part, rememberedRoom);
    const auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    for (int row = 0; row < kPartParamCount; ++row)
    {
        if (row == PartRow::solo)  // solo is how the user listens, not part of the room
            continue;
        const float now = scene->values[(size_t) part][(size_t) row].load();
        const float then = rememberedParams[(size_t) row];
        if (std::isnan (now) || std::isnan (then) || now != then)
            setPartParamWithUndo (model, part, row, then);
    }
    if (! (scene->roomEqCopy (part) == rememberedRoomEq))
        setPartEqWithUndo (model, part, rememberedRoomEq, WhichEq::room);
    if (! (scene->partEqCopy (part) == rememberedPartEq))
        setPartEqWithUndo (model, part, rememberedPartEq, WhichEq::part);
    setPresetNameWithUndo (model, part, rememberedPresetName);
}

//==============================================================================
// Rows

void RoomBrowser::rebuildRows (bool keepSelection)
{
    const int selected = firstSelectedRow();
    const auto keepId = keepSelection && isValidRow (selected) ? rows[(size_t) selected]->id : juce::String();

    tabCounts.assign (static_cast<size_t> (tabCount()), 0);
    for (int t = 0; t < tabCount(); ++t)
        tabCounts[(size_t) t] = static_cast<int> (rowsForTab (t).size());
    rows = rowsForTab (tab);

    suppressApply = true;
    list.updateContent();
    layOutHeader(); // the rows may have brought the scroll bar or taken it away
    list.deselectAllRows();
    if (keepId.isNotEmpty())
    {
        const auto found = std::find_if (rows.begin(), rows.end(), [&] (const IrInfo* e) { return e->id == keepId; });
        if (found != rows.end())
            list.selectRow (static_cast<int> (found - rows.begin()), true);
    }
    else if (searchText().isNotEmpty() && ! rows.empty())
    {
        list.selectRow (0);
    }
    suppressApply = false;
    repaint();
}

juce::String RoomBrowser::searchText() const
{
    return searchField.getText().trim();
}

std::vector<const IrInfo*> RoomBrowser::rowsForTab (int tabIndex)
{
    auto& library = IrLibrary::instance();
    const auto text = searchField.getText();
    std::vector<const IrInfo*> out;
    const auto baseQuery = RoomQuery::parse (text);
    const auto addMatching = [&] (const IrInfo* entry) {
        if (entry != nullptr && baseQuery.matches (entry->searchText))
            out.push_back (entry);
    };

    if (tabIndex == importedTab())
    {
        for (const auto* entry : roomCandidates())
            addMatching (entry);
    }
    else if (tabIndex == presetsTab())
    {
        for (const auto& entry : presetRows())
            addMatching (&entry);
        orderBySimilarity (out);
    }
    else if (tabIndex == recentTab)
    {
        for (const auto& id : library.recentIrs())
            addMatching (library.find (id));
    }
    else
    {
        catalogueRows (tabIndex, out);
        if (tabIndex == favoritesTab)
            for (const auto* entry : roomCandidates())
                if (library.isFavorite (entry->id))
                    addMatching (entry);
    }
    sortByColumn (out);
    return out;
}

void RoomBrowser::catalogueRows (int tabIndex, std::vector<const IrInfo*>& out)
{
    auto& library = IrLibrary::instance();
    const auto& entries = library.catalogue().entries;
    const auto query = RoomQuery::parse (searchField.getText(), tabIndex == favoritesTab);
    const bool familyTab = tabIndex >= firstFamilyTab && tabIndex < firstFamilyTab + familyTabCount();
    const auto family = familyTab ? families[tabIndex - firstFamilyTab] : juce::String();
    const IrInfo* reference = sortMode == sortSimilar && similarTo.isNotEmpty() ? library.find (similarTo) : nullptr;

    std::vector<const IrInfo*> kept;
    std::vector<int> positions;
    std::vector<float> relevance;
    std::vector<double> distances;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if ((familyTab && entry.family != family) || (query.favouritesOnly && ! library.isFavorite (entry.id))
            || ! query.matches (entry.searchText))
            continue;
        kept.push_back (&entry);
        positions.push_back (static_cast<int> (i));
        relevance.push_back (relevanceScore (entry, query.words));
        if (reference != nullptr)
            distances.push_back (roomDistance (entry, *reference));
    }

    std::vector<int> order (kept.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int> (k);
    sortRoomResults (order, positions, relevance, query.words.size(),
                     sortMode == sortSimilar ? RoomOrder::similarity : RoomOrder::relevance, distances);
    for (const int k : order)
        out.push_back (kept[(size_t) k]);
}

void RoomBrowser::orderBySimilarity (std::vector<const IrInfo*>& entries) const
{
    const IrInfo* reference = sortMode == sortSimilar && similarTo.isNotEmpty() ? IrLibrary::instance().find (similarTo) : nullptr;
    if (reference == nullptr)
        return;
    std::vector<int> order, positions;
    std::vector<double> distances;
    for (size_t k = 0; k < entries.size(); ++k)
    {
        order.push_back (static_cast<int> (k));
        positions.push_back (static_cast<int> (k));
        distances.push_back (roomDistance (*entries[k], *reference));
    }
    sortRoomResults (order, positions, std::vector<float> (entries.size(), 0.0f), 0, RoomOrder::similarity, distances);
    std::vector<const IrInfo*> ordered;
    for (const int k : order)
        ordered.push_back (entries[(size_t) k]);
    entries = std::move (ordered);
}

void RoomBrowser::sortByColumn (std::vector<const IrInfo*>& entries) const
{
    const auto sortBy = [&] (auto precedes) { std::stable_sort (entries.begin(), entries.end(), precedes); };
    if (sortMode == sortName)
        sortBy ([] (const IrInfo* a, const IrInfo* b) { return a->name.compareNatural (b->name, false) < 0; });
    else if (sortMode == sortDecay)
        sortBy ([] (const IrInfo* a, const IrInfo* b) { return a->rt60 < b->rt60; });
    else if (sortMode == sortTone)
        sortBy ([] (const IrInfo* a, const IrInfo* b) { return a->brightness > b->brightness; });
    if (reverseOrder)
        std::reverse (entries.begin(), entries.end());
}

const std::deque<IrInfo>& RoomBrowser::presetRows()
{
    auto& library = IrLibrary::instance();
    const auto& presets = roomPresets();
    auto& cache = presetRowCache;
    // A rename or re-save re-reads the preset list without changing its length, so the names and
    // rooms the rows were made from are compared too: cheap beside reading the folder.
    bool same = cache.presetCount == static_cast<int> (presets.size())
                && cache.catalogueGeneration == library.packGeneration();
    for (size_t i = 0; same && i < presets.size(); ++i)
        same = cache.madeFrom[i].first == presets[i].name && cache.madeFrom[i].second == presets[i].room;
    if (same)
        return cache.entries;

    cache.entries.clear();
    cache.madeFrom.clear();
    for (const auto& preset : presets)
    {
        cache.madeFrom.emplace_back (preset.name, preset.room);
        const auto* room = library.find (preset.room);
        if (room == nullptr)
            continue;
        auto row = *room;
        row.id = presetPrefix + preset.name;
        row.name = preset.name;
        row.searchText = preset.name.toLowerCase() + " " + room->searchText + " preset user";
        cache.entries.push_back (std::move (row));
    }
    cache.presetCount = static_cast<int> (presets.size());
    cache.catalogueGeneration = library.packGeneration();
    return cache.entries;
}

//==============================================================================
// Choosing rows

int RoomBrowser::rowOfId (const juce::String& id) const
{
    const auto found = std::find_if (rows.begin(), rows.end(), [&] (const IrInfo* e) { return e->id == id; });
    return found != rows.end() ? static_cast<int> (found - rows.begin()) : -1;
}

int RoomBrowser::firstSelectedRow() const
{
    return list.getNumSelectedRows() > 0 ? list.getSelectedRow (0) : -1;
}

void RoomBrowser::selectQuietly (int row)
{
    suppressApply = true;
    list.selectRow (row, true);
    suppressApply = false;
}

void RoomBrowser::applyRow (int row)
{
    if (! isValidRow (row))
        return;
    applyRoomChoice (model, part, rows[(size_t) row]->id);
    if (const auto* scene = model.getScene(); scene != nullptr
                                              && ! isSwitchOn (scene->values[(size_t) part][PartRow::roomOn].load()))
        setPartParamWithUndo (model, part, PartRow::roomOn, 1.0f);
}

void RoomBrowser::keepSelected()
{
    const int row = firstSelectedRow();
    const auto* scene = model.getScene();
    if (isValidRow (row) && scene != nullptr && rows[(size_t) row]->id != scene->roomId (part))
        applyRow (row);
    close (true);
}

juce::String RoomBrowser::currentId() const
{
    const int row = firstSelectedRow();
    if (isValidRow (row))
        return rows[(size_t) row]->id;
    const auto* scene = model.getScene();
    return scene != nullptr ? scene->roomId (part) : juce::String();
}

juce::String RoomBrowser::similarCandidate() const
{
    const auto id = currentId();
    if (! isPresetId (id))
        return id;
    const auto preset = findRoomPreset (id.substring (presetPrefix.length()));
    return preset ? preset->room : juce::String();
}

int RoomBrowser::getNumRows()
{
    return static_cast<int> (rows.size());
}

void RoomBrowser::selectedRowsChanged (int lastRowSelected)
{
    if (isValidRow (lastRowSelected) && ! suppressApply)
        applyRow (lastRowSelected);
    repaint (resultsLine);
}

bool RoomBrowser::inStarColumn (const juce::MouseEvent& event) const
{
    return event.x > list.getVisibleRowWidth() - starColumnWidth;
}

void RoomBrowser::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (! isValidRow (row))
        return;
    const auto& id = rows[(size_t) row]->id;
    if (isPresetId (id) && (event.mods.isPopupMenu() || event.mods.isCtrlDown()))
    {
        presetMenu (row, event.getScreenPosition());
        return;
    }
    if (! isPresetId (id) && inStarColumn (event))
    {
        auto& library = IrLibrary::instance();
        library.setFavorite (id, ! library.isFavorite (id));
        rebuildRows (true);
        return;
    }
    applyRow (row);
    searchField.grabKeyboardFocus();
}

void RoomBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent& event)
{
    if (inStarColumn (event))
        return;
    if (isValidRow (row))
        applyRow (row);
    close (true);
}

//==============================================================================
// User presets

void RoomBrowser::presetMenu (int row, juce::Point<int> screenPosition)
{
    if (! isValidRow (row) || ! isPresetId (rows[(size_t) row]->id))
        return;
    juce::PopupMenu menu;
    menu.addItem (menuRename, "Rename");
    menu.addItem (menuDelete, "Delete");
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 })
                             .withMinimumWidth (140);
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<RoomBrowser> (this), row,
                                  name = rows[(size_t) row]->id.substring (presetPrefix.length())] (int chosen) {
        if (safe == nullptr)
            return;
        if (chosen == menuDelete)
            safe->deletePreset (name);
        else if (chosen == menuRename && safe->isValidRow (row))
            safe->renamePresetRow (row);
    });
}

void RoomBrowser::deletePreset (const juce::String& name)
{
    const auto& presets = roomPresets();
    const auto preset = std::find_if (presets.begin(), presets.end(), [&] (const RoomPreset& p) { return p.name == name; });
    if (preset != presets.end())
    {
        const auto file = preset->file;
        if (! platform::Trash::moveToTrash (file.getFullPathName().toStdString()))
            presetfiles::removeFile (file);
    }
    reloadRoomPresets();
    roomPresets();
    // Escape must not put a preset that is gone back on the part.
    if (rememberedPresetName == name)
        rememberedPresetName.clear();

    if (const auto* scene = model.getScene())
        for (int p = 0; p < kStemCount; ++p)
            if (scene->presetName (p) == name)
                setPresetNameWithUndo (model, p, {});
    rebuildRows (false);
}

void RoomBrowser::renamePresetRow (int row)
{
    if (! isValidRow (row) || ! isPresetId (rows[(size_t) row]->id))
        return;
    if (renameField != nullptr)
        renameField->onFocusLost = nullptr;
    renameField = std::make_unique<juce::TextEditor> ("rename");
    renamedPresetName = rows[(size_t) row]->id.substring (presetPrefix.length());

    auto& field = *renameField;
    const int visibleWidth = list.getVisibleRowWidth();
    field.setBounds (list.getX() + 136, list.getY() + list.getRowPosition (row, true).getY() + 4,
                     visibleWidth >= 649 ? visibleWidth - 488 : 160, rowHeight - 8);
    field.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f));
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (Palette::raised));
    field.setColour (juce::TextEditor::outlineColourId, textAlpha (0x2b));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (Palette::accent));
    field.setColour (juce::TextEditor::textColourId, juce::Colour (Palette::text));
    field.setColour (juce::TextEditor::highlightColourId, Palette::withAlpha (Palette::accent, 0x55));
    field.setColour (juce::CaretComponent::caretColourId, juce::Colour (Palette::accent));
    field.setIndents (8, 7);
    field.setText (renamedPresetName, false);
    field.selectAll();
    field.onReturnKey = [this] { finishRename (true); };
    field.onEscapeKey = [this] { finishRename (false); };
    field.onFocusLost = [this] { finishRename (true); };
    addAndMakeVisible (field);
    field.grabKeyboardFocus();
}

void RoomBrowser::finishRename (bool commit)
{
    if (renameField == nullptr)
        return;
    auto& field = *renameField;
    const auto oldName = renamedPresetName;
    const auto newName = field.getText().trim();
    const bool renaming = commit && newName.isNotEmpty() && newName != oldName;
    if (renaming)
    {
        if (const auto renamed = renameRoomPreset (oldName, newName); ! renamed)
        {
            // The results line says why while the field stays open.
            statusMessage = renamed.failure;
            telem::reportErrorMessage (statusMessage, placeRoomBrowser);
            repaint();
            field.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xffe0705e));
            field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffe0705e));
            field.selectAll();
            field.repaint();
            return;
        }
        if (const auto* scene = model.getScene())
            for (int p = 0; p < kStemCount; ++p)
                if (scene->presetName (p) == oldName)
                    setPresetNameWithUndo (model, p, newName);
        if (rememberedPresetName == oldName)
            rememberedPresetName = newName;
    }
    statusMessage.clear();

    // The field is finished: a later Return, Escape or focus loss before it goes must not finish it again.
    field.onReturnKey = nullptr;
    field.onEscapeKey = nullptr;
    field.onFocusLost = nullptr;
    // A renamed selected row is listed under its new id: the selection follows it.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RoomBrowser> (this),
                                      from = presetPrefix + oldName, to = renaming ? presetPrefix + newName : juce::String()] {
        if (safe == nullptr)
            return;
        safe->renameField.reset();
        const bool followSelection = to.isNotEmpty() && safe->currentId() == from;
        safe->rebuildRows (true);
        if (const int row = safe->rowOfId (to); followSelection && row >= 0)
            safe->selectQuietly (row);
        safe->searchField.grabKeyboardFocus();
    });
}

//==============================================================================
// Imported impulse responses

void RoomBrowser::setFileChooserSeamForTesting (FileChooserSeam seam) { fileChooserSeam() = std::move (seam); }

void RoomBrowser::loadFile()
{
    chooser = std::make_unique<FileChooser> (importTitle, juce::File(), importPatterns);
    if (const auto& seam = fileChooserSeam())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RoomBrowser> (this), file = seam (importTitle, importPatterns)] {
            if (safe != nullptr)
                safe->fileChosen (file);
        });
        return;
    }
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<RoomBrowser> (this)] (const FileChooser& dialog) {
                              if (safe == nullptr)
                                  return;
                              safe->fileChosen (dialog.getResult());
                              // The dialog had the keys; when it went, they went nowhere.
                              if (safe != nullptr && safe->isShowing())
                                  safe->searchField.grabKeyboardFocus();
                          });
}

void RoomBrowser::fileChosen (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty() || ! file.existsAsFile())
        return;
    const auto id = filePrefix + path;
    auto& library = IrLibrary::instance();
    const auto* entry = library.importFile (id);
    if (entry != nullptr)
        library.addImported (id);
    diag::logIntegers (recordImport, { entry != nullptr ? 1 : 0, entry != nullptr ? 0 : errorUnreadableFile });

    if (entry == nullptr)
    {
        statusMessage = withErrorCode ("Couldn't read " + file.getFileName() + " as audio.", errorUnreadableFile);
        telem::reportErrorMessage (statusMessage, placeRoomBrowser);
        repaint();
        return;
    }
    statusMessage.clear();
    showImported (id);
}

void RoomBrowser::showImported (const juce::String& id)
{
    tab = importedTab();
    sortMode = sortRelevance;
    reverseOrder = false;
    searchField.setText ({}, false);  // also forgets the field's own undo history
    rebuildRows (false);
    if (const int row = rowOfId (id); row >= 0)
    {
        selectQuietly (row);
        list.scrollToEnsureRowIsOnscreen (row);
        applyRow (row);
    }
    searchField.grabKeyboardFocus();
}

//==============================================================================
// Keys

bool RoomBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::returnKey && ! hasModifier (key))
    {
        keepSelected();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! hasModifier (key))
    {
        close (false);
        return true;
    }
    if (rows.empty() || hasModifier (key))
        return false;
    const int page = std::max (1, list.getHeight() / rowHeight - 1);
    int step = 0;
    if (key.getKeyCode() == juce::KeyPress::upKey)
        step = -1;
    else if (key.getKeyCode() == juce::KeyPress::downKey)
        step = 1;
    else if (key.getKeyCode() == juce::KeyPress::pageUpKey)
        step = -page;
    else if (key.getKeyCode() == juce::KeyPress::pageDownKey)
        step = page;
    else
        return false;
    moveSelection (step);
    return true;
}

bool RoomBrowser::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // An empty search field has no use for Space: it goes on to the views around the browser, as it
    // does when the field is not focused, so that Space plays and stops while the user tries rooms.
    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! hasModifier (key) && searchField.isEmpty())
    {
        for (auto* around = getParentComponent(); around != nullptr; around = around->getParentComponent())
            if (around->keyPressed (key))
                return true;
        return false;
    }
    return keyPressed (key);
}

void RoomBrowser::moveSelection (int step)
{
    const int count = getNumRows();
    int start = firstSelectedRow();
    if (start < 0)
        start = step < 0 ? count : -1;
    const int row = juce::jlimit (0, count - 1, start + step);
    selectQuietly (row);
    list.scrollToEnsureRowIsOnscreen (row);
    applyRow (row);
}

//==============================================================================
// Mouse

int RoomBrowser::hitTab (juce::Point<int> point) const
{
    for (int t = 0; t < tabCount(); ++t)
        if (tabBounds (t).contains (point))
            return t;
    return -1;
}

int RoomBrowser::hitHeader (juce::Point<int> point) const
{
    for (size_t i = 0; i < headerCells.size(); ++i)
        if (headerCells[i].bounds.contains (point))
            return static_cast<int> (i);
    return -1;
}

void RoomBrowser::mouseMove (const juce::MouseEvent& event)
{
    const auto point = event.getPosition();
    const int newTab = hitTab (point);
    const int newHeader = hitHeader (point);
    const bool newSimilar = similarButtonBounds().contains (point) && similarCandidate().isNotEmpty();
    if (newTab != hoveredTab || newHeader != hoveredHeader || newSimilar != similarHovered)
    {
        hoveredTab = newTab;
        hoveredHeader = newHeader;
        similarHovered = newSimilar;
        repaint();
    }
    const bool pointing = newTab >= 0 || newHeader >= 0 || newSimilar;
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void RoomBrowser::mouseExit (const juce::MouseEvent&)
{
    hoveredTab = -1;
    hoveredHeader = -1;
    similarHovered = false;
    repaint();
}

void RoomBrowser::mouseDown (const juce::MouseEvent& event)
{
    const auto point = event.getPosition();
    if (const int t = hitTab (point); t >= 0)
        chooseTab (t);
    else if (const int cell = hitHeader (point); cell >= 0)
        chooseHeader (headerCells[(size_t) cell].sortMode);
    else if (similarButtonBounds().contains (point))
        pressSimilar();
}

void RoomBrowser::chooseTab (int tabIndex)
{
    tab = tabIndex;
    if (sortMode == sortSimilar && tabIndex == importedTab())
        sortMode = sortRelevance;
    rebuildRows (true);
    searchField.grabKeyboardFocus();
}

void RoomBrowser::chooseHeader (int mode)
{
    if (mode == sortMode && mode != sortRelevance)
    {
        reverseOrder = ! reverseOrder;
    }
    else
    {
        sortMode = mode;
        reverseOrder = false;
    }
    rebuildRows (true);
    searchField.grabKeyboardFocus();
}

void RoomBrowser::pressSimilar()
{
    const auto candidate = similarCandidate();
    if (candidate.isEmpty())
        return;
    if (sortMode != sortSimilar || similarTo != candidate)
    {
        sortMode = sortSimilar;
        similarTo = candidate;
    }
    else
    {
        sortMode = sortRelevance;
        similarTo.clear();
    }
    reverseOrder = false;
    rebuildRows (true);
    list.scrollToEnsureRowIsOnscreen (0);
    if (const int row = firstSelectedRow(); row >= 0)
        list.scrollToEnsureRowIsOnscreen (row);
    searchField.grabKeyboardFocus();
}

void RoomBrowser::visibilityChanged()
{
    if (isVisible())
        searchField.grabKeyboardFocus();
}

void RoomBrowser::timerCallback()
{
    list.repaint();
}

//==============================================================================
// Layout

void RoomBrowser::resized()
{
    compactLayout = getHeight() < compactBelowHeight;
    if (compactLayout)
        layOutCompact();
    else
        layOutTall();
    layOutHeader();
}

namespace
{
/** Where the columns of a list row `rowWidth` wide lie, in the row's coordinates: the decay curve,
    the name, then, taken from the right, the star 36 px, the tone 72 px, the decay 76 px and the type
    132 px, each as far as the width goes. The header lays its cells over the same columns. */
struct RowColumns
{
    juce::Rectangle<float> card;
    float curveWidth = 0.0f;
    float nameX = 0.0f, nameWidth = 0.0f;
    float typeX = 0.0f, typeWidth = 0.0f;
    float decayX = 0.0f, decayWidth = 0.0f;
    float toneX = 0.0f, toneWidth = 0.0f;
    float starX = 0.0f, starWidth = 0.0f;
};

RowColumns rowColumns (int rowWidth, int rowHeight)
{
    RowColumns c;
    c.card = { 4.0f, 2.0f, (float) std::max (0, rowWidth - 8), (float) std::max (0, rowHeight - 4) };
    c.curveWidth = std::min (std::max (c.card.getWidth() - 32.0f, 0.0f), 104.0f);
    const float right = c.card.getRight();
    c.nameX = 20.0f + c.curveWidth + std::min (16.0f, std::max (0.0f, right - 20.0f - c.curveWidth));
    float left = std::max (0.0f, right - c.nameX);
    const auto take = [&left] (float wanted) {
        const float got = std::min (wanted, left);
        left -= got;
        return got;
    };
    c.starWidth = take (36.0f);
    c.toneWidth = take (72.0f);
    c.decayWidth = take (76.0f);
    c.typeWidth = take (132.0f);
    c.starX = right - c.starWidth;
    c.toneX = c.starX - c.toneWidth;
    c.decayX = c.toneX - c.decayWidth;
    c.typeX = c.decayX - c.typeWidth;
    c.nameWidth = std::max (0.0f, left - 12.0f);
    return c;
}

/** The tone's value starts this far into its column. */
constexpr float toneInset = 12.0f;

/** Places the close button, the Load button and the search field in the top row. */
void layOutTopRow (juce::Rectangle<int> row, juce::Component& search, Pill& load, juce::Component& closer)
{
    auto closeSlot = row.removeFromRight (34);
    closer.setBounds (closeSlot.withSizeKeepingCentre (32, 32));
    row.removeFromRight (10);
    const int loadWidth = labelFont().getStringWidth (load.getButtonText()) + 54;
    auto loadSlot = row.removeFromRight (loadWidth);
    load.setBounds (loadSlot.withSizeKeepingCentre (loadWidth, 34));
    row.removeFromRight (12);
    search.setBounds (row);
}
} // namespace

void RoomBrowser::layOutTall()
{
    auto content = juce::Rectangle<int> (24, 16, std::max (0, getWidth() - 48), std::max (0, getHeight() - 32));
    layOutTopRow (content.removeFromTop (std::min (38, getHeight() - 32)), searchField, loadButton, closeButton);
    content.removeFromTop (16);
    hintLine = content.removeFromBottom (22);
    tabArea = content.removeFromLeft (std::min (212, content.getWidth()));
    auto column = content.withTrimmedLeft (12);
    resultsLine = column.removeFromTop (28);
    headerArea = column.removeFromTop (26);
    column.removeFromTop (2);
    column.removeFromBottom (6);
    listArea = column;
    list.setBounds (listArea);
}

void RoomBrowser::layOutCompact()
{
    auto content = juce::Rectangle<int> (28, 24, std::max (0, getWidth() - 52), std::max (0, getHeight() - 46));
    layOutTopRow (content.removeFromTop (std::min (38, getHeight() - 46)), searchField, loadButton, closeButton);
    content.removeFromTop (12);
    hintLine = {};
    tabArea = content.removeFromLeft (std::min (548, content.getWidth()));
    auto column = content.withTrimmedLeft (12);
    resultsLine = column.removeFromTop (28);
    headerArea = column.removeFromTop (26);
    column.removeFromTop (2);
    listArea = column;
    list.setBounds (listArea);
}

void RoomBrowser::layOutHeader()
{
    const int left = listArea.getX();
    const int u0 = std::max (listArea.getWidth() - 50, 0);
    const int p = std::min (u0, 120);
    int u = u0 - p;
    u -= std::min (u, 36);
    u -= std::min (u, 72);
    const int w = u - std::min (u, 76);
    const int t = std::min (w, 132);
    const int y = headerArea.getY();
    const int h = headerArea.getHeight();
    headerCells[0].bounds = { left + p + 20, y, std::min (w - t, 120), h };
    // Type, Decay and Tone stand over their values: the rows' own columns, across the width a row
    // has beside the list's scroll bar.
    const auto columns = rowColumns (list.getVisibleRowWidth(), rowHeight);
    const auto at = [left] (float x) { return left + juce::roundToInt (x); };
    headerCells[1].bounds = { at (columns.typeX), y, std::min (w, 90), h };
    headerCells[2].bounds = { at (columns.decayX + columns.decayWidth) - 64, y, 64, h };
    headerCells[3].bounds = { at (columns.toneX + toneInset), y, 60, h };
}

juce::Rectangle<int> RoomBrowser::tabBounds (int tabIndex) const
{
    const int n = familyTabCount();
    if (tabIndex < 0 || tabIndex >= tabCount())
        return {};
    if (compactLayout)
    {
        int columnIndex = 0, rowIndex = tabIndex;
        if (tabIndex == importedTab())
            rowIndex = 3;
        else if (tabIndex == presetsTab())
            rowIndex = 4;
        else if (tabIndex >= firstFamilyTab)
        {
            const int perColumn = std::max (1, (n + 1) / 2);
            const int k = tabIndex - firstFamilyTab;
            columnIndex = 1 + k / perColumn;
            rowIndex = k % perColumn;
        }
        return { tabArea.getX() + 180 * columnIndex, tabArea.getY() + 28 + 32 * rowIndex, 172, 30 };
    }
    int offset = 32 * tabIndex;
    if (tabIndex >= firstFamilyTab && tabIndex < importedTab())
        offset = 130 + 32 * (tabIndex - firstFamilyTab);
    else if (tabIndex == importedTab())
        offset = n > 0 ? 130 + 32 * (n - 1) + 46 : 144;
    else if (tabIndex == presetsTab())
        offset = (n > 0 ? 130 + 32 * (n - 1) + 46 : 144) + 32;
    return { tabArea.getX(), tabArea.getY() + offset, tabArea.getWidth() - 16, 30 };
}

juce::String RoomBrowser::tabLabel (int tabIndex) const
{
    if (tabIndex == 0)
        return "All rooms";
    if (tabIndex == favoritesTab)
        return "Favorites";
    if (tabIndex == recentTab)
        return "Recent";
    if (tabIndex == importedTab())
        return "Imported";
    if (tabIndex == presetsTab())
        return "User presets";
    return families[tabIndex - firstFamilyTab];
}

juce::Rectangle<int> RoomBrowser::similarButtonBounds() const
{
    const auto candidate = similarCandidate();
    if (tab == importedTab() || candidate.isEmpty())
        return {};
    const auto label = "Similar to " + libraryName (candidate, candidate);
    const int width = static_cast<int> (labelFont().getStringWidthFloat (label)) + 28;
    const int slotWidth = std::min (width, resultsLine.getWidth());
    const auto slot = resultsLine.withLeft (resultsLine.getRight() - slotWidth);
    return slot.withSizeKeepingCentre (width, 26);
}

//==============================================================================
// Texts

juce::String RoomBrowser::resultsText() const
{
    if (statusMessage.isNotEmpty())
        return statusMessage;
    const auto n = static_cast<int> (rows.size());
    auto text = juce::String (n) + (n == 1 ? " room" : " rooms");
    if (searchText().isNotEmpty())
        text << (n == 1 ? " matches" : " match");
    if (tab != 0)
        text << " in " << tabLabel (tab);
    return text;
}

std::pair<juce::String, juce::String> RoomBrowser::emptyListTexts() const
{
    if (! rows.empty())
        return {};
    std::pair<juce::String, juce::String> texts;
    if (const auto query = searchText(); query.isNotEmpty())
    {
        texts.first = "No rooms match \"" + query + "\"";
        const int allRooms = tabCounts.empty() ? 0 : tabCounts.front();
        texts.second = tab != 0 && allRooms > 0 ? juce::String (allRooms) + " in All rooms"
                                                : "Try fewer words, or words like short, long, bright, dark, wide.";
    }
    else if (tab == recentTab)
        texts = { "Nothing here yet", "The rooms you choose show up here." };
    else if (tab == favoritesTab)
        texts = { "No favorites yet", "Click the star next to a room to keep it here." };
    else if (tab == importedTab())
        texts = { "No imported IRs yet",
                  "Load IR file... adds an impulse response of your own (WAV, AIFF or FLAC)." };
    if (tab != importedTab() && IrLibrary::instance().catalogue().entries.empty())
        texts = { "The rooms aren't available",
                  withErrorCode ("Reinstall Sonavel to put its rooms back.", errorRoomsUnavailable) };
    return texts;
}

//==============================================================================
// Painting

void RoomBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::window));
    g.setColour (textAlpha (0x18));
    g.fillRect (tabArea.getRight() - 1, tabArea.getY(), 1, tabArea.getHeight());

    paintTypesHeading (g);
    for (int t = 0; t < tabCount(); ++t)
        paintTab (g, t);

    const auto button = similarButtonBounds();
    paintSimilarButton (g, button);
    const int slotLeft = button.isEmpty() ? resultsLine.getRight()
                                          : resultsLine.getRight() - std::min (button.getWidth(), resultsLine.getWidth());
    g.setFont (smallFont());
    g.setColour (juce::Colour (statusMessage.isNotEmpty() ? Palette::warn : Palette::textMuted));
    g.drawText (resultsText(), resultsLine.withLeft (resultsLine.getX() + 24).withRight (std::max (resultsLine.getX() + 24, slotLeft)),
                juce::Justification::centredLeft, true);

    paintHeader (g);
    paintEmptyList (g);
    paintHint (g);
}

void RoomBrowser::paintTypesHeading (juce::Graphics& g)
{
    const int n = familyTabCount();
    juce::Rectangle<int> box;
    if (compactLayout)
        box = n > 0 ? juce::Rectangle<int> (tabArea.getX() + 180 + 12, tabArea.getY() + 2, 172, 18)
                    : juce::Rectangle<int> (tabArea.getX() + 12, tabArea.getY() + 98, 172, 18);
    else
    {
        const auto below = tabBounds (n > 0 ? firstFamilyTab : importedTab());
        box = { tabArea.getX() + 12, below.getY() - 26, tabArea.getWidth() - 16, 18 };
    }
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 11.0f, 0.06f));
    g.setColour (juce::Colour (Palette::textDim));
    g.drawText ("Types", box, juce::Justification::centredLeft, true);
}

void RoomBrowser::paintTab (juce::Graphics& g, int tabIndex)
{
    const auto bounds = tabBounds (tabIndex).toFloat();
    const int count = tabIndex < static_cast<int> (tabCounts.size()) ? tabCounts[(size_t) tabIndex] : 0;
    const bool current = tabIndex == tab;
    if (current || tabIndex == hoveredTab)
    {
        g.setColour (textAlpha (current ? 0x13 : 0x0a));
        g.fillRoundedRectangle (bounds, 6.0f);
    }
    if (current)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.fillRoundedRectangle ({ bounds.getX() + 1.75f, bounds.getY() + 6.0f, 2.5f, bounds.getHeight() - 12.0f }, 1.25f);
    }

    auto box = bounds.withTrimmedLeft (12.0f).withWidth (std::max (0.0f, bounds.getWidth() - 24.0f));
    int icon = -1;
    if (tabIndex == favoritesTab)
        icon = Icon::starFilled;
    else if (tabIndex == recentTab)
        icon = Icon::clock;
    else if (tabIndex == importedTab())
        icon = Icon::file;
    else if (tabIndex == presetsTab())
        icon = Icon::folder;
    if (icon >= 0)
    {
        juce::Colour colour { current ? Palette::textSoft : Palette::textMuted };
        if (tabIndex == favoritesTab && (count > 0 || current))
            colour = juce::Colour (Palette::accent).withAlpha (current ? 1.0f : 0.7f);
        paintIcon (g, icon, colour, { box.getX(), box.getCentreY() - 6.5f, 13.0f, 13.0f }, 1.3f);
        box = box.withTrimmedLeft (21.0f);
    }

    const bool searching = searchText().isNotEmpty();
    g.setFont (labelFont());
    g.setColour (juce::Colour (current ? Palette::text : (count == 0 && searching ? Palette::textDim : Palette::textSoft)));
    g.drawText (tabLabel (tabIndex), box, juce::Justification::centredLeft, true);
    g.setFont (smallFont());
    g.setColour (juce::Colour (current ? Palette::textSoft : Palette::textDim));
    g.drawText (juce::String (count), box, juce::Justification::centredRight, false);
}

void RoomBrowser::paintSimilarButton (juce::Graphics& g, juce::Rectangle<int> button)
{
    similarButton = button;
    if (button.isEmpty())
        return;
    const auto candidate = similarCandidate();
    const bool active = sortMode == sortSimilar && similarTo == candidate;
    const auto area = button.toFloat();
    const float radius = area.getHeight() / 2.0f;
    if (active || similarHovered)
    {
        g.setColour (textAlpha (active ? 0x1c : 0x0d));
        g.fillRoundedRectangle (area, radius);
    }
    g.setColour (textAlpha (active ? 0x2b : 0x18));
    g.drawRoundedRectangle (area.reduced (0.5f), radius, 1.0f);
    g.setFont (labelFont());
    g.setColour (juce::Colour (active ? Palette::text : Palette::textSoft));
    g.drawText ("Similar to " + libraryName (candidate, candidate), button, juce::Justification::centred, true);
}

void RoomBrowser::paintHeader (juce::Graphics& g)
{
    const auto font = smallFont();
    g.setFont (font);
    for (size_t i = 0; i < headerCells.size(); ++i)
    {
        const auto& cell = headerCells[i];
        const bool sorted = cell.sortMode == sortMode;
        g.setColour (juce::Colour (sorted ? Palette::text : (static_cast<int> (i) == hoveredHeader ? Palette::textSoft : Palette::textMuted)));
        const bool decay = cell.sortMode == sortDecay;
        g.drawText (cell.label, cell.bounds, decay ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
        if (! sorted || cell.sortMode == sortRelevance)
            continue;
        const float textWidth = font.getStringWidthFloat (cell.label);
        const float left = decay ? (float) cell.bounds.getRight() - textWidth - 12.0f : (float) cell.bounds.getX() + textWidth + 6.0f;
        const float centre = (float) cell.bounds.getCentreY();
        const bool ascendingShown = (cell.sortMode == sortTone) == reverseOrder;
        juce::Path triangle;
        if (ascendingShown)
            triangle.addTriangle (left, centre + 2.0f, left + 6.0f, centre + 2.0f, left + 3.0f, centre - 2.5f);
        else
            triangle.addTriangle (left, centre - 2.0f, left + 6.0f, centre - 2.0f, left + 3.0f, centre + 2.5f);
        g.fillPath (triangle);
    }
    g.setColour (textAlpha (0x18));
    g.fillRect (listArea.getX() + 4, headerArea.getBottom() - 1, std::max (0, listArea.getWidth() - 14), 1);
}

void RoomBrowser::paintEmptyList (juce::Graphics& g)
{
    const auto [title, subtitle] = emptyListTexts();
    if (title.isEmpty())
        return;
    if (! reportedUnavailable && subtitle.endsWith ("(error " + juce::String (errorRoomsUnavailable) + ")"))
    {
        reportedUnavailable = true;
        telem::reportErrorMessage (subtitle, placeRoomBrowser);
    }
    const int top = listArea.getY() + (listArea.getHeight() - 48) / 2;
    g.setFont (labelFont());
    g.setColour (juce::Colour (Palette::textSoft));
    g.drawText (title, listArea.getX(), top, listArea.getWidth(), 22, juce::Justification::centred, true);
    g.setFont (smallFont());
    g.setColour (juce::Colour (Palette::textMuted));
    g.drawText (subtitle, listArea.getX(), top + 22, listArea.getWidth(), 26, juce::Justification::centred, true);
}

void RoomBrowser::paintHint (juce::Graphics& g)
{
    if (hintLine.isEmpty())
        return;
    const juce::String gap (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    const auto text = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x91 \xe2\x86\x93 try rooms while the song plays")) + gap
                      + "Return keeps the room" + gap + "Escape goes back to " + libraryName (rememberedRoom, "no room") + gap
                      + "Double-click keeps it too";
    g.setFont (smallFont());
    g.setColour (juce::Colour (Palette::textDim));
    g.drawText (text, hintLine, juce::Justification::centredLeft, true);
}

void RoomBrowser::paintOverChildren (juce::Graphics& g)
{
    const auto field = searchField.getBounds().toFloat();
    const juce::Colour colour { searchField.hasKeyboardFocus (true) ? Palette::textSoft : Palette::textMuted };
    paintIcon (g, Icon::search, colour, { field.getX() + 11.0f, field.getCentreY() - 8.0f, 16.0f, 16.0f }, 1.3f);
}

void RoomBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! isValidRow (row))
        return;
    const auto& entry = *rows[(size_t) row];
    const auto* scene = model.getScene();
    const auto presetName = scene != nullptr ? scene->presetName (part) : juce::String();
    const bool presetRow = isPresetId (entry.id);
    bool current = false;
    if (scene != nullptr)
        current = presetRow ? presetName == entry.id.substring (presetPrefix.length())
                            : presetName.isEmpty() && scene->roomId (part) == entry.id;

    const auto columns = rowColumns (width, height);
    const auto card = columns.card;
    const bool highlighted = current || selected;
    if (highlighted)
    {
        g.setColour (textAlpha (selected ? 0x13 : 0x09));
        g.fillRoundedRectangle (card, 6.0f);
    }
    if (current)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.fillRoundedRectangle ({ 6.75f, 9.0f, 2.5f, card.getHeight() - 14.0f }, 1.25f);
    }

    const float pw = columns.curveWidth;
    if (entry.hasEnvelope)
        paintDecayCurve (g, entry.envelope.data(), juce::Colour (highlighted ? Palette::accent : Palette::textSoft), entry.length,
                         { 20.0f, 9.0f, pw, std::max (card.getHeight() - 14.0f, 0.0f) }, highlighted ? 1.1f : 0.6f,
                         highlighted ? 1.0f : 0.0f);

    const float x0 = columns.nameX, nameWidth = columns.nameWidth;
    const float typeX = columns.typeX, typeWidth = columns.typeWidth;
    const float decayX = columns.decayX, decayWidth = columns.decayWidth;
    const float toneX = columns.toneX, toneWidth = columns.toneWidth;
    const float starX = columns.starX, starWidth = columns.starWidth;

    if (! presetRow && starWidth > 0.0f)
    {
        const bool favourite = IrLibrary::instance().isFavorite (entry.id);
        const juce::Rectangle<float> starColumn (starX, card.getY(), starWidth, card.getHeight());
        paintIcon (g, favourite ? Icon::starFilled : Icon::star, juce::Colour (favourite ? Palette::accent : Palette::textDim),
                   starColumn.withSizeKeepingCentre (14.0f, 14.0f), 1.3f);
    }

    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f));
    g.setColour (juce::Colour (Palette::text));
    g.drawText (entry.name, juce::Rectangle<float> (x0, 2.0f, nameWidth, card.getHeight()), juce::Justification::centredLeft, true);

    g.setFont (smallFont());
    g.setColour (juce::Colour (Palette::textMuted));
    const auto type = entry.family == "Imported" ? juce::String ("Imported") : irCategoryName (entry.family);
    g.drawText (type, juce::Rectangle<float> (typeX, card.getY(), typeWidth, card.getHeight()), juce::Justification::centredLeft, true);
    g.drawText (irToneClass (entry.brightness),
                juce::Rectangle<float> (toneX + toneInset, card.getY(), std::max (0.0f, toneWidth - toneInset), card.getHeight()),
                juce::Justification::centredLeft, true);

    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 12.0f));
    g.setColour (juce::Colour (Palette::textSoft));
    g.drawText (timeText (entry.rt60), juce::Rectangle<float> (decayX, card.getY(), decayWidth, card.getHeight()),
                juce::Justification::centredRight, true);
}

} // namespace rev::ui
