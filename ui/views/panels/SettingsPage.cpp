#include "ui/views/panels/SettingsPage.h"

#include "analysis/AnalysisCache.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "session/Session.h"
#include "session/StemSource.h"
#include "telemetry/ErrorCode.h"
#include "telemetry/ErrorReport.h"
#include "ui/Model.h"
#include "ui/PathText.h"
#include "ui/ShowFolder.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"
#include "ui/views/panels/CacheItems.h"
#include "ui/views/rooms/KeepReverbSettings.h"
#include "ui/widgets/Icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace rev::ui
{

namespace
{
const char* const keepReverbSettingsKey = "keepReverbSettings";
// Read by the telemetry's sender: false (nothing is sent) when missing.
const char* const sendDiagnosticsKey = "sendDiagnostics";
const char* const measureJobName = "Sonavel cache size";
const char* const clearJobName = "Sonavel cache clear";
const char* const moving = "Moving to the Trash...";
const char* const xHighTip = "X-High is for Studio. In Live, it plays as High.";
const char* const cacheFolderLabel = "Cache folder";
const char* const thisTrackLabel = "This track";
const char* const allAudioLabel = "All Sonavel audio";
const char* const earlierRootLabel = "Earlier cache folder";
// Folders that the Trash refused stay in the cache.
constexpr int trashRefusedCode = 206;
// The code of every failure to write into the cache folder.
constexpr int cannotWriteCode = 203;
constexpr int placeSettings = 5;

constexpr int cardTitleHeight = 40;
constexpr int rowHeight = 62;
constexpr int cardGap = 20;
constexpr int refreshMs = 250;

std::mutex chooserSeamLock;
SettingsPage::FolderChooserSeam chooserSeam;

juce::Font pillFont()
{
    return LookAndFeel::fontFor (FontStyle::medium, 12.5f, 0.01f);
}

juce::Font footerFont()
{
    return LookAndFeel::fontFor (FontStyle::regular, 11.5f, 0.01f);
}

int truncatedWidth (const juce::Font& font, const juce::String& text)
{
    return (int) font.getStringWidthFloat (text);
}

int ceiledWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::Colour hairline (juce::uint8 alpha)
{
    return Palette::withAlpha (Palette::text, alpha);
}

bool isBusy (std::int32_t state)
{
    return state == Model::readyToRecord || state == Model::recording || state == Model::processing;
}

/** Selects `index` without running the change handler; repaints only on a change. */
void showSegment (Segmented& selector, int index)
{
    if (selector.selected == index)
        return;
    selector.selected = index;
    selector.repaint();
}

bool sendDiagnostics()
{
    return SettingsFile::instance().getBoolValue (sendDiagnosticsKey, false);
}

void addFolder (juce::Array<juce::File>& folders, const juce::String& path)
{
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        folders.add (juce::File (path));
}

juce::File homeFolder()
{
    return juce::File (platform::homeFolder().string());
}

juce::String countText (int count)
{
    return juce::String (count) + (count == 1 ? " song or recording)" : " songs or recordings)");
}

/** Names every folder a move to the Trash left, those left for one reason together, in the order
    the reasons came up. */
juce::String trashRefusedText (const std::vector<CacheFolderLeft>& left)
{
    juce::StringArray reasons;
    for (const auto& folder : left)
        reasons.addIfNotAlreadyThere (folder.reason);
    juce::StringArray groups;
    for (const auto& reason : reasons)
    {
        juce::StringArray names;
        for (const auto& folder : left)
            if (folder.reason == reason)
                names.add ("\"" + folder.name + "\"");
        groups.add (names.joinIntoString (", ") + " (" + reason + ")");
    }
    return withErrorCode ("Couldn't move to the Trash: " + groups.joinIntoString ("; ") + ".", trashRefusedCode);
}

/** Why `folder` cannot be the cache, or nothing when it can. */
juce::String refusedFolderText (const juce::File& folder)
{
    if (AnalysisCache::mayBeRoot (folder))
        return {};
    std::error_code error;
    if (std::filesystem::equivalent (folder.getFullPathName().toStdString(), "/", error) && ! error)
        return "The top folder of the disk can't be the cache: choose a folder inside it.";
    return "Your home folder can't be the cache: choose a folder inside it.";
}

/** Why `folder`, which Sonavel cannot write into for `reason`, cannot be the cache. */
juce::String unwritableFolderText (const juce::File& folder, const juce::String& reason)
{
    return withErrorCode ("Sonavel can't write to " + folder.getFullPathName() + " (" + reason + ").", cannotWriteCode);
}

/** Why `folder`, which could not be made, cannot be the cache. */
juce::String unmadeFolderText (const juce::File& folder)
{
    if (folder.exists())
        return "A file can't be the cache: choose a folder.";
    return "Sonavel can't make a folder there: choose another place.";
}
} // namespace

SettingsPage::SettingsPage (Model& viewModel) : model (viewModel)
{
    setWantsKeyboardFocus (true);

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&canvas, false);
    viewport.setScrollBarsShown (true, false);
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &strengthSelector, &roomChangeSelector, &limiterSelector, &diagnosticsSelector, &showButton,
             &changeButton, &clearTrackButton, &clearAllButton })
        canvas.addAndMakeVisible (control);
    addAndMakeVisible (backButton);
    addChildComponent (updateNotice);
    addChildComponent (confirm);
    confirm.addAndMakeVisible (cancelButton);
    confirm.addAndMakeVisible (moveToTrashButton);

    backButton.style = Pill::outlined;
    backButton.icon = Icon::chevronLeft;
    backButton.setTooltip ("Back (Esc)");
    for (auto* pill : { &showButton, &changeButton, &clearTrackButton, &clearAllButton, &cancelButton })
        pill->style = Pill::outlined;
    moveToTrashButton.style = Pill::record;
    showButton.setTooltip ("Shows the cache folder in the file manager");
    changeButton.setTooltip ("Choose where new analyses are kept");
    clearTrackButton.setTooltip ("Moves this track's recordings and processed audio to the Trash");
    clearAllButton.setTooltip ("Moves everything Sonavel has saved on this computer to the Trash, except what is open now");

    openFolder = [this] (const juce::String& folder) {
        return showFolderInFileManager (*this, folder, [this] { folderNotOpened (lastShownFolder); });
    };

    buildCards();
    wireHandlers();
}

