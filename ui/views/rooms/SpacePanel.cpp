/*
 * Shows and edits the room of one part: a header with the room's name and buttons, two dials, and
 * four tabbed sections of which one is visible at a time. User actions go through the callbacks
 * wired in connectCallbacks to the model, the scene or the room library. A timer brings the state
 * back: values and button states on every tick, the header and room switch only when the model's
 * change stamp differs from lastStamp, which handlers set to 0 to force that. Painting the header
 * also computes nameTip and titleArea, which the tooltip and the rename editor use afterwards.
 */
#include "ui/views/rooms/SpacePanel.h"

#include "app/SettingsFile.h"
#include "processor/UndoHistory.h"
#include "rooms/DefaultRooms.h"
#include "rooms/IrLibrary.h"
#include "rooms/IrTags.h"
#include "rooms/RoomPreset.h"
#include "scene/PartParam.h"
#include "scene/RoomChoice.h"
#include "scene/SourceScene.h"
#include "scene/StemKey.h"
#include "session/StemSource.h"
#include "telemetry/ErrorCode.h"
#include "telemetry/ErrorReport.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/PathText.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/rooms/ApplyRoomChoice.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
constexpr juce::uint32 background = 0xff151412, columnFill = 0xff0f0e0c, boxFill = 0xff23221e,
                       boxHoverFill = 0xff2b2925, text = 0xfff2ede5, quiet = 0xff9d968b, accent = 0xfff0a65e,
                       iconOff = 0xffc4bdb2, failedOutline = 0xffe0705e;

// Room identifiers that begin with this are imported files; the path follows the prefix.
const juce::String filePrefix { "file:" };
const juce::String saveTip { "Save this room and its settings as your own preset (right-click its name to rename it)" };
const juce::String nothingToSaveTip { "Change the reverb, an EQ or the transients first: then they can be saved as a preset" };

struct StripSpec
{
    int row;
    const char* tip;
};

// The order matters: layoutStrips puts the first five strips under "Time", the next four under
// "Character" and the last two under "Space". A strip added or moved here needs the same change in
// that split.
const std::array<StripSpec, 11> reverbStripSpecs { {
    { PartRow::preDelay, "The delay between the dry sound and the start of the room." },
    { PartRow::size, "Stretches the room larger or smaller. Bigger rooms have longer, darker reflections." },
    { PartRow::decay, "The decay time, relative to the room's original decay." },
    { PartRow::length, "How much of the tail to keep; the rest fades out." },
    { PartRow::attack, "Fades the room in instead of starting it immediately." },
    { PartRow::damping, "Makes high frequencies decay faster, like a room with soft furnishings." },
    { PartRow::lowDecay, "Makes low frequencies decay longer or shorter than the rest." },
    { PartRow::earlyLate, "The balance between early reflections and the late tail." },
    { PartRow::reverse, "Reverses the room so it swells into each note." },
    { PartRow::width, "The room's stereo width, from mono to extra wide." },
    { PartRow::duck, "Lowers the room while the part plays and brings it back up in the gaps." },
} };

/** How far apart two values of a row must be to count as changed: 1/10000 of the row's range. */
float tolerance (int row)
{
    switch (row)
    {
        case PartRow::preDelay: return 0.05f;
        case PartRow::size: return 0.015f;
        case PartRow::decay: return 0.0375f;
        case PartRow::length: return 0.0095f;
        case PartRow::attack: return 0.03f;
        case PartRow::earlyLate: return 0.02f;
        case PartRow::damping: return 0.01f;
        case PartRow::lowDecay: return 0.015f;
        case PartRow::width: return 0.02f;
        case PartRow::duck: return 0.01f;
        case PartRow::reverse: return 0.0001f;
        // The transient rows tAttack and tSustain end up here; refreshTabMarks uses the same 0.02
        // for its badge.
        default: return 0.02f;
    }
}

// A difference equal to the tolerance still counts as unchanged. For size, 100.01 against 100 is
// the same value, while 100.02 is a change.
bool differs (int row, float a, float b) { return std::abs (a - b) > tolerance (row); }

/** What a preset without a row stored for it means for that row. */
float missingPresetValue (int row)
{
    switch (row)
    {
        // These rows mean "unchanged" at 100 rather than at 0. saveWouldChange asks for this value
        // only when the preset holds at least one row; a preset holding none is compared with the
        // defaults in kPartParams.
        case PartRow::size:
        case PartRow::decay:
        case PartRow::length:
        case PartRow::lowDecay:
        case PartRow::width: return 100.0f;
        default: return 0.0f;
    }
}

// A band must be both used and switched on. An EQ whose bands are all switched off therefore
// counts as idle: no badge on its tab, and its "Reset" pill is disabled.
bool hasActiveBand (const Eq& eq)
{
    return std::any_of (eq.begin(), eq.end(), [] (const EqBand& band) { return band.used && band.on; });
}

juce::String importedFileTitle (const juce::String& id)
{
    // Only the last extension is dropped: "file:/rooms/Big Hall.v2.wav" becomes "Big Hall.v2". A
    // path without a slash is taken whole as the name, and a name without a dot stays as it is.
    const auto path = id.substring (filePrefix.length());
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

// The number 1 means the part's EQ and any other the room's EQ, the same numbers the two EqView
// members are built with. The strings are keys in the settings file, so changing one loses the
// user's stored choice.
const char* advancedKey (int which) { return which == 1 ? "partEqAdvanced" : "roomEqAdvanced"; }

/** Opens one named undo step when the model has a scene and a history; closes it when destroyed. */
class NamedStep
{
public:
    // The scene and history are looked up once and kept, so the destructor closes the step on the
    // same objects it was opened on, whichever way the scope is left. Setters that open a step of
    // their own add to this one while it is open. Give the object its own block when something
    // must happen after the step is closed.
    NamedStep (Model& model, const juce::String& name) : scene (model.getScene()), history (model.getUndoHistory())
    {
        if (scene != nullptr && history != nullptr)
            history->begin (*scene, name, false);
    }
    ~NamedStep()
    {
        if (scene != nullptr && history != nullptr)
            history->record (*scene);
    }
    // A copy would call record a second time for one begin.
    NamedStep (const NamedStep&) = delete;
    NamedStep& operator= (const NamedStep&) = delete;

private:
    SourceScene* scene;
    UndoHistory* history;
};

void setIconColours (IconButton& button, juce::uint32 on, juce::uint32 off)
{
    button.onColour = juce::Colour (on);
    button.offColour = juce::Colour (off);
}

// The inset is taken off the bottom of the cell, which raises both the text and the thin line
// under it; a cell lower than the inset gives height 0 instead of a negative one.
void drawHeading (juce::Graphics& g, const juce::String& heading, juce::Rectangle<int> cell, int inset)
{
    const auto area = cell.withTrimmedLeft (8).withHeight (juce::jmax (0, cell.getHeight() - inset));
    g.setFont (LookAndFeel::fontFor (3, 11.0f, 0.06f));
    g.setColour (juce::Colour (quiet));
    g.drawText (heading, area, juce::Justification::centredLeft, true);
    g.setColour (Palette::withAlpha (text, 0x18));
    g.fillRect (juce::Rectangle<int> (area.getX(), area.getBottom() - 1, area.getWidth(), 1));
}
} // namespace

