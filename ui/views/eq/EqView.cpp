/*
 * Draws an equaliser graph over a live spectrum and lets the user edit its bands by mouse, wheel,
 * keys and pop-up pickers. `bands` is a local copy of the model's EQ: an edit changes a further
 * copy and hands it to commit, which checks it, stores it, writes it to the model and tells the
 * listener. A drag lies between openGesture and closeGesture, so the history is begun before the
 * first change and recorded on release. The timer takes in changes made elsewhere, analyses the
 * latest audio and moves the displayed levels, whose arrays resized lays out with one entry per
 * pixel column.
 */
#include "ui/views/eq/EqView.h"

#include "processor/UndoHistory.h"
#include "rooms/EqResponse.h"
#include "rooms/EqToneControls.h"
#include "ui/EditWithUndo.h"
#include "ui/Model.h"
#include "ui/ViewClock.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/eq/EqPresetPicker.h"
#include "ui/views/eq/EqTypePicker.h"
#include "ui/views/eq/EqValueText.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{
namespace
{
// The plot's left and top margins; plotWidth and plotHeight subtract them together with the right
// and bottom ones, so these numbers must change together.
constexpr float kLeft = 14.0f;
constexpr float kTop = 32.0f;
constexpr float kGainSpan = 0.46f;     // share of the plot height from 0 dB to +-24 dB
// Gains are drawn up to 1.08 times 24 dB, about 25.9 dB. That is 0.4968 of the height from the
// middle, so a clamped curve stays just inside the plot's edge at 0.5.
constexpr float kGainOvershoot = 1.08f;
constexpr float kMaxGrid = 24.0f;
constexpr float kHitRadius = 11.0f;
constexpr float kSilentDb = -96.0f;
// How long the spectrum stands still when no new audio arrives before it starts to fall.
constexpr double kHoldMs = 400.0;
// Falls are given per timer tick, so their speed on screen changes with the tick interval.
constexpr float kFallDb = 1.2f;
// Share of the remaining distance a rising level covers per tick: from -60 dB towards -20 dB it
// first reaches -36 dB.
constexpr float kRise = 0.6f;
constexpr int kPeakHoldTicks = 30;
constexpr float kPeakFallDb = 0.5f;
constexpr float kTiltDbPerOctave = 4.5f;
// Where moveLevels tries to hold the loudest part of the spectrum, about 71 % of the way up the
// plot.
constexpr float kTargetDb = -36.0f;

constexpr juce::uint32 kRoomAccent = 0xfff0a65e;
constexpr juce::uint32 kPartAccent = 0xffe9e3d8;

bool isCut (EqType type)
{
    return type == EqType::lowCut || type == EqType::highCut;
}

// The types whose gain a vertical drag changes; for the two cuts a drag moves the frequency alone.
bool followsGain (EqType type)
{
    return type == EqType::bell || type == EqType::lowShelf || type == EqType::highShelf || type == EqType::bandCut;
}

bool isCutRole (int role)
{
    return role == EqRole::lowCut || role == EqRole::highCut;
}

// The type a band must have to keep its role. Any other role yields a value equal to none of these
// four types, so commit's comparison fails and the role is dropped.
EqType roleType (int role)
{
    switch (role)
    {
        case EqRole::lowCut: return EqType::lowCut;
        case EqRole::lowShelf: return EqType::lowShelf;
        case EqRole::highShelf: return EqType::highShelf;
        case EqRole::highCut: return EqType::highCut;
        default: return static_cast<EqType> (-1);
    }
}

// The value at which a tone control does nothing: the cuts at the ends of the frequency scale, the
// shelves at 0 dB.
float neutralValue (int role)
{
    return role == EqRole::lowCut ? 20.0f : role == EqRole::highCut ? 20000.0f : 0.0f;
}

const char* roleName (int role)
{
    switch (role)
    {
        case EqRole::lowCut: return "Low cut";
        case EqRole::lowShelf: return "Low";
        case EqRole::highShelf: return "High";
        case EqRole::highCut: return "High cut";
        default: return "";
    }
}

// One infinite or undefined number would spread through the response and the drawn paths, so
// commit refuses bands that fail this.
bool isFinite (const EqBand& band)
{
    return std::isfinite (band.freq) && std::isfinite (band.gain) && std::isfinite (band.q);
}

juce::Colour colourOf (juce::uint32 argb, juce::uint8 alpha)
{
    return Palette::withAlpha (argb, alpha);
}

juce::Font labelFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

juce::Rectangle<float> disc (juce::Point<float> centre, float diameter)
{
    return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
}
} // namespace

// Prepares a Hann window, 0 at both ends and 1 in the middle, which keeps the block's cut edges
// from smearing energy over the spectrum. analyse divides by the window's sum to make up for the
// level it takes away.
EqView::EqView (Model& viewModel, int whichEq) : model (viewModel), which (whichEq)
{
    for (int i = 0; i < kFftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (kFftSize - 1));
    setWantsKeyboardFocus (true);
}

EqView::~EqView()
{
    // Stopped before the members go, since the callback reads the buffers and the model.
    stopTimer();
}

// ---- geometry ---------------------------------------------------------------------------------

float EqView::plotWidth() const
{
    // 54 pixels are margins, 14 on the left and 40 on the right: a component 300 wide has a plot
    // 246 wide. Too narrow a component gives 0, not a negative width.
    return (float) std::max (0, std::max (0, getWidth() - 28) - 26);
}

float EqView::plotHeight() const
{
    return (float) std::max (0, std::max (0, getHeight() - 32) - 24);
}

juce::Rectangle<float> EqView::plotArea() const
{
    return { kLeft, kTop, plotWidth(), plotHeight() };
}

// A logarithmic scale over the three decades from 20 Hz to 20 kHz, so equal ratios take equal
// widths: about 632 Hz lies in the middle. Frequencies outside the range land on the edges.
float EqView::xForFrequency (float hz) const
{
    return kLeft + plotWidth() * std::log (juce::jlimit (20.0f, 20000.0f, hz) / 20.0f) / std::log (1000.0f);
}

// The inverse of xForFrequency. Positions beside the plot give 20 or 20000 Hz, and a plot of width
// 0 is treated as 1 pixel wide to avoid dividing by zero.
float EqView::frequencyAtX (float x) const
{
    return 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, (x - kLeft) / std::max (plotWidth(), 1.0f)));
}

// 0 dB is the vertical middle and positive gains go up, against the y axis. In a plot 200 high,
// +24 dB lies 92 pixels above the middle.
float EqView::yForGain (float gainDb) const
{
    const float h = plotHeight();
    return kTop + h / 2.0f - kGainSpan * h * juce::jlimit (-kGainOvershoot, kGainOvershoot, gainDb / kMaxGrid);
}

