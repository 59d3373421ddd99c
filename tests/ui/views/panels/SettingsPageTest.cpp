/*
 * Runs the settings page against a fake model and real files: a cache root and a Trash inside a
 * temporary folder, with settings in the shared settings file. Tests fill the root with items,
 * open the page, click its controls and pump the message loop until the background job that
 * measures or moves folders has reported back. The page's own state tells them when: allBytes is
 * -1 until a size has landed and trashKind is 0 when no move runs. Seams stand in for the folder
 * chooser and the Trash's rename, and must be cleared before what they capture goes.
 */
#include "ui/views/panels/SettingsPage.h"

#include "analysis/AnalysisCache.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "session/Session.h"
#include "session/StemSource.h"
#include "telemetry/ErrorReport.h"
#include "analysis/CacheFolderLocks.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/MessagePump.h"
#include "tests/support/OrdinaryFileRights.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/views/panels/CacheTreeSupport.h"
#include "tests/ui/support/ComponentPainter.h"
#include "tests/ui/support/FakeModel.h"
#include "tests/ui/support/FakeOpener.h"
#include "tests/ui/support/LayoutCheck.h"
#include "tests/ui/support/Reports.h"
#include "tests/ui/support/UiEvents.h"
#include "ui/look/FontStyle.h"
#include "ui/look/LookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
using rev::ui::SettingsPage;

// An int, so sizes of 2 GiB and more are written with an LL factor, as in the size texts.
constexpr int mebibyte = 1024 * 1024;
constexpr int measureTimeoutMs = 20000;
const char* const cacheFolderKey = "cacheFolder";

// The settings file is one for the whole process, so what a test writes stays until the fixture's
// destructor removes the key.
rev::SettingsFile& settings()
{
    return rev::SettingsFile::instance();
}

using cachetest::writeBytes;

/** A cache item: a folder holding a "source.wav" of `bytes` bytes. */
juce::File makeItem (const juce::File& folder, int bytes = mebibyte)
{
    // Adds a default size, so tests that do not care about bytes get items of 1 MB and the totals
    // can be read off as the number of items.
    return cachetest::makeItem (folder, bytes);
}

juce::String pathOf (const juce::File& file)
{
    return file.getFullPathName();
}

/** Holds the Trash's first rename until released (or 10 s), then renames for real; later renames
    pass at once. */
struct HeldRename
{
    // The seam runs on the page's job thread and captures this, so the object has to stay in place
    // for as long as the seam is set.
    HeldRename()
    {
        rev::platform::Trash::setRenameSeamForTesting ([this] (const std::filesystem::path& from, const std::filesystem::path& to) {
            // fetch_add returns the count before the call, so the first rename alone sees 0 and
            // waits. The counter also tells a test how many folders the move has touched.
            if (calls.fetch_add (1) == 0)
            {
                // Set before the wait, so a test that sees it knows the job is inside the rename
                // and cannot finish until it is released.
                entered = true;
                std::unique_lock<std::mutex> lock (mutex);
                // The predicate covers a release that comes before the wait begins, and spurious
                // wakeups. After the time limit the rename goes ahead anyway, so a failed test
                // cannot hang the job for good.
                condition.wait_for (lock, std::chrono::seconds (10), [this] { return released; });
            }
            return ::rename (from.c_str(), to.c_str()) == 0;
        });
    }

    ~HeldRename()
    {
        // The releasing thread uses the mutex and the condition, so it has to end before the
        // members are destroyed. The seam is taken away next, as it points at this object.
        join();
        rev::platform::Trash::setRenameSeamForTesting ({});
    }

    /** Releases the held rename `afterMs` milliseconds from now, on a thread of its own. */
    void releaseLater (int afterMs)
    {
        // A thread of its own is needed because the caller usually goes on to block the message
        // thread while waiting for the job. Join it before another one is started: assigning over
        // a running std::thread ends the program.
        releaser = std::thread ([this, afterMs] {
            std::this_thread::sleep_for (std::chrono::milliseconds (afterMs));
            releaseNow();
        });
    }

    void releaseNow()
    {
        {
            // The flag changes under the mutex, so the waiting job cannot check it and fall asleep
            // between the change and the notification.
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }
        condition.notify_all();
    }

    void join()
    {
        // Lets join be called by a test and again by the destructor, and also when no release was
        // ever scheduled.
        if (releaser.joinable())
            releaser.join();
    }

    std::atomic<int> calls { 0 };
    // Atomic because the job thread writes it while the test's thread polls it.
    std::atomic<bool> entered { false };
    std::mutex mutex;
    std::condition_variable condition;
    // Guarded by the mutex.
    bool released = false;
    std::thread releaser;
};

/** The page on a FakeModel, with a cache root and a Trash of the test's own (the root through the
    "cacheFolder" setting, the Trash through XDG_DATA_HOME), on the framework's message loop. */
struct SettingsPageTest : ::testing::Test
{
    SettingsPageTest()
    {
        // Set before a page exists, so the moves made by these tests end up in the temporary
        // folder and not in the user's Trash.
        environment.set ("XDG_DATA_HOME", temporary.path() + "/data");
        root.createDirectory();
        settings().setValue (cacheFolderKey, pathOf (root));
        juce::MessageManager::getInstance();
    }

    ~SettingsPageTest() override
    {
        // Released first, because destroying the page waits for its job, and the job may be
        // standing in the held rename. Without this the teardown would sit out the time limit.
        if (heldRename != nullptr)
            heldRename->releaseNow();
        page.reset();
        // Removed after the page has gone, so no control is left that could write them again.
        for (const char* key : { cacheFolderKey, "keepReverbSettings", "sendDiagnostics" })
            settings().removeValue (key);
        // Tests install choosers that capture their own locals by reference, and those are already
        // gone by now.
        SettingsPage::setFolderChooserSeamForTesting ({});
    }

    /** The standalone page (a process panel, no host) unless the model says otherwise. */
    SettingsPage& makePage (int width = 900, int height = 640)
    {
        // Keeps a value the test has set. Tests of the host page store false before they make the
        // page.
        if (! model.processPanel.has_value())
            model.processPanel = true;
        // Replaces the page, so references from an earlier makePage or openPage end here.
        page = std::make_unique<SettingsPage> (model);
        page->setLookAndFeel (&lookAndFeel);
        page->setSize (width, height);
        return *page;
    }

    /** Opens the page as the editor does and waits for the first measurement. */
    SettingsPage& openPage (int width = 900, int height = 640)
    {
        makePage (width, height);
        // Opening starts the first measurement. Its result comes through the message loop, which
        // is why the wait below pumps messages.
        page->open();
        waitForMeasurement();
        return *page;
    }

    /** Waits until no move runs and a measurement has landed. */
    void waitForMeasurement()
    {
        // Both conditions matter after a move: trashKind alone could be 0 before the new size has
        // landed, and allBytes alone could still be the size from before. ASSERT leaves just this
        // helper on a timeout, so the test itself goes on to its own checks.
        ASSERT_TRUE (testsupport::pumpMessagesUntil ([this] { return page->allBytes >= 0 && page->trashKind == 0; }, measureTimeoutMs));
    }

    void measureAgain()
    {
        // Forgets the old size first, since the wait would otherwise be met at once by the value
        // from the last measurement.
        page->allBytes = -1;
        page->measureCacheNow();
        waitForMeasurement();
    }

    /** Holds the Trash's first rename from now on, for as long as the test runs. */
    HeldRename& holdRenames()
    {
        // Call this once in a test. Replacing a HeldRename runs the old one's destructor, and that
        // clears the seam.
        heldRename = std::make_unique<HeldRename>();
        return *heldRename;
    }

    /** A click on `control`, scrolled into view first as a user would. */
    void clickOn (juce::Component& control)
    {
        // Scrolling applies to controls that sit directly on the canvas; the bar and the
        // confirmation do not scroll. The control's lower edge is put 8 above the bottom of the
        // view: a bottom at 700 in a view 550 high scrolls to 158, and one that fits already gives
        // 0.
        if (control.getParentComponent() == &page->canvas)
            page->viewport.setViewPosition (0, std::max (0, control.getBottom() + 8 - page->viewport.getViewHeight()));
        // The click goes through the page at the control's place, so a control that is covered or
        // hidden does not receive it.
        uitest::click (*page, page->getLocalPoint (&control, control.getLocalBounds().getCentre()).toFloat());
    }