// The choice is kept per kind of EQ and not per part, so it holds for whichever part the panel
// shows. Without a stored value the EQ opens in its simple form.
bool readEqAdvanced (int which) { return SettingsFile::instance().getBoolValue (advancedKey (which), false); }

void writeEqAdvanced (int which, bool advanced) { SettingsFile::instance().setValue (advancedKey (which), advanced); }

const std::array<int, 11>& SpacePanel::reverbRows()
{
    // Built once from reverbStripSpecs, on the first call, so that this list and the strips on
    // screen cannot disagree in content or order.
    static const std::array<int, 11> rows = [] {
        std::array<int, 11> r {};
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = reverbStripSpecs[i].row;
        return r;
    }();
    return rows;
}

// The lists and tone controls are built on their EQ view, so each view must be declared before
// them in the class: members are constructed in declaration order. The body adds the children
// hidden, shows those common to all sections, wires the callbacks, reads the stored EQ modes and
// then lets showSection reveal the rest. The timer starts last, because its callback touches
// nearly everything set up before it.
SpacePanel::SpacePanel (Model& m)
    : tail (m),
      roomEqView (m, 0),
      roomEqList (roomEqView),
      roomEqTone (roomEqView),
      partEqView (m, 1),
      partEqList (partEqView),
      partEqTone (partEqView),
      transients (m),
      eqMode ({ "Simple", "Advanced" }),
      saveButton (saveTip, icons::save),
      eqResetPill ("Reset"),
      bypassButton ("Bypass this section", icons::power),
      tabs ({ "EQ", "Transients", "Reverb", "Reverb EQ" }),
      mixDial (&m, PartRow::mix, "Mix", juce::Colour (accent)),
      originalDial (&m, PartRow::origRoom, "Original room", juce::Colour (0xff8297aa)),
      roomOnButton ("Turn the new room on or off", icons::power),
      previousButton ("Previous room", icons::chevronLeft),
      nextButton ("Next room", icons::chevronRight),
      favoriteButton ("Favorite", icons::star),
      model (m)
{
    TransientView::makeTestHit();
    eqMode.setTooltip ("Simple: four tone controls. Advanced: up to 8 bands of any kind. Both edit the same EQ.");
    setIconColours (saveButton, accent, iconOff);
    eqResetPill.setTooltip ("Turn every band of this EQ off");
    eqResetPill.style = Pill::outlined;  // as the tail view's own "Reset": a quiet action, readable when disabled
    setIconColours (bypassButton, text, quiet);
    bypassButton.outlineWhenOn = true;
    tabs.tips = { "The sound's own EQ, before the reverb", "The attack and sustain of the sound itself, before the reverb",
                  "The new room", "The new room's EQ" };
    // One badge per tab. refreshTabMarks goes no further than this vector reaches, so without the
    // four entries no mark would ever be shown.
    tabs.badges.assign (4, false);

    mixDial.setTrackColour (juce::Colour (boxFill));
    mixDial.setTooltip ("How much of the new room you hear. It starts at the level of the original room; "
                        "double-click to match that level again.");
    originalDial.setTrackColour (juce::Colour (boxFill));
    originalDial.setTooltip ("How much of the original room is kept. At 0% it's removed completely.");
    for (auto* button : { &roomOnButton, &previousButton, &nextButton, &favoriteButton })
        setIconColours (*button, accent, iconOff);

    for (const auto& spec : reverbStripSpecs)
    {
        auto strip = std::make_unique<ValueStrip> (&m, spec.row, juce::Colour (accent));
        strip->setTooltip (spec.tip);
        reverbStrips.push_back (std::move (strip));
    }
    const std::array<std::pair<int, const char*>, 2> transientSpecs { {
        { PartRow::tAttack, "Makes the start of each note or hit stronger (up) or softer (down)." },
        { PartRow::tSustain, "Makes what rings on after each note or hit longer and louder (up) or shorter (down)." },
    } };
    for (const auto& [row, tip] : transientSpecs)
    {
        auto strip = std::make_unique<ValueStrip> (&m, row, juce::Colour (0xffe9e3d8));
        strip->setLabel (row == PartRow::tAttack ? "Attack" : "Sustain");
        strip->setTooltip (tip);
        transientStrips.push_back (std::move (strip));
    }

    // addChildComponent leaves a child invisible, so nothing of a section appears before
    // showSection has chosen it. The EQ views are added before the buttons that lie over them.
    for (auto* child : std::initializer_list<juce::Component*> {
             &tail, &roomEqView, &roomEqList, &roomEqTone, &partEqView, &partEqList, &partEqTone, &transients, &eqMode,
             &saveButton, &eqResetPill, &bypassButton, &tabs, &mixDial, &originalDial, &roomOnButton, &previousButton,
             &nextButton, &favoriteButton })
        addChildComponent (child);
    for (auto& strip : reverbStrips)
        addChildComponent (*strip);
    for (auto& strip : transientStrips)
        addChildComponent (*strip);
    // These children are visible in every section; showSection leaves their visibility alone.
    for (auto* child : std::initializer_list<juce::Component*> { &saveButton, &tabs, &mixDial, &originalDial,
                                                                  &roomOnButton, &previousButton, &nextButton,
                                                                  &favoriteButton })
        child->setVisible (true);

    connectCallbacks();
    // Both modes must be read before showSection, which uses them to choose between the band list
    // and the tone controls.
    roomEqAdvanced = readEqAdvanced (0);
    partEqAdvanced = readEqAdvanced (1);
    showSection (reverbSection);
    startTimer (kTimerMs);
}