SettingsPage::~SettingsPage()
{
    alive->store (false);
    stopTimer();
    job.reset();
    viewport.setViewedComponent (nullptr, false);
}

void SettingsPage::buildCards()
{
    if (! model.wantsProcessPanel())
        cards.push_back ({ "Reverb removal", 0, { { "Removal amount", {}, { &strengthSelector }, [this] { return strengthText(); }, false, {} } }, {} });
    cards.push_back ({ "Rooms", 0, { { "When you change rooms", "Reset the reverb controls, or keep them as they are.", { &roomChangeSelector }, {}, false, {} } }, {} });
    cards.push_back ({ "Output", 0, { { "Output limiter", "Prevents clipping at the output.", { &limiterSelector }, {}, false, {} } }, {} });
    cards.push_back ({ "Diagnostics", 0, { { "Send diagnostics", "Sends error and crash reports to Quorvane Labs. Off: nothing is sent; reports wait here until it is on.", { &diagnosticsSelector }, {}, false, {} } }, {} });

    cards.push_back (cacheCard());
}

// The rows of earlier roots follow the current one, so that they read as the places that the total
// below them adds up.
SettingsPage::Card SettingsPage::cacheCard()
{
    Card cache { "Cache", 1, {}, {} };
    cache.rows.push_back ({ cacheFolderLabel, {}, { &showButton, &changeButton },
                            [] { return cacheFolderText (AnalysisCache::root(), homeFolder()); }, true, {} });
    for (size_t i = 0; i < earlierRoots.size(); ++i)
        cache.rows.push_back ({ earlierRootLabel, {}, { earlierShowButtons[i].get() },
                                [this, i] { return i < earlierRoots.size() ? earlierRootText (earlierRoots[i], homeFolder()) : juce::String(); },
                                true, earlierRoots[i].root });
    if (model.isInDaw())
        cache.rows.push_back ({ thisTrackLabel, {}, { &clearTrackButton }, [this] { return trashKind == 1 ? juce::String (moving) : trackText; }, true, {} });
    cache.rows.push_back ({ allAudioLabel, {}, { &clearAllButton }, [this] { return trashKind == 2 ? juce::String (moving) : allText; }, true, {} });
    return cache;
}