// The inverse of yForGain within its range, but without a limit: a pointer far above the plot
// gives far more than 24 dB, so callers clamp the result to what they accept.
float EqView::gainAtY (float y) const
{
    // A graph too low for a plot still maps to finite gains.
    const float h = plotHeight();
    return (kTop + h / 2.0f - y) / (kGainSpan * std::max (h, 1.0f)) * kMaxGrid;
}

juce::uint32 EqView::accent() const noexcept
{
    return which == 0 ? kRoomAccent : kPartAccent;
}

// Where a band's handle sits, for painting and for hit tests alike. A cut has no gain to show and
// stays on the 0 dB line. A band cut may go down to -60 dB, but its handle stops at -24 dB to
// remain within reach.
juce::Point<float> EqView::handlePoint (const EqBand& band) const
{
    float gain = band.gain;
    if (isCut (band.type))
        gain = 0.0f;
    else if (band.type == EqType::bandCut)
        gain = std::max (gain, -kMaxGrid);
    return { xForFrequency (band.freq), yForGain (gain) };
}

// The first used slot that holds `role`, or -1 when the control has no band and thus stands at its
// neutral value.
int EqView::roleSlot (int role) const
{
    for (int slot = 0; slot < kEqBandCount; ++slot)
        if (bands[(size_t) slot].used && bands[(size_t) slot].role == role)
            return slot;
    return -1;
}

// What a tone control shows: the frequency for a cut, the gain for a shelf.
float EqView::roleValue (int role) const
{
    const int slot = roleSlot (role);
    if (slot < 0)
        return neutralValue (role);
    const auto& band = bands[(size_t) slot];
    return isCutRole (role) ? band.freq : band.gain;
}

// A control without a band still needs a handle to grab. The cuts then wait at the plot's left and
// right edges and the shelves on the 0 dB line at a frequency that depends on which EQ this is.
juce::Point<float> EqView::bandPoint (int role) const
{
    if (const int slot = roleSlot (role); slot >= 0)
        return handlePoint (bands[(size_t) slot]);
    const float zero = yForGain (0.0f);
    switch (role)
    {
        case EqRole::lowCut: return { kLeft, zero };
        case EqRole::highCut: return { kLeft + plotWidth(), zero };
        case EqRole::lowShelf: return { xForFrequency (which == 0 ? 300.0f : 150.0f), zero };
        case EqRole::highShelf: return { xForFrequency (which == 0 ? 4000.0f : 8000.0f), zero };
        default: return { kLeft, zero };
    }
}

bool EqView::insidePlot (juce::Point<float> at) const
{
    // The right and bottom edges are outside, so an empty plot contains no point.
    return at.x >= kLeft && at.y >= kTop && at.x < kLeft + plotWidth() && at.y < kTop + plotHeight();
}

// Finds the nearest handle less than 11 pixels away, or -1. The comparison is strict, so of two
// handles at the same distance the lower slot wins. In simple mode bands without a role are passed
// over, as they are shown there but can't be edited.
int EqView::handleAt (juce::Point<float> at) const
{
    int best = -1;
    float bestDistance = kHitRadius;
    for (int slot = 0; slot < kEqBandCount; ++slot)
    {
        const auto& band = bands[(size_t) slot];
        if (! band.used || (simple && band.role == EqRole::none))
            continue;
        const float distance = at.getDistanceFrom (handlePoint (band));
        if (distance < bestDistance)
        {
            best = slot;
            bestDistance = distance;
        }
    }
    return best;
}

// Like handleAt but for the four tone handles, including those without a band. It returns 0 for a
// miss, so callers test against 0, and the loop relies on the role values being consecutive.
int EqView::toneHandleAt (juce::Point<float> at) const
{
    int best = 0;
    float bestDistance = kHitRadius;
    for (int role = EqRole::lowCut; role <= EqRole::highCut; ++role)
    {
        const float distance = at.getDistanceFrom (bandPoint (role));
        if (distance < bestDistance)
        {
            best = role;
            bestDistance = distance;
        }
    }
    return best;
}

// Ignores the height, so a press anywhere in the plot finds a control; toneValueAt then turns the
// same point into that control's value.
int EqView::nearestRole (float x) const
{
    int best = EqRole::lowCut;
    float bestDistance = std::abs (bandPoint (best).x - x);
    for (int role = EqRole::lowShelf; role <= EqRole::highCut; ++role)
    {
        const float distance = std::abs (bandPoint (role).x - x);
        if (distance < bestDistance)
        {
            best = role;
            bestDistance = distance;
        }
    }
    return best;
}

float EqView::toneValueAt (int role, juce::Point<float> at) const
{
    // The same mapping as frequencyAtX. The cuts meet at 1000 Hz but can't cross it: a low cut
    // pointed at 3 kHz is held at 1 kHz.
    const float t = juce::jlimit (0.0f, 1.0f, (at.x - kLeft) / std::max (plotWidth(), 1.0f));
    const float hz = 20.0f * std::pow (1000.0f, t);
    if (role == EqRole::lowCut)
        return juce::jlimit (20.0f, 1000.0f, hz);
    if (role == EqRole::highCut)
        return juce::jlimit (1000.0f, 20000.0f, hz);
    const float gain = juce::jlimit (-12.0f, 12.0f, gainAtY (at.y));
    // A small catch around 0 dB makes the neutral position easy to hit: 0.2 dB becomes 0.
    return std::abs (gain) < 0.25f ? 0.0f : gain;
}

// The factor by which a horizontal drag multiplies the starting frequency, matching the
// logarithmic scale: with `k` at 1 the handle keeps pace with the pointer. A tenth of the width to
// the right about doubles the frequency; with 0.2 that takes half the width.
float EqView::dragRatio (juce::Point<float> at, float k) const
{
    return std::pow (2.0f, k * (at.x - downPos.x) / std::max (plotWidth(), 1.0f) * std::log2 (1000.0f));
}

// The change in decibels since the press, positive upwards and on the scale of gainAtY: in a plot
// 200 high, 46 pixels up are +12 dB.
float EqView::dragGainDb (juce::Point<float> at, float k) const
{
    return k * kMaxGrid * (downPos.y - at.y) / (kGainSpan * std::max (plotHeight(), 1.0f));
}

// The response's size in decibels for one slot, or for the whole EQ when `slot` is -1. The lower
// limit of 1e-6 stops a deep notch at -120 dB where the logarithm of zero would be infinite.
float EqView::levelDbAt (int slot, float hz) const
{
    const auto response = eqResponse (bands, slot, hz);
    return 20.0f * (float) std::log10 (std::max (std::abs (response), 1.0e-6));
}