SpacePanel::~SpacePanel()
{
    // The timer stops before anything is torn down. The rename editor then goes while the rest of
    // the panel still exists, because its callbacks call finishRename.
    stopTimer();
    renameEditor.reset();
}

void SpacePanel::connectCallbacks()
{
    // Shared by both EQ views: an edit in a view must also reach the list and the tone controls
    // that show the same bands. The tab marks are refreshed here as well, so a badge appears with
    // the edit and does not wait for the next tick.
    const auto eqChanged = [this] (EqBandList& list, EqTone& tone) {
        repaint();
        list.refresh();
        tone.refresh();
        refreshTabMarks();
    };
    roomEqView.onChange = [this, eqChanged] { eqChanged (roomEqList, roomEqTone); };
    partEqView.onChange = [this, eqChanged] { eqChanged (partEqList, partEqTone); };
    roomEqTone.onMoreBands = [this] { setAdvanced (0, true); };
    partEqTone.onMoreBands = [this] { setAdvanced (1, true); };
    bypassButton.onClick = [this] { toggleBypass(); };
    saveButton.onClick = [this] { saveAsPreset(); };
    eqResetPill.onClick = [this] { resetEq(); };
    // One "Simple / Advanced" switch serves both EQs, so the visible section decides whose mode is
    // changed.
    eqMode.onChange = [this] (int index) { setAdvanced (getSection() == partEqSection ? 1 : 0, index == 1); };
    tabs.onChange = [this] (int index) { showSection (index); };
    roomOnButton.onClick = [this] { toggleRoom(); };
    previousButton.onClick = [this] { stepRoom (-1); };
    nextButton.onClick = [this] { stepRoom (1); };
    favoriteButton.onClick = [this] { toggleFavorite(); };
}

// Sets the mode, stores it and shows the current section again. That last step is what swaps the
// band list for the tone controls and moves the switch, also when the change came from a tone
// control's onMoreBands and not from the switch itself.
void SpacePanel::setAdvanced (int which, bool advanced)
{
    (which == 1 ? partEqAdvanced : roomEqAdvanced) = advanced;
    writeEqAdvanced (which, advanced);
    showSection (getSection());
}

// Every section other than the part's EQ gets the room's EQ view, the reverb and transients
// sections included.
EqView& SpacePanel::eqOfSection() noexcept { return getSection() == partEqSection ? partEqView : roomEqView; }

// The one place where the visibility of the sections is decided. It is called for a new tab and
// also for the current one after an EQ mode change, so it has to set everything again and must not
// return early when the section is the same.
void SpacePanel::showSection (int type)
{
    const int section = juce::jlimit (0, 3, type);
    if (section != tabs.selected)
    {
        // The field is set directly instead of going through tabs.onChange, which would lead back
        // here.
        tabs.selected = section;
        tabs.repaint();
    }
    tail.setVisible (section == reverbSection);
    for (auto& strip : reverbStrips)
        strip->setVisible (section == reverbSection);
    transients.setVisible (section == transientsSection);
    for (auto& strip : transientStrips)
        strip->setVisible (section == transientsSection);

    // Both views get their mode although at most one is visible, so the hidden one is already
    // right when its tab is opened.
    roomEqView.setSimple (! roomEqAdvanced);
    partEqView.setSimple (! partEqAdvanced);
    roomEqView.setVisible (section == roomEqSection);
    roomEqList.setVisible (section == roomEqSection && roomEqAdvanced);
    roomEqTone.setVisible (section == roomEqSection && ! roomEqAdvanced);
    partEqView.setVisible (section == partEqSection);
    partEqList.setVisible (section == partEqSection && partEqAdvanced);
    partEqTone.setVisible (section == partEqSection && ! partEqAdvanced);

    const bool eqSection = section == partEqSection || section == roomEqSection;
    eqMode.setVisible (eqSection);
    eqResetPill.setVisible (eqSection);
    // The pill lies over the upper right corner of the EQ view and has to be in front of it to be
    // seen and clicked. The argument false leaves the keyboard focus where it is.
    eqResetPill.toFront (false);
    bypassButton.setVisible (section != reverbSection);
    if (section != reverbSection)
    {
        bypassButton.toFront (false);
        // Each section has its own switch, so the state and tooltip left by the previous section
        // have to be replaced at once.
        refreshBypassButton();
        if (eqSection)
        {
            eqMode.selected = isAdvanced (section == partEqSection ? 1 : 0) ? 1 : 0;
            eqMode.repaint();
            eqMode.toFront (false);
        }
    }
    repaint();
}

// Hands the part to each child that edits one. The EQ lists and tone controls have no part of
// their own here: they are refreshed from their view, and so must come after the views have been
// switched.
void SpacePanel::setPart (int newPart)
{
    part = juce::jlimit (0, kStemCount - 1, newPart);
    // A failed save or rename belongs to the part shown before.
    saveFailure.clear();
    tail.setPart (part);
    tail.repaint();
    for (auto* view : { &roomEqView, &partEqView })
        view->setPart (part);
    for (auto* list : { &roomEqList, &partEqList })
        list->refresh();
    for (auto* tone : { &roomEqTone, &partEqTone })
        tone->refresh();
    transients.setPart (part);
    for (auto& strip : transientStrips)
        strip->setPart (part);
    for (auto& strip : reverbStrips)
        strip->setPart (part);
    mixDial.setPart (part);
    originalDial.setPart (part);
    refreshTabMarks();
    // Makes the next tick treat the stamp as new. Changing the part edits nothing in the scene, so
    // the stamp alone would not bring the room switch and favourite star up to date.
    lastStamp = 0;
    repaint();
}

void SpacePanel::setWide (bool shouldBeWide)
{
    if (wide == shouldBeWide)
        return;
    wide = shouldBeWide;
    // The layout changes without a change of size, so no resize would come by itself.
    resized();
    repaint();
}