    void clickSegment (rev::ui::Segmented& selector, int index)
    {
        page->viewport.setViewPosition (0, std::max (0, selector.getBottom() + 8 - page->viewport.getViewHeight()));
        // The middle of an equal share of the width. With two items on a width of 140, index 1
        // gives 1.5 * 140 / 2 = 105.
        const float x = ((float) index + 0.5f) * (float) selector.getWidth() / (float) selector.items.size();
        uitest::click (*page, page->getLocalPoint (&selector, juce::Point<float> (x, 14.0f)));
    }

    // Finds a card by its title, because the standalone and the host page do not have the same
    // cards and an index would mean different ones.
    const SettingsPage::Card& card (const juce::String& title) const
    {
        const auto& cards = page->cards;
        const auto found = std::find_if (cards.begin(), cards.end(), [&] (const auto& c) { return c.title == title; });
        EXPECT_NE (found, cards.end()) << title;
        return *found;
    }

    juce::String rowText (const juce::String& cardTitle, int row) const
    {
        // A row with a text function works its text out from the current state at each call, so
        // tests can change the model and read the new text without a refresh.
        const auto& r = card (cardTitle).rows[(size_t) row];
        return r.text ? r.text() : r.description;
    }

    static std::vector<std::string> trashed() { return cachetest::trashedNames(); }

    /** Confirms "Clear all..." with the Trash's first rename held, and waits until the move is in it. */
    HeldRename& clearAllHeld()
    {
        // The hold is in place before the move can start, so it catches the first folder.
        auto& held = holdRenames();
        clickOn (page->clearAllButton);
        clickOn (page->moveToTrashButton);
        // The rename is reached on another thread after the click has returned. Messages are
        // pumped meanwhile, so the page keeps working as it would for a user.
        EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return held.entered.load(); }, measureTimeoutMs));
        return held;
    }

    // Declared first so that the framework is up before any component below is made and is shut
    // down after the last one has gone.
    juce::ScopedJuceInitialiser_GUI gui;
    // The environment, the root and the outside folder are set up from this path, so it has to
    // come before them.
    testsupport::TemporaryFolder temporary;
    testsupport::ScopedEnvironment environment;
    juce::File root { juce::String (temporary.path()) + "/Cache" };
    juce::File outside { juce::String (temporary.path()) + "/Elsewhere" };
    // The page points at this without owning it. Being declared earlier, it outlives the page.
    rev::ui::LookAndFeel lookAndFeel;
    uitest::FakeModel model;
    std::unique_ptr<HeldRename> heldRename; // outlives the page, whose job may be inside the held rename
    std::unique_ptr<SettingsPage> page;
};

// ---------------------------------------------------------------------------------------------------
// Layout

TEST_F (SettingsPageTest, SmallWindowsUseTheLowBarWithFooterAndNoticeInItTallerOnesTheFooterBand)
{
    struct Case
    {
        int width, height;
        bool small;
    };
    // The switch lies between the heights 419 and 420. The width plays no part in it, as 640 by
    // 300 is small and 900 by 420 is not.
    const Case cases[] = { { 900, 419, true }, { 900, 420, false }, { 640, 300, true }, { 1200, 800, false } };
    const auto noticeFont = rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::medium, 12.5f, 0.01f);
    const auto footerFont = rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::regular, 11.5f, 0.01f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        auto& p = makePage (c.width, c.height);
        rev::ui::setWidgetText (p.updateNotice, "Sonavel 1.02 is out");
        // The notice has just changed, so the layout is run again to place it at the width of its
        // new text.
        p.resized();

        // Both widths are measured with the fonts the page is expected to use and rounded up. The
        // notice adds 35 to its text.
        const int n = (int) std::ceil (noticeFont.getStringWidthFloat ("Sonavel 1.02 is out")) + 35;
        const int f = (int) std::ceil (footerFont.getStringWidthFloat (SettingsPage::footerText()));
        EXPECT_EQ (p.backButton.getY(), c.small ? 8 : 14);
        // The low bar takes 44 and leaves the rest to the cards. The taller window takes 56 above
        // and 34 below: at 900 by 420 the view is 330 high, from 56 to 386, while at 419 it is 375
        // high, from 44 down to the edge.
        EXPECT_EQ (p.viewport.getBounds(), juce::Rectangle<int> (0, c.small ? 44 : 56, c.width, c.height - (c.small ? 44 : 90)));
        // In the low bar the footer stands to the right of the notice, so the notice moves left by
        // the footer's width as well. In the band it has the right side to itself and ends 24 from
        // the edge.
        EXPECT_EQ (p.updateNotice.getBounds(), c.small ? juce::Rectangle<int> (c.width - f - n - 40, 11, n, 22)
                                                       : juce::Rectangle<int> (c.width - n - 24, c.height - 27, n, 22));
        EXPECT_EQ (p.confirm.getBounds(), p.getLocalBounds());
    }
}

TEST_F (SettingsPageTest, LayoutWidthsGiveOneTwoOrThreeColumns)
{
    model.processPanel = false; // the host page: five cards
    model.inDaw = true;
    auto& p = makePage (1200, 700);
    struct Case
    {
        int width;
        std::vector<int> columns; // Reverb removal, Rooms, Output, Diagnostics, Cache
        int canvasWidth;
    };
    // The pairs 899 and 900, and 1959 and 1960, stand on either side of a change in the number of
    // columns. A width of 200 shows the canvas stopping at 320 instead of shrinking with the view.
    const Case cases[] = {
        { 200, { 0, 0, 0, 0, 0 }, 320 },
        { 899, { 0, 0, 0, 0, 0 }, 899 },
        { 900, { 0, 0, 0, 0, 1 }, 900 },
        { 1959, { 0, 0, 0, 0, 1 }, 1959 },
        { 1960, { 0, 1, 2, 0, 1 }, 1960 }, // each card to the shortest column, ties to the left
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        p.layoutCards (c.width);
        // The set sorts the distinct left edges, so a card's place in that order is its column,
        // counted from the left. This spares the test from knowing the column widths.
        std::set<int> xs;
        for (const auto& card : p.cards)
            xs.insert (card.bounds.getX());
        const std::vector<int> columnXs (xs.begin(), xs.end());
        std::vector<int> columns;
        for (const auto& card : p.cards)
            columns.push_back ((int) (std::find (columnXs.begin(), columnXs.end(), card.bounds.getX()) - columnXs.begin()));
        EXPECT_EQ (columns, c.columns);
        EXPECT_EQ (p.canvas.getWidth(), c.canvasWidth);
        const int bottom = std::max_element (p.cards.begin(), p.cards.end(), [] (const auto& a, const auto& b) {
                               return a.bounds.getBottom() < b.bounds.getBottom();
                           })->bounds.getBottom();
        // The canvas ends 24 below the lowest card, whichever column that card is in.
        EXPECT_EQ (p.canvas.getHeight(), bottom + 16 + 8);
    }

    // Controls sit at the right of their row, right to left, 8 apart.
    p.layoutCards (1000);
    // The cache card is the last one in the list.
    const auto& cache = p.cards.back();
    const auto font = rev::ui::LookAndFeel::fontFor (rev::ui::FontStyle::medium, 12.5f, 0.01f);
    const int changeWidth = (int) font.getStringWidthFloat ("Change...") + 36;
    // The button ends 18 inside the card's right edge, and its width is that of its text plus 36.
    // Show is then placed from the left edge of this button.
    EXPECT_EQ (p.changeButton.getBounds(), juce::Rectangle<int> (cache.bounds.getRight() - 18 - changeWidth, cache.bounds.getY() + 52, changeWidth, 28));
    EXPECT_EQ (p.showButton.getRight(), p.changeButton.getX() - 8);
    EXPECT_EQ (p.strengthSelector.getWidth(), 268);
    EXPECT_EQ (p.limiterSelector.getWidth(), 140);
    EXPECT_EQ (p.diagnosticsSelector.getWidth(), 140);
}