void SettingsPage::updateEarlierRoots (const std::vector<RootMeasurement>& measured)
{
    const auto current = AnalysisCache::root();
    std::vector<RootMeasurement> next;
    for (const auto& root : measured)
    {
        if (root.root == current)
            continue;
        if (root.count > 0)
            next.push_back (root);
        else if (! root.holdsAnything)
            AnalysisCache::forgetRoot (root.root);
    }
    const bool sameRows = next.size() == earlierRoots.size()
                       && std::equal (next.begin(), next.end(), earlierRoots.begin(),
                                      [] (const RootMeasurement& a, const RootMeasurement& b) { return a.root == b.root; });
    earlierRoots = std::move (next);
    if (sameRows)
        return;

    earlierShowButtons.resize (earlierRoots.size());
    for (size_t i = 0; i < earlierShowButtons.size(); ++i)
    {
        auto& button = earlierShowButtons[i];
        if (button == nullptr)
        {
            button = std::make_unique<Pill> ("Show");
            button->style = Pill::outlined;
            button->setTooltip ("Shows this folder in the file manager");
            canvas.addAndMakeVisible (*button);
        }
        button->onClick = [this, root = earlierRoots[i].root] { showFolder (root); };
    }
    cards.back() = cacheCard();
    resized();
}

void SettingsPage::wireHandlers()
{
    backButton.onClick = [this] { close(); };
    strengthSelector.onChange = [this] (int index) { model.setStrength (index); };
    roomChangeSelector.onChange = [] (int index) { SettingsFile::instance().setValue (keepReverbSettingsKey, index == 1); };
    limiterSelector.onChange = [this] (int index) { model.setLimiterOn (index == 0); };
    diagnosticsSelector.onChange = [] (int index) { SettingsFile::instance().setValue (sendDiagnosticsKey, index == 1); };
    showButton.onClick = [this] { showFolder (AnalysisCache::root()); };
    changeButton.onClick = [this] { chooseCacheFolder(); };
    clearTrackButton.onClick = [this] {
        confirmState = 1;
        refresh();
    };
    clearAllButton.onClick = [this] {
        confirmState = 2;
        refresh();
    };
    cancelButton.onClick = [this] {
        confirmState = 0;
        refresh();
    };
    moveToTrashButton.onClick = [this] { moveToTrashClicked(); };
    updateNotice.onClick = [this] {
        if (onUpdateClick)
            onUpdateClick();
    };
}

// ---------------------------------------------------------------------------------------------------
// Texts

juce::String SettingsPage::footerText()
{
    return juce::String ("Sonavel 1.01  ") + juce::String::charToString (0x00b7) + "  Quorvane Labs";
}

juce::String SettingsPage::formatSize (std::int64_t bytes)
{
    if (bytes < 0)
        return "?";
    const double mebibytes = (double) bytes / (1024.0 * 1024.0);
    if (mebibytes >= 1024.0)
        return juce::String (mebibytes / 1024.0, 1) + " GB";
    return juce::String ((juce::int64) std::llround (mebibytes)) + " MB";
}

juce::String SettingsPage::cacheFolderText (const juce::File& root, const juce::File& home)
{
    return PathText::withHome (root, home) + "\nWhere processed audio is saved.";
}

juce::String SettingsPage::earlierRootText (const RootMeasurement& earlier, const juce::File& home)
{
    return PathText::withHome (earlier.root, home) + "\n" + formatSize (earlier.bytes) + " (" + countText (earlier.count);
}

juce::File SettingsPage::folderToShow (const juce::File& root)
{
    if (root.isDirectory())
        return root;
    if (root.getParentDirectory().isDirectory())
        return root.getParentDirectory();
    return {};
}

juce::String SettingsPage::strengthText()
{
    const juce::String first = "How much of the original reverb is removed.\n";
    if (model.getMode() != Model::modeLive)
        return first + "Changes take effect when you process again.";
    if (model.getStrength() == 3 && ! model.isLiveXHighAvailable())
        return first + "In Live, X-High plays as High.";
    return first + "In Live, changes are heard right away.";
}

