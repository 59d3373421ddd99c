#pragma once

#include "ui/FileChooser.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rev
{
class Exporter;
}

namespace rev::ui
{

class Model;

/** The sheet through which the user writes the results to disk: which files (the full mix, the
    parts with their new rooms, the dry parts, the new rooms alone, the original rooms alone), in
    which WAV format, into which folder. It hands the order to a rev::Exporter thread, shows its
    progress, lets the user cancel, and shows the outcome with a pill that opens the folder of the
    written files.

    It covers the whole editor content, dims everything and draws a 560 × 486 box centred in it. It
    starts hidden; open() shows it and starts its 66 ms timer, which follows the running export and
    stops itself once the panel is hidden. Hiding the panel does not stop an export: its completion
    still updates the panel. The folder, the rows and the format last as long as the panel.

    The panel owns the exporter of the last export and destroys it when the next one starts or the
    panel goes (a running export is asked to stop and waited for, which takes one rendered block).

    Message thread only; the owner keeps the model alive. */
class ExportPanel : public juce::Component, public juce::Timer, public juce::TooltipClient
{
public:
    static constexpr int boxWidth = 560;
    static constexpr int boxHeight = 486;
    static constexpr int tickMs = 66;

    /** One kind of file the user can ask for. */
    struct Row
    {
        juce::String label;
        juce::String description;
        bool checked = false;
        juce::Rectangle<int> bounds;
    };

    enum RowIndex { fullMix = 0, parts, dryParts, newRooms, originalRooms, rowCount };

    explicit ExportPanel (Model& model);
    ~ExportPanel() override;

    /** Clears the last outcome, hides the reveal pill, shows the panel in front and starts the timer. */
    void open();

    /** The Export action: nothing without a processed result or a scene. Otherwise builds the order
        from the rows, the format, the model's output gain and processed ranges and the source's
        name, replaces the previous exporter by a new one over the model's scene and starts it. */
    void start();

    /** An export thread exists and runs. */
    bool isExporting() const;

    /** The folder written to: "Sonavel Exports" in the user's music folder until one is chosen. */
    static juce::File defaultFolder();

    /** Asks the user for a folder starting at `start` and calls `chosen` with it, or with an empty
        file when the user cancelled. Seam for tests; by default the framework's asynchronous
        directory dialog titled "Export to". */
    using FolderChooser = std::function<void (const juce::File& start, std::function<void (const juce::File&)> chosen)>;
    FolderChooser chooseFolder;

    /** Opens a folder in the file manager; false when it could not. Seam for tests; by default
        showFolderInFileManager, whose later failure says so as a false return does. */
    std::function<bool (const juce::String& folder)> openFolder;

    /** Called with each new exporter before its thread starts. Seam for tests (to slow or watch a
        run); empty by default. */
    std::function<void (Exporter&)> onExporterMadeForTesting;

    const std::vector<Row>& getRows() const noexcept { return rows; }
    const juce::File& getFolder() const noexcept { return folder; }
    const juce::String& getMessage() const noexcept { return message; }
    const juce::Array<juce::File>& getExportedFiles() const noexcept { return exportedFiles; }
    const Exporter* getExporter() const noexcept { return exporter.get(); }
    juce::Rectangle<int> getBoxBounds() const;
    /** The line under the folder row where the outcome text or, while exporting, the progress bar goes. */
    juce::Rectangle<int> getOutcomeArea() const noexcept { return outcomeArea; }
    Segmented& getFormatSwitch() noexcept { return formatSwitch; }
    Pill& getChooseFolderButton() noexcept { return chooseFolderButton; }
    Pill& getExportButton() noexcept { return exportButton; }
    Pill& getCloseButton() noexcept { return closeButton; }
    Pill& getRevealButton() noexcept { return revealButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Every tick: showPills with the running export's progress, or without one. */
    void timerCallback() override;

    /** The whole outcome while the mouse is over its line (tooltipAt the mouse): a long one (the
        files an export could not write) is shown there on two lines, shortened in its middle. */
    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<int> position) const;

    /** The pills for an export running at `progress` (0..1): the export pill disabled, reading
        "Exporting " and the rounded percentage as live text (Pill::liveText), without its icon so
        that "Exporting 100%" fits its width, and Close reading "Cancel"; with no progress (nothing runs) the export pill with its
        icon, enabled while a row is checked, and "Export" and "Close". */
    void showPills (std::optional<float> progress);

private:
    void finished (bool ok, const juce::String& text, const juce::Array<juce::File>& files);
    void choosePressed();
    void closePressed();
    void revealPressed();
    /** The outcome line says that the folder did not open (and the report goes out). */
    void folderNotOpened();
    void launchDialog (const juce::File& start, std::function<void (const juce::File&)> chosen);
    void paintRow (juce::Graphics&, const Row& row) const;
    void paintFolder (juce::Graphics&) const;
    void paintOutcome (juce::Graphics&) const;

    Model& model;
    std::vector<Row> rows;
    Segmented formatSwitch { juce::StringArray { "24-bit WAV", "32-bit float WAV" } };
    Pill chooseFolderButton { "Choose folder" };
    Pill exportButton { "Export" };
    Pill closeButton { "Close" };
    Pill revealButton { "Show in folder" };
    juce::Rectangle<int> outcomeArea;
    juce::File folder;
    juce::String message;
    juce::File messageFolder; // the folder the export that wrote `message` wrote to
    juce::Array<juce::File> exportedFiles;
    std::unique_ptr<FileChooser> chooser;
    // Last, so that it goes first: its destructor stops a run whose completion calls into the panel.
    std::unique_ptr<Exporter> exporter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportPanel)
};

} // namespace rev::ui
