/*
 * Draws the export sheet and turns its ticked rows, format and folder into one order for an
 * Exporter thread. A press of the export pill runs start, which copies the settings into the
 * request, so changes made on the sheet during a run affect only the next one. While the thread
 * runs, a timer polls its progress for the pills and the bar; at the end the thread's completion
 * callback brings the outcome text and file list to finished. The bar, the tooltip, the pills and
 * the meaning of a close press all depend on isExporting, so they switch together when the thread
 * starts or ends.
 */
#include "ui/views/panels/ExportPanel.h"

#include "platform/Folders.h"
#include "processor/Exporter.h"
#include "session/StemSource.h"
#include "telemetry/ErrorReport.h"
#include "ui/Model.h"
#include "ui/PathText.h"
#include "ui/ShowFolder.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/controls/TickBox.h"
#include "ui/views/panels/SettingsPage.h"
#include "ui/widgets/Icon.h"

#include <algorithm>
#include <cmath>

namespace rev::ui
{

namespace
{
// Passed along with each error this panel reports, both a failed export and a folder that did not
// open.
constexpr int placeExport = 3;
constexpr int rowHeight = 40;
constexpr int rowGap = 2;
constexpr int sectionGap = 12;    // between the rows, the format switch and the folder row
constexpr int outcomeGap = 8;     // between the folder row and the outcome line
constexpr int outcomeHeight = 24;
constexpr int outcomeLines = 2;   // of the small font, for an outcome too long for one line
// Fixed rather than laid out after the rows: the outcome line ends 420 below the box's top (92 + 5
// x 42 + 10 + 44 + 32 + 8 + 24), which leaves 10 pixels above the pills. A sixth row or taller
// gaps would run into them.
constexpr int actionsY = 430;     // the bottom pills, from the box's top
constexpr int left = 32;          // of the box
// The box's width less the left margin on both sides: 560 - 2 x 32.
constexpr int contentWidth = 496;

juce::Font smallFont() { return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f); }
juce::Font bodyFont() { return LookAndFeel::fontFor (FontStyle::regular, 14.0f, 0.0f); }

/** Replaces a pill's text only when it differs, so that an unchanged pill is not repainted. */
void setPillText (Pill& pill, const juce::String& text)
{
    if (pill.getButtonText() != text)
        pill.setButtonText (text);
}
} // namespace

// The rows must stand in the order of RowIndex, because start reads them by that index. Only the
// full mix begins ticked.
ExportPanel::ExportPanel (Model& viewModel)
    : model (viewModel),
      rows { { "Full mix", "Every part with its new room, mixed together", true, {} },
             { "Parts", "Each part with its new room, one file per part", false, {} },
             { "Dry parts", "Each part without any room, ready for your own reverb", false, {} },
             { "New rooms", "Only the new room of each part", false, {} },
             { "Original rooms", "Only the room each part was recorded in", false, {} } },
      folder (defaultFolder())
{
    chooseFolderButton.style = Pill::outlined;
    chooseFolderButton.icon = Icon::folder;
    exportButton.style = Pill::filled;
    exportButton.icon = Icon::exportArrow;
    closeButton.style = Pill::plain;
    revealButton.style = Pill::outlined;

    for (auto* child : { static_cast<juce::Component*> (&formatSwitch), static_cast<juce::Component*> (&chooseFolderButton),
                         static_cast<juce::Component*> (&exportButton), static_cast<juce::Component*> (&closeButton),
                         static_cast<juce::Component*> (&revealButton) })
        addAndMakeVisible (child);
    // Comes after the loop, which makes every child visible; this pill waits for an export that
    // wrote files.
    revealButton.setVisible (false);

    chooseFolderButton.onClick = [this] { choosePressed(); };
    exportButton.onClick = [this] { start(); };
    closeButton.onClick = [this] { closePressed(); };
    revealButton.onClick = [this] { revealPressed(); };
    // Both seams get their defaults here, so a test replaces them after construction.
    chooseFolder = [this] (const juce::File& from, std::function<void (const juce::File&)> chosen)
    { launchDialog (from, std::move (chosen)); };
    // A failure can arrive in two ways: as a false return, which revealPressed handles, or later
    // through this callback. Both end in folderNotOpened.
    openFolder = [this] (const juce::String& path) { return showFolderInFileManager (*this, path, [this] { folderNotOpened(); }); };
}

ExportPanel::~ExportPanel()
{
    stopTimer();
    // Ends a running export while the message, the file list and the pills that its completion
    // writes to still exist.
    exporter.reset();
}