// ---------------------------------------------------------------------------------------------------
// Showing, hiding and refreshing

void SettingsPage::open()
{
    confirmState = 0;
    folderWarning.clear();
    notOpenedFolder = juce::File();
    refresh();
    setVisible (true);
    toFront (true);
    measureCacheNow();
    startTimer (refreshMs);
}

void SettingsPage::close()
{
    stopTimer();
    confirmState = 0;
    setVisible (false);
    if (onClose)
        onClose();
}

void SettingsPage::timerCallback()
{
    refresh();
}

void SettingsPage::refresh()
{
    showSegment (strengthSelector, juce::jlimit (0, 3, model.getStrength()));
    strengthSelector.setSegmentEnabled (3, model.getMode() != Model::modeLive || model.isLiveXHighAvailable(), xHighTip);
    showSegment (roomChangeSelector, keepReverbSettings() ? 1 : 0);
    showSegment (limiterSelector, model.getLimiterOn() ? 0 : 1);
    showSegment (diagnosticsSelector, sendDiagnostics() ? 1 : 0);

    const bool busy = isBusy (model.getStatus().state);
    if (busy && confirmState == 1)
        confirmState = 0;
    clearTrackButton.setVisible (trashKind != 1);
    clearTrackButton.setEnabled (trackCount > 0 && trashKind == 0 && ! busy);
    clearAllButton.setVisible (trashKind != 2);
    clearAllButton.setEnabled (clearableCount > 0 && trashKind == 0);

    const bool confirming = confirmState != 0;
    if (confirming && ! confirm.isVisible())
    {
        confirm.setBounds (getLocalBounds());
        confirm.setVisible (true);
        confirm.toFront (false);
    }
    else if (! confirming)
    {
        confirm.setVisible (false);
    }

    // The editor lays the page out again when it changes the notice; this catches a change it missed.
    if (updateNotice.getButtonText() != laidOutNoticeText)
        resized();
    confirm.repaint();
    canvas.repaint();
}