juce::Path EqView::curvePath (int slot) const
{
    juce::Path path;
    // One segment per pixel, but at least eight, so that a plot of almost no width still gives a
    // path.
    const int n = std::max ((int) plotWidth(), 8);
    for (int i = 0; i <= n; ++i)
    {
        const float x = kLeft + (float) i;
        const juce::Point<float> point { x, yForGain (levelDbAt (slot, frequencyAtX (x))) };
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

// ---- editing ----------------------------------------------------------------------------------

void EqView::setPart (int newPart)
{
    part = newPart;
    // A slot number means a different band in another part, so the selection can't carry over. The
    // old part's spectrum is cleared for the same reason.
    selectedBand = -1;
    bands = model.getEq (part, static_cast<WhichEq> (which));
    std::fill (levels.begin(), levels.end(), kFloorDb);
    std::fill (peaks.begin(), peaks.end(), kFloorDb);
    // Far below a usable peak, so the next one analysed becomes the reference at once instead of
    // the old part's level sinking slowly towards it.
    spectrumLevel = -200.0f;
    repaint();
}

void EqView::setSimple (bool shouldBeSimple)
{
    if (shouldBeSimple == simple)
        return;
    // Hover and tone drag states belong to one mode's handles and would otherwise point at
    // something the other mode does not offer.
    simple = shouldBeSimple;
    hoverBand = -1;
    addHover = false;
    hoverTone = 0;
    dragTone = 0;
    // Simple mode doesn't let a band without a role be picked, so it can't stay selected there
    // either.
    if (simple && selectedBand >= 0 && bands[(size_t) selectedBand].role == EqRole::none)
        selectedBand = -1;
    repaint();
}

void EqView::commit (const Eq& newBands)
{
    // A single bad number rejects the whole edit and leaves both the graph and the model as they
    // were.
    if (! std::all_of (newBands.begin(), newBands.end(), isFinite))
        return;
    bands = newBands;
    // A role promises that a tone control can drive the band. A low shelf turned into a bell no
    // longer fits its role and becomes an ordinary band, and so does a slot that is no longer
    // used.
    for (auto& band : bands)
        if (band.role != EqRole::none && (! band.used || band.type != roleType (band.role)))
            band.role = EqRole::none;
    setPartEqWithUndo (model, part, bands, static_cast<WhichEq> (which));
    // Taken after the write, so that the next tick doesn't mistake this edit for one made
    // elsewhere.
    lastStamp = model.getChangeStamp();
    repaint();
    // Last, because the listener may read the bands and the selection; callers therefore set
    // selectedBand before they commit.
    if (onChange)
        onChange();
}

// Puts a band into the first free slot and selects it; returns the slot, or -1 when all are taken
// and nothing changes. With `useType` the caller's type counts, otherwise the horizontal position
// decides between a bell and a cut.
int EqView::addBandAt (EqType type, bool useType, juce::Point<float> at)
{
    const auto free = std::find_if (bands.begin(), bands.end(), [] (const EqBand& b) { return ! b.used; });
    if (free == bands.end())
        return -1;
    const int slot = (int) std::distance (bands.begin(), free);

    EqBand band = usedBand (EqType::bell, frequencyAtX (at.x), 0.0f, 1.0f, 24);
    const float gainHere = juce::jlimit (-kMaxGrid, kMaxGrid, gainAtY (at.y));
    if (useType)
    {
        band.type = type;
        if (type == EqType::lowShelf || type == EqType::highShelf)
        {
            band.gain = gainHere;
            band.q = 0.7071f;
        }
        else if (type == EqType::bandCut)
        {
            // A band cut ignores the pointer's height and starts as a clear dip. Its handle is
            // therefore drawn at -24 dB, not under the pointer.
            band.gain = -36.0f;
            band.q = 0.7f;
        }
        else if (! isCut (type))
            band.gain = gainHere;
    }
    else if (band.freq < 35.0f)
    {
        // A press near the left end asks for a low cut. It is moved in from the edge: a click at
        // 30 Hz gives a cut at 60 Hz, and above 15 kHz the high cut goes to 12 kHz likewise.
        band.type = EqType::lowCut;
        band.freq = 60.0f;
    }
    else if (band.freq > 15000.0f)
    {
        band.type = EqType::highCut;
        band.freq = 12000.0f;
    }
    else
        band.gain = gainHere;

    auto next = bands;
    next[(size_t) slot] = band;
    // Set before commit so that its listener call already sees the new band as the selected one.
    selectedBand = slot;
    commit (next);
    return slot;
}

namespace
{
// A used band given another type: it keeps its place, state and role (commit drops a role that no
// longer fits), and its gain and Q are brought into what the new type accepts.
EqBand retyped (EqBand band, EqType type)
{
    band.type = type;
    if (type == EqType::bandCut)
    {
        // A band cut must dip by at least 24 dB: a bell at +6 dB goes to -24 dB, while -30 dB
        // stays.
        band.gain = std::min (band.gain, -24.0f);
        band.q = juce::jlimit (0.3f, 4.0f, band.q);
    }
    if (type == EqType::lowShelf || type == EqType::highShelf)
        band.q = juce::jlimit (0.3f, 2.0f, band.q);
    // The way back from a band cut: -36 dB lies below the range of these types and becomes a
    // moderate -12 dB, not the -24 dB limit. The two cuts keep gain and Q, so both are still there
    // after a further change of type.
    if ((type == EqType::bell || type == EqType::lowShelf || type == EqType::highShelf) && band.gain < -24.0f)
        band.gain = -12.0f;
    return band;
}
} // namespace

// `area` is in screen coordinates. A slot outside the range or without a band means that a new one
// is to be added at `at`; for a band in use `at` plays no part.
void EqView::openPicker (int slot, juce::Rectangle<int> area, juce::Point<float> at)
{
    auto* top = getTopLevelComponent();
    const bool used = slot >= 0 && slot < kEqBandCount && bands[(size_t) slot].used;
    const EqBand current = used ? bands[(size_t) slot] : EqBand {};
    auto picker = std::make_unique<EqTypePicker> (current.type, current.slope, current.on, used, top->getHeight());

    // The graph may be gone by the time the user chooses: every callback checks it first.
    const juce::Component::SafePointer<EqView> graph (this);
    // Works on the bands as they are when the user chooses, not as they were when the box opened,
    // so edits made in between survive.
    const auto changeBand = [graph, slot, used] (auto&& change) {
        if (graph == nullptr || ! used)
            return;
        auto next = graph->bands;
        change (next[(size_t) slot]);
        graph->commit (next);
    };
    picker->onType = [graph, used, at, changeBand] (EqType type) {
        if (graph != nullptr && ! used)
            graph->addBandAt (type, true, at);
        else
            changeBand ([type] (EqBand& band) { band = retyped (band, type); });
    };
    picker->onSlope = [changeBand] (int slope) { changeBand ([slope] (EqBand& band) { band.slope = slope; }); };
    picker->onToggle = [changeBand] { changeBand ([] (EqBand& band) { band.on = ! band.on; }); };
    picker->onDelete = [graph, slot, used] {
        if (graph != nullptr && used)
            graph->deleteBand (slot);
    };

    // The box takes over the picker and this call returns at once; a null source makes
    // getLocalArea convert from the screen to the top-level component.
    juce::CallOutBox::launchAsynchronously (std::move (picker), top->getLocalArea (nullptr, area), top);
}

void EqView::openPresets (juce::Rectangle<int> area)
{
    auto* top = getTopLevelComponent();
    auto picker = std::make_unique<EqPresetPicker> (bands, top->getHeight());
    // The box outlives nothing it points at: a choice after the graph is gone does nothing.
    picker->onChoose = [graph = juce::Component::SafePointer<EqView> (this)] (const EqPreset& preset) {
        if (graph != nullptr)
            graph->applyPreset (preset);
    };
    juce::CallOutBox::launchAsynchronously (std::move (picker), top->getLocalArea (nullptr, area), top);
}

// Replaces the whole EQ as one named history step. Without a scene or a history the preset is
// still applied, just not recorded.
void EqView::applyPreset (const EqPreset& preset)
{
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    const bool recorded = scene != nullptr && history != nullptr;
    if (recorded)
        history->begin (*scene, "EQ preset", false);
    // The old slot number would now select an unrelated preset band, and commit's listener must
    // not see it.
    selectedBand = -1;
    commit (preset.bands);
    if (recorded)
        history->record (*scene);
}

// Begins a history step that stays open until mouseUp. It has to run before the first change, as
// the state before the edit is what undo returns to. A second call while one is open does nothing.
void EqView::openGesture()
{
    if (gestureOpen)
        return;
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (scene == nullptr || history == nullptr)
        return;
    history->begin (*scene, {}, false);
    // The flag is set only after a begin, so closeGesture never records a step that was not begun.
    gestureOpen = true;
}

void EqView::closeGesture()
{
    if (! gestureOpen)
        return;
    gestureOpen = false;
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    if (scene != nullptr && history != nullptr)
        history->record (*scene);
}

namespace
{
// One undo step around `edit`, mergeable with the previous step of the same control when asked.
template <typename Edit>
void asStep (Model& model, bool mergeable, Edit&& edit)
{
    // The edit runs in either case; without a scene or a history the two history calls are left
    // out together.
    auto* scene = model.getScene();
    auto* history = model.getUndoHistory();
    const bool recorded = scene != nullptr && history != nullptr;
    if (recorded)
        history->begin (*scene, {}, mergeable);
    edit();
    if (recorded)
        history->record (*scene);
}
} // namespace

// Sets one tone control through its band; assignToneBand works on a copy and gets the shelf set
// that belongs to this EQ. When it refuses, the result is false and neither the graph nor the
// model changes.
bool EqView::setTone (int role, float value)
{
    auto next = bands;
    if (! assignToneBand (next, role, which == 0 ? kRoomEqShelves : kPartEqShelves, value))
        return false;
    commit (next);
    return true;
}

void EqView::select (int slot)
{
    // -1 clears the selection. The listener is told although no band changed, because what it
    // shows may depend on the selected slot.
    selectedBand = slot;
    repaint();
    if (onChange)
        onChange();
}

void EqView::deleteBand (int slot)
{
    auto next = bands;
    // The slot is emptied, not closed up, so the other bands keep their slots and the numbers
    // painted on their handles.
    next[(size_t) slot] = EqBand {};
    if (selectedBand == slot)
        selectedBand = -1;
    commit (next);
}

// ---- mouse and keys ---------------------------------------------------------------------------

void EqView::mouseMove (const juce::MouseEvent& e)
{
    if (simple)
        simpleMove (e.position);
    else
        advancedMove (e.position);
}

void EqView::advancedMove (juce::Point<float> at)
{
    const int handle = handleAt (at);
    const bool add = handle < 0 && insidePlot (at);
    // Repaints when the handle or the add state changes. Movement matters just for the add marker,
    // which follows the pointer, and there a shift of up to one pixel is ignored.
    if (handle != hoverBand || add != addHover || (add && at.getDistanceFrom (hoverPos) > 1.0f))
    {
        hoverBand = handle;
        addHover = add;
        hoverPos = at;
        repaint();
    }
    setMouseCursor (handle >= 0 ? juce::MouseCursor::DraggingHandCursor
                    : add       ? juce::MouseCursor::CrosshairCursor
                                : juce::MouseCursor::NormalCursor);
}

// Works out in advance what a press here would do: with no handle near, the nearest control and
// its value are kept as a ghost, which the painting shows.
void EqView::simpleMove (juce::Point<float> at)
{
    hoverTone = toneHandleAt (at);
    addHover = hoverTone == 0 && insidePlot (at);
    if (addHover)
    {
        ghostTone = nearestRole (at.x);
        ghostValue = toneValueAt (ghostTone, at);
        // The ghost sits where the handle would land and not under the pointer: a cut slides along
        // the 0 dB line, a shelf moves up and down at its own frequency.
        hoverPos = isCutRole (ghostTone) ? juce::Point<float> { xForFrequency (ghostValue), yForGain (0.0f) }
                                         : juce::Point<float> { bandPoint (ghostTone).x, yForGain (ghostValue) };
    }
    repaint();
    setMouseCursor (hoverTone != 0 ? juce::MouseCursor::DraggingHandCursor
                    : addHover     ? juce::MouseCursor::CrosshairCursor
                                   : juce::MouseCursor::NormalCursor);
}

void EqView::mouseExit (const juce::MouseEvent&)
{
    hoverBand = -1;
    addHover = false;
    hoverTone = 0;
    repaint();
}

void EqView::mouseDown (const juce::MouseEvent& e)
{
    // Focus is needed for the delete keys to arrive at keyPressed.
    if (isShowing())
        grabKeyboardFocus();
    // Must come first, because the drag calculations measure from this point.
    downPos = e.position;
    // Ctrl with a click counts as a request for the menu on all platforms. Simple mode has no menu
    // and ignores it.
    const bool popup = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    if (! simple)
        advancedDown (e, popup);
    else if (! popup)
        simpleDown (e.position);
}

void EqView::advancedDown (const juce::MouseEvent& e, bool popup)
{
    const auto at = e.position;
    const int slot = handleAt (at);
    if (popup)
    {
        // openPicker expects screen coordinates; a single pixel makes the box point at the pointer
        // itself.
        const auto screen = e.getScreenPosition();
        const juce::Rectangle<int> pointer (screen.x, screen.y, 1, 1);
        if (slot >= 0)
        {
            select (slot);
            openPicker (slot, pointer, {});
        }
        else if (insidePlot (at))
            openPicker (-1, pointer, at);
        return;
    }
    if (slot >= 0)
    {
        select (slot);
        dragBand = slot;
        // Drags are calculated from this snapshot and not from the last step, so rounding doesn't
        // add up and a drag beyond a limit and back returns to the same value.
        dragStart = bands[(size_t) slot];
        openGesture();
    }
    else if (insidePlot (at))
    {
        // Opened before the band is added, so that the add and the drag that may follow share one
        // bracket.
        openGesture();
        // When the slots are all taken nothing is added and no drag starts; mouseUp still closes
        // the gesture.
        if (const int added = addBandAt (EqType::bell, false, at); added >= 0)
        {
            dragBand = added;
            dragStart = bands[(size_t) added];
        }
        addHover = false;
    }
    else if (selectedBand >= 0)
        select (-1);
}

// A press on a handle grabs it without changing its value. A press elsewhere in the plot first
// moves the nearest control to the pointer and then lets the drag continue from there.
void EqView::simpleDown (juce::Point<float> at)
{
    if (const int role = toneHandleAt (at); role != 0)
    {
        openGesture();
        dragTone = role;
        toneStart = roleValue (role);
    }
    else if (insidePlot (at))
    {
        openGesture();
        const int nearest = nearestRole (at.x);
        const float value = toneValueAt (nearest, at);
        setTone (nearest, value);
        dragTone = nearest;
        // The drag starts from the value the press asked for, since the control now stands at that
        // point.
        toneStart = value;
    }
    else
    {
        dragTone = 0;
        toneStart = 0.0f;
    }
    addHover = false;
    repaint();
}

void EqView::mouseDrag (const juce::MouseEvent& e)
{
    if (simple)
        simpleDrag (e);
    else
        advancedDrag (e);
}

// Moves the grabbed band. Shift slows the drag to a fifth, applied to the whole distance from the
// press. The check for a used band covers a slot emptied while the button is down.
void EqView::advancedDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0 || ! bands[(size_t) dragBand].used)
        return;
    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;
    auto next = bands;
    auto& band = next[(size_t) dragBand];
    band.freq = juce::jlimit (20.0f, 20000.0f, dragStart.freq * dragRatio (e.position, k));
    if (followsGain (band.type))
    {
        // A band cut may go down to -60 dB but never boosts; the other types stay within 24 dB
        // either way.
        const float gain = dragStart.gain + dragGainDb (e.position, k);
        band.gain = band.type == EqType::bandCut ? juce::jlimit (-60.0f, 0.0f, gain)
                                                 : juce::jlimit (-kMaxGrid, kMaxGrid, gain);
    }
    commit (next);
}

