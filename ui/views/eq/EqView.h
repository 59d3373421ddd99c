#pragma once

#include "rooms/EqPreset.h"
#include "scene/EqBand.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace rev::ui
{

class Model;

/** The graph editor of one eight-band EQ of a part: a logarithmic frequency grid from 20 Hz to
    20 kHz, the live spectrum of the part's sound, every band's response and the whole EQ's, and a
    handle per band. `which` 0 edits the part's room EQ, 1 its part EQ; it is fixed for the view's
    life and picks the accent, the analyser tap and the tone controls' shelf defaults.

    Advanced mode edits every band (add on empty plot, drag, wheel for Q or slope, double click or
    Backspace to delete); simple mode offers only the four tone handles (low cut, low shelf, high
    shelf, high cut) and shows other bands as dots. Every change goes through commit(), which stores
    the EQ through the model as one undo step (a mouse gesture is one step from press to release)
    and then calls onChange. The view keeps its own copy of the bands and reads outside changes back
    from its timer, never while a band is dragged.

    The timer runs every 33 ms while the view is visible: it reads outside changes, and when the
    analyser moved it runs one 4096-point FFT and moves the spectrum. Column arrays are sized in
    resized(); a tick allocates nothing. Message thread only; the owner keeps the model alive. */
class EqView : public juce::Component, public juce::Timer
{
public:
    static constexpr int kFftOrder = 12;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr float kFloorDb = -116.0f;
    static constexpr int kTickMs = 33;

    EqView (Model& model, int which);
    ~EqView() override;

    /** Called after every commit, every selection change made by a click, and every change of the
        bands read back from outside. */
    std::function<void()> onChange;

    /** Shows `part` (0..5): clears the selection and the spectrum and reloads the bands. */
    void setPart (int part);
    int getPart() const noexcept { return part; }

    /** Simple mode (true) or advanced mode; a change drops hovering and dragging, and entering
        simple mode deselects a band that holds no tone role. */
    void setSimple (bool simple);
    bool isSimple() const noexcept { return simple; }

    /** The one way the bands change: roles that no longer fit their band are dropped, the EQ is
        stored through the model as one undo step (nested in an open gesture), and the view repaints
        and calls onChange. A set holding a frequency, gain or Q that is not finite is refused. */
    void commit (const Eq& newBands);

    /** Puts a new band into the first free slot, selects it and commits; returns the slot, or -1
        (and nothing changes) when all eight are used. With `useType` the band has `type`; without it
        a click's choice: a Low cut at 60 Hz below 35 Hz, a High cut at 12 kHz above 15 kHz, else a
        Bell with the gain at `at`. */
    int addBandAt (EqType type, bool useType, juce::Point<float> at);

    /** Opens the band type picker for `band` (a slot, or -1 for a new band placed at `at`), pointing
        at `area` in screen coordinates. */
    void openPicker (int band, juce::Rectangle<int> area, juce::Point<float> at);

    /** Opens the EQ presets popup for the current bands, pointing at `area` in screen coordinates.
        The popup lives in a call-out box inside that component; each preset
        chosen in it reaches applyPreset while this view exists. */
    void openPresets (juce::Rectangle<int> area);

    /** Puts a preset's bands on the EQ as one undo step named "EQ preset" and clears the selection. */
    void applyPreset (const EqPreset& preset);

    /** Selects `slot` (-1 none), repaints and calls onChange. */
    void select (int slot);

    /** Empties `slot`, clears the selection when it was that slot, and commits. */
    void deleteBand (int slot);

    /** The handle point of the band holding tone role `role` (1..4), or that role's resting point. */
    juce::Point<float> bandPoint (int role) const;

    /** Where a band's handle sits: at its frequency, and at its gain except for the cuts (on the
        0 dB line) and a Band cut deeper than -24 dB (on the -24 dB line). */
    juce::Point<float> handlePoint (const EqBand& band) const;

    /** The slot whose handle is nearest `at` within 11 px (in simple mode only bands holding a
        role), or -1. */
    int handleAt (juce::Point<float> at) const;

    /** The value a tone role takes at `at`: the frequency under it for the cuts (low cut 20..1000 Hz,
        high cut 1000..20000 Hz), the gain for the shelves (-12..12 dB, 0 within 0.25 dB). */
    float toneValueAt (int role, juce::Point<float> at) const;

    /** The response curve of one slot, or of the whole EQ for -1, one point per column edge. */
    juce::Path curvePath (int slot) const;

    // The plot: its rectangle and the mappings between frequency, gain and component pixels.
    juce::Rectangle<float> plotArea() const;
    float xForFrequency (float hz) const;
    float frequencyAtX (float x) const;
    float yForGain (float gainDb) const;
    float gainAtY (float y) const;

    const Eq& getBands() const noexcept { return bands; }
    /** 0 for the room EQ, 1 for the part EQ. */
    int getWhich() const noexcept { return which; }
    Model& getModel() const noexcept { return model; }
    int getSelectedBand() const noexcept { return selectedBand; }
    /** The spectrum per plot column in display dB, and its peak-hold line. */
    const std::vector<float>& getLevels() const noexcept { return levels; }
    const std::vector<float>& getPeaks() const noexcept { return peaks; }

    /** One tick of the timer (the tests step it with the views' test clock). */
    void timerCallback() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    float plotWidth() const;
    float plotHeight() const;
    int columnCount() const noexcept { return static_cast<int> (levels.size()); }
    juce::uint32 accent() const noexcept;
    int roleSlot (int role) const;
    float roleValue (int role) const;
    bool insidePlot (juce::Point<float> at) const;
    float levelDbAt (int slot, float hz) const;
    float dragRatio (juce::Point<float> at, float k) const;
    float dragGainDb (juce::Point<float> at, float k) const;

    void openGesture();
    void closeGesture();
    bool setTone (int role, float value);
    int toneHandleAt (juce::Point<float> at) const;
    int nearestRole (float x) const;
    bool isDragging() const noexcept { return dragBand >= 0 || dragTone != 0; }

    void advancedMove (juce::Point<float> at);
    void advancedDown (const juce::MouseEvent&, bool popup);
    void advancedDrag (const juce::MouseEvent&);
    void advancedWheel (juce::Point<float> at, float delta, bool fine);
    void simpleMove (juce::Point<float> at);
    void simpleDown (juce::Point<float> at);
    void simpleDrag (const juce::MouseEvent&);

    void readOutsideChanges();
    /** Runs the FFT over `samples` into one value per column; returns the loudest column against
        the EQ's own level there. */
    float analyse (double rate);
    void moveLevels (float peak);
    void updateEqLevels();
    void fallBy (float db);
    void updatePeaks();
    void repaintIfMoved();

    void paintGrid (juce::Graphics&) const;
    void paintSpectrum (juce::Graphics&) const;
    void paintCurves (juce::Graphics&) const;
    const juce::Path& cachedCurve (int slot) const;
    void paintAddMarker (juce::Graphics&) const;
    void paintAdvancedHandles (juce::Graphics&) const;
    void paintSimpleHandles (juce::Graphics&) const;
    void paintTexts (juce::Graphics&) const;
    void paintReadout (juce::Graphics&, const juce::String& text, juce::Point<float> anchor) const;

    Model& model;
    const int which;
    int part = 0;
    bool simple = false;

    int hoverTone = 0;
    int dragTone = 0;
    int ghostTone = 0;
    float toneStart = 0.0f;
    float ghostValue = 0.0f;

    Eq bands {};
    int selectedBand = -1;
    int hoverBand = -1;
    int dragBand = -1;
    bool addHover = false;
    juce::Point<float> hoverPos;
    juce::Point<float> downPos;
    EqBand dragStart {};
    bool gestureOpen = false;

    juce::dsp::FFT fft { kFftOrder };
    std::array<float, kFftSize> window {};
    std::array<float, 2 * kFftSize> fftBuffer {};
    std::array<float, kFftSize> samples {};
    std::array<float, kFftSize / 2 + 1> power {};

    std::vector<float> levels;
    std::vector<float> peaks;
    std::vector<float> peakHold;
    std::vector<float> paintedLevels;
    std::vector<float> values;  // one tick's column values, sized with the columns
    std::vector<float> edgeHz;   // frequency at each column edge
    std::vector<float> centreHz; // frequency at each column centre
    std::vector<float> eqLevels; // the whole EQ's level at each column centre, for eqLevelsFor
    Eq eqLevelsFor {};
    bool eqLevelsValid = false;
    // The drawn curves of slots 0..7 and of the whole EQ (last), for curveCacheFor at curveCacheWidth.
    mutable std::array<juce::Path, kEqBandCount + 1> curveCache;
    mutable Eq curveCacheFor {};
    mutable float curveCacheWidth = -1.0f;
    std::int32_t lastPosition = 0;
    double lastFresh = -1.0e9;
    float spectrumLevel = -200.0f;
    std::int32_t lastStamp = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqView)
};

} // namespace rev::ui
