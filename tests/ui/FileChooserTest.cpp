// The editor's file dialogs in a plug-in leave the host's working directory and environment alone:
// the desktop's dialog (zenity, or kdialog in a KDE session; here stand-ins on PATH that note where
// they ran, whichever the machine has) would make the start folder the process's working directory
// and set WINDOWID. The standalone, a process of its own, still uses the desktop's, which shows that
// a stand-in is the one a desktop dialog would start.
// The framework's own dialog takes its places from the guarded reader and never opens a FIFO or a
// device planted at HOME's user-dirs.dirs.
#include "ui/FileChooser.h"

#include "app/OutsideText.h"
#include "app/RunningStandalone.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/NotUtf8Names.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

TEST (FileChooser, InAPlugInTheDialogLeavesTheWorkingDirectoryAndTheEnvironmentAlone)
{
    SKIP_WITHOUT_DISPLAY();
    const testsupport::TemporaryFolder temporary;
    const juce::File bin (juce::String (temporary.path()) + "/bin"), start (juce::String (temporary.path()) + "/start");
    const juce::File noted (juce::String (temporary.path()) + "/ran-in");
    ASSERT_TRUE (bin.createDirectory().wasOk() && start.createDirectory().wasOk());
    for (const auto* dialog : { "zenity", "kdialog" })
    {
        const auto standIn = bin.getChildFile (dialog);
        ASSERT_TRUE (standIn.replaceWithText ("#!/bin/sh\npwd > '" + noted.getFullPathName() + "'\nexit 1\n", false, false, "\n"));
        ASSERT_TRUE (standIn.setExecutePermission (true));
    }
    testsupport::ScopedEnvironment environment;
    std::string path = bin.getFullPathName().toStdString();
    path.append (1, ':').append (std::getenv ("PATH"));
    environment.set ("PATH", path);
    environment.set ("WINDOWID", std::nullopt);

    const auto workingDirectory = fs::current_path();
    const bool wasStandalone = rev::runningStandalone.load();
    struct Case
    {
        const char* name;
        bool standalone;
        bool desktopDialog;
    };
    const Case cases[] = { { "standalone", true, true }, { "plug-in", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rev::runningStandalone = c.standalone;
        auto chooser = std::make_unique<rev::ui::FileChooser> ("Choose a folder", start, juce::String());
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [] (const rev::ui::FileChooser&) {});
        const bool ran = frametest::pumpUntil ([&] { return noted.existsAsFile(); }, c.desktopDialog ? 5000 : 500);
        EXPECT_EQ (ran, c.desktopDialog);
        if (! c.desktopDialog)
        {
            EXPECT_EQ (fs::current_path(), workingDirectory);
            EXPECT_EQ (std::getenv ("WINDOWID"), nullptr);
        }
        chooser.reset();
        fs::current_path (workingDirectory);
        ::unsetenv ("WINDOWID");
        noted.deleteFile();
    }
    rev::runningStandalone = wasStandalone;
}

/** Notes whether anything reads a FIFO while it lives: a writer's non-blocking open succeeds only
    while a reader has it open. A reader that reads then waits for data as long as that writer stays,
    where one that only looks at what it opened (the guarded reader's check of the file's kind) has
    closed it again within moments, which the open writer sees as an error. Closing the writer lets a
    waiting reader go on (to the end of the file) instead of waiting for ever. */
class FifoReaderWatch
{
public:
    explicit FifoReaderWatch (const std::string& fifo)
        : watcher ([this, fifo] {
              while (! stop)
              {
                  if (const int descriptor = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); descriptor >= 0)
                  {
                      pollfd writer { descriptor, 0, 0 };
                      if (::poll (&writer, 1, 100) == 0)
                          seen = true;
                      ::close (descriptor);
                  }
                  std::this_thread::sleep_for (std::chrono::milliseconds (5));
              }
          })
    {
    }

    ~FifoReaderWatch()
    {
        stop = true;
        watcher.join();
    }

    bool readerSeen() const { return seen; }

private:
    std::atomic<bool> stop { false }, seen { false };
    std::thread watcher;
};

/** Bounds the address space while it lives, so that a reader that takes in a device without end fails
    with an allocation failure instead of taking the machine's memory. */
class AddressSpaceBound
{
public:
    explicit AddressSpaceBound (std::size_t growthBytes)
    {
        ::getrlimit (RLIMIT_AS, &saved);
        const auto bound = testsupport::addressSpaceBytes() + growthBytes;
        const rlimit limit { bound, saved.rlim_max };
        ::setrlimit (RLIMIT_AS, &limit);
    }

    ~AddressSpaceBound() { ::setrlimit (RLIMIT_AS, &saved); }

private:
    rlimit saved {};
};