// Only forms the path; nothing is created on disk here.
juce::File ExportPanel::defaultFolder()
{
    // Not the framework's music folder: its lookup reads user-dirs.dirs unguarded, as the editor is built.
    return juce::File (platform::musicFolder().string()).getChildFile ("Sonavel Exports");
}

void ExportPanel::open()
{
    message.clear();
    revealButton.setVisible (false);
    setVisible (true);
    toFront (true);
    startTimer (tickMs);
}

bool ExportPanel::isExporting() const
{
    // The exporter stays after its run, so the pointer alone does not mean that an export is
    // running. A true result also guarantees that the pointer can be used, which the callers that
    // read the progress rely on.
    return exporter != nullptr && exporter->isThreadRunning();
}

juce::Rectangle<int> ExportPanel::getBoxBounds() const
{
    // In a panel of 1000 x 700 the box starts at (220, 107). Layout, painting and the click test
    // all take it from here and so agree.
    return { (getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight };
}

void ExportPanel::resized()
{
    const auto box = getBoxBounds();
    const int bx = box.getX();
    const int by = box.getY();

    auto area = juce::Rectangle<int> (bx + left, by + 92, contentWidth, 366);
    for (auto& row : rows)
    {
        row.bounds = area.removeFromTop (std::min (area.getHeight(), rowHeight));
        area.removeFromTop (std::min (area.getHeight(), rowGap));
    }
    // The last row has already taken a rowGap below it, so only the rest of the section gap is
    // removed: 2 + 10 = 12.
    area.removeFromTop (sectionGap - rowGap);
    formatSwitch.setBounds (area.getX(), area.getY(), 300, 32);
    area.removeFromTop (32 + sectionGap);
    chooseFolderButton.setBounds (area.getX(), area.getY(), std::min (chooseFolderButton.preferredWidth() + 8, contentWidth), 32);
    // The outcome line (or the progress bar) has a line of its own between the folder and the actions.
    outcomeArea = { bx + left, chooseFolderButton.getBottom() + outcomeGap, contentWidth, outcomeHeight };

    // The right edge, 404 + 124 = 528, meets that of the content (32 + 496).
    exportButton.setBounds (bx + 404, by + actionsY, 124, 34);
    closeButton.setBounds (bx + 304, by + actionsY, 92, 34);
    // At most 272 wide, so that the pill ends at 304, where the close pill begins.
    revealButton.setBounds (bx + left, by + actionsY, std::min (revealButton.preferredWidth(), 272), 34);
}

void ExportPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::withAlpha (Palette::well, 0xc7));
    const auto box = getBoxBounds();
    const auto boxArea = box.toFloat();
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (boxArea, 10.0f);
    g.setColour (Palette::withAlpha (Palette::text, 0x2b));
    // Inset by half a pixel, so that the one pixel wide line falls on whole pixels inside the
    // box's edge.
    g.drawRoundedRectangle (boxArea.getX() + 0.5f, boxArea.getY() + 0.5f, boxArea.getWidth() - 1.0f,
                            boxArea.getHeight() - 1.0f, 10.0f, 1.0f);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 20.0f, 0.0f));
    g.drawText ("Export", juce::Rectangle<int> (box.getX() + left, box.getY() + 28, contentWidth, 28),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (smallFont());
    g.drawText ("Files use the song's sample rate. The rooms ring out past the end of the song.",
                juce::Rectangle<int> (box.getX() + left, box.getY() + 56, contentWidth, 20), juce::Justification::centredLeft, true);

    for (const auto& row : rows)
        paintRow (g, row);
    paintFolder (g);
    paintOutcome (g);
}

void ExportPanel::paintRow (juce::Graphics& g, const Row& row) const
{
    const auto r = row.bounds;
    paintTickBox (g, { (float) r.getX(), (float) (r.getY() + r.getHeight() / 2 - 9) }, row.checked);

    // The tick box takes the first 32 pixels. Before the first layout the bounds are empty and the
    // difference would be negative, hence the floor at 0.
    const float textWidth = (float) std::max (0, r.getWidth() - 32);
    // The label sits at the bottom of the upper 52 percent and the description at the top of the
    // rest, so the two lines meet near the row's middle: 20.8 and 19.2 pixels in a row of 40.
    const float labelHeight = (float) r.getHeight() * 0.52f;
    g.setColour (juce::Colour (Palette::text));
    g.setFont (bodyFont());
    g.drawText (row.label, juce::Rectangle<float> ((float) r.getX() + 32.0f, (float) r.getY(), textWidth, labelHeight),
                juce::Justification::bottomLeft, true);
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (smallFont());
    g.drawText (row.description,
                juce::Rectangle<float> ((float) r.getX() + 32.0f, (float) r.getY() + labelHeight, textWidth,
                                        (float) r.getHeight() - labelHeight),
                juce::Justification::topLeft, true);
}

