#pragma once

#include "scene/EqBand.h"
#include "scene/PartParam.h"
#include "ui/Model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace rev
{
struct IrInfo;
}

namespace rev::ui
{

/** The overlay in which the user chooses a part's new room: for now the list of the factory rooms.
    The editor content builds it once, hidden, and lays it over the lower area (or the space panel's
    column when wide). A visit is one undo step named "room change": `open` remembers the part's room,
    parameters, EQs and preset name and opens the step; clicking a row sets that room and closes
    keeping it; `close` without keeping puts back what `open` remembered. Message thread. */
class RoomBrowser : public juce::Component,
                    private juce::ListBoxModel
{
public:
    explicit RoomBrowser (Model& model);
    ~RoomBrowser() override;

    /** Opens the browser for `part` (0..5), or, when it is open already, takes the part's state anew
        without opening a second undo step. */
    void open (int part);

    /** Closes a visible browser (nothing when hidden): `keep` keeps the part's room and puts it at the
        front of the recent rooms; otherwise the room, the parameters (all but solo), both EQs and the
        preset name go back to what `open` remembered. Then the step closes, the browser hides and
        `onClosed` is called. */
    void close (bool keep);

    /** Called after the browser closed itself, kept or not. */
    std::function<void()> onClosed;

    /** The part being browsed. */
    int getPart() const noexcept { return part; }

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    void listFactoryRooms();
    void restoreRemembered();

    Model& model;
    int part = 0;
    juce::ListBox list { "rooms", this };
    std::vector<const IrInfo*> rows;

    juce::String rememberedRoom, rememberedPresetName;
    std::array<float, kPartParamCount> rememberedParams {};
    Eq rememberedRoomEq {}, rememberedPartEq {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomBrowser)
};

} // namespace rev::ui