void SpacePanel::refreshTabMarks()
{
    const auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    // The EQs are taken as copies, while the parameter values below are atomics and can be read in
    // place.
    const Eq partEq = scene->partEqCopy (part);
    const Eq roomEq = scene->roomEqCopy (part);
    const auto& values = scene->values[(size_t) part];
    // In the order of the tabs. The transients count as used in either direction, so -5 marks the
    // tab as well as +5, and the reverb tab has no mark at all.
    const std::array<bool, 4> marks { hasActiveBand (partEq),
                                      std::abs (values[PartRow::tAttack].load()) > 0.02f
                                          || std::abs (values[PartRow::tSustain].load()) > 0.02f,
                                      false, hasActiveBand (roomEq) };
    // The tabs are repainted only when a mark changed, since this runs on each EQ edit.
    bool changed = false;
    for (size_t i = 0; i < marks.size() && i < tabs.badges.size(); ++i)
        if (tabs.badges[i] != marks[i])
        {
            tabs.badges[i] = marks[i];
            changed = true;
        }
    if (changed)
        tabs.repaint();
}

// Finds the on/off flag of the visible section for the current part. The pointer leads into the
// scene, so it is meant for immediate use and not for keeping. It is null without a scene and in
// the reverb section, which has no bypass here; callers must check.
std::atomic<bool>* SpacePanel::sectionSwitch()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return nullptr;
    switch (getSection())
    {
        case partEqSection: return &scene->partEqOn[(size_t) part];
        case transientsSection: return &scene->shaperOn[(size_t) part];
        case roomEqSection: return &scene->roomEqOn[(size_t) part];
        default: return nullptr;
    }
}

void SpacePanel::refreshBypassButton()
{
    const int section = getSection();
    if (section == reverbSection)
        return;
    const auto* flag = sectionSwitch();
    // Without a switch the section is shown as on.
    const bool on = flag == nullptr || flag->load();
    const juce::String name = section == partEqSection ? "this EQ" : section == transientsSection ? "the transient shaper"
                                                                                                   : "the reverb EQ";
    bypassButton.setToggleState (on, juce::dontSendNotification);
    bypassButton.setTooltip (on ? "Bypass " + name + ". Its settings are kept." : "Turn " + name + " back on.");
}

void SpacePanel::toggleBypass()
{
    if (getSection() == reverbSection)
        return;
    auto* flag = sectionSwitch();
    if (flag != nullptr)
    {
        const bool newValue = ! flag->load();
        // The flag is written straight to the scene, so the change count has to be raised by hand
        // for others to notice. Comparing the value that exchange returns raises it only when the
        // flag really turned, even if another thread wrote the same value after the load above.
        if (flag->exchange (newValue) != newValue)
            model.getScene()->changeCount.fetch_add (1, std::memory_order_acq_rel);
    }
    model.notifyHost();
    refreshBypassButton();
    repaint();
}

void SpacePanel::resetEq()
{
    // The outer step supplies the name in the undo history; the EQ change inside adds to it. The
    // target follows the visible section, and the pill that calls this is shown only in the two EQ
    // sections.
    const NamedStep step (model, "EQ reset");
    setPartEqWithUndo (model, part, Eq {}, getSection() == partEqSection ? WhichEq::part : WhichEq::room);
}

// Turns the part's room on or off. A part without a room gets one first, chosen by the decay of
// its original room, and the switch, the room and the mix then form one undo step.
void SpacePanel::toggleRoom()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    const auto roomId = scene->roomId (part);
    const bool on = roomId.isNotEmpty() && scene->values[(size_t) part][PartRow::roomOn].load() > 0.5f;
    {
        const NamedStep step (model, on ? "turning the room off" : "turning the room on");
        if (! on && roomId.isEmpty())
        {
            float decay = 0.0f;
            // Without a loaded source the decay stays 0 and roomForDecay has to choose from that.
            // If it returns nothing, the part's default room is used.
            if (const auto source = model.getStatus().source; source != nullptr)
                decay = source->rooms[(size_t) part].t60;
            const auto fallback = partRoomDefaults (part);
            const auto id = roomForDecay (part, decay);
            applyRoomChoice (model, part, id.isNotEmpty() ? id : fallback.room);
            // A mix near 0 would leave the room just switched on inaudible, so it is raised to the
            // part's default. A mix of 0.5 or more is the user's own and is kept.
            if (scene->values[(size_t) part][PartRow::mix].load() < 0.5f)
                setPartParamWithUndo (model, part, PartRow::mix, fallback.mix);
        }
        setPartParamWithUndo (model, part, PartRow::roomOn, on ? 0.0f : 1.0f);
    }
    lastStamp = 0;
}

void SpacePanel::stepRoom (int delta)
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    const auto& catalogue = IrLibrary::instance().catalogue();
    const int n = (int) catalogue.entries.size();
    if (n == 0)
        return;
    const int position = catalogue.indexOf (scene->roomId (part));
    // Steps around the ends of the catalogue. With 10 entries, going back from entry 0 gives (0 -
    // 1 + 10) % 10 = 9; adding n matters because the remainder of a negative number is negative in
    // C++. A part whose room is not listed, or that has none, starts at entry 0 in either
    // direction.
    const int next = position >= 0 ? (position + delta % n + n) % n : 0;
    applyRoomChoice (model, part, catalogue.entries[(size_t) next].id);
}

void SpacePanel::toggleFavorite()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    const auto roomId = scene->roomId (part);
    if (roomId.isEmpty())
        return;
    auto& library = IrLibrary::instance();
    // The favourite belongs to the room in the library, not to the part, so other parts with the
    // same room share it and no undo step is opened here.
    library.setFavorite (roomId, ! library.favoriteIrs().contains (roomId));
    // Setting a favourite goes to the library and not to the scene, so the star is refreshed by
    // force.
    lastStamp = 0;
}

// Writes the part's current room and settings as a new preset and only then gives the part its
// name. If writing fails, the part keeps the preset name it had and the reason replaces the
// caption over the room's name.
void SpacePanel::saveAsPreset()
{
    auto* scene = model.getScene();
    if (scene == nullptr)
        return;
    const auto roomId = scene->roomId (part);
    if (roomId.isEmpty())
        return;
    const auto name = newRoomPresetName (roomId);
    if (const auto written = writeRoomPreset (roomPresetFromScene (*scene, part, name)); ! written)
    {
        saveFailure = written.failure;
        telem::reportErrorMessage (saveFailure, 6);
        repaint (headerArea);
        return;
    }
    saveFailure.clear();
    {
        // The step covers the name the part uses; the preset already written is not part of it.
        const NamedStep step (model, "preset");
        model.setPartPresetName (part, name);
    }
    repaint (headerArea);
}