void EqView::simpleDrag (const juce::MouseEvent& e)
{
    if (dragTone == 0)
        return;
    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;
    float value = 0.0f;
    // Cuts multiply their frequency and shelves add decibels, as their scales are logarithmic and
    // linear.
    if (isCutRole (dragTone))
        value = toneStart * dragRatio (e.position, k);
    else
    {
        value = toneStart + dragGainDb (e.position, k);
        // A finer catch than on a press, so that a slow drag can still set small gains such as 0.2
        // dB.
        if (std::abs (value) < 0.1f)
            value = 0.0f;
    }
    setTone (dragTone, value);
}

// Ends either kind of drag. closeGesture does nothing when no gesture was opened, as after a press
// outside the plot.
void EqView::mouseUp (const juce::MouseEvent&)
{
    dragBand = -1;
    dragTone = 0;
    closeGesture();
    repaint();
}

// Simple mode returns a tone control to its neutral value, advanced mode deletes the band. JUCE
// sends this after mouseUp, so the gesture of the second click is already closed and the reset is
// a step of its own.
void EqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (simple)
    {
        if (const int role = toneHandleAt (e.position); role != 0)
            asStep (model, false, [&] { setTone (role, neutralValue (role)); });
        return;
    }
    if (const int slot = handleAt (e.position); slot >= 0)
        deleteBand (slot);
}

void EqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Both directions are added, because some systems report a wheel turned with Shift as
    // horizontal.
    if (! simple)
        advancedWheel (e.position, wheel.deltaX + wheel.deltaY, e.mods.isShiftDown());
}

// The wheel changes the band under the pointer, not the selected one, and then selects it. A cut
// has a slope in place of a width and steps through 12, 24 and 48.
void EqView::advancedWheel (juce::Point<float> at, float delta, bool fine)
{
    const int slot = handleAt (at);
    if (slot < 0)
        return;
    auto next = bands;
    auto& band = next[(size_t) slot];
    if (isCut (band.type))
    {
        // Tiny movements of a smooth wheel or trackpad would otherwise count as full slope steps.
        if (std::abs (delta) < 0.01f)
            return;
        // Comparisons instead of a table bring other slopes into line too: upwards from 12 comes
        // 24 and then 48, downwards from 48 comes 24 and then 12.
        if (delta > 0.0f)
            band.slope = band.slope < 24 ? 24 : 48;
        else
            band.slope = band.slope < 25 ? 12 : 24;
    }
    else
        band.q = juce::jlimit (0.1f, 18.0f, band.q * std::pow (2.0f, -delta * (fine ? 0.5f : 2.0f)));
    selectedBand = slot;
    // Wheel turns arrive as many small events; marked as mergeable, a series can become a single
    // undo step.
    asStep (model, true, [&] { commit (next); });
}

// Returns false for keys it doesn't use, so they go on to the parent. Modified delete keys are
// left alone as well.
bool EqView::keyPressed (const juce::KeyPress& key)
{
    if (simple || selectedBand < 0)
        return false;
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    if (! plain || (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey))
        return false;
    deleteBand (selectedBand);
    return true;
}

// ---- life cycle -------------------------------------------------------------------------------

void EqView::visibilityChanged()
{
    if (! isVisible())
    {
        stopTimer();
        return;
    }
    // While hidden the timer stood still and outside changes went unseen, so the bands are read
    // anew and a selection whose band has gone is dropped.
    bands = model.getEq (part, static_cast<WhichEq> (which));
    if (selectedBand >= 0 && ! bands[(size_t) selectedBand].used)
        selectedBand = -1;
    startTimer (kTickMs);
}

// Sizes the column arrays, which must stay equally long because the spectrum code uses one index
// for them all; `edgeHz` has one more, since n columns have n + 1 edges. The displayed levels
// restart from the floor.
void EqView::resized()
{
    const auto n = (size_t) std::max ((int) plotWidth(), 8);
    levels.assign (n, kFloorDb);
    peaks.assign (n, kFloorDb);
    peakHold.assign (n, 0.0f);
    paintedLevels = levels;
    values.assign (n, 0.0f);
    edgeHz.resize (n + 1);
    centreHz.resize (n);
    eqLevels.resize (n);
    for (size_t i = 0; i <= n; ++i)
        edgeHz[i] = frequencyAtX (kLeft + (float) i);
    for (size_t i = 0; i < n; ++i)
        centreHz[i] = frequencyAtX (kLeft + 0.5f + (float) i);
    // The column frequencies moved while the bands may be the same, so comparing bands alone would
    // keep the old values.
    eqLevelsValid = false;
}