// Goes through refresh and never calls resized after a text change, so it fails if refresh sets
// the new text without placing the notice again.
TEST_F (SettingsPageTest, ANewNoticeTextIsPlacedAtItsNewWidth)
{
    auto& p = makePage (1000, 600);
    p.resized();
    rev::ui::setWidgetText (p.updateNotice, "Update");
    p.refresh();
    const int shortWidth = p.updateNotice.getWidth();
    rev::ui::setWidgetText (p.updateNotice, "Sonavel 1.02 is out: download it");
    p.refresh();
    EXPECT_GT (p.updateNotice.getWidth(), shortWidth + 40);
    // The right edge stays where it was, at 976, so a longer text grows to the left.
    EXPECT_EQ (p.updateNotice.getRight(), 1000 - 24);
}

// ---------------------------------------------------------------------------------------------------
// Texts

TEST_F (SettingsPageTest, SizesFolderAndFooterTexts)
{
    struct SizeCase
    {
        std::int64_t bytes;
        const char* text;
    };
    // A size of -1 stands for one not measured yet. The unit is chosen before rounding, so 1023.5
    // MB reads as 1024 MB and not as 1.0 GB. From 1024 MB on there is one decimal, as in 2560 /
    // 1024 = 2.5.
    const SizeCase sizes[] = { { -1, "?" },
                               { 0, "0 MB" },
                               { 512LL * mebibyte, "512 MB" },
                               { 1023LL * mebibyte + mebibyte / 2, "1024 MB" },
                               { 1024LL * mebibyte, "1.0 GB" },
                               { 2560LL * mebibyte, "2.5 GB" } };
    for (const auto& c : sizes)
        EXPECT_EQ (SettingsPage::formatSize (c.bytes), c.text) << c.bytes;

    const juce::File home ("/home/ann");
    struct FolderCase
    {
        const char* root;
        const char* text;
    };
    // The home folder is replaced by ~ only as a whole path component. The third path starts with
    // the same letters as the home folder but is a different folder, so it is written out.
    const FolderCase folders[] = { { "/home/ann/.cache/Sonavel/Cache", "~/.cache/Sonavel/Cache" },
                                   { "/home/ann", "~" },
                                   { "/home/anna/Cache", "/home/anna/Cache" },
                                   { "/media/disk/Cache", "/media/disk/Cache" } };
    for (const auto& c : folders)
        EXPECT_EQ (SettingsPage::cacheFolderText (juce::File (c.root), home), juce::String (c.text) + "\nWhere processed audio is saved.");

    EXPECT_EQ (SettingsPage::footerText(), juce::CharPointer_UTF8 ("Sonavel 1.01  \xc2\xb7  Quorvane Labs"));

    // "Show" opens the root, else its parent, else nothing.
    EXPECT_EQ (SettingsPage::folderToShow (root), root);
    // The first missing folder falls back to its parent, which exists. For the deeper one the
    // parent is missing too, and the search goes no further up.
    EXPECT_EQ (SettingsPage::folderToShow (root.getChildFile ("gone")), root);
    EXPECT_EQ (SettingsPage::folderToShow (root.getChildFile ("gone/deeper")).getFullPathName(), "");
}

TEST_F (SettingsPageTest, XHighInLiveWithoutLiveXHighIsExplainedAndDisabledUntilStudio)
{
    // The removal card is on the host page alone, so the process panel is turned off before the
    // page is made.
    model.processPanel = false;
    model.mode = rev::ui::Model::modeLive;
    model.liveXHigh = false;
    rev::ProcessOptions chosen;
    chosen.strength = 3;
    model.options = chosen;
    auto& p = openPage();

    EXPECT_EQ (p.strengthSelector.selected, 3);
    // The explanation is the last line of the row's text, so the test looks at the end and leaves
    // the wording above it free.
    EXPECT_TRUE (rowText ("Reverb removal", 0).endsWith ("\nIn Live, X-High plays as High."));
    EXPECT_TRUE (p.strengthSelector.isSegmentDisabled (3));

    // The text is read from the model at once, while the selector's disabled segment changes on
    // the page's timer. That is why the last check of this group waits and the ones before it do
    // not.
    model.liveXHigh = true;
    EXPECT_TRUE (rowText ("Reverb removal", 0).endsWith ("\nIn Live, changes are heard right away."));
    model.liveXHigh = false;
    model.mode = rev::ui::Model::modeStudio;
    EXPECT_TRUE (rowText ("Reverb removal", 0).endsWith ("\nChanges take effect when you process again."));
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return ! p.strengthSelector.isSegmentDisabled (3); }, 2000))
        << "the next tick enables X-High";

    // The click is reported to the model, which keeps the new strength, so the selector is not the
    // owner of the value.
    clickSegment (p.strengthSelector, 1);
    EXPECT_EQ (model.takeCalls(), (std::vector<std::string> { "setStrength 1" }));
    EXPECT_EQ (model.getStrength(), 1);
}

TEST_F (SettingsPageTest, TheStandalonePageHasNoRemovalCardAndNoTrackRow)
{
    auto& standalone = makePage();
    std::vector<juce::String> titles;
    for (const auto& c : standalone.cards)
        titles.push_back (c.title);
    EXPECT_EQ (titles, (std::vector<juce::String> { "Rooms", "Output", "Diagnostics", "Cache" }));
    // Two rows when standalone: the cache folder and the total. In a host the row for this track
    // comes between them, which moves the total from index 1 to index 2.
    EXPECT_EQ (card ("Cache").rows.size(), 2u);
    EXPECT_EQ (card ("Diagnostics").rows[0].label, "Send diagnostics");
    EXPECT_EQ (rowText ("Diagnostics", 0), "Sends error and crash reports to Quorvane Labs. Off: nothing is sent; reports wait here until it is on.");

    model.processPanel = false;
    model.inDaw = true;
    // Makes a second page, since the cards depend on the kind of page. The reference to the first
    // page is not used after this.
    makePage();
    EXPECT_EQ (page->cards.front().title, "Reverb removal");
    EXPECT_EQ (card ("Cache").rows[1].label, "This track");
}

TEST_F (SettingsPageTest, EscapeClosesTheConfirmationFirstAndThenThePage)
{
    // There has to be something to move, or the button that opens the confirmation would be
    // disabled.
    makeItem (root.getChildFile ("Song"));
    auto& p = openPage();
    int closes = 0;
    p.onClose = [&] { ++closes; };

    clickOn (p.clearAllButton);
    // State 2 is the confirmation for everything, and 0 means that none is open.
    EXPECT_EQ (p.confirmState, 2);
    EXPECT_TRUE (p.confirm.isVisible());
    EXPECT_EQ (p.confirmationTitle(), "Move all Sonavel audio to the Trash?");

    // The first Escape is used up by the confirmation: the page stays and onClose has not run.
    EXPECT_TRUE (uitest::pressKey (p, juce::KeyPress::escapeKey));
    EXPECT_FALSE (p.confirm.isVisible());
    EXPECT_TRUE (p.isVisible());
    EXPECT_EQ (closes, 0);

    EXPECT_FALSE (uitest::pressKey (p, juce::KeyPress::escapeKey, uitest::shift)) << "only a bare Escape";
    EXPECT_TRUE (uitest::pressKey (p, juce::KeyPress::escapeKey));
    EXPECT_FALSE (p.isVisible());
    // The timer has to stop with the page, or a hidden page would go on refreshing.
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (closes, 1);

    // A click outside the card closes the confirmation; one inside does not.
    p.open();
    waitForMeasurement();
    clickOn (p.clearAllButton);
    // The middle of the page lies inside the confirmation's card, and the second click, 5 from the
    // lower left corner, lies outside it.
    uitest::click (p, p.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (p.confirm.isVisible());
    uitest::click (p, { 5.0f, (float) p.getHeight() - 5.0f });
    EXPECT_FALSE (p.confirm.isVisible());
}

TEST_F (SettingsPageTest, RecordingOrProcessingClosesTheTrackConfirmationOnTheNextTick)
{
    struct Case
    {
        const char* name;
        std::int32_t state;
    };
    const Case cases[] = { { "ready to record", rev::ui::Model::readyToRecord },
                           { "recording", rev::ui::Model::recording },
                           { "processing", rev::ui::Model::processing } };
    // The path has the form of a host track: a folder under Tracks with a name of 32 hex digits,
    // and the take inside it.
    const auto take = makeItem (root.getChildFile ("Tracks/00000000000000000000000000000011/Take"));
    model.inDaw = true;
    model.cacheFolders = juce::StringArray { pathOf (take) };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The last case left a busy state behind, so the track is made idle again before the page
        // opens and its button can be used.
        model.status.state = rev::ui::Model::processed;
        auto& p = openPage();
        ASSERT_TRUE (p.clearTrackButton.isEnabled());
        clickOn (p.clearTrackButton);
        ASSERT_TRUE (p.confirm.isVisible());

        model.status.state = c.state;
        // Nothing calls the page when the state changes. Its timer notices, so the test gives it
        // up to two seconds.
        EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return ! p.confirm.isVisible(); }, 2000));
        EXPECT_EQ (p.confirmState, 0);
        EXPECT_FALSE (p.clearTrackButton.isEnabled());
        // Recording holds on to this track's folders alone, so clearing the rest stays possible.
        EXPECT_TRUE (p.clearAllButton.isEnabled());
    }
}