void ExportPanel::paintFolder (juce::Graphics& g) const
{
    const int right = getBoxBounds().getX() + left + contentWidth;
    // The button may be as wide as the content, and the gap of 12 would then put the start past
    // the right edge. The limit keeps the width at 0 or more.
    const int from = std::min (right, chooseFolderButton.getRight() + 12);
    const auto font = smallFont();
    g.setColour (juce::Colour (Palette::textMuted));
    g.setFont (font);
    g.drawText (PathText::fitted (folder, font, (float) (right - from)),
                juce::Rectangle<int> (from, chooseFolderButton.getY(), right - from, chooseFolderButton.getHeight()),
                juce::Justification::centredLeft, false);
}

void ExportPanel::paintOutcome (juce::Graphics& g) const
{
    if (isExporting())
    {
        const auto track = outcomeArea.toFloat().withSizeKeepingCentre ((float) contentWidth, 4.0f);
        g.setColour (juce::Colour (Palette::well));
        g.fillRoundedRectangle (track, 2.0f);
        g.setColour (juce::Colour (Palette::accent));
        // At a progress of 0.25 the filled part is 124 of the 496 pixels.
        g.fillRoundedRectangle (track.withWidth (std::max (0.0f, (float) contentWidth * exporter->getProgress())), 2.0f);
        return;
    }
    if (message.isEmpty())
        return;
    const auto font = bodyFont();
    g.setColour (juce::Colour (Palette::textSoft));
    const auto width = (float) outcomeArea.getWidth();
    const auto oneLine = PathText::fittedMessage (message, messageFolder, font, width);
    // Shortening the folder may not be enough to fit the line, so the result is measured again
    // before it is used.
    if (font.getStringWidthFloat (oneLine) <= width)
    {
        g.setFont (font);
        g.drawText (oneLine, outcomeArea, juce::Justification::centredLeft, false);
        return;
    }
    // A long outcome names the files an export could not write: two lines of the small font, the
    // middle of the list of files giving way first, so that the folder, the first file, the reason
    // and the error number stay.
    const auto small = smallFont();
    const auto lines = PathText::wrap (PathText::fittedLines (message, messageFolder, small, width, outcomeLines), small, width);
    const float lineHeight = small.getHeight();
    // The block of all lines is centred in the area first, then cut to the height of its first
    // line, which the loop moves down.
    auto line = outcomeArea.toFloat().withSizeKeepingCentre (width, lineHeight * (float) lines.size()).withHeight (lineHeight);
    g.setFont (small);
    for (const auto& text : lines)
    {
        g.drawText (text, line, juce::Justification::centredLeft, false);
        line.translate (0.0f, lineHeight);
    }
}

juce::String ExportPanel::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String ExportPanel::tooltipAt (juce::Point<int> position) const
{
    // Empty during an export, when the line shows the bar instead of a message.
    return ! isExporting() && outcomeArea.contains (position) ? message : juce::String();
}

void ExportPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! getBoxBounds().contains (e.getPosition()))
    {
        // A click beside the box closes the sheet only when nothing runs, so that a stray click
        // does not hide the progress.
        if (! isExporting())
            setVisible (false);
        return;
    }
    // Clicks on the pills go to those child components, so only the rows are tested here. A click
    // in the gap between two rows flips nothing.
    bool flipped = false;
    for (auto& row : rows)
        if (row.bounds.contains (e.getPosition()))
        {
            row.checked = ! row.checked;
            flipped = true;
        }
    if (flipped)
        repaint();
}

void ExportPanel::timerCallback()
{
    showPills (isExporting() ? std::optional<float> (exporter->getProgress()) : std::nullopt);
    repaint();
    // Checked last, so hiding the panel from anywhere needs no call to the timer: the next tick
    // refreshes the pills once more and then ends the ticking.
    if (! isVisible())
        stopTimer();
}