// Opens a text field over the title, for a part that uses a preset; a bare room has no name of its
// own to change. A second right-click while the field is open does nothing.
void SpacePanel::startRename()
{
    const auto* scene = model.getScene();
    if (scene == nullptr || renameEditor != nullptr)
        return;
    const auto presetName = scene->presetName (part);
    if (presetName.isEmpty())
        return;
    renameEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *renameEditor;
    // titleArea comes from the last time the header was painted. The field is a little larger than
    // the title and at least 224 px wide, so a narrow header still leaves room for typing.
    const auto area = titleArea.translated (-2, -1);
    editor.setBounds (area.getX(), area.getY(), juce::jmax (titleArea.getWidth() + 4, 224), titleArea.getHeight() + 2);
    editor.setFont (LookAndFeel::fontFor (3, 22.0f));
    editor.setText (presetName, false);
    editor.onReturnKey = [this] { finishRename (true); };
    editor.onFocusLost = [this] { finishRename (true); };
    editor.onEscapeKey = [this] { finishRename (false); };
    addAndMakeVisible (editor);
    // Selecting and focusing come after the editor has been added and made visible, because a
    // component that is not showing cannot take the keyboard focus.
    editor.selectAll();
    editor.grabKeyboardFocus();
    // paintHeader leaves out the title while the editor exists, so the old text under it must be
    // painted away.
    repaint (headerArea);
}

// Ends a rename for Return, lost focus or Escape. One rename can lead here more than once, for
// instance Return followed by the loss of focus, and renameClosing lets only the first ending
// through. An empty name counts as a cancel.
void SpacePanel::finishRename (bool commit)
{
    if (renameEditor == nullptr || renameClosing)
        return;
    const auto newName = renameEditor->getText().trim();
    auto* scene = model.getScene();
    if (! commit || newName.isEmpty() || scene == nullptr)
    {
        closeRename();
        return;
    }
    // The old name is read now and not when the editor opened. If the part has lost its preset
    // name in the meantime, there is nothing left to rename.
    const auto oldName = scene->presetName (part);
    if (oldName.isEmpty())
    {
        closeRename();
        return;
    }
    if (const auto renamed = renameRoomPreset (oldName, newName); ! renamed)
    {
        // The refusal is said where a failed save is, under the name, while the editor stays open.
        saveFailure = renamed.failure;
        telem::reportErrorMessage (saveFailure, 6);
        repaint (headerArea);
        // The red outline marks the refused name, and selecting it lets the user type another at
        // once. Escape still leaves the field.
        renameEditor->setColour (juce::TextEditor::outlineColourId, juce::Colour (failedOutline));
        renameEditor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (failedOutline));
        renameEditor->selectAll();
        renameEditor->repaint();
        return;
    }
    {
        const NamedStep step (model, "preset");
        // Other parts may use the same preset and would be left with a name that no longer exists.
        // They all follow inside one undo step.
        for (int p = 0; p < kStemCount; ++p)
            if (scene->presetName (p) == oldName)
                model.setPartPresetName (p, newName);
    }
    closeRename();
}

void SpacePanel::closeRename()
{
    // A refusal the editor showed goes with it.
    saveFailure.clear();
    // The editor may be inside its own key or focus callback: delete it later.
    renameClosing = true;
    // The panel itself may be gone before the message arrives; the weak reference then gives null
    // and nothing happens.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SpacePanel> (this)] {
        if (auto* panel = safe.get())
        {
            // The flag is cleared only after the editor is deleted, so a loss of focus during the
            // deletion cannot start another rename.
            panel->renameEditor.reset();
            panel->renameClosing = false;
            panel->repaint (panel->headerArea);
        }
    });
}

// Two pixels more than the box take in its smoothed edge.
juce::Rectangle<int> SpacePanel::nameRepaintArea() const { return nameBox.expanded (2).getIntersection (getLocalBounds()); }

void SpacePanel::mouseMove (const juce::MouseEvent& e)
{
    const bool over = nameBox.contains (e.getPosition());
    setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Mouse moves arrive in great number; a repaint is needed only when the pointer enters or
    // leaves the box.
    if (over == nameHover)
        return;
    nameHover = over;
    repaint (nameRepaintArea());
}

juce::String SpacePanel::getTooltip()
{
    // nameTip is filled by paintHeader and is empty when the box already shows the whole name and
    // its details.
    return nameHover ? nameTip : juce::String();
}

void SpacePanel::mouseExit (const juce::MouseEvent&)
{
    nameHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint (nameRepaintArea());
}

void SpacePanel::mouseDown (const juce::MouseEvent& e)
{
    if (! nameBox.contains (e.getPosition()))
        return;
    // The menu click is tested first because on macOS a Control-click is a popup click with the
    // left button down, and would otherwise open the room choice.
    if (e.mods.isPopupMenu())
        startRename();
    else if (e.mods.isLeftButtonDown() && onChooseRoom != nullptr)
        onChooseRoom();
}

// Tells whether a new preset would differ from what the part already has: the named preset, or the
// defaults when there is none. A preset name that can no longer be found is treated like no name.
// The caller must make sure that the model has a scene, as timerCallback does; it is not checked
// here.
bool SpacePanel::saveWouldChange()
{
    const auto* scene = model.getScene();
    const auto& values = scene->values[(size_t) part];
    const auto value = [&values] (int row) { return values[(size_t) row].load(); };
    const auto presetName = scene->presetName (part);
    const Eq roomEq = scene->roomEqCopy (part);
    const Eq partEq = scene->partEqCopy (part);
    const auto preset = presetName.isNotEmpty() ? findRoomPreset (presetName) : std::nullopt;
    if (! preset)
    {
        // Relies on the numbering of the rows: whatever lies between preDelay and reverse is
        // compared, so a row inserted there joins in and a row outside it does not.
        for (int row = PartRow::preDelay; row <= PartRow::reverse; ++row)
            if (differs (row, value (row), kPartParams[(size_t) row].defaultValue))
                return true;
        return differs (PartRow::tAttack, value (PartRow::tAttack), 0.0f)
            || differs (PartRow::tSustain, value (PartRow::tSustain), 0.0f) || hasActiveBand (roomEq)
            || hasActiveBand (partEq);
    }
    for (int row = PartRow::preDelay; row <= PartRow::reverse; ++row)
    {
        // The value a row is compared with comes from the preset if it holds the row. Otherwise an
        // empty preset means the defaults and a partly filled one the neutral value: with only
        // decay stored, size is compared with 100 and attack with 0. If a row is held twice, the
        // last entry counts.
        float stored = preset->params.empty() ? kPartParams[(size_t) row].defaultValue : missingPresetValue (row);
        for (const auto& [heldRow, heldValue] : preset->params)
            if (heldRow == row)
                stored = heldValue;
        if (differs (row, value (row), stored))
            return true;
    }
    // Against a preset the EQs are compared as a whole, so an edit to a band that is switched off
    // can count too. Without a preset only active bands do.
    return differs (PartRow::tAttack, value (PartRow::tAttack), preset->tattack)
        || differs (PartRow::tSustain, value (PartRow::tSustain), preset->tsustain) || roomEq != preset->roomEq
        || partEq != preset->partEq;
}