TEST_F (SettingsPageTest, TheTrackConfirmationSaysRecordOutsideAraAndProcessInAra)
{
    const auto take = makeItem (root.getChildFile ("Tracks/00000000000000000000000000000011/Take"), 3 * mebibyte);
    model.inDaw = true;
    model.cacheFolders = juce::StringArray { pathOf (take) };
    for (const bool ara : { false, true })
    {
        // Only the verb differs: with ARA the track is processed again, and without it the track
        // is recorded again.
        model.ara = ara;
        auto& p = openPage();
        clickOn (p.clearTrackButton);
        EXPECT_EQ (p.confirmationTitle(), "Move this track's audio to the Trash?");
        EXPECT_EQ (p.confirmationBody(), juce::String ("This moves 3 MB. The track plays as recorded until you ") + (ara ? "process" : "record") + " it again.");
    }
    // The state is set directly to read the other body without clicking. The single take is also
    // the whole cache, so the size is 3 MB again.
    page->confirmState = 2;
    EXPECT_EQ (page->confirmationBody(), "This moves 3 MB, everything except what is open now. Other projects will need recording or processing again.");
}

TEST_F (SettingsPageTest, ChoosingTheDefaultFolderRemovesTheSettingAnotherIsStoredAndMeasured)
{
    auto& p = openPage();
    juce::File answer;
    juce::String askedTitle;
    // The chooser returns whatever answer holds at the time of the click, so one seam serves the
    // choices that follow.
    SettingsPage::setFolderChooserSeamForTesting ([&] (const juce::String& title, const juce::File&) {
        askedTitle = title;
        return answer;
    });

    answer = rev::AnalysisCache::defaultRoot();
    // Reset before the click, so the wait further down is for the size of the new folder.
    p.allBytes = -1;
    clickOn (p.changeButton);
    EXPECT_EQ (askedTitle, "Choose where Sonavel keeps its analyses");
    // The default is kept as a missing key instead of a stored path, so the page goes back to
    // whatever the default is.
    EXPECT_FALSE (settings().containsKey (cacheFolderKey));
    waitForMeasurement();

    const auto chosen = outside.getChildFile ("New cache");
    makeItem (chosen.getChildFile ("Song 1"));
    makeItem (chosen.getChildFile ("Song 2"));
    answer = chosen;
    p.allBytes = -1;
    clickOn (p.changeButton);
    EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (chosen));
    waitForMeasurement();
    // Two items in the new folder, counted although the page did not put them there. This shows
    // that the measurement moved to the chosen root.
    EXPECT_EQ (p.allCount, 2);
    EXPECT_TRUE (rowText ("Cache", 0).startsWith (pathOf (chosen) + "\n"));

    const auto missing = outside.getChildFile ("Made/For it");
    answer = missing;
    clickOn (p.changeButton);
    // A folder that does not exist is made, with its parent, before it is stored.
    EXPECT_TRUE (missing.isDirectory());
    EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (missing));

    // A folder that cannot be made, or no choice, leaves the setting alone.
    writeBytes (outside.getChildFile ("a file"), 1);
    // The first path goes through a plain file and cannot become a folder. The second, an empty
    // File, is what a cancelled chooser returns.
    for (const auto& refused : { outside.getChildFile ("a file/inside"), juce::File() })
    {
        answer = refused;
        clickOn (p.changeButton);
        EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (missing));
    }
    waitForMeasurement();
}

TEST_F (SettingsPageTest, EveryRefusedFolderIsRefusedWithAReasonAndTheOldFolderKept)
{
    auto& p = openPage();
    struct Case
    {
        const char* name;
        juce::File chosen;
        const char* reason;
        const char* picture;
    };
    const auto plainFile = outside.getChildFile ("notes.txt");
    // One file serves two cases: chosen itself, and as the parent of a folder that cannot be made.
    writeBytes (plainFile, 1);
    const Case cases[] = {
        { "the home folder", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
          "Your home folder can't be the cache: choose a folder inside it.", "home" },
        { "the disk's top folder", juce::File ("/"), "The top folder of the disk can't be the cache: choose a folder inside it.", "top" },
        { "an existing file", plainFile, "A file can't be the cache: choose a folder.", "file" },
        { "a folder that can't be made", plainFile.getChildFile ("inside"),
          "Sonavel can't make a folder there: choose another place.", "unmade" },
    };
    juce::File answer;
    SettingsPage::setFolderChooserSeamForTesting ([&] (const juce::String&, const juce::File&) { return answer; });
    // Looks the row up again on each call, so the warning read is the one the card has now.
    const auto warningOf = [&] { return p.rowWarning (card ("Cache").rows[0]); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        answer = c.chosen;
        clickOn (p.changeButton);
        // The setting and the root in use are both checked, because a refusal that came after the
        // setting was stored would leave them different from before.
        EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (root));
        EXPECT_EQ (rev::AnalysisCache::root(), root);
        EXPECT_EQ (warningOf(), c.reason);
        // Trying to use the file as a folder must not replace or delete it.
        EXPECT_TRUE (plainFile.existsAsFile());
        uitest::paintToPng (p, std::string ("settings-folder-refused-") + c.picture);
    }

    const auto chosen = outside.getChildFile ("Fine");
    answer = chosen;
    clickOn (p.changeButton);
    EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (chosen));
    // A good choice takes away the reason left by the last refusal.
    EXPECT_EQ (warningOf(), "");
    waitForMeasurement();
}

/** The texts the page paints at scale 1, read as one. */
juce::String paintedText (SettingsPage& page)
{
    juce::StringArray texts;
    // Pieces are joined with line breaks, so a search finds a sentence when it was painted as one
    // piece.
    for (const auto& t : uitest::paintedTexts (page, 1.0f))
        texts.add (t.text);
    return texts.joinIntoString ("\n");
}

