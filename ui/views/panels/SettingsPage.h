#pragma once

#include "app/OwnedJob.h"
#include "ui/views/panels/CacheItems.h"
#include "ui/FileChooser.h"
#include "ui/widgets/Pill.h"
#include "ui/widgets/Segmented.h"
#include "ui/widgets/UpdateNotice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rev::ui
{

class Model;

/** The full-window settings page that the editor shows over its content: the removal strength
    (only where no process panel asks for it), what a room change does to the reverb controls, the
    output limiter, the consent to send diagnostics, and the analysis cache (where it lives, the
    earlier cache folders that still hold analyses, how much all of it holds, moving it to the
    Trash). Cards in one to three columns inside a vertically scrolling
    viewport; a confirmation card covers the page while a move to the Trash waits for the user.

    The editor owns the page and shows it: `confirmState` 0, `refresh`, visible, to the front with
    the keyboard focus, `measureCacheNow`, and the 250 ms timer (which runs `refresh`). Back, Escape
    and the editor's own Settings button hide it again and call `onClose`.

    The cache's measurement ("Sonavel cache size") and its move to the Trash ("Sonavel cache clear")
    run as the page's one `OwnedJob`: starting either stops the other. A job works on copies taken
    when it starts and posts its outcome to the message thread, where the outcome is dropped when
    the page has gone (`alive` false or the weak reference empty). Destruction sets `alive` false,
    stops the timer and then stops the job, which may block for up to the job's stop time-out.

    The widgets and the fields below are public so that the editor and the tests can reach them;
    only the page writes them. Message thread, except the job bodies. */
class SettingsPage : public juce::Component, public juce::Timer
{
public:
    explicit SettingsPage (Model& model);
    ~SettingsPage() override;

    /** One line of a card: a label, a description or a text provider (whose result replaces the
        description), and the page's own widgets placed at its right. A two-line text is a value
        line, "\n" and an explanation line; a warning of the row (rowWarning) takes the explanation
        line's place in the warning colour. */
    struct Row
    {
        juce::String label;
        juce::String description;
        std::vector<juce::Component*> controls; // not owned
        std::function<juce::String()> text;     // empty for fixed rows
        bool twoLine = false;
        juce::File folder;                      // an earlier root's row: the folder its "Show" opens
    };

    /** A rounded card; `column` is the preferred one (0 or 1); bounds in canvas coordinates, written
        by layoutCards. */
    struct Card
    {
        juce::String title;
        int column = 0;
        std::vector<Row> rows;
        juce::Rectangle<int> bounds;
    };

    /** The scrolled content: the cards and the parent of their controls. */
    class Canvas : public juce::Component
    {
    public:
        explicit Canvas (SettingsPage& owner) : page (owner) {}
        void paint (juce::Graphics&) override;

    private:
        SettingsPage& page;
    };

    /** The confirmation overlay: the whole page dimmed, a card with the question and two buttons. */
    class Confirm : public juce::Component
    {
    public:
        explicit Confirm (SettingsPage& owner) : page (owner) {}
        void paint (juce::Graphics&) override;
        void resized() override;
        /** A press outside the card closes the confirmation. */
        void mouseDown (const juce::MouseEvent&) override;

        /** The card rectangle for the overlay's current size. */
        juce::Rectangle<int> cardBounds() const;

    private:
        SettingsPage& page;
    };

    /** Shows the page as the editor does: no confirmation, `refresh`, visible, in front with the
        keyboard focus, a new measurement and the 250 ms timer. */
    void open();

    /** Brings the widgets in line with the view model, the settings file and the page's state. */
    void refresh();

    /** Places the cards and their controls for a layout width `width` and sizes the canvas. */
    void layoutCards (int width);

    /** Opens the cache-folder chooser; the chosen folder becomes the cache root. */
    void chooseCacheFolder();

    /** Starts a new measurement of the cache, stopping the running job. */
    void measureCacheNow();

    /** "Show": opens `folder` (folderToShow of it) in the file manager; when that fails, at once or
        later, the row that names `folder` says so until the next "Show" or the next opening of the
        page, and the message is reported. */
    void showFolder (const juce::File& folder);

    /** Starts moving `files`, and with `all` every item of the cache except `keep`, to the Trash,
        stopping the running job; its completion starts a new measurement, after which the row of
        the move (`trashKind`) says how many folders the Trash refused, if any. */
    void trash (const juce::Array<juce::File>& files, bool all, const juce::Array<juce::File>& keep);

    /** What is wrong in a row of the "Cache" card, or "" while all is well: why the last chosen
        cache folder was refused ("Cache folder"), that the row's folder did not open ("Show"), or
        how many folders the Trash refused in the last move of that row ("This track", "All Sonavel
        audio"), until the next measurement. */
    juce::String rowWarning (const Row& row) const;

    /** The confirmation card's question and its body for the current `confirmState`. */
    juce::String confirmationTitle() const;
    juce::String confirmationBody() const;

    /** Stops the timer, closes the confirmation, hides the page and calls onClose. */
    void close();

    /** "Sonavel 1.01  ·  Quorvane Labs". */
    static juce::String footerText();

    /** "?" for a negative size; whole "MB" below 1 GiB, one decimal and "GB" from there (of 2^20 bytes). */
    static juce::String formatSize (std::int64_t bytes);

    /** The cache root for the "Cache folder" row: a root inside `home` (or `home` itself) starts with
        "~" in place of the home folder's path; then "\nWhere processed audio is saved.". */
    static juce::String cacheFolderText (const juce::File& root, const juce::File& home);

    /** The text of an "Earlier cache folder" row: its path as cacheFolderText writes one, then "\n",
        its size and " (" with the count as "All Sonavel audio" gives them. */
    static juce::String earlierRootText (const RootMeasurement& earlier, const juce::File& home);

    /** The folder that "Show" opens: the root, else its parent, else none (empty path). */
    static juce::File folderToShow (const juce::File& root);

    /** Seam for tests: while set, chooseCacheFolder asks this for the chosen folder (an empty path for
        none) instead of opening a chooser. */
    using FolderChooserSeam = std::function<juce::File (const juce::String& title, const juce::File& start)>;
    static void setFolderChooserSeamForTesting (FolderChooserSeam seam);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void()> onClose;
    std::function<void()> onUpdateClick;

    /** Opens a folder in the file manager; false when it could not. Seam for tests; by default
        showFolderInFileManager, whose later failure says so as a false return does. */
    std::function<bool (const juce::String& folder)> openFolder;

    Model& model;
    juce::Viewport viewport;
    Canvas canvas { *this };
    Pill backButton { "Back" };
    Segmented strengthSelector { { "Low", "Medium", "High", "X-High" } };
    Segmented roomChangeSelector { { "Reset", "Keep" } };
    Segmented limiterSelector { { "On", "Off" } };
    Segmented diagnosticsSelector { { "Off", "On" } };
    Pill showButton { "Show" };
    Pill changeButton { "Change..." };
    Pill clearTrackButton { "Clear..." };
    Pill clearAllButton { "Clear all..." };
    std::vector<std::unique_ptr<Pill>> earlierShowButtons; // one "Show" per earlier root, in its order
    Confirm confirm { *this };
    Pill cancelButton { "Cancel" };
    Pill moveToTrashButton { "Move to Trash" };
    UpdateNotice updateNotice;
    std::vector<Card> cards;
    std::unique_ptr<FileChooser> folderChooser;
    std::unique_ptr<OwnedJob> job;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::String allText { "Measuring..." };
    juce::String trackText { "Measuring..." };
    std::int64_t allBytes = -1;
    std::int64_t trackBytes = -1;
    std::int64_t clearableBytes = -1; // what "Clear all" would move: all but what is in use
    int allCount = 0;
    int trackCount = 0;
    int clearableCount = 0;
    std::vector<RootMeasurement> earlierRoots; // the earlier roots that hold something, rows in this order
    int confirmState = 0; // 0 none, 1 this track, 2 all audio
    int trashKind = 0;    // the running move: 0 none, 1 this track, 2 all audio
    juce::String trashWarning;  // folders the last move left behind, shown until the next measurement
    int trashWarningKind = 0;   // the row it belongs to, as trashKind
    juce::String folderWarning; // why the last chosen cache folder was refused; empty when it was not
    juce::File refusedFolder;   // the folder folderWarning names, if it names one
    juce::File notOpenedFolder; // the folder whose "Show" failed last; none since the next "Show"

    void timerCallback() override;

private:
    juce::String laidOutNoticeText; // the notice text the last layout placed

    void buildCards();
    Card cacheCard();
    /** Takes the earlier roots of a measurement, forgets those that hold nothing any more, and
        builds the "Cache" card again when the rows change. */
    void updateEarlierRoots (const std::vector<RootMeasurement>& measured);
    void folderNotOpened (const juce::File& folder);
    juce::File lastShownFolder;
    void wireHandlers();
    juce::String strengthText();
    bool isSmall() const { return getHeight() < 420; }
    int barHeight() const { return isSmall() ? 44 : 56; }
    /** The width a control takes in a row. */
    int controlWidth (const juce::Component& control) const;
    /** Replaces the running job (stopping it) with a new one running `body`. */
    void startJob (const char* name, OwnedJob::Function body);
    void measurementArrived (const CacheMeasurement& measured, bool ara);
    /** The completion of a move to the Trash of kind `kind` that left `foldersLeft`. */
    void trashFinished (int kind, const std::vector<CacheFolderLeft>& foldersLeft);
    std::vector<CacheFolderLeft> foldersLeftByTrash; // told by the move's completion, shown by the measurement after it
    int foldersLeftKind = 0;
    void cacheFolderChosen (const juce::File& chosen);
    /** The Move to Trash button: the move the confirmation asked for. */
    void moveToTrashClicked();
    /** The folders "Clear all..." keeps: every open session's and the shown result's. */
    juce::Array<juce::File> foldersInUse();
    void paintRow (juce::Graphics&, const Card&, const Row&, int index) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};

} // namespace rev::ui