// ---- live spectrum ----------------------------------------------------------------------------

void EqView::timerCallback()
{
    // Before the first layout there are no columns to fill.
    if (levels.empty())
        return;
    readOutsideChanges();

    double rate = 44100.0;
    const int got = model.readAnalyser (part, samples.data(), kFftSize, rate, which == 1);
    const auto position = model.getAnalyserPosition();
    // A block counts as new when it is complete and the analyser has moved on. Otherwise the same
    // samples would be analysed again after the audio stops and the picture would freeze.
    const bool fresh = got == kFftSize && rate > 0.0 && position != lastPosition;
    lastPosition = position;
    const bool playing = model.isPlaying();
    const double now = ViewClock::monotonicMs();

    if (fresh)
    {
        lastFresh = now;
        const float peak = analyse (rate);
        // Practical silence leaves the levels standing during playback, so a short pause doesn't
        // empty the picture; once stopped they fall.
        if (peak > -150.0f)
            moveLevels (peak);
        else if (! playing)
            fallBy (kFallDb);
    }
    else if (now - lastFresh >= kHoldMs)
        fallBy (kFallDb);

    // After the levels have moved: peaks are compared with the new levels, and the repaint check
    // sees the result.
    updatePeaks();
    repaintIfMoved();
}

// Takes in edits such as an undo. The stamp is a cheap first test, and during a drag the user's
// own bands stay in place.
void EqView::readOutsideChanges()
{
    const auto stamp = model.getChangeStamp();
    if (stamp == lastStamp || isDragging())
        return;
    const auto shown = model.getEq (part, static_cast<WhichEq> (which));
    if (shown != bands)
    {
        bands = shown;
        if (selectedBand >= 0 && ! bands[(size_t) selectedBand].used)
            selectedBand = -1;
        if (onChange)
            onChange();
    }
    // Stored even when these bands are equal, so a change elsewhere in the scene costs one
    // comparison and not one per tick.
    lastStamp = stamp;
    repaint();
}

// Turns the latest samples into one level per pixel column in `values` and returns the loudest,
// corrected for the EQ. It must run before moveLevels, which reads `values`.
float EqView::analyse (double rate)
{
    float windowSum = 0.0f;
    for (int i = 0; i < kFftSize; ++i)
    {
        windowSum += window[(size_t) i];
        fftBuffer[(size_t) i] = samples[(size_t) i] * window[(size_t) i];
    }
    // JUCE's real transform works in place on twice the block size; the second half must not hold
    // the previous result.
    std::fill (fftBuffer.begin() + kFftSize, fftBuffer.end(), 0.0f);
    fft.performRealOnlyForwardTransform (fftBuffer.data(), true);
    for (size_t k = 0; k < power.size(); ++k)
    {
        const float magnitude = std::hypot (fftBuffer[2 * k], fftBuffer[2 * k + 1]);
        // Scaled so that a sine of amplitude 1 centred on a bin gives a power of 1, thus 0 dB,
        // whatever the window or block size.
        power[k] = juce::square (2.0f * magnitude / windowSum);
    }

    const int n = columnCount();
    const double binHz = rate / kFftSize;
    const int lastBin = kFftSize / 2;
    for (int i = 0; i < n; ++i)
    {
        const double centre = centreHz[(size_t) i];
        // The bins lying between the column's edges. With bins 10 Hz apart, 1000 to 1035 Hz covers
        // bins 100 to 103, while 52 to 55 Hz gives first 6 and last 5 and so contains none.
        int first = (int) std::ceil (edgeHz[(size_t) i] / binHz);
        int last = (int) std::floor (edgeHz[(size_t) i + 1] / binHz);
        double p = 0.0;
        if (last < first)
        {
            // In the bass a column is narrower than a bin, so its power is interpolated: at 53.5
            // Hz, 65 % of bin 5 and 35 % of bin 6. The limits leave out bin 0, the constant
            // offset, and keep j + 1 within the last bin.
            const int j = juce::jlimit (1, lastBin - 1, (int) (centre / binHz));
            const double u = juce::jlimit (0.0, 1.0, centre / binHz - j);
            p = power[(size_t) j + 1] * u + power[(size_t) j] * (1.0 - u);
        }
        else
        {
            // Columns above half the sample rate end up with an empty range and a power of 0. The
            // loudest bin is taken, not the mean, so that a narrow tone doesn't sink in a wide
            // treble column.
            last = std::min (last, lastBin);
            first = std::max (first, 1);
            for (int k = first; k <= last; ++k)
                p = std::max (p, (double) power[(size_t) k]);
        }
        // The added 1e-20 makes zero power -200 dB before the tilt instead of minus infinity.
        values[(size_t) i] = (float) (10.0 * std::log10 (p + 1.0e-20) + kTiltDbPerOctave * std::log2 (centre / 1000.0));
    }

    // Smooths the steps between columns. It runs in place, so the left neighbour is already
    // smoothed; the two outer columns keep their values.
    if (n >= 3)
        for (int i = 1; i < n - 1; ++i)
            values[(size_t) i] = 0.25f * values[(size_t) i - 1] + 0.5f * values[(size_t) i] + 0.25f * values[(size_t) i + 1];

    // The loudest column against the EQ's own level, so that a boost does not lower the picture.
    updateEqLevels();
    float peak = -400.0f;
    // A column at -20 dB under a 6 dB boost counts as -26 dB. Cuts are made up for by 12 dB at
    // most, so that noise under a steep cut isn't taken for the loudest part.
    for (int i = 0; i < n; ++i)
        if (std::isfinite (values[(size_t) i]))
            peak = std::max (peak, values[(size_t) i] - std::max (eqLevels[(size_t) i], -12.0f));
    return peak;
}

void EqView::updateEqLevels()
{
    // The response costs a few filter designs per column; it only changes with the bands.
    if (eqLevelsValid && eqLevelsFor == bands)
        return;
    for (size_t i = 0; i < eqLevels.size(); ++i)
        eqLevels[i] = levelDbAt (-1, centreHz[i]);
    eqLevelsFor = bands;
    eqLevelsValid = true;
}