juce::Component* childOfType (juce::Component& parent, const std::function<bool (juce::Component&)>& matches)
{
    if (matches (parent))
        return &parent;
    for (auto* child : parent.getChildren())
        if (auto* found = childOfType (*child, matches))
            return found;
    return nullptr;
}

void saveArtefact (juce::Component& component, const char* name)
{
    const auto file = juce::File (SONAVEL_ARTEFACT_DIR).getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    if (auto out = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), *out);
}

// Each chooser of the editor in a plug-in, with HOME's user-dirs.dirs a plain file, a FIFO or a link to
// /dev/zero: the dialog opens without the framework reading that file by itself (a FIFO would hold
// the message thread, /dev/zero would take memory without end); where the file is a plain one the
// dialog opens with the desktop of the guarded reader (XDG_CONFIG_HOME's user-dirs.dirs comes first),
// elsewhere a message names the file. Either way the call sites' callback comes with no file.
TEST (FileChooser, TheFrameworkDialogNeverReadsAPlantedUserDirsFile)
{
    SKIP_WITHOUT_DISPLAY();
    const testsupport::TemporaryFolder temporary;
    const fs::path home = fs::path (temporary.path()) / "home", configHome = fs::path (temporary.path()) / "config";
    const fs::path guardedDesktop = home / "Guarded desktop", frameworkDesktop = home / "Framework desktop";
    for (const auto& folder : { home / ".config", configHome, guardedDesktop, frameworkDesktop })
        fs::create_directories (folder);
    std::ofstream (configHome / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Guarded desktop\"\n";
    testsupport::ScopedEnvironment environment;
    environment.set ("HOME", home.string());
    environment.set ("XDG_CONFIG_HOME", configHome.string());
    environment.set ("XDG_DESKTOP_DIR", std::nullopt);
    const bool wasStandalone = rev::runningStandalone.load();
    rev::runningStandalone = false;

    enum class Planted { plainFile, fifo, zeroLink };
    struct Chooser
    {
        const char* title;
        int flags;
        const char* patterns;
        bool startsAtHome;
    };
    const int files = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const int folders = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    const Chooser choosers[] = { { "Choose a song or a stem", files, "*.wav;*.flac;*.mp3", false },
                                 { "Import an impulse response", files, "*.wav;*.aif;*.aiff", false },
                                 { "Export to", folders, "", true },
                                 { "Choose the cache folder", folders, "", true } };
    const fs::path planted = home / ".config" / "user-dirs.dirs";
    for (const auto kind : { Planted::plainFile, Planted::fifo, Planted::zeroLink })
    {
        fs::remove (planted);
        if (kind == Planted::plainFile)
            std::ofstream (planted) << "XDG_DESKTOP_DIR=\"$HOME/Framework desktop\"\n";
        else if (kind == Planted::fifo)
            ASSERT_EQ (::mkfifo (planted.c_str(), 0600), 0);
        else
            fs::create_symlink ("/dev/zero", planted);
        for (const auto& c : choosers)
        {
            SCOPED_TRACE (std::string (c.title) + (kind == Planted::plainFile ? " / plain file" : kind == Planted::fifo ? " / FIFO" : " / /dev/zero link"));
            std::optional<juce::File> chosen;
            auto chooser = std::make_unique<rev::ui::FileChooser> (c.title, c.startsAtHome ? juce::File (home.string()) : juce::File(), c.patterns);
            {
                std::optional<FifoReaderWatch> watch;
                if (kind == Planted::fifo)
                    watch.emplace (planted.string());
                const AddressSpaceBound bound (std::size_t (1) << 30);
                chooser->launchAsync (c.flags, [&chosen] (const rev::ui::FileChooser& dialog) { chosen = dialog.getResult(); });
                frametest::pumpFor (50);
                EXPECT_FALSE (watch && watch->readerSeen());
            }
            auto* modal = juce::Component::getCurrentlyModalComponent();
            ASSERT_NE (modal, nullptr);
            if (kind == Planted::plainFile)
            {
                auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modal);
                ASSERT_NE (box, nullptr);
                EXPECT_EQ (box->getName(), c.title);
                auto* browser = dynamic_cast<juce::FileBrowserComponent*> (childOfType (*box, [] (juce::Component& x) { return dynamic_cast<juce::FileBrowserComponent*> (&x) != nullptr; }));
                auto* places = dynamic_cast<juce::ComboBox*> (childOfType (*box, [] (juce::Component& x) { return x.getName() == "path"; }));
                ASSERT_TRUE (browser != nullptr && places != nullptr);
                if (&c == &choosers[0])
                    saveArtefact (*box, "file-chooser.png");
                juce::StringArray names;
                for (int i = 0; i < places->getNumItems(); ++i)
                    names.add (places->getItemText (i));
                EXPECT_EQ (names.joinIntoString ("|"), "/|Home folder|Desktop");
                places->setSelectedItemIndex (2, juce::sendNotificationSync);
                EXPECT_EQ (browser->getRoot().getFullPathName().toStdString(), guardedDesktop.string());
            }
            else
            {
                auto* alert = dynamic_cast<juce::AlertWindow*> (modal);
                ASSERT_NE (alert, nullptr);
                EXPECT_EQ (alert->getName(), c.title);
                if (kind == Planted::fifo && &c == &choosers[0])
                    saveArtefact (*alert, "file-chooser-refused.png");
            }
            modal->exitModalState (0);
            EXPECT_TRUE (frametest::pumpUntil ([&] { return chosen.has_value(); }, 2000));
            EXPECT_EQ (chosen.value_or (juce::File ("/not called")), juce::File());
        }
    }
    rev::runningStandalone = wasStandalone;
}