void SpacePanel::refreshValues()
{
    mixDial.refresh();
    originalDial.refresh();
    for (auto& strip : reverbStrips)
        strip->refresh();
    for (auto& strip : transientStrips)
        strip->refresh();
}

// Values and the states of the save, reset and bypass buttons are polled on every tick, so a
// change shows whoever made it. The checks before saveWouldChange are needed in this order, as it
// uses the scene unchecked.
void SpacePanel::timerCallback()
{
    refreshValues();
    const auto* scene = model.getScene();
    const bool canSave = scene != nullptr && scene->roomId (part).isNotEmpty() && saveWouldChange();
    saveButton.setEnabled (canSave);
    saveButton.setTooltip (canSave ? saveTip : nothingToSaveTip);
    if (scene != nullptr)
    {
        eqResetPill.setEnabled (hasActiveBand (getSection() == partEqSection ? scene->partEqCopy (part)
                                                                              : scene->roomEqCopy (part)));
        if (bypassButton.isVisible())
            refreshBypassButton();
    }
    refreshOnStamp();
}

// Does the part of the refresh that depends on the room, and only when the change stamp moved or
// lastStamp was set to 0, so that the header is not repainted on every tick.
void SpacePanel::refreshOnStamp()
{
    const auto stamp = (int) model.getChangeStamp();
    if (stamp == lastStamp)
        return;
    lastStamp = stamp;
    refreshTabMarks();
    const auto* scene = model.getScene();
    const auto roomId = scene != nullptr ? scene->roomId (part) : juce::String();
    const bool on = roomId.isNotEmpty() && scene->values[(size_t) part][PartRow::roomOn].load() > 0.5f;
    roomOnButton.setToggleState (on, juce::dontSendNotification);
    roomOnButton.setTooltip (on ? "The new room is on. Click to turn it off." : "The new room is off. Click to turn it on.");
    // The scene can be used unchecked here because "on" requires a room identifier, which only a
    // scene supplies. The scene's roomsOn can make the mix dial inactive while the part's own
    // switch still shows on.
    const bool active = on && scene->roomsOn.load();
    if (mixDial.isActive() != active)
    {
        mixDial.setActive (active);
        mixDial.repaint();
    }
    if (roomId.isNotEmpty())
    {
        const bool favorite = IrLibrary::instance().favoriteIrs().contains (roomId);
        favoriteButton.icon = favorite ? icons::starFilled : icons::star;
        favoriteButton.setToggleState (favorite, juce::dontSendNotification);
    }
    favoriteButton.setEnabled (roomId.isNotEmpty());
    favoriteButton.repaint();
    roomOnButton.repaint();
    repaint (headerArea);
}

// Collects what the header says about the room without drawing it. The entry is null both for a
// part without a room and for a room the library does not know; the prefix of the identifier tells
// an imported file that is missing from the rest.
SpacePanel::HeaderTexts SpacePanel::headerTexts()
{
    HeaderTexts texts;
    const auto* scene = model.getScene();
    const auto roomId = scene != nullptr ? scene->roomId (part) : juce::String();
    const auto presetName = scene != nullptr ? scene->presetName (part) : juce::String();
    const bool roomOn = scene != nullptr && scene->values[(size_t) part][PartRow::roomOn].load() > 0.5f;
    const IrInfo* entry = roomId.isNotEmpty() ? IrLibrary::instance().find (roomId) : nullptr;
    const bool imported = roomId.startsWith (filePrefix);
    texts.dimmed = entry == nullptr || ! roomOn;

    if (entry != nullptr)
    {
        juce::StringArray parts;
        // A decay time or brightness of 0 is left out, so the details may hold one item or none.
        if (entry->rt60 > 0.0f)
            parts.add (timeText (entry->rt60));
        if (entry->brightness > 0.0f)
            parts.add (irToneClass (entry->brightness) + " tone");
        texts.detail = parts.joinIntoString ("  ·  ");
    }
    else if (imported)
    {
        texts.detail = withErrorCode ("File not found", 503);
        // This runs on every repaint of the header, so the missing file is reported once and then
        // remembered. A different missing room replaces it and is reported in turn.
        if (roomId != lastMissingRoom)
        {
            lastMissingRoom = roomId;
            telem::reportErrorMessage (texts.detail, 6);
        }
    }

    if (model.wantsProcessPanel())
        texts.caption = (partChoiceLocked (model) ? juce::String ("Track") : juce::String (kStemKeys[(size_t) part].displayName))
                      + "  ·  ";
    // A known entry comes before the prefix, so an imported room the library holds shows its own
    // category; "Imported IR" is for one it cannot find.
    texts.caption += entry != nullptr ? irCategoryName (entry->family)
                   : imported        ? juce::String ("Imported IR")
                                     : juce::String ("No room chosen");

    texts.failure = saveFailure;
    // The preset's name wins over the room's own. An imported room that was not found still shows
    // its file name, taken from the identifier, so the user can see what is missing.
    texts.title = presetName.isNotEmpty() ? presetName
                : entry != nullptr        ? entry->name
                : ! imported              ? juce::String ("Choose a room")
                                          : importedFileTitle (roomId);
    return texts;
}

void SpacePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (background));
    g.setColour (juce::Colour (columnFill));
    g.fillRoundedRectangle (dialColumn.toFloat(), 10.0f);
    paintHeader (g);
    paintHeadings (g);
}

// Draws the name box and, as a result of measuring it, sets nameTip and titleArea for getTooltip
// and startRename. The width is given away from the right: chevron first, then the details if they
// fit, and the title takes what is left.
void SpacePanel::paintHeader (juce::Graphics& g)
{
    const auto texts = headerTexts();
    const auto box = nameBox.toFloat();
    g.setColour (juce::Colour (nameHover ? boxHoverFill : boxFill));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (Palette::withAlpha (text, nameHover ? 0x2b : 0x18));
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);

    auto column = juce::Rectangle<int> (nameBox.getX() + 14, nameBox.getY(), juce::jmax (0, nameBox.getWidth() - 28),
                                        nameBox.getHeight());
    const auto chevronCell = column.removeFromRight (juce::jmin (column.getWidth(), 14));
    paintIcon (g, icons::chevronDown, juce::Colour (nameHover ? text : quiet),
               chevronCell.toFloat().withSizeKeepingCentre (12.0f, 12.0f), 1.4f);
    column.removeFromRight (juce::jmin (column.getWidth(), 10));

    // In a narrow box the room's name comes first: its details give way to it, and the name gets
    // smaller before it is cut; the tooltip then tells what is missing.
    auto titleFont = LookAndFeel::fontFor (3, 22.0f);
    const float titleWidth = titleFont.getStringWidthFloat (texts.title);
    bool detailShown = false;
    if (texts.detail.isNotEmpty())
    {
        const auto font = LookAndFeel::fontFor (0, 11.5f, 0.01f);
        const int width = juce::jmin (column.getWidth(), (int) std::ceil (font.getStringWidthFloat (texts.detail)) + 2);
        // The title is measured at its full size of 22. In a column of 300 px with details 100 px
        // wide, they are shown for a title of up to 188 px.
        detailShown = titleWidth <= (float) (column.getWidth() - width - 12);
        if (detailShown)
        {
            g.setFont (font);
            g.setColour (juce::Colour (quiet));
            g.drawText (texts.detail, column.removeFromRight (width), juce::Justification::centredRight, true);
            column.removeFromRight (juce::jmin (column.getWidth(), 12));
        }
    }
    // Shrinks the title in proportion to the room it has, but not below 16: 400 px of text in 300
    // px gives 16.5, while 500 px would need 13.2, so it stays at 16 and is cut off.
    if (titleWidth > (float) column.getWidth() && titleWidth > 0.0f)
        titleFont.setHeight (juce::jmax (16.0f, 22.0f * (float) column.getWidth() / titleWidth));
    const bool titleWhole = titleFont.getStringWidthFloat (texts.title) <= (float) column.getWidth();
    // The tooltip stays empty only when the title fits and no details were dropped.
    nameTip = titleWhole && (detailShown || texts.detail.isEmpty()) ? juce::String()
            : texts.detail.isEmpty()                                ? texts.title
                                                                    : texts.title + "  ·  " + texts.detail;

    if (texts.failure.isNotEmpty())
    {
        // The message ends in its error number: a long folder path gives way in the middle.
        const auto font = LookAndFeel::fontFor (0, 11.5f, 0.01f);
        g.setFont (font);
        g.setColour (juce::Colour (Palette::warn));
        g.drawText (PathText::fittedMessage (texts.failure, roomPresetFolder(), font, (float) column.getWidth()), column.getX(),
                    nameBox.getY() + 8, column.getWidth(), 14, juce::Justification::centredLeft, false);
    }
    else
    {
        g.setFont (LookAndFeel::fontFor (3, 11.0f, 0.06f));
        g.setColour (juce::Colour (quiet));
        g.drawText (texts.caption, column.getX(), nameBox.getY() + 8, column.getWidth(), 14, juce::Justification::centredLeft,
                    true);
    }

    // Kept even while the rename editor covers it, since it is where the next editor will be
    // placed.
    titleArea = { column.getX(), nameBox.getY() + 23, column.getWidth(), 26 };
    if (renameEditor == nullptr)
    {
        g.setFont (titleFont);
        g.setColour (juce::Colour (texts.dimmed ? quiet : text));
        g.drawText (texts.title, titleArea, juce::Justification::centredLeft, true);
    }
}

void SpacePanel::paintHeadings (juce::Graphics& g)
{
    if (getSection() == transientsSection)
        drawHeading (g, "Transient shaper", headingCell, headingInset);
    else if (getSection() == reverbSection)
    {
        const std::array<const char*, 3> headings { "Time", "Character", "Space" };
        for (size_t i = 0; i < headings.size(); ++i)
            drawHeading (g, headings[i], groupHeadings[i], headingInset);
    }
}