// Keeps the picture at a steady height whatever the loudness. The reference follows a louder peak
// at once and sinks by 0.2 dB per tick, so short gaps don't pump the display.
void EqView::moveLevels (float peak)
{
    spectrumLevel = std::max (spectrumLevel - 0.2f, peak);
    // A reference of -50 dB gives an offset of +14 dB. The limits stop very quiet audio from being
    // raised by more than 70 dB and loud audio from being lowered by more than 30 dB.
    const float offset = juce::jlimit (-30.0f, 70.0f, kTargetDb - spectrumLevel);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const float target = std::isfinite (values[i]) ? std::max (values[i] + offset, kFloorDb) : kFloorDb;
        auto& level = levels[i];
        // Quick up and slow down: a rise covers 60 % of the gap, a fall at most 1.2 dB and never
        // past the target.
        if (target > level)
            level += kRise * (target - level);
        else
            level = std::max (level - kFallDb, target);
    }
}

void EqView::fallBy (float db)
{
    for (auto& level : levels)
        level = std::max (level - db, kFloorDb);
}

// A level above its peak line lifts the line and restarts its hold; the line falls once the hold
// has run out.
void EqView::updatePeaks()
{
    constexpr float step = 1.0f / (float) kPeakHoldTicks;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        if (levels[i] > peaks[i])
        {
            peaks[i] = levels[i];
            peakHold[i] = 1.0f;
        }
        else if (peakHold[i] > 0.0f)
            // Thirty steps of 1/30 leave a rounding rest; half a step counts as none.
            peakHold[i] = peakHold[i] - step < 0.5f * step ? 0.0f : peakHold[i] - step;
        else
            peaks[i] = std::max (peaks[i] - kPeakFallDb, kFloorDb);
    }
}

// Compares with the levels last painted and not with the previous tick, so slow movements add up
// until they are worth a repaint.
void EqView::repaintIfMoved()
{
    for (size_t i = 0; i < levels.size(); ++i)
        if (std::abs (levels[i] - paintedLevels[i]) > 0.05f)
        {
            repaint();
            paintedLevels = levels;
            return;
        }
}

// ---- painting ---------------------------------------------------------------------------------

void EqView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (Palette::well));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    paintGrid (g);
    {
        // The clip covers the spectrum and curves alone; handles are painted after it ends,
        // because those at the plot's edges reach beyond it.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (plotArea().getSmallestIntegerContainer());
        paintSpectrum (g);
        paintCurves (g);
    }
    if (simple)
    {
        // In simple mode this draws just the small dots of bands without a role, beneath the tone
        // handles.
        paintAdvancedHandles (g);
        paintSimpleHandles (g);
    }
    else
    {
        paintAddMarker (g);
        paintAdvancedHandles (g);
    }
    paintTexts (g);
}

void EqView::paintGrid (juce::Graphics& g) const
{
    const auto plot = plotArea();
    g.setFont (labelFont());
    for (const float hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        const float x = xForFrequency (hz);
        g.setColour (colourOf (Palette::text, 0x0f));
        g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
        const auto label = hz < 1000.0f ? juce::String ((int) hz) : juce::String ((int) (hz / 1000.0f)) + "k";
        g.setColour (juce::Colour (Palette::textDim));
        g.drawText (label, juce::Rectangle<float> (x - 24.0f, plot.getBottom() + 5.0f, 48.0f, 14.0f),
                    juce::Justification::centred, false);
    }
    for (const int gain : { 12, 0, -12 })
    {
        const float y = yForGain ((float) gain);
        g.setColour (colourOf (Palette::text, gain == 0 ? 0x18 : 0x0f));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        const auto label = gain > 0 ? "+" + juce::String (gain) : gain < 0 ? minusSign() + juce::String (-gain) : juce::String ("0");
        g.setColour (juce::Colour (Palette::textDim));
        // Clear of a band point on the plot's right edge (a selected one is 18 wide).
        g.drawText (label, juce::Rectangle<float> (plot.getRight() + 13.0f, y - 7.0f, 24.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
}

void EqView::paintSpectrum (juce::Graphics& g) const
{
    // Nothing is drawn in silence, not even a line along the bottom.
    if (std::none_of (levels.begin(), levels.end(), [] (float v) { return v > kSilentDb; }))
        return;
    const auto plot = plotArea();
    const float h = plot.getHeight();
    const float floorY = plot.getBottom() + 3.0f;
    const auto yOf = [&] (float v) {
        // The plot's height spans 84 dB, from -96 dB at the bottom to -12 dB at the top. Silent
        // columns go 3 pixels below the plot, where the clip hides their line.
        return v <= kSilentDb ? floorY : plot.getBottom() - juce::jlimit (0.0f, 1.0f, (v - kSilentDb) / 84.0f) * h;
    };
    const float strength = which == 0 ? 1.0f : 0.6f;
    const juce::Colour colour (accent());

    juce::Path area, line, peakLine;
    area.startNewSubPath (kLeft, floorY);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const float x = kLeft + 0.5f + (float) i;
        area.lineTo (x, yOf (levels[i]));
        if (i == 0)
        {
            line.startNewSubPath (x, yOf (levels[i]));
            peakLine.startNewSubPath (x, yOf (peaks[i]));
        }
        else
        {
            line.lineTo (x, yOf (levels[i]));
            peakLine.lineTo (x, yOf (peaks[i]));
        }
    }
    // Down to the floor at the right edge and back to the start, so that the fill has a flat base.
    area.lineTo (plot.getRight(), floorY);
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.3f * strength), 0.0f, kTop + 0.3f * h,
                                             colour.withAlpha (0.04f * strength), 0.0f, kTop + h, false));
    g.fillPath (area);
    g.setColour (colour.withAlpha (0.55f * strength));
    g.strokePath (line, juce::PathStrokeType (1.0f));
    g.setColour (colourOf (Palette::text, 0x33));
    g.strokePath (peakLine, juce::PathStrokeType (0.8f));
}

const juce::Path& EqView::cachedCurve (int slot) const
{
    // Spectrum ticks repaint thirty times a second; the curves only change with the bands.
    if (curveCacheWidth != plotWidth() || curveCacheFor != bands)
    {
        // Unused and switched-off bands get an empty path; the extra last entry holds the whole
        // EQ's curve, which a negative slot asks for.
        for (int i = 0; i < kEqBandCount; ++i)
            curveCache[(size_t) i] = bands[(size_t) i].used && bands[(size_t) i].on ? curvePath (i) : juce::Path();
        curveCache[kEqBandCount] = curvePath (-1);
        curveCacheFor = bands;
        curveCacheWidth = plotWidth();
    }
    return curveCache[(size_t) (slot < 0 ? kEqBandCount : slot)];
}