void ExportPanel::showPills (std::optional<float> progress)
{
    if (progress.has_value())
    {
        exportButton.setEnabled (false);
        exportButton.liveText = true;
        exportButton.icon = -1;
        setPillText (exportButton, "Exporting " + juce::String (juce::roundToInt (100.0f * *progress)) + "%");
        setPillText (closeButton, "Cancel");
    }
    else
    {
        // Worked out anew on every tick, so unticking the last row disables the pill within one
        // tick, without mouseDown having to touch it.
        exportButton.setEnabled (std::any_of (rows.begin(), rows.end(), [] (const Row& row) { return row.checked; }));
        exportButton.liveText = false;
        exportButton.icon = Icon::exportArrow;
        setPillText (exportButton, "Export");
        setPillText (closeButton, "Close");
    }
    // setPillText skips the repaint when the text is the same, but the icon and the live text flag
    // are set directly and may have changed.
    exportButton.repaint();
}

void ExportPanel::start()
{
    const auto status = model.getStatus();
    const auto* scene = model.getScene();
    if (status.source == nullptr || ! status.source->processed || scene == nullptr)
        return;

    Exporter::Request request;
    request.folder = folder;
    request.baseName = status.sourceName.isEmpty() ? juce::String ("Sonavel") : status.sourceName;
    request.mix = rows[fullMix].checked;
    request.parts = rows[parts].checked;
    request.dry = rows[dryParts].checked;
    request.newRoom = rows[newRooms].checked;
    request.originalRoom = rows[originalRooms].checked;
    // Index 1 is the second label of the switch, the 32-bit float format.
    request.floatFormat = formatSwitch.selected == 1;
    request.outputGainDb = model.getOutputGain();
    for (const auto& [from, to] : model.getProcessedRanges())
        request.processedRanges.push_back ({ from, to });

    message.clear();
    // Kept apart from the folder, which the user may change during the run; the outcome text is
    // shortened around the folder that this export writes to.
    messageFolder = folder;
    revealButton.setVisible (false);
    auto next = std::make_unique<Exporter> (status.source, *scene, std::move (request),
                                            [this] (bool ok, const juce::String& text, const juce::Array<juce::File>& files)
                                            { finished (ok, text, files); });
    // Destroys the previous exporter, which waits for its thread to end. The new thread starts
    // only below, so two runs of this panel never overlap.
    exporter = std::move (next);
    if (onExporterMadeForTesting)
        onExporterMadeForTesting (*exporter);
    exporter->startThread();
}

void ExportPanel::finished (bool ok, const juce::String& text, const juce::Array<juce::File>& files)
{
    if (! ok)
        telem::reportErrorMessage (text, placeExport);
    message = text;
    exportedFiles = files;
    // Needs both success and at least one file, since revealPressed takes the folder from the
    // first file.
    revealButton.setVisible (ok && ! files.isEmpty());
    repaint();
}

void ExportPanel::choosePressed()
{
    if (! chooseFolder)
        return;
    chooseFolder (folder, [this] (const juce::File& chosen)
    {
        // An empty file means that the dialog was cancelled, and the earlier choice stays.
        if (chosen.getFullPathName().isEmpty())
            return;
        folder = chosen;
        repaint();
    });
}

void ExportPanel::launchDialog (const juce::File& from, std::function<void (const juce::File&)> chosen)
{
    // Held as a member because launchAsync returns at once and the dialog must outlive this call.
    // Opening another dialog replaces the earlier one.
    chooser = std::make_unique<FileChooser> ("Export to", from, "");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [done = std::move (chosen)] (const FileChooser& dialog) { done (dialog.getResult()); });
}

void ExportPanel::closePressed()
{
    if (isExporting())
    {
        // Only asks the thread to stop and leaves the sheet open. The pills read Export and Close
        // again at the first tick after the thread has ended, and a further press then hides the
        // panel.
        exporter->signalThreadShouldExit();
        return;
    }
    setVisible (false);
}

void ExportPanel::revealPressed()
{
    // Taken from the written files, not from the current folder: after an export to A and a new
    // choice of B, the pill still opens A.
    const auto target = exportedFiles.isEmpty() ? folder : exportedFiles.getFirst().getParentDirectory();
    if (openFolder && ! openFolder (target.getFullPathName()))
        folderNotOpened();
}

void ExportPanel::folderNotOpened()
{
    // Replaces the export's outcome text, while the file list and the pill stay, so the user can
    // try again.
    message = folderNotOpenedMessage();
    telem::reportErrorMessage (message, placeExport);
    repaint();
}

} // namespace rev::ui