bool SettingsPage::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (confirmState != 0)
    {
        confirmState = 0;
        refresh();
    }
    else
    {
        close();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Layout

void SettingsPage::resized()
{
    const int width = getWidth(), height = getHeight();
    const bool small = isSmall();
    confirm.setBounds (getLocalBounds());
    backButton.setBounds (24, small ? 8 : 14, truncatedWidth (pillFont(), backButton.getButtonText()) + 52, 28);
    viewport.setBounds (0, barHeight(), width, std::max (40, small ? height - 44 : height - 90));

    laidOutNoticeText = updateNotice.getButtonText();
    if (updateNotice.isVisible())
    {
        const int n = ceiledWidth (pillFont(), updateNotice.getButtonText()) + 35;
        if (small)
            updateNotice.setBounds (width - ceiledWidth (footerFont(), footerText()) - n - 40, 11, n, 22);
        else
            updateNotice.setBounds (width - n - 24, height - 27, n, 22);
    }

    layoutCards (viewport.getWidth() - viewport.getScrollBarThickness());
}

int SettingsPage::controlWidth (const juce::Component& control) const
{
    if (&control == &strengthSelector)
        return 268;
    if (dynamic_cast<const Segmented*> (&control) != nullptr)
        return 140;
    if (const auto* pill = dynamic_cast<const Pill*> (&control))
        return truncatedWidth (pillFont(), pill->getButtonText()) + (pill->icon >= 0 ? 56 : 36);
    return 92;
}

void SettingsPage::layoutCards (int width)
{
    const int w = std::max (320, width);
    const int columns = width < 900 ? 1 : width < 1960 ? 2 : 3;
    const int columnWidth = std::min (620, (w - cardGap * (columns - 1) - 48) / columns);
    const int x0 = std::max (24, (w - cardGap * (columns - 1) - columnWidth * columns) / 2);
    std::array<int, 3> tops { 16, 16, 16 };

    for (auto& card : cards)
    {
        int column = std::min (columns - 1, card.column);
        if (columns == 3)
            column = (int) (std::min_element (tops.begin(), tops.end()) - tops.begin());
        const int x = x0 + column * (columnWidth + cardGap);
        const int y = tops[(size_t) column];
        const int rows = (int) card.rows.size();

        for (int i = 0; i < rows; ++i)
        {
            const int rowY = y + cardTitleHeight + rowHeight * i;
            int right = x + columnWidth - 18;
            const auto& controls = card.rows[(size_t) i].controls;
            for (auto control = controls.rbegin(); control != controls.rend(); ++control)
            {
                // The clear buttons keep their place while hidden, so the row's text does not jump.
                const bool placed = (*control)->isVisible() || *control == &clearTrackButton || *control == &clearAllButton;
                if (! placed)
                    continue;
                const int controlW = controlWidth (**control);
                (*control)->setBounds (right - controlW, rowY + 12, controlW, 28);
                right -= controlW + 8;
            }
        }

        card.bounds = { x, y, columnWidth, cardTitleHeight + rowHeight * rows + 8 };
        tops[(size_t) column] = y + cardTitleHeight + rowHeight * rows + 24;
    }

    const int tallest = *std::max_element (tops.begin(), tops.begin() + columns);
    canvas.setSize (w, tallest + 8);
}

// ---------------------------------------------------------------------------------------------------
// Painting

void SettingsPage::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int bar = barHeight();
    g.fillAll (juce::Colour (Palette::window));

    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::expandedBold, 17.0f, 0.06f));
    g.drawText ("SETTINGS", juce::Rectangle<int> (backButton.getRight() + 18, 0, 300, bar), juce::Justification::centredLeft, true);
    g.setColour (hairline (0x18));
    g.fillRect (0, bar - 1, width, 1);

    g.setFont (footerFont());
    if (isSmall())
    {
        g.setColour (juce::Colour (Palette::textMuted));
        g.drawText (footerText(), juce::Rectangle<int> (width - 324, 0, 300, bar), juce::Justification::centredRight, true);
        return;
    }
    g.setColour (hairline (0x18));
    g.fillRect (0, height - 34, width, 1);
    g.setColour (juce::Colour (Palette::textMuted));
    g.drawText (footerText(), juce::Rectangle<int> (0, height - 34, width, 34), juce::Justification::centred, true);
}

void SettingsPage::Canvas::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::window));
    for (const auto& card : page.cards)
    {
        const auto b = card.bounds;
        g.setColour (juce::Colour (Palette::panel));
        g.fillRoundedRectangle (b.toFloat(), 10.0f);
        g.setColour (hairline (0x18));
        g.drawRoundedRectangle ({ (float) b.getX() + 0.5f, (float) b.getY() + 0.5f, (float) std::max (b.getWidth() - 1, 0),
                                  (float) std::max (b.getHeight() - 1, 0) },
                                10.0f, 1.0f);

        g.setColour (juce::Colour (Palette::textMuted));
        g.setFont (LookAndFeel::fontFor (FontStyle::expandedSemiBold, 11.0f, 0.06f));
        g.drawText (card.title.toUpperCase(), juce::Rectangle<int> (b.getX() + 18, b.getY() + 10, b.getWidth() - 36, 20),
                    juce::Justification::centredLeft, true);
        g.setColour (hairline (0x18));
        g.fillRect (b.getX() + 18, b.getY() + 34, b.getWidth() - 36, 1);

        for (size_t i = 0; i < card.rows.size(); ++i)
            page.paintRow (g, card, card.rows[i], (int) i);
    }
}