// The framework's browser opened on a folder of names that are not UTF-8 lists each as its text and
// draws it; choosing one, which can't be opened by that text, gives a message that says so and no
// file, while a file with a plain name is chosen as ever.
TEST (FileChooser, NamesThatAreNotUtf8AreListedAndChoosingOneSaysItCantBeOpened)
{
    SKIP_WITHOUT_DISPLAY();
    const testsupport::TemporaryFolder temporary;
    const fs::path folder = fs::path (temporary.path()) / "songs";
    fs::create_directories (folder);
    const auto names = testsupport::notUtf8Names();
    // The browser lists a name once however many files show it (several patterns show one U+FFFD).
    std::set<std::string> expected { "plain.wav" };
    for (const auto& name : names)
    {
        std::ofstream (folder / (name.bytes + ".wav")) << "x";
        expected.insert (name.text + ".wav");
    }
    std::ofstream (folder / "plain.wav") << "x";
    const bool wasStandalone = rev::runningStandalone.load();
    rev::runningStandalone = false;

    struct Case
    {
        const char* name;
        std::string chosenText;
        bool opens;
    };
    const auto grave = std::find_if (names.begin(), names.end(), [] (const auto& n) { return n.bytes == "So\xe0 ng"; });
    ASSERT_NE (grave, names.end());
    const Case cases[] = { { "a plain name", "plain.wav", true }, { "a name that is not UTF-8", grave->text + ".wav", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<juce::File> chosen;
        auto chooser = std::make_unique<rev::ui::FileChooser> ("Choose a song or a stem", juce::File (rev::OutsideText::fromPath (folder)), "*.wav");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [&chosen] (const rev::ui::FileChooser& dialog) { chosen = dialog.getResult(); });
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (box, nullptr);
        auto* browser = dynamic_cast<juce::FileBrowserComponent*> (childOfType (*box, [] (juce::Component& x) { return dynamic_cast<juce::FileBrowserComponent*> (&x) != nullptr; }));
        auto* shown = dynamic_cast<juce::DirectoryContentsDisplayComponent*> (childOfType (*box, [] (juce::Component& x) { return dynamic_cast<juce::DirectoryContentsDisplayComponent*> (&x) != nullptr; }));
        ASSERT_TRUE (browser != nullptr && shown != nullptr);
        auto& list = shown->directoryContentsList;
        ASSERT_TRUE (frametest::pumpUntil ([&] { return ! list.isStillLoading() && list.getNumFiles() == (int) expected.size(); }, 10000));
        std::set<std::string> listed;
        for (int i = 0; i < list.getNumFiles(); ++i)
            listed.insert (list.getFile (i).getFileName().toStdString());
        EXPECT_EQ (listed, expected);
        saveArtefact (*box, "file-chooser-names-not-utf8.png");

        browser->setFileName (juce::String::fromUTF8 (c.chosenText.c_str()));
        box->exitModalState (1);
        if (c.opens)
        {
            EXPECT_TRUE (frametest::pumpUntil ([&] { return chosen.has_value(); }, 2000));
            EXPECT_EQ (chosen.value_or (juce::File()), juce::File (rev::OutsideText::fromPath (folder / c.chosenText)));
            continue;
        }
        ASSERT_TRUE (frametest::pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }, 2000));
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        EXPECT_EQ (alert->getName(), "Choose a song or a stem");
        EXPECT_TRUE (alert->getDescription().contains (juce::String::fromUTF8 (c.chosenText.c_str())));
        EXPECT_TRUE (alert->getDescription().contains ("not UTF-8"));
        EXPECT_FALSE (chosen.has_value()) << "no answer before the message is read";
        alert->exitModalState (0);
        EXPECT_TRUE (frametest::pumpUntil ([&] { return chosen.has_value(); }, 2000));
        EXPECT_EQ (chosen.value_or (juce::File ("/not called")), juce::File());
    }
    rev::runningStandalone = wasStandalone;
}

} // namespace