// An existing folder Sonavel may not write into is refused when it is chosen, naming it and why, in
// the codes of a cache that can't be written; once it may be written, it is taken.
TEST_F (SettingsPageTest, AFolderSonavelCannotWriteIsRefusedNamingItAndWhy)
{
    uitest::Reports reports;
    // The test expects exactly one report, so codes noted as reported by earlier tests are
    // forgotten first.
    rev::telem::resetReportedCodesForTesting();
    auto& p = openPage();
    // JUCE expands the leading ~ to the home folder. A place in there is needed to see the painted
    // warning shorten the path.
    const juce::File locked ("~/Music/Sonavel analyses");
    ASSERT_TRUE (locked.createDirectory());
    // Mode 0555 lets the folder be listed and entered but not written to, so it exists and is
    // refused all the same.
    ASSERT_EQ (::chmod (pathOf (locked).toRawUTF8(), 0555), 0);
    SettingsPage::setFolderChooserSeamForTesting ([&] (const juce::String&, const juce::File&) { return locked; });
    {
        // The superuser is not held back by permission bits, so the click happens with ordinary
        // rights, for just this block.
        const testsupport::OrdinaryFileRights rights;
        clickOn (p.changeButton);
    }

    // The warning and the report hold the full path. What is painted, checked further down, has ~
    // in place of the home folder.
    const auto message = "Sonavel can't write to " + pathOf (locked) + " (permission denied). (error 203)";
    EXPECT_EQ (p.rowWarning (card ("Cache").rows[0]), message);
    EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (root));
    EXPECT_EQ (rev::AnalysisCache::root(), root);
    ASSERT_EQ (reports.seen.size(), 1u);
    EXPECT_EQ (reports.seen[0].message, message.toStdString());
    EXPECT_TRUE (paintedText (p).contains ("Sonavel can't write to ~/Music/Sonavel analyses (permission denied). (error 203)"))
        << paintedText (p);
    uitest::paintToPng (p, "settings-folder-refused-unwritable");

    // The same folder is chosen again with write permission, so the earlier refusal must not be
    // remembered against it.
    ASSERT_EQ (::chmod (pathOf (locked).toRawUTF8(), 0755), 0);
    {
        const testsupport::OrdinaryFileRights rights;
        clickOn (p.changeButton);
    }
    EXPECT_EQ (settings().getValue (cacheFolderKey), pathOf (locked));
    EXPECT_EQ (p.rowWarning (card ("Cache").rows[0]), "");
    waitForMeasurement();
}

TEST_F (SettingsPageTest, SelectorsWriteRoomChangeLimiterAndDiagnostics)
{
    auto& p = openPage();
    EXPECT_EQ (p.roomChangeSelector.selected, 0) << "Reset when the key is missing";
    EXPECT_EQ (p.diagnosticsSelector.selected, 0) << "Off when the key is missing";
    EXPECT_EQ (p.limiterSelector.selected, 0);

    clickSegment (p.roomChangeSelector, 1);
    EXPECT_TRUE (settings().getBoolValue ("keepReverbSettings", false));
    // Going back to Reset stores false instead of removing the key. Reading with true as the
    // fallback proves it, since a missing key would give true.
    clickSegment (p.roomChangeSelector, 0);
    EXPECT_TRUE (settings().containsKey ("keepReverbSettings"));
    EXPECT_FALSE (settings().getBoolValue ("keepReverbSettings", true));

    clickSegment (p.limiterSelector, 1);
    // The limiter belongs to the model and not to the settings file. Its first segment is On, the
    // opposite of the diagnostics selector, where the first is Off.
    EXPECT_EQ (model.getLimiterOn(), false);
    EXPECT_EQ (model.takeCalls(), (std::vector<std::string> { "setLimiterOn 0" }));

    clickSegment (p.diagnosticsSelector, 1);
    EXPECT_TRUE (settings().getBoolValue ("sendDiagnostics", false));

    // The page follows changes made elsewhere.
    settings().setValue ("keepReverbSettings", true);
    settings().setValue ("sendDiagnostics", false);
    model.limiterOn = true;
    // The three selectors are read again from their sources, so another window's change shows up
    // here without a click.
    p.refresh();
    EXPECT_EQ (p.roomChangeSelector.selected, 1);
    EXPECT_EQ (p.diagnosticsSelector.selected, 0);
    EXPECT_EQ (p.limiterSelector.selected, 0);
}

// ---------------------------------------------------------------------------------------------------
// The cache jobs

