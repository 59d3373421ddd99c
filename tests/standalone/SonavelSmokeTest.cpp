// Starts the real Sonavel program on the test's private X display and drives it as a user would:
// its window, the Options menu, the audio settings dialog, quitting, and the next start.
#include "app/ChildProcess.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "standalone/CaptureDeviceType.h"
#include "standalone/FrameSettingsFile.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace std::chrono;

namespace
{
struct WindowInfo
{
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

/** A connection of our own to the test display, for looking at windows and clicking. */
class XClient
{
public:
    XClient() : display (XOpenDisplay (frametest::display().display().c_str()))
    {
        // Windows come and go while we look (menus close): a request about one that has just gone
        // fails with BadWindow, which must not end the test program as Xlib's default handler does.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
    ~XClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool connected() const { return display != nullptr; }

    /** The viewable top-level windows (children of the root). */
    std::vector<WindowInfo> topLevels()
    {
        std::vector<WindowInfo> found;
        Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree (display, root, &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes a;
            if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable)
                found.push_back ({ children[i], a.x, a.y, a.width, a.height });
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    /** The window's title: _NET_WM_NAME, else WM_NAME, whatever their text type (the framework
        writes WM_NAME as UTF8_STRING, which XFetchName does not read). */
    std::string nameOf (Window w)
    {
        for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
        {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            const auto atom = XInternAtom (display, property, False);
            if (XGetWindowProperty (display, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                                    &remaining, &data) != Success || data == nullptr)
                continue;
            std::string text (reinterpret_cast<const char*> (data), count);
            XFree (data);
            if (! text.empty())
                return text;
        }
        return {};
    }

    std::optional<WindowInfo> waitForWindow (const std::function<bool (const WindowInfo&)>& wanted, int timeoutMs = 20000)
    {
        const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
        while (steady_clock::now() < deadline)
        {
            for (const auto& w : topLevels())
                if (wanted (w))
                    return w;
            std::this_thread::sleep_for (milliseconds (20));
        }
        return std::nullopt;
    }

    std::optional<WindowInfo> waitForNamed (const std::string& name, int timeoutMs = 20000)
    {
        return waitForWindow ([&] (const WindowInfo& w) { return nameOf (w.id) == name; }, timeoutMs);
    }

    bool waitUntilGone (Window id, int timeoutMs)
    {
        const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
        while (steady_clock::now() < deadline)
        {
            const auto windows = topLevels();
            if (std::none_of (windows.begin(), windows.end(), [id] (const WindowInfo& w) { return w.id == id; }))
                return true;
            std::this_thread::sleep_for (milliseconds (20));
        }
        return false;
    }

    void click (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XSync (display, False);
        std::this_thread::sleep_for (milliseconds (50));
        XTestFakeButtonEvent (display, 1, True, 0);
        XSync (display, False);
        std::this_thread::sleep_for (milliseconds (50));
        XTestFakeButtonEvent (display, 1, False, 0);
        XSync (display, False);
    }

private:
    Display* display;
};

/** The program, started with the environment of the test. */
struct RunningSonavel
{
    rev::childproc::Child child;

    RunningSonavel() { started = rev::childproc::spawn (child, { SONAVEL_APP_PATH }); }
    explicit RunningSonavel (const std::string& song) { started = rev::childproc::spawn (child, { SONAVEL_APP_PATH, song }); }
    ~RunningSonavel() { rev::childproc::reapOrKill (child); }

    /** Sends SIGTERM (Linux's quit command) and waits for the end. */
    bool quit (int timeoutMs)
    {
        ::kill (child.pid, SIGTERM);
        return rev::childproc::waitFor (child, static_cast<std::uint32_t> (timeoutMs)) && child.reaped;
    }

    bool started = false;
};

/** The frame's settings file in the private home. */
juce::File frameSettingsFile (const testsupport::IsolatedHome& home)
{
    return juce::File (home.path()).getChildFile ("config/Quorvane Labs/Sonavel/Standalone.settings");
}

/** Ten seconds at 48 kHz: a voice-like tone with vibrato, a click every half second and a bass
    line, each with a short decaying echo of its own. */
testsupport::Channels demoSong()
{
    constexpr int rate = 48000, frames = 10 * rate;
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> mono (frames, 0.0f);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double voice = 0.2 * std::sin (twoPi * 220.0 * t + 3.0 * std::sin (twoPi * 5.0 * t));
        const double bass = 0.2 * std::sin (twoPi * (i / (2 * rate) % 2 == 0 ? 55.0 : 73.4) * t);
        const int sinceClick = i % (rate / 2);
        const double click = 0.5 * std::exp (-sinceClick / 200.0) * ((sinceClick / 7) % 2 == 0 ? 1.0 : -1.0);
        mono[static_cast<size_t> (i)] = static_cast<float> (voice + bass + click);
    }
    for (int i = frames - 1; i >= 2400; --i) // a short room: one echo 50 ms later, a third as loud
        mono[static_cast<size_t> (i)] += 0.33f * mono[static_cast<size_t> (i - 2400)];
    return { mono, mono };
}

/** Waits until the diagnostic log holds a line containing `text` after its first `skipLines`. */
bool waitForLogLine (const std::filesystem::path& log, const std::string& text, int timeoutMs, size_t skipLines = 0)
{
    const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
    while (steady_clock::now() < deadline)
    {
        std::ifstream in (log);
        std::string line;
        for (size_t n = 0; std::getline (in, line); ++n)
            if (n >= skipLines && line.find (text) != std::string::npos)
                return true;
        std::this_thread::sleep_for (milliseconds (50));
    }
    return false;
}

std::vector<std::string> logLines (const std::filesystem::path& log)
{
    std::vector<std::string> lines;
    std::ifstream in (log);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

/** Waits until the file holds more than `bytes` bytes. */
bool waitForGrowth (const std::filesystem::path& file, std::uintmax_t bytes, int timeoutMs)
{
    const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
    while (steady_clock::now() < deadline)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size (file, error);
        if (! error && size > bytes)
            return true;
        std::this_thread::sleep_for (milliseconds (50));
    }
    return false;
}

juce::StringPairArray frameSettings (const testsupport::IsolatedHome& home)
{
    return rev::PropertyFileStore::read (juce::File (home.path()).getChildFile ("config/Quorvane Labs/Sonavel/Standalone.settings"));
}
} // namespace

TEST (SonavelProgram, WithoutADisplayItRefusesWithAPlainMessage)
{
    testsupport::IsolatedHome home;
    // (An unset DISPLAY is not tried: the framework then falls back to ":0.0", which may exist.)
    for (const char* display : { ":31999", ":31998.0" })
    {
        SCOPED_TRACE (display);
        testsupport::ScopedEnvironment env;
        env.set ("DISPLAY", display);
        const auto run = testsupport::runProgram (SONAVEL_APP_PATH, {});
        EXPECT_EQ (run.status, 1); // an exit, not a crash
        EXPECT_NE (run.err.find ("Sonavel: no display found."), std::string::npos) << run.err;
    }
}

TEST (SonavelProgram, StartsShowsItsMenuAndSettingsQuitsAndComesBackWhereItWas)
{
    SKIP_WITHOUT_DISPLAY();
    XClient x;
    ASSERT_TRUE (x.connected());
    testsupport::IsolatedHome home;

    WindowInfo first;
    {
        RunningSonavel app;
        ASSERT_TRUE (app.started);
        const auto window = x.waitForNamed ("Sonavel");
        ASSERT_TRUE (window.has_value()) << "no window titled Sonavel";
        first = *window;
        EXPECT_NEAR (first.x + first.width / 2, 800, 4); // centred on the 1600 x 1000 screen
        EXPECT_NEAR (first.y + first.height / 2, 500, 4);
        std::this_thread::sleep_for (milliseconds (300));
        EXPECT_FALSE (frametest::saveScreenshot ("sonavel-window").empty());

        // The Options button sits in the title bar at (8, 6); the menu's first entry opens the audio
        // settings. A busy machine may let a click reach the menu before it takes clicks, so a
        // missed attempt is made again with a fresh menu.
        std::optional<WindowInfo> dialog;
        for (int attempt = 0; attempt < 3 && ! dialog; ++attempt)
        {
            SCOPED_TRACE (attempt);
            const auto before = x.topLevels().size();
            x.click (first.x + 8 + 30, first.y + 6 + 8);
            const auto menu = x.waitForWindow ([&] (const WindowInfo& w) { return w.id != first.id && x.topLevels().size() > before; }, 10000);
            ASSERT_TRUE (menu.has_value()) << "the Options menu did not open";
            std::this_thread::sleep_for (milliseconds (500));
            if (attempt == 0)
                EXPECT_FALSE (frametest::saveScreenshot ("sonavel-options-menu").empty());

            x.click (menu->x + 40, menu->y + 12);
            dialog = x.waitForNamed ("Audio/MIDI Settings", 10000);
            if (! dialog && ! x.waitUntilGone (menu->id, 2000))
            {
                x.click (first.x + first.width / 2, first.y + first.height / 2); // away from the menu: closes it
                x.waitUntilGone (menu->id, 2000);
            }
            if (! dialog)
                dialog = x.waitForNamed ("Audio/MIDI Settings", 1000); // a late one after all
        }
        ASSERT_TRUE (dialog.has_value()) << "the audio settings dialog did not open";
        std::this_thread::sleep_for (milliseconds (800)); // the menu fades out
        EXPECT_FALSE (frametest::saveScreenshot ("sonavel-audio-settings").empty());

        // Quitting with the dialog open closes it, then ends.
        EXPECT_TRUE (app.quit (5000));
        EXPECT_TRUE (app.child.exitedNormally());
        EXPECT_EQ (app.child.exitCode(), 0);
    }
    auto saved = frameSettings (home);
    EXPECT_TRUE (saved["filterState"].isNotEmpty());
    EXPECT_EQ (saved["windowX"].getIntValue(), first.x);
    EXPECT_EQ (saved["windowY"].getIntValue(), first.y);

    // The next start puts the window where the last one was.
    {
        rev::FrameSettingsFile settings (juce::File (home.path()).getChildFile ("config/Quorvane Labs/Sonavel/Standalone.settings"), {});
        settings.setValue ("windowX", 300);
        settings.setValue ("windowY", 100);
    }
    RunningSonavel again;
    const auto window = x.waitForNamed ("Sonavel");
    ASSERT_TRUE (window.has_value());
    EXPECT_EQ (window->x, 300);
    EXPECT_EQ (window->y, 100);
    EXPECT_TRUE (again.quit (5000));
    EXPECT_EQ (again.child.exitCode(), 0);
    EXPECT_TRUE (frameSettings (home)["filterState"].isNotEmpty());
}

// The road of a song from the command line, as far as it goes here: the window opens with the song,
// audio runs through the capture device, and quitting ends cleanly and comes back at the stored scale.
TEST (SonavelProgram, OpensASongFromTheCommandLinePlaysToTheCaptureDeviceAndQuitsCleanly)
{
    SKIP_WITHOUT_DISPLAY();
    XClient x;
    ASSERT_TRUE (x.connected());
    testsupport::IsolatedHome home;
    const std::filesystem::path root (home.path());
    const auto song = root / "Demo Song.wav";
    testsupport::writeWav (song.string(), demoSong(), 48000);
    const auto capture = root / "capture.raw";
    testsupport::ScopedEnvironment environment;
    environment.set (rev::CaptureDeviceType::fileVariable, capture.string());

    // The diagnostic log is written when its folder exists on the desktop.
    const auto logFolder = rev::platform::desktopFolder() / "sonavel";
    std::filesystem::create_directories (logFolder);
    const auto log = logFolder / "sonavel.log";
    {
        rev::FrameSettingsFile frame (frameSettingsFile (home), {});
        frame.setValue ("audioSetup", R"(<DEVICESETUP deviceType="Capture" audioOutputDeviceName="Capture file" audioDeviceRate="48000" audioDeviceBufferSize="512"/>)");
        rev::SettingsFile settings (rev::SettingsFile::defaultFile());
        settings.setValue ("windowScale", 1.0);
    }

    {
        RunningSonavel app (song.string());
        ASSERT_TRUE (app.started);
        ASSERT_TRUE (x.waitForNamed ("Sonavel").has_value()) << "no window titled Sonavel";
        ASSERT_TRUE (waitForLogLine (log, "D 0x0701 1240 818 0", 20000)) << "the editor did not open at scale 1";
        std::this_thread::sleep_for (milliseconds (500)); // the first paint of the opened editor
        EXPECT_FALSE (frametest::saveScreenshot ("road-1-song-opened").empty());

        // The capture device runs from the start: the file grows by real-time blocks.
        ASSERT_TRUE (waitForGrowth (capture, 0, 10000)) << "the capture device wrote nothing";
        const auto before = std::filesystem::file_size (capture);
        EXPECT_TRUE (waitForGrowth (capture, before + 48000 * 2 * sizeof (float) / 4, 10000));

        EXPECT_TRUE (app.quit (10000));
        EXPECT_TRUE (app.child.exitedNormally());
        EXPECT_EQ (app.child.exitCode(), 0);
    }
    const auto lines = logLines (log);
    ASSERT_FALSE (lines.empty());
    // The editor's closing record comes before the frame's own last records.
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [] (const std::string& l) { return l.find ("D 0x0702") != std::string::npos; }));

    // The next start opens at the stored scale.
    RunningSonavel again;
    ASSERT_TRUE (x.waitForNamed ("Sonavel").has_value());
    EXPECT_TRUE (waitForLogLine (log, "D 0x0701 1240 818 0", 20000, lines.size()));
    std::this_thread::sleep_for (milliseconds (500));
    EXPECT_FALSE (frametest::saveScreenshot ("road-8-next-start").empty());
    EXPECT_TRUE (again.quit (10000));
    EXPECT_EQ (again.child.exitCode(), 0);
}