void SettingsPage::paintRow (juce::Graphics& g, const Card& card, const Row& row, int index) const
{
    const auto b = card.bounds;
    const int top = b.getY() + cardTitleHeight + rowHeight * index;
    const int left = b.getX() + 18;
    if (index > 0)
    {
        g.setColour (hairline (0x0f));
        g.fillRect (left, top - 1, b.getWidth() - 36, 1);
    }

    int textRight = b.getRight() - 18;
    for (const auto* control : row.controls)
        if (control->isVisible() && control->getY() >= top && control->getY() < top + rowHeight)
            textRight = std::min (textRight, control->getX() - 14);
    const int textWidth = textRight - left;

    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 13.5f, 0.0f));
    g.drawText (row.label, juce::Rectangle<int> (left, top + 8, textWidth, 18), juce::Justification::centredLeft, true);

    const auto text = row.text ? row.text() : row.description;
    const auto font = footerFont();
    g.setFont (font);
    const int newline = text.indexOfChar ('\n');
    if (row.twoLine && newline >= 0)
    {
        const auto warning = rowWarning (row);
        g.setColour (juce::Colour (Palette::textSoft));
        g.drawText (PathText::shorten (text.substring (0, newline), font, (float) textWidth),
                    juce::Rectangle<int> (left, top + 27, textWidth, 14), juce::Justification::centredLeft, false);
        const juce::Rectangle<int> secondLine (left, top + 42, textWidth, 15);
        if (warning.isEmpty())
        {
            g.setColour (juce::Colour (Palette::textMuted));
            g.drawFittedText (text.substring (newline + 1), secondLine, juce::Justification::topLeft, 1, 1.0f);
            return;
        }
        // A warning ends in its error number: a narrow row shortens its folder and its list of
        // names in the middle, never its end.
        const auto named = row.label == cacheFolderLabel ? refusedFolder : juce::File();
        g.setColour (juce::Colour (Palette::warn));
        g.drawText (PathText::fittedLines (warning, named, font, (float) textWidth, 1), secondLine, juce::Justification::topLeft, false);
        return;
    }
    // The framework lays out a text with line breaks without any limit of lines, which would run
    // out of the row in a narrow card: such a text keeps its breaks only when each line fits.
    const auto lines = juce::StringArray::fromLines (text);
    const bool linesFit = lines.size() <= 2
                       && std::all_of (lines.begin(), lines.end(), [&] (const juce::String& line) { return font.getStringWidthFloat (line) <= (float) textWidth; });
    g.setColour (juce::Colour (Palette::textMuted));
    g.drawFittedText (linesFit ? text : text.replaceCharacter ('\n', ' '), juce::Rectangle<int> (left, top + 27, textWidth, 30),
                      juce::Justification::topLeft, 2, 1.0f);
}

// ---------------------------------------------------------------------------------------------------
// The confirmation

juce::String SettingsPage::rowWarning (const Row& row) const
{
    if (row.label == cacheFolderLabel && folderWarning.isNotEmpty())
        return folderWarning;
    const auto shown = row.label == cacheFolderLabel ? AnalysisCache::root() : row.folder;
    if (shown != juce::File() && shown == notOpenedFolder)
        return folderNotOpenedMessage();
    const int kind = row.label == thisTrackLabel ? 1 : row.label == allAudioLabel ? 2 : 0;
    return kind != 0 && trashKind == 0 && trashWarningKind == kind ? trashWarning : juce::String();
}

juce::String SettingsPage::confirmationTitle() const
{
    return confirmState == 1 ? "Move this track's audio to the Trash?" : "Move all Sonavel audio to the Trash?";
}

juce::String SettingsPage::confirmationBody() const
{
    if (confirmState == 1)
        return "This moves " + formatSize (trackBytes) + ". The track plays as recorded until you "
             + (model.isAra() ? "process" : "record") + " it again.";
    return "This moves " + formatSize (clearableBytes)
         + ", everything except what is open now. Other projects will need recording or processing again.";
}

juce::Rectangle<int> SettingsPage::Confirm::cardBounds() const
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    return { cx - 230, cy - 86, 460, 172 };
}

void SettingsPage::Confirm::paint (juce::Graphics& g)
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    g.fillAll (Palette::withAlpha (Palette::window, 0xb8));
    g.setColour (juce::Colour (Palette::overlay));
    g.fillRoundedRectangle (cardBounds().toFloat(), 10.0f);
    g.setColour (hairline (0x2b));
    g.drawRoundedRectangle ({ (float) cx - 229.5f, (float) cy - 85.5f, 459.0f, 171.0f }, 10.0f, 1.0f);

    g.setColour (juce::Colour (Palette::text));
    g.setFont (LookAndFeel::fontFor (FontStyle::semiBold, 15.5f, 0.0f));
    g.drawText (page.confirmationTitle(), juce::Rectangle<int> (cx - 208, cy - 66, 416, 22), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (Palette::textSoft));
    g.setFont (LookAndFeel::fontFor (FontStyle::regular, 14.0f, 0.0f));
    g.drawFittedText (page.confirmationBody(), juce::Rectangle<int> (cx - 208, cy - 36, 416, 44), juce::Justification::topLeft, 2, 1.0f);
}