void EqView::paintCurves (juce::Graphics& g) const
{
    const float zero = yForGain (0.0f);
    for (int slot = 0; slot < kEqBandCount; ++slot)
    {
        const auto& band = bands[(size_t) slot];
        if (! band.used || ! band.on)
            continue;
        const auto& curve = cachedCurve (slot);
        const bool selected = slot == selectedBand;
        if (selected)
        {
            // A copy, because the cached curve must stay open for stroking. Closed along the 0 dB
            // line, the fill lies between curve and line for boosts and dips alike.
            auto area = curve;
            area.lineTo (kLeft + plotWidth(), zero);
            area.lineTo (kLeft, zero);
            area.closeSubPath();
            g.setColour (colourOf (accent(), 0x21));
            g.fillPath (area);
        }
        g.setColour (selected ? colourOf (accent(), 0x80) : colourOf (Palette::text, 0x2e));
        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }
    g.setColour (juce::Colour (accent()));
    // Drawn last, so the sum of all bands lies over the single curves.
    g.strokePath (cachedCurve (-1), juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void EqView::paintAddMarker (juce::Graphics& g) const
{
    if (! addHover || dragBand >= 0)
        return;
    // Held to the same 24 dB as a new band's gain, so the marker doesn't promise more than a click
    // gives.
    const juce::Point<float> centre { hoverPos.x, yForGain (juce::jlimit (-kMaxGrid, kMaxGrid, gainAtY (hoverPos.y))) };
    g.setColour (colourOf (accent(), 0x73));
    g.drawEllipse (disc (centre, 12.0f), 1.2f);
    g.fillRect (juce::Rectangle<float> (6.0f, 1.0f).withCentre (centre));
    g.fillRect (juce::Rectangle<float> (1.0f, 6.0f).withCentre (centre));
}

void EqView::paintAdvancedHandles (juce::Graphics& g) const
{
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 10.5f));
    for (int slot = 0; slot < kEqBandCount; ++slot)
    {
        const auto& band = bands[(size_t) slot];
        if (! band.used)
            continue;
        const auto centre = handlePoint (band);
        if (simple)
        {
            // Bands with a role are left to paintSimpleHandles; the others appear as dots to show
            // that they still shape the sound.
            if (band.role == EqRole::none)
            {
                g.setColour (juce::Colour (Palette::textDim));
                g.fillEllipse (disc (centre, 7.0f));
            }
            continue;
        }
        const bool selected = slot == selectedBand;
        const bool hot = slot == hoverBand || slot == dragBand;
        const float size = hot || selected ? 18.0f : 16.0f;
        if (hot && ! selected)
        {
            g.setColour (colourOf (accent(), 0x2e));
            g.fillEllipse (disc (centre, size + 8.0f));
        }
        // A band that is off keeps its handle in a muted colour, as it has no curve of its own to
        // be found by.
        g.setColour (juce::Colour (selected ? (band.on ? accent() : Palette::textMuted) : Palette::window));
        g.fillEllipse (disc (centre, size));
        g.setColour (juce::Colour (band.on ? accent() : Palette::textMuted));
        g.drawEllipse (disc (centre, size), 1.4f);
        g.setColour (juce::Colour (selected ? Palette::window : band.on ? Palette::text : Palette::textMuted));
        g.drawText (juce::String (slot + 1), disc (centre, size), juce::Justification::centred, false);
    }
}

void EqView::paintSimpleHandles (juce::Graphics& g) const
{
    for (int role = EqRole::lowCut; role <= EqRole::highCut; ++role)
    {
        const auto centre = bandPoint (role);
        // A control without a band is drawn as a plain grey ring, one with a band in the accent
        // colour with a dot.
        const bool active = roleSlot (role) >= 0;
        const bool hot = role == hoverTone || role == dragTone;
        if (hot)
        {
            g.setColour (colourOf (accent(), 0x2e));
            g.fillEllipse (disc (centre, 24.0f));
        }
        const auto handle = disc (centre, hot ? 16.0f : 14.0f);
        g.setColour (juce::Colour (Palette::window));
        g.fillEllipse (handle);
        if (active)
        {
            g.setColour (juce::Colour (accent()));
            g.drawEllipse (handle, 1.4f);
            g.fillEllipse (disc (centre, 4.0f));
        }
        else
        {
            g.setColour (juce::Colour (hot ? Palette::textSoft : Palette::textDim));
            g.drawEllipse (handle, 1.2f);
        }
    }
    if (addHover && dragTone == 0 && ghostTone != 0)
    {
        g.setColour (colourOf (accent(), 0x73));
        g.drawEllipse (disc (hoverPos, 12.0f), 1.2f);
    }
}

void EqView::paintTexts (juce::Graphics& g) const
{
    if (! simple)
    {
        if (std::none_of (bands.begin(), bands.end(), [] (const EqBand& b) { return b.used; }))
        {
            g.setFont (labelFont());
            g.setColour (juce::Colour (Palette::textMuted));
            g.drawText ("Click anywhere on the graph to add a band", juce::Rectangle<float> (kLeft, 40.0f, plotWidth(), 18.0f),
                        juce::Justification::centred, false);
        }
        // The dragged band comes first, because the hover state isn't updated while the button is
        // down.
        const int slot = dragBand >= 0 ? dragBand : hoverBand;
        // A band under the resting pointer may have been deleted by a key, so its slot is checked
        // before it is read.
        if (slot >= 0 && bands[(size_t) slot].used)
            paintReadout (g, bandReadoutText (bands[(size_t) slot]), handlePoint (bands[(size_t) slot]));
        return;
    }
    const int role = dragTone != 0 ? dragTone : hoverTone;
    // The ghost's text shows the value a press would set, not the control's present one.
    if (role != 0)
        paintReadout (g, juce::String (roleName (role)) + "  " + toneValueText (role, roleValue (role)), bandPoint (role));
    else if (addHover && ghostTone != 0)
        paintReadout (g, juce::String (roleName (ghostTone)) + "  " + toneValueText (ghostTone, ghostValue), hoverPos);
}

void EqView::paintReadout (juce::Graphics& g, const juce::String& text, juce::Point<float> anchor) const
{
    const auto font = labelFont();
    const float width = font.getStringWidthFloat (text) + 16.0f;
    const float height = 20.0f;
    const auto place = [] (float wanted, float low, float high) {
        return wanted < low ? low : wanted > high ? high : wanted;
    };
    // Placed to the upper right of the point, then pushed back into the plot: with a left margin
    // of 14, a plot 246 wide and a box 90 wide, an anchor at 200 wants 212 and gets 170. `place`
    // also accepts a box wider than the plot, where the upper limit is below the lower one.
    const juce::Rectangle<float> box (place (anchor.x + 12.0f, kLeft, kLeft + plotWidth() - width),
                                      place (anchor.y - 30.0f, kTop, kTop + plotHeight() - height), width, height);
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (box, 3.0f);
    g.setFont (font);
    g.setColour (juce::Colour (Palette::text));
    g.drawText (text, box, juce::Justification::centred, false);
}

} // namespace rev::ui