TEST_F (SettingsPageTest, TheMeasurementCountsItemsAndThisTrack)
{
    struct Case
    {
        const char* name;
        std::function<juce::StringArray (const juce::File& root, const juce::File& outside)> make;
        bool ara;
        const char* all;
        const char* track;
    };
    // An item is a folder with a source.wav. A leading dot does not hide one, so .Song c counts
    // among the five of 1 MB. A track folder outside the root is added to the total, 1 + 2 = 3 MB
    // in two items, while the 5 MB photo in the root is not an item and adds nothing.
    const Case cases[] = {
        { "three sources and a track of two",
          [] (const juce::File& r, const juce::File&) {
              for (const char* name : { "Song a", "Song b", ".Song c", "Tracks/00000000000000000000000000000011/Take d", "Tracks/00000000000000000000000000000011/Take e" })
                  makeItem (r.getChildFile (name));
              return juce::StringArray { pathOf (r.getChildFile ("Tracks/00000000000000000000000000000011/Take d")) };
          },
          false, "5 MB (5 songs or recordings)", "1 MB" },
        { "one",
          [] (const juce::File& r, const juce::File&) {
              makeItem (r.getChildFile ("Song"), 2 * mebibyte);
              return juce::StringArray();
          },
          false, "2 MB (1 song or recording)", "Nothing recorded yet" },
        { "none in a host",
          [] (const juce::File& r, const juce::File&) {
              r.getChildFile ("Tracks").createDirectory();
              return juce::StringArray();
          },
          true, "Empty", "Nothing processed yet" },
        { "a track folder outside the root",
          [] (const juce::File& r, const juce::File& o) {
              makeItem (r.getChildFile ("Song"));
              return juce::StringArray { pathOf (makeItem (o.getChildFile ("Take"), 2 * mebibyte)) };
          },
          true, "3 MB (2 songs or recordings)", "2 MB" },
        { "a user's folder in the root",
          [] (const juce::File& r, const juce::File&) {
              makeItem (r.getChildFile ("Song"));
              writeBytes (r.getChildFile ("Photos/beach.jpg"), 5 * mebibyte);
              return juce::StringArray();
          },
          false, "1 MB (1 song or recording)", "Nothing recorded yet" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The folders are emptied between cases, since the sizes would otherwise add up.
        root.deleteRecursively();
        outside.deleteRecursively();
        root.createDirectory();
        model.cacheFolders = c.make (root, outside);
        model.ara = c.ara;
        model.inDaw = true;
        model.processPanel = false;
        openPage();

        EXPECT_EQ (page->allText, juce::String (c.all) + "\nEverything Sonavel has saved on this computer.");
        EXPECT_EQ (page->trackText, juce::String (c.track) + (c.ara ? "\nWhat Sonavel processed on this track." : "\nThis track's recordings and processed audio."));
        // On the host page the total is the third row, after the folder and this track.
        EXPECT_EQ (rowText ("Cache", 2), page->allText);
        // An empty total or an empty track leaves its button disabled. Nothing is in use in these
        // cases, so the count alone decides.
        EXPECT_EQ (page->clearAllButton.isEnabled(), page->allCount > 0);
        EXPECT_EQ (page->clearTrackButton.isEnabled(), page->trackCount > 0);
    }
}

TEST_F (SettingsPageTest, ClearAllKeepsWhatOpenSessionsAndTheShownResultUse)
{
    const auto sessionFolder = makeItem (root.getChildFile ("Session song"));
    const auto sessionTake = makeItem (root.getChildFile ("Tracks/00000000000000000000000000000022/Take open"));
    const auto shown = makeItem (root.getChildFile ("Shown song"));
    const auto stretch = makeItem (root.getChildFile ("Stretch song"));
    const auto gone = makeItem (root.getChildFile ("Old song"));
    const auto emptied = root.getChildFile ("Tracks/00000000000000000000000000000033");
    makeItem (emptied.getChildFile ("Take 1"));
    makeItem (emptied.getChildFile ("Take 2"));
    const auto userFolder = root.getChildFile ("Photos");
    writeBytes (userFolder.getChildFile ("beach.jpg"), 10);

    // The session is not handed to the page in any way. Its folder and its take have to be found
    // as those of an open session in this process.
    rev::Session openSession (false);
    openSession.folder = sessionFolder;
    rev::Session::Take take;
    take.recording = sessionTake;
    openSession.takes.add (take);

    auto combined = std::make_shared<rev::StemSource>();
    combined->folder = shown;
    auto part = std::make_shared<rev::StemSource>();
    // The path is written in capitals, so the folder is kept only if the comparison ignores case.
    part->folder = juce::File (pathOf (stretch).toUpperCase()); // compared ignoring case
    combined->stretches.push_back ({ part, 0, 0, 100 });
    // A stretch without a source is allowed and has to be passed over when the folders in use are
    // gathered.
    combined->stretches.push_back ({ nullptr, 0, 100, 200 });
    model.status.source = combined;

    auto& p = openPage();
    // The seven are the session's song and take, the shown song, the stretch song, the old song
    // and two takes. The last three are free to go, which leaves the four expected at the end.
    EXPECT_EQ (p.allCount, 7);
    clickOn (p.clearAllButton);
    clickOn (p.moveToTrashButton);
    // The page is in its moving state as soon as the click returns, before the job has finished.
    // The button gives way to the text in the same row.
    EXPECT_EQ (p.trashKind, 2);
    EXPECT_FALSE (p.clearAllButton.isVisible());
    EXPECT_FALSE (p.confirm.isVisible());
    EXPECT_EQ (rowText ("Cache", 1), "Moving to the Trash...");
    waitForMeasurement();

    // The tracks folder stays because the open take is still in it, and the photos stay because
    // they are not an item.
    for (const auto& stays : { sessionFolder, sessionTake, shown, stretch, userFolder, root.getChildFile ("Tracks") })
        EXPECT_TRUE (stays.isDirectory()) << stays.getFullPathName();
    EXPECT_FALSE (gone.exists());
    EXPECT_FALSE (emptied.exists()) << "an emptied track folder is deleted";
    EXPECT_EQ (trashed(), (std::vector<std::string> { "Old song", "Take 1", "Take 2" }));
    EXPECT_EQ (p.allCount, 4);
    EXPECT_EQ (p.trashKind, 0);
    EXPECT_TRUE (p.clearAllButton.isVisible());
}

TEST_F (SettingsPageTest, ClearMovesThisTracksFoldersIntoTheTrashWithTheirInfoEntries)
{
    const auto trash = rev::platform::trashFolder();
    // The Trash must be a new one inside the temporary folder, so that the names listed later come
    // from this test alone.
    ASSERT_FALSE (std::filesystem::exists (trash));
    const auto first = makeItem (root.getChildFile ("Tracks/00000000000000000000000000000044/Take-1"));
    const auto second = makeItem (root.getChildFile ("Tracks/00000000000000000000000000000044/Take-2"));
    const auto other = makeItem (root.getChildFile ("Other"));
    model.inDaw = true;
    model.processPanel = false;
    model.cacheFolders = juce::StringArray { pathOf (first), pathOf (second) };
    auto& p = openPage();
    EXPECT_EQ (p.trackCount, 2);

    clickOn (p.clearTrackButton);
    clickOn (p.moveToTrashButton);
    // Kind 1 is the move of this track. The row for the track shows the progress, and the button
    // for everything stays in view but cannot start a second move.
    EXPECT_EQ (p.trashKind, 1);
    EXPECT_EQ (rowText ("Cache", 1), "Moving to the Trash...");
    EXPECT_TRUE (p.clearAllButton.isVisible());
    EXPECT_FALSE (p.clearAllButton.isEnabled());
    // The model is asked to let go of the folders before they are moved, so nothing goes on
    // reading from them.
    EXPECT_EQ (model.takeCalls(), (std::vector<std::string> { "releaseCacheFolders" }));
    // Plays the part of a model that has let go, so the measurement after the move finds no
    // folders for this track.
    model.cacheFolders = juce::StringArray();
    waitForMeasurement();

    EXPECT_EQ (trashed(), (std::vector<std::string> { "Take-1", "Take-2" }));
    // The freedesktop.org layout: the item goes to files, and info holds an entry of the same name
    // with its old path and the date, which a file manager needs to restore it.
    for (const auto& moved : { first, second })
    {
        const auto info = trash / "info" / (moved.getFileName() + ".trashinfo").toStdString();
        const auto text = juce::File (juce::String (info.string())).loadFileAsString();
        EXPECT_TRUE (text.startsWith ("[Trash Info]\n")) << text;
        EXPECT_TRUE (text.contains ("\nPath=" + pathOf (moved) + "\n")) << text;
        EXPECT_TRUE (text.contains ("\nDeletionDate=")) << text;
        EXPECT_TRUE (std::filesystem::exists (trash / "files" / moved.getFileName().toStdString() / "source.wav"));
    }
    EXPECT_TRUE (other.isDirectory());
    EXPECT_EQ (p.trackText, "Nothing recorded yet\nThis track's recordings and processed audio.");
}

TEST_F (SettingsPageTest, FoldersTheTrashRefusesAreNamedInTheRowWithAnErrorNumberUntilTheNextMeasurement)
{
    std::vector<rev::telem::ErrorReport> reports;
    rev::telem::resetReportedCodesForTesting();
    rev::telem::setErrorReportSinkForTesting ([&reports] (const rev::telem::ErrorReport& r) { reports.push_back (r); });
    for (const char* name : { "Song a", "Song b", "Song c" })
        makeItem (root.getChildFile (name));
    // Lets Song b through and refuses the rest with EACCES. The page turns errno into the reason
    // in its message, so it has to be set before the function returns false.
    rev::platform::Trash::setRenameSeamForTesting ([] (const std::filesystem::path& from, const std::filesystem::path& to) {
        if (from.filename() == "Song b")
            return ::rename (from.c_str(), to.c_str()) == 0;
        errno = EACCES;
        return false;
    });
    model.inDaw = true;
    model.processPanel = false;
    auto& p = openPage();
    const auto warningOf = [&] (int row) { return p.rowWarning (card ("Cache").rows[(size_t) row]); };
    EXPECT_EQ (warningOf (2), "");

    clickOn (p.clearAllButton);
    clickOn (p.moveToTrashButton);
    waitForMeasurement();
    // Cleared once the job is over, so the seam is not swapped while a rename may be using it.
    rev::platform::Trash::setRenameSeamForTesting ({});
    rev::telem::setErrorReportSinkForTesting ({});

    EXPECT_EQ (trashed(), (std::vector<std::string> { "Song b" }));
    EXPECT_EQ (p.allCount, 2);
    // One message names both refused folders, and the move went on to Song b after Song a had
    // failed.
    const juce::String message ("Couldn't move to the Trash: \"Song a\", \"Song c\" (the Trash refused it: Permission denied). (error 206)");
    EXPECT_EQ (warningOf (2), message);
    EXPECT_EQ (warningOf (1), "") << "the track's row made no move";
    // Two folders failed, yet there is one report, with the same text as the row.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].message, message.toStdString());
    EXPECT_EQ (reports[0].place, "Settings");
    // The viewport limits the position to the end of the canvas, so the height scrolls to the
    // bottom, where the cache card is.
    p.viewport.setViewPosition (0, p.canvas.getHeight());
    uitest::paintToPng (p, "settings-trash-refused");

    measureAgain();
    EXPECT_EQ (warningOf (2), "");
}

// "Clear all" in a cache folder Sonavel may not change: the row names the song and the real cause,
// not an owner in another window, and shows the name whole.
TEST_F (SettingsPageTest, ClearAllInACacheFolderThatCannotBeWrittenNamesTheSongAndWhy)
{
    uitest::Reports reports;
    rev::telem::resetReportedCodesForTesting();
    makeItem (root.getChildFile ("Song 1a2b3c4d"));
    model.inDaw = true;
    model.processPanel = false;
    auto& p = openPage();
    // Moving an entry out of a folder needs write permission on that folder. It is taken away
    // after the page has opened, so the first measurement is not part of the test.
    ASSERT_EQ (::chmod (pathOf (root).toRawUTF8(), 0555), 0);
    {
        // Held until the job has finished and not just for the clicks, because the folders are
        // moved after the click returns.
        const testsupport::OrdinaryFileRights rights;
        clickOn (p.clearAllButton);
        clickOn (p.moveToTrashButton);
        waitForMeasurement();
    }
    ::chmod (pathOf (root).toRawUTF8(), 0755);

    EXPECT_TRUE (trashed().empty());
    const juce::String message ("Couldn't move to the Trash: \"Song 1a2b3c4d\" (permission denied). (error 206)");
    EXPECT_EQ (p.rowWarning (card ("Cache").rows[2]), message);
    ASSERT_EQ (reports.seen.size(), 1u);
    EXPECT_EQ (reports.seen[0].message, message.toStdString());
    p.viewport.setViewPosition (0, p.canvas.getHeight());
    EXPECT_TRUE (paintedText (p).contains (message)) << paintedText (p);
    uitest::paintToPng (p, "settings-clear-all-unwritable");
}

TEST_F (SettingsPageTest, AMeasurementStartedMidMoveCancelsItAfterItsFolder)
{
    for (const char* name : { "Song a", "Song b", "Song c", "Song d" })
        makeItem (root.getChildFile (name));
    auto& p = openPage();
    auto& held = clearAllHeld();
    // Scheduled before the measurement is asked for, because that call waits for the running job
    // on this thread and could not release the rename itself.
    held.releaseLater (1000);
    EXPECT_EQ (p.job->getName(), "Sonavel cache clear");
    p.allBytes = -1;
    p.measureCacheNow(); // stops the move: it finishes the folder it is on and touches no other
    held.join();
    EXPECT_EQ (p.job->getName(), "Sonavel cache size");

    // One rename was made, so the move ended after its first folder. Of four songs one is in the
    // Trash and three are left to count.
    EXPECT_EQ (held.calls.load(), 1);
    EXPECT_EQ (trashed().size(), 1u);
    waitForMeasurement();
    EXPECT_EQ (p.allCount, 3);
    EXPECT_EQ (p.trashKind, 0);
    EXPECT_TRUE (p.clearAllButton.isVisible());
}

TEST_F (SettingsPageTest, APageDestroyedMidJobGetsNothing)
{
    for (const char* name : { "Song a", "Song b", "Song c" })
        makeItem (root.getChildFile (name));
    {
        // The page must go while its job is in the middle of a rename. Destroying it waits for the
        // job, so the release comes from the other thread 500 ms later.
        openPage();
        auto& held = clearAllHeld();
        held.releaseLater (500);
        page.reset();
        held.join();
        EXPECT_EQ (held.calls.load(), 1);
        // The condition is never met, so this runs the message loop for 300 ms. A late message for
        // the page would be delivered here, after the page has gone.
        testsupport::pumpMessagesUntil ([] { return false; }, 300);
        EXPECT_EQ (trashed().size(), 1u);
    }

    // A measurement whose result is already queued when the page goes.
    auto& p = makePage();
    p.measureCacheNow();
    const auto deadline = juce::Time::getMillisecondCounter() + measureTimeoutMs;
    // Sleeps instead of pumping messages, so the job can finish while its result stays in the
    // queue. The page is then destroyed with that result still undelivered.
    while (p.job->isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_FALSE (p.job->isRunning());
    page.reset();
    testsupport::pumpMessagesUntil ([] { return false; }, 300);
}

TEST_F (SettingsPageTest, ARowTextWithALineBreakStaysInsideItsNarrowRow)
{
    model.processPanel = false;
    model.mode = rev::ui::Model::modeLive;
    auto& p = makePage (1000, 720); // two columns: the removal text is narrow
    p.refresh();
    const auto& removal = card ("Reverb removal");
    // A strip of 14 just below the card, moved from the canvas to the page's coordinates. A text
    // that takes more lines than its row allows would show up there.
    const auto below = p.getLocalArea (&p.canvas, juce::Rectangle<int> (removal.bounds.getX(), removal.bounds.getBottom(),
                                                                         removal.bounds.getWidth(), 14));
    const auto image = uitest::paintAt (p, 1.0f);
    int inked = 0;
    for (int y = below.getY(); y < below.getBottom(); ++y)
        for (int x = below.getX(); x < below.getRight(); ++x)
            inked += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_EQ (inked, 0) << "text ran out of the card";
}

// ---------------------------------------------------------------------------------------------------
// What is in use, earlier cache folders and "Show"

TEST_F (SettingsPageTest, ClearAllsConfirmationCountsOnlyWhatItWillMove)
{
    const auto old = makeItem (root.getChildFile ("Old song"), 2 * mebibyte);
    // This window's song, in the tracks folder its session holds.
    rev::Session window (true);
    const auto openSong = makeItem (window.tracksFolder().getChildFile ("Song 1a2b3c4d"), 3 * mebibyte);
    window.folder = openSong;
    // Holding the locks marks the song's tracks folder as belonging to a running window.
    window.holdOwnerLocks();
    // A plug-in's take in a host that runs now.
    const auto hostTake = makeItem (root.getChildFile ("Tracks/00112233445566778899aabbccddeeff/Take 01234567"), 4 * mebibyte);
    // The lock is taken by another process, as a host would hold it. The page can learn of this
    // take's use from the lock file alone, since no session here knows it.
    testsupport::LockInOtherProcess host (
        rev::CacheFolderLocks::lockFileOf (hostTake.getParentDirectory()).getFullPathName().toStdString(), true);
    ASSERT_TRUE (host.locked);

    auto& p = openPage();
    // The row counts what is saved, 2 + 3 + 4 = 9 MB, while the confirmation counts what would go,
    // 2 MB. Items in use make the difference.
    EXPECT_EQ (p.allText, "9 MB (3 songs or recordings)\nEverything Sonavel has saved on this computer.");
    clickOn (p.clearAllButton);
    EXPECT_EQ (p.confirmationBody(), "This moves 2 MB, everything except what is open now. Other projects will need recording or processing again.");
    clickOn (p.moveToTrashButton);
    waitForMeasurement();

    EXPECT_EQ (trashed(), (std::vector<std::string> { "Old song" }));
    EXPECT_FALSE (old.exists());
    for (const auto& stays : { openSong, hostTake })
        EXPECT_TRUE (stays.getChildFile ("source.wav").existsAsFile()) << stays.getFullPathName();
    EXPECT_EQ (p.allCount, 2);
    // Two items are left, so the button follows what can be moved and not the count in the row.
    EXPECT_FALSE (p.clearAllButton.isEnabled()) << "nothing is left that it would move";
}

TEST_F (SettingsPageTest, AnEarlierCacheFolderIsNamedWithItsSizeCountsInTheTotalAndClearAllEmptiesIt)
{
    // What the first folder holds when another is chosen: songs, a copy's folder that died and a
    // lock file whose folder went.
    const juce::String dead ("app-ffeeddccbbaa99887766554433221100");
    makeItem (root.getChildFile ("Song a"), 3 * mebibyte);
    makeItem (root.getChildFile ("Tracks/" + dead + "/Song b"), 2 * mebibyte);
    const auto staleLocks = { root.getChildFile ("Tracks/sonavel-" + dead + ".lock"), root.getChildFile ("sonavel-Song c 1a2b3c4d.lock") };
    // Empty lock files whose owners are gone. They are not items and do not enter the sizes, but
    // clearing has to take them away.
    for (const auto& lockFile : staleLocks)
        writeBytes (lockFile, 0);
    auto& p = openPage();
    // Outside the home folder the path is written in full, which the row texts below rely on.
    ASSERT_FALSE (root.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    const auto chosen = outside.getChildFile ("New cache");
    makeItem (chosen.getChildFile ("Song d"), mebibyte);
    SettingsPage::setFolderChooserSeamForTesting ([&] (const juce::String&, const juce::File&) { return chosen; });
    p.allBytes = -1;
    clickOn (p.changeButton);
    waitForMeasurement();

    // Built anew at each call, because the rows change when an earlier folder appears or is
    // forgotten.
    const auto labels = [&] {
        std::vector<juce::String> found;
        for (const auto& row : card ("Cache").rows)
            found.push_back (row.label);
        return found;
    };
    EXPECT_EQ (labels(), (std::vector<juce::String> { "Cache folder", "Earlier cache folder", "All Sonavel audio" }));
    EXPECT_EQ (rowText ("Cache", 0), pathOf (chosen) + "\nWhere processed audio is saved.");
    // The earlier folder's row has its own share, 3 + 2 = 5 MB in two songs. The new folder adds 1
    // MB, which makes the total 6 MB in three.
    EXPECT_EQ (rowText ("Cache", 1), pathOf (root) + "\n5 MB (2 songs or recordings)");
    EXPECT_EQ (p.allText, "6 MB (3 songs or recordings)\nEverything Sonavel has saved on this computer.");
    ASSERT_EQ (p.earlierShowButtons.size(), 1u);
    auto& earlierShow = *p.earlierShowButtons[0];
    EXPECT_TRUE (earlierShow.isVisible());
    EXPECT_EQ (earlierShow.getRight(), p.changeButton.getRight());
    // Rows are 62 apart, so the button belongs to the second row and lines up with Change at the
    // right.
    EXPECT_EQ (earlierShow.getY(), p.showButton.getY() + 62) << "in the row below the cache folder's";
    p.viewport.setViewPosition (0, p.canvas.getHeight());
    uitest::paintToPng (p, "settings-earlier-cache-folder");

    clickOn (p.clearAllButton);
    EXPECT_EQ (p.confirmationBody(), "This moves 6 MB, everything except what is open now. Other projects will need recording or processing again.");
    clickOn (p.moveToTrashButton);
    waitForMeasurement();

    // One click empties both folders: Song d came from the new one and the other two from the
    // earlier one.
    EXPECT_EQ (trashed(), (std::vector<std::string> { "Song a", "Song b", "Song d" }));
    EXPECT_FALSE (root.getChildFile ("Tracks/" + dead).exists()) << "emptied by the move";
    for (const auto& lockFile : staleLocks)
        EXPECT_FALSE (lockFile.exists()) << lockFile.getFullPathName();
    EXPECT_EQ (labels(), (std::vector<juce::String> { "Cache folder", "All Sonavel audio" })) << "nothing left there to name";
    EXPECT_TRUE (p.earlierShowButtons.empty());
    // An earlier folder is remembered for as long as it holds something. Once emptied it leaves
    // the list of known roots, and its row and button go with it.
    EXPECT_FALSE (rev::AnalysisCache::knownRoots().contains (root)) << "forgotten";
    EXPECT_EQ (p.allText, "Empty\nEverything Sonavel has saved on this computer.");
}

TEST_F (SettingsPageTest, AShowThatOpensNothingSaysSoInItsOwnRowUntilTheNextShow)
{
    rev::telem::resetReportedCodesForTesting();
    uitest::Reports reports;
    makeItem (root.getChildFile ("Song a"));
    auto& p = openPage();
    const auto chosen = outside.getChildFile ("New cache");
    SettingsPage::setFolderChooserSeamForTesting ([&] (const juce::String&, const juce::File&) { return chosen; });
    p.allBytes = -1;
    clickOn (p.changeButton);
    waitForMeasurement();
    ASSERT_EQ (p.earlierShowButtons.size(), 1u);
    // The page's own opener is kept aside, since the cases replace it and the end of the test
    // needs it back.
    const auto defaultOpener = p.openFolder;
    const auto warningOf = [&] (int row) { return p.rowWarning (card ("Cache").rows[(size_t) row]); };
    const juce::String message ("Couldn't open the folder. (error 207)");

    struct Case
    {
        const char* name;
        juce::Component* button;
        int row;
        juce::File opened;
    };
    // The second entry points at a button the page owns, so nothing in the loop may change the
    // list of earlier folders.
    const Case cases[] = { { "the cache folder's", &p.showButton, 0, chosen }, { "an earlier folder's", p.earlierShowButtons[0].get(), 1, root } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::String> opened;
        p.openFolder = [&] (const juce::String& folder) {
            opened.push_back (folder);
            return true;
        };
        clickOn (*c.button);
        EXPECT_EQ (opened, std::vector<juce::String> { pathOf (c.opened) });
        EXPECT_EQ (warningOf (c.row), "");

        p.openFolder = [] (const juce::String&) { return false; };
        clickOn (*c.button);
        EXPECT_EQ (warningOf (c.row), message);
        // The rows tried are 0 and 1, so 1 - row is the other one.
        EXPECT_EQ (warningOf (1 - c.row), "") << "only the row of the button";
        if (c.row == 1)
            uitest::paintToPng (p, "settings-show-failed");

        p.openFolder = [] (const juce::String&) { return true; };
        clickOn (*c.button);
        EXPECT_EQ (warningOf (c.row), "") << "until the next Show";
    }

    // A cache folder that did not open becomes an earlier one when another is chosen: the message
    // was about the cache folder's row, and does not follow the folder into another.
    p.openFolder = [] (const juce::String&) { return false; };
    clickOn (p.showButton);
    ASSERT_EQ (warningOf (0), message);
    const auto third = outside.getChildFile ("Third cache");
    // The folder needs a song to stay known. An empty one would not get a row as an earlier
    // folder, and the check after it would have nothing to look at.
    makeItem (chosen.getChildFile ("Song b"));
    SettingsPage::setFolderChooserSeamForTesting ([&] (const juce::String&, const juce::File&) { return third; });
    p.allBytes = -1;
    clickOn (p.changeButton);
    waitForMeasurement();
    ASSERT_EQ (card ("Cache").rows[2].label, "Earlier cache folder");
    // Row 0 is now the third folder, and rows 1 and 2 are the two earlier ones. The message has to
    // be gone from each.
    for (int row : { 0, 1, 2 })
        EXPECT_EQ (warningOf (row), "") << row;

    // With the page's own opener, an xdg-open that finds no application is heard from later.
    uitest::FakeOpener opener (3);
    p.openFolder = defaultOpener;
    clickOn (p.showButton);
    // The opener is started and its failure is learned when it ends, so the warning arrives
    // through the message loop some time after the click.
    EXPECT_TRUE (testsupport::pumpMessagesUntil ([&] { return warningOf (0) == message; }, 10000));
    ASSERT_FALSE (reports.seen.empty());
    EXPECT_EQ (reports.seen[0].message, message.toStdString());
    EXPECT_EQ (reports.seen[0].place, "Settings");
}

// ---------------------------------------------------------------------------------------------------
// Pictures

TEST_F (SettingsPageTest, Pictures)
{
    for (const char* name : { "Song a", "Song b", "Tracks/00000000000000000000000000000011/Take c" })
        makeItem (root.getChildFile (name), 40 * mebibyte);

    // Each later openPage replaces the page, so a reference is used up to its picture and not
    // beyond.
    auto& standalone = openPage (900, 640);
    rev::ui::setWidgetText (standalone.updateNotice, "Sonavel 1.02 is out");
    standalone.resized();
    uitest::paintToPng (standalone, "settings-standalone");

    // A height of 380 is below 420, so this picture shows the low bar with the notice and footer
    // in it.
    auto& small = openPage (720, 380);
    rev::ui::setWidgetText (small.updateNotice, "Sonavel 1.02 is out");
    small.resized();
    uitest::paintToPng (small, "settings-small");

    model.processPanel = false;
    model.inDaw = true;
    model.mode = rev::ui::Model::modeLive;
    // The take exists in the root from the start. Naming it here makes it this track's, which
    // enables the button clicked next.
    model.cacheFolders = juce::StringArray { pathOf (root.getChildFile ("Tracks/00000000000000000000000000000011/Take c")) };
    auto& host = openPage (1000, 720);
    uitest::paintToPng (host, "settings-host");

    clickOn (host.clearTrackButton);
    uitest::paintToPng (host, "settings-confirm");
    // The moving state is set by hand, so the picture shows it without a job that might finish
    // first.
    host.confirmState = 0;
    host.trashKind = 1;
    host.refresh();
    uitest::paintToPng (host, "settings-moving");
    // No move is really running, so the state goes back to idle before the page is destroyed.
    host.trashKind = 0;
}

} // namespace