void SettingsPage::Confirm::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    auto& move = page.moveToTrashButton;
    auto& cancel = page.cancelButton;
    const int m = std::min (404, truncatedWidth (pillFont(), move.getButtonText()) + (move.icon >= 0 ? 48 : 28));
    move.setBounds (cx + 196 - m, cy + 36, m + 12, 30);
    const int s = std::max (0, 396 - m);
    const int cancelWidth = std::min (s, truncatedWidth (pillFont(), cancel.getButtonText()) + (cancel.icon >= 0 ? 60 : 40));
    cancel.setBounds (cx + s - cancelWidth - 208, cy + 36, cancelWidth, 30);
}

void SettingsPage::Confirm::mouseDown (const juce::MouseEvent& e)
{
    if (cardBounds().contains (e.getPosition()))
        return;
    page.confirmState = 0;
    page.refresh();
}

// ---------------------------------------------------------------------------------------------------
// The cache folder

void SettingsPage::setFolderChooserSeamForTesting (FolderChooserSeam seam)
{
    const std::lock_guard<std::mutex> held (chooserSeamLock);
    chooserSeam = std::move (seam);
}

void SettingsPage::chooseCacheFolder()
{
    const juce::String title ("Choose where Sonavel keeps its analyses");
    const auto root = AnalysisCache::root();
    FolderChooserSeam seam;
    {
        const std::lock_guard<std::mutex> held (chooserSeamLock);
        seam = chooserSeam;
    }
    if (seam)
    {
        cacheFolderChosen (seam (title, root));
        return;
    }
    folderChooser = std::make_unique<FileChooser> (title, root, juce::String());
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [page = juce::Component::SafePointer<SettingsPage> (this)] (const FileChooser& chooser) {
                                    if (page == nullptr)
                                        return;
                                    page->cacheFolderChosen (chooser.getResult());
                                    // The dialog had the keys; when it went, they went nowhere.
                                    if (page != nullptr && page->isShowing())
                                        page->grabKeyboardFocus();
                                });
}

void SettingsPage::cacheFolderChosen (const juce::File& chosen)
{
    const auto path = chosen.getFullPathName();
    if (path.isEmpty())
        return;
    folderWarning = refusedFolderText (chosen);
    if (folderWarning.isNotEmpty())
    {
        canvas.repaint();
        return;
    }
    if (! chosen.isDirectory() && chosen.createDirectory().failed())
    {
        folderWarning = unmadeFolderText (chosen);
        canvas.repaint();
        return;
    }
    // Taken, such a folder would fail every import and analysis later, far from this choice.
    if (const auto reason = AnalysisCache::whyNotWritable (chosen); reason.isNotEmpty())
    {
        folderWarning = unwritableFolderText (chosen, reason);
        refusedFolder = chosen;
        telem::reportErrorMessage (folderWarning, placeSettings);
        canvas.repaint();
        return;
    }
    if (path.equalsIgnoreCase (AnalysisCache::defaultRoot().getFullPathName()))
        SettingsFile::instance().removeValue (AnalysisCache::cacheFolderKey);
    else
        SettingsFile::instance().setValue (AnalysisCache::cacheFolderKey, path);
    // A folder that did not open was the cache folder's; it now names another row.
    notOpenedFolder = juce::File();
    measureCacheNow();
    canvas.repaint();
}

void SettingsPage::showFolder (const juce::File& folder)
{
    notOpenedFolder = juce::File();
    lastShownFolder = folder;
    const auto target = folderToShow (folder);
    if (target == juce::File() || ! openFolder || ! openFolder (target.getFullPathName()))
        folderNotOpened (folder);
    canvas.repaint();
}

void SettingsPage::folderNotOpened (const juce::File& folder)
{
    notOpenedFolder = folder;
    telem::reportErrorMessage (folderNotOpenedMessage(), placeSettings);
    canvas.repaint();
}