// Narrow, everything lies below each other and the strips fill the bottom; wide, the strips or EQ
// controls take a column of 648 px at the right. For a wide panel of 1200 px, W is 468, the dial
// column s is 156 and the view width cw is 296, so the view ends at 324 and the dials begin at
// 340.
void SpacePanel::resized()
{
    const int width = getWidth(), height = getHeight();
    const int W = wide ? juce::jmax (width - 732, 0) : juce::jmax (width - 56, 0);
    const int s = juce::jmin (W, 156);
    const int cw = (W - s) - juce::jmin (W - s, 16);
    const int pw = eqResetPill.preferredWidth();
    headingInset = wide ? 3 : 0;

    if (! wide)
    {
        headerArea = { 28, 18, W, 56 };
        layoutHeader ({ 28, 18, W, 52 });
        tabs.setBounds (28, 92, W, 28);
        for (auto* view : std::initializer_list<juce::Component*> { &tail, &roomEqView, &partEqView, &transients })
            view->setBounds (28, 128, cw, 200);
        // The pill ends 14 px inside the right edge of the view, and the bypass button ends 6 px
        // before the pill, whatever the width of its text.
        eqResetPill.setBounds (cw - pw + 14, 132, pw, 22);
        bypassButton.setBounds (cw - pw - 16, 131, 24, 24);
        dialColumn = { 28 + W - s, 128, s, 200 };
        mixDial.setBounds (dialColumn.getX(), 138, s, 90);
        originalDial.setBounds (dialColumn.getX(), 228, s, 90);
        // From a height of 360 on, both areas keep their top and grow downwards, ending 14 px
        // above the bottom edge: at 500 the EQ area runs from 340 to 486. Below 360 they move up
        // with the edge instead.
        layoutEqArea ({ 28, juce::jmin (height, 360) - 20, W, juce::jmax (height, 360) - 354 });
        layoutStrips ({ 28, juce::jmin (height, 360) - 14 }, { W, juce::jmax (height, 360) - 360 }, 28, 24);
    }
    else
    {
        const int H = juce::jmax (height, 230);
        headerArea = { 28, 24, W, 52 };
        layoutHeader ({ 28, 24, W, 52 });
        tabs.setBounds (juce::jmin (width - 704, 28), 88, W, 28);
        for (auto* view : std::initializer_list<juce::Component*> { &tail, &roomEqView, &partEqView, &transients })
            view->setBounds (28, 124, cw, H - 146);
        eqResetPill.setBounds (cw - pw + 14, 128, pw, 22);
        bypassButton.setBounds (cw - pw - 16, 127, 24, 24);
        dialColumn = { width - 704 - s, 124, s, H - 146 };
        // Centres the two dials of 90 px in their column. With H at 500 the column is 354 px high,
        // which leaves 87 px above and below, so the first dial starts at 211.
        mixDial.setBounds (dialColumn.getX(), (H - 326) / 2 + 124, s, 90);
        originalDial.setBounds (dialColumn.getX(), (H - 326) / 2 + 214, s, 90);
        layoutEqArea ({ width - 672, 85, 648, juce::jmax (height - 107, 0) });
        layoutStrips ({ width - 672, 88 }, { 648, height - 110 }, 24, 28);
    }
    // The tail view's information row ends 10 px before its own "Reset" pill, placed where ours is.
    tail.setInfoRight ((float) (eqResetPill.getX() - 38));
    tail.repaint();
}

void SpacePanel::layoutHeader (juce::Rectangle<int> area)
{
    const int missing = juce::jmax (0, 36 - area.getWidth());
    roomOnButton.setBounds (area.getX() - missing / 2, area.getCentreY() - 18, 36, 36);
    area.removeFromLeft (juce::jmin (area.getWidth(), 36));
    area.removeFromLeft (juce::jmin (area.getWidth(), 10));
    // The name box gets 520 px once d reaches 678, and d - 158 below that, so the two rules meet
    // without a jump. At 600 it is 442 px, at 200 it is held at 120, and at 100 it takes all there
    // is.
    const int d = area.getWidth();
    // The four buttons after the name need 158 px; a narrow name box leaves them that much, down
    // to a box of 120 px.
    const int nameWidth = juce::jmin (d, d < 678 ? juce::jmax (120, d - 158) : 520);
    nameBox = area.removeFromLeft (nameWidth);
    area.removeFromLeft (juce::jmin (area.getWidth(), 12));
    const std::array<std::pair<IconButton*, int>, 4> buttons { { { &previousButton, 2 }, { &nextButton, 6 },
                                                                 { &favoriteButton, 8 }, { &saveButton, 0 } } };
    for (const auto& [button, gap] : buttons)
    {
        const auto cell = area.removeFromLeft (juce::jmin (area.getWidth(), 32));
        button->setBounds (cell.getCentreX() - 16, cell.getCentreY() - 16, 32, 32);
        area.removeFromLeft (juce::jmin (area.getWidth(), gap));
    }
}

void SpacePanel::layoutEqArea (juce::Rectangle<int> area)
{
    // The four can share one area because showSection makes at most one of them visible.
    for (auto* child : std::initializer_list<juce::Component*> { &roomEqList, &partEqList, &roomEqTone, &partEqTone })
        child->setBounds (area);
    eqMode.setBounds (area.getX() + 4, area.getY() + 3, 152, 24);
    // The switch above reaches 156 px into the area, so the lists keep the start of their header
    // row clear. Setting the inset does not change a list's size, hence the direct call to
    // resized, made once per change.
    for (auto* list : { &roomEqList, &partEqList })
        if (list->headerInset != 158)
        {
            list->headerInset = 158;
            list->resized();
        }
}

// Divides the area into three equal columns with headings and stacks the strips below them. A
// width of 648 with gaps of 24 gives columns of 200 px. Heights and widths are held at 0 or more,
// so an area that is too small yields empty rectangles.
void SpacePanel::layoutStrips (juce::Point<int> origin, juce::Point<int> size, int gap, int heading)
{
    gridOrigin = origin;
    const int headingHeight = juce::jmax (0, juce::jmin (size.y, heading));
    const int columnWidth = juce::jmax ((size.x - 2 * gap) / 3, 0);
    for (int i = 0; i < 3; ++i)
        groupHeadings[(size_t) i] = { origin.x + i * (columnWidth + gap), origin.y, columnWidth, headingHeight };
    headingCell = groupHeadings[0];

    // The gap of 4 px under the headings shrinks before the rows would start below the area.
    const int rowsTop = origin.y + headingHeight + juce::jmin (4, juce::jmax (0, size.y - headingHeight));
    const int rowsSpace = juce::jmax (0, origin.y + size.y - rowsTop);
    const auto placeColumn = [&] (auto first, auto last, int x) {
        const int count = (int) std::distance (first, last);
        if (count == 0)
            return;
        // The rows share the height, with 2 px between them, up to 30 px each: five rows in 118 px
        // become 22 px high, and in 258 px they stop at 30.
        const int rowHeight = juce::jlimit (0, 30, (rowsSpace - 2 * (count - 1)) / count);
        int y = rowsTop;
        for (auto it = first; it != last; ++it, y += rowHeight + 2)
            (*it)->setBounds (x, y, columnWidth, rowHeight);
    };
    // The transient strips use the same place as the "Time" group, as the two are not visible
    // together.
    placeColumn (transientStrips.begin(), transientStrips.end(), origin.x);
    const auto r = reverbStrips.begin();
    // The fixed offsets 5 and 9 need at least nine reverb strips, which the constructor makes from
    // reverbStripSpecs before any layout.
    placeColumn (r, r + 5, groupHeadings[0].getX());
    placeColumn (r + 5, r + 9, groupHeadings[1].getX());
    placeColumn (r + 9, reverbStrips.end(), groupHeadings[2].getX());
}

} // namespace rev::ui