// ---------------------------------------------------------------------------------------------------
// The cache jobs

void SettingsPage::startJob (const char* name, OwnedJob::Function body)
{
    job.reset();
    job = OwnedJob::startOrNull (name, std::move (body));
}

void SettingsPage::measureCacheNow()
{
    const auto roots = AnalysisCache::knownRoots();
    const auto folders = model.getOwnCacheFolders();
    const auto keep = foldersInUse();
    const bool ara = model.isAra();
    startJob (measureJobName, [roots, folders, keep, ara, page = juce::Component::SafePointer<SettingsPage> (this),
                               pageAlive = alive] (const std::atomic<bool>& cancel) {
        const auto measured = measureCache (roots, folders, keep, cancel);
        if (cancel.load())
            return;
        juce::MessageManager::callAsync ([measured, ara, page, pageAlive] {
            if (pageAlive->load() && page != nullptr)
                page->measurementArrived (measured, ara);
        });
    });
}

void SettingsPage::measurementArrived (const CacheMeasurement& measured, bool ara)
{
    allBytes = measured.allBytes;
    allCount = measured.allCount;
    clearableBytes = measured.clearableBytes;
    clearableCount = measured.clearableCount;
    updateEarlierRoots (measured.roots);
    allText = (allCount > 0 ? formatSize (allBytes) + " (" + countText (allCount) : juce::String ("Empty"))
            + "\nEverything Sonavel has saved on this computer.";
    trackBytes = measured.trackBytes;
    trackCount = measured.trackCount;
    const juce::String explanation = ara ? "\nWhat Sonavel processed on this track." : "\nThis track's recordings and processed audio.";
    if (trackCount > 0)
        trackText = formatSize (trackBytes) + explanation;
    else
        trackText = (ara ? "Nothing processed yet" : "Nothing recorded yet") + explanation;
    trashKind = 0;
    trashWarning = foldersLeftByTrash.empty() ? juce::String() : trashRefusedText (foldersLeftByTrash);
    trashWarningKind = foldersLeftKind;
    foldersLeftByTrash.clear();
    if (trashWarning.isNotEmpty())
        telem::reportErrorMessage (trashWarning, placeSettings);
    refresh();
}

void SettingsPage::trashFinished (int kind, const std::vector<CacheFolderLeft>& foldersLeft)
{
    foldersLeftByTrash = foldersLeft;
    foldersLeftKind = kind;
    measureCacheNow();
}

juce::Array<juce::File> SettingsPage::foldersInUse()
{
    juce::Array<juce::File> keep;
    {
        auto& registry = Session::liveSessions();
        const std::lock_guard<std::mutex> held (registry.mutex);
        for (const auto* session : registry.sessions)
            for (const auto& path : session->cacheFolders())
                addFolder (keep, path);
    }
    if (const auto shown = model.getStatus().source)
        for (const auto& path : shown->foldersInUse())
            addFolder (keep, path);
    return keep;
}

void SettingsPage::moveToTrashClicked()
{
    if (confirmState == 1)
    {
        confirmState = 0;
        trashKind = 1;
        refresh();
        juce::Array<juce::File> files;
        for (const auto& path : model.releaseCacheFolders())
            addFolder (files, path);
        trash (files, false, {});
    }
    else if (confirmState == 2)
    {
        const auto keep = foldersInUse();
        confirmState = 0;
        trashKind = 2;
        refresh();
        trash ({}, true, keep);
    }
}

void SettingsPage::trash (const juce::Array<juce::File>& files, bool all, const juce::Array<juce::File>& keep)
{
    const auto roots = AnalysisCache::knownRoots();
    startJob (clearJobName, [roots, files, all, keep, kind = trashKind, page = juce::Component::SafePointer<SettingsPage> (this),
                             pageAlive = alive] (const std::atomic<bool>& cancel) {
        const auto outcome = moveCacheItemsToTrash (roots, files, all, keep, cancel);
        if (outcome.cancelled)
            return;
        juce::MessageManager::callAsync ([page, pageAlive, kind, left = outcome.left] {
            if (pageAlive->load() && page != nullptr)
                page->trashFinished (kind, left);
        });
    });
}

} // namespace rev::ui
