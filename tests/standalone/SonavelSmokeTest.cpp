// Starts the real Sonavel program on the test's private X display and drives it as a user would:
// its window, the Options menu, the audio settings dialog, quitting, and the next start.
#include "app/ChildProcess.h"
#include "app/PropertyFileStore.h"
#include "app/SettingsFile.h"
#include "platform/Folders.h"
#include "platform/ProgramSearch.h"
#include "standalone/CaptureDeviceType.h"
#include "standalone/FrameSettingsFile.h"
#include "tests/app/FrameTestSupport.h"
#include "tests/support/FolderState.h"
#include "tests/support/LockInOtherProcess.h"
#include "tests/support/NotUtf8Names.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SmallModels.h"
#include "tests/support/TiedChild.h"
#include "tests/support/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        pressAndRelease();
    }

    void doubleClick (int x, int y)
    {
        click (x, y);
        std::this_thread::sleep_for (milliseconds (80));
        pressAndRelease();
    }

    /** The first button pressed and released where the pointer is. */
    void pressAndRelease()
    {
        XTestFakeButtonEvent (display, 1, True, 0);
        XSync (display, False);
        std::this_thread::sleep_for (milliseconds (50));
        XTestFakeButtonEvent (display, 1, False, 0);
        XSync (display, False);
    }

    void moveTo (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XSync (display, False);
    }

    /** Rests the pointer on (x, y) as a hand does, trembling by a pixel every quarter second until
        `done` holds or the time is up. A single motion event may sit unread in the program's queue
        until the next input arrives; the tremble never counts as moving on for a tooltip. */
    bool restOn (int x, int y, const std::function<bool()>& done, int timeoutMs)
    {
        moveTo (x, y);
        const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
        for (int step = 1; steady_clock::now() < deadline; ++step)
        {
            for (int i = 0; i < 5; ++i)
            {
                if (done())
                    return true;
                std::this_thread::sleep_for (milliseconds (50));
            }
            moveTo (x + step % 2, y);
        }
        return done();
    }

    /** Presses and releases a key, with the modifier keys held around it. */
    void key (KeySym symbol, std::initializer_list<KeySym> modifiers = {})
    {
        for (const auto modifier : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), True, 0);
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, 0);
        XSync (display, False);
        std::this_thread::sleep_for (milliseconds (40));
        XTestFakeKeyEvent (display, code, False, 0);
        for (const auto modifier : modifiers)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), False, 0);
        XSync (display, False);
    }

    /** The screen's pixels in a rectangle, row by row (0xRRGGBB); empty when it cannot be read. */
    std::vector<std::uint32_t> pixels (int x, int y, int width, int height)
    {
        std::vector<std::uint32_t> found;
        auto* image = XGetImage (display, DefaultRootWindow (display), x, y, static_cast<unsigned> (width),
                                 static_cast<unsigned> (height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return found;
        found.reserve (static_cast<size_t> (width * height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                found.push_back (static_cast<std::uint32_t> (XGetPixel (image, column, row)) & 0xffffffu);
        XDestroyImage (image);
        return found;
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

/** The program started from the working directory `folder` with its arguments as bytes (a name that
    is not UTF-8 can't pass through a String on its way), its standard error written to `errors`. */
struct SonavelFromFolder
{
    SonavelFromFolder (const std::vector<std::string>& arguments, const std::filesystem::path& folder, const std::string& errors)
    {
        // The child takes its working directory from this process as it starts.
        const auto saved = std::filesystem::current_path();
        std::filesystem::current_path (folder);
        std::vector<std::string> all { SONAVEL_APP_PATH };
        all.insert (all.end(), arguments.begin(), arguments.end());
        pid = testsupport::spawnTiedChild (all, testsupport::currentEnvironment(),
                                           { { -1, "/dev/null", O_RDONLY }, { -1, "/dev/null", O_WRONLY }, { -1, errors, O_WRONLY | O_CREAT | O_TRUNC } });
        std::filesystem::current_path (saved);
    }

    ~SonavelFromFolder()
    {
        if (pid > 0 && ! ended)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    /** Sends SIGTERM (Linux's quit command) and waits at most `timeoutMs`: the exit status, or -1
        when a signal ended it or it did not end. */
    int quit (int timeoutMs)
    {
        ::kill (pid, SIGTERM);
        const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
        for (int status = 0; steady_clock::now() < deadline; std::this_thread::sleep_for (milliseconds (20)))
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                ended = true;
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
        return -1;
    }

    pid_t pid = -1;
    bool ended = false;
};

/** The frame's settings file in the private home. */
juce::File frameSettingsFile (const testsupport::IsolatedHome& home)
{
    return juce::File (home.path()).getChildFile ("config/Quorvane Labs/Sonavel/Standalone.settings");
}

/** Ten seconds at 48 kHz: a voice-like tone with vibrato, a click every half second and a bass
    line, each with a short room of its own (echoes at different delays), peaking near -6 dBFS so that
    the output stage's limiter leaves it alone. */
testsupport::Channels demoSong()
{
    constexpr int rate = 48000, frames = 10 * rate;
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> voice (frames), clicks (frames), bass (frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const auto n = static_cast<size_t> (i);
        voice[n] = static_cast<float> (0.2 * std::sin (twoPi * 220.0 * t + 3.0 * std::sin (twoPi * 5.0 * t)));
        bass[n] = static_cast<float> (0.2 * std::sin (twoPi * (i / (2 * rate) % 2 == 0 ? 55.0 : 73.4) * t));
        const int sinceClick = i % (rate / 2);
        clicks[n] = static_cast<float> (0.5 * std::exp (-sinceClick / 200.0) * ((sinceClick / 7) % 2 == 0 ? 1.0 : -1.0));
    }
    // Each source's room: two echoes, the first `delay` frames later and `gain` as loud.
    const auto room = [] (std::vector<float>& signal, int delay, float gain) {
        for (size_t i = signal.size(); i-- > static_cast<size_t> (delay);)
            signal[i] += gain * signal[i - static_cast<size_t> (delay)];
    };
    room (voice, 2400, 0.35f);
    room (clicks, 700, 0.4f);
    room (bass, 1600, 0.25f);
    std::vector<float> mix (frames);
    float peak = 0.0f;
    for (size_t i = 0; i < mix.size(); ++i)
    {
        mix[i] = voice[i] + clicks[i] + bass[i];
        peak = std::max (peak, std::abs (mix[i]));
    }
    for (auto& sample : mix)
        sample *= 0.5f / peak;
    return { mix, mix };
}

/** The diagnostic log of the program, its folder made on the desktop: the program writes the log
    only where that folder exists. */
std::filesystem::path diagnosticLog()
{
    const auto folder = rev::platform::desktopFolder() / "sonavel";
    std::filesystem::create_directories (folder);
    return folder / "sonavel.log";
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

// The standalone installs FFmpeg's decoder as it starts (the plug-ins leave FFmpeg out of their
// hosts): an AAC song given on the command line is imported.
TEST (SonavelProgram, ImportsAnAacSongGivenOnTheCommandLine)
{
    SKIP_WITHOUT_DISPLAY();
    const auto ffmpeg = rev::platform::findOnPath ("ffmpeg").string();
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
    testsupport::IsolatedHome home;
    const auto log = diagnosticLog();
    const auto wav = std::filesystem::path (home.path()) / "song.wav", aac = std::filesystem::path (home.path()) / "song.m4a";
    testsupport::writeWav (wav.string(), demoSong(), 48000);
    const auto encoded = testsupport::runProgram (ffmpeg, { "-v", "error", "-y", "-i", wav.string(), "-c:a", "aac", aac.string() });
    ASSERT_EQ (encoded.status, 0) << encoded.err;

    RunningSonavel app (aac.string());
    ASSERT_TRUE (app.started);
    EXPECT_TRUE (waitForLogLine (log, "D 0x0202 1 ", 60000)) << "the song was not imported";
    EXPECT_TRUE (app.quit (10000));
}

// A write past a file-size limit (ulimit -f) fails with EFBIG instead of ending the program with
// SIGXFSZ: an export then ends with its files named "(file too large)" and no side file left, where
// the signal would end the program in the middle of it and leave every side file behind.
TEST (SonavelProgram, IgnoresTheFileSizeLimitsSignal)
{
    SKIP_WITHOUT_DISPLAY();
    XClient x;
    ASSERT_TRUE (x.connected());
    testsupport::IsolatedHome home;
    RunningSonavel app;
    ASSERT_TRUE (app.started);
    ASSERT_TRUE (x.waitForNamed ("Sonavel", 20000).has_value());
    std::ifstream status ("/proc/" + std::to_string (app.child.pid) + "/status");
    std::uint64_t ignored = 0;
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("SigIgn:", 0) == 0)
            ignored = std::stoull (line.substr (7), nullptr, 16);
    EXPECT_NE (ignored & (std::uint64_t { 1 } << (SIGXFSZ - 1)), 0u);
    EXPECT_TRUE (app.quit (10000));
}

// A song named relative to the working directory, as a shell passes it: from the song's folder, and
// from the folder above it as scripts/run passes "out/demo-song.wav".
TEST (SonavelProgram, ImportsASongNamedRelativeToTheWorkingDirectory)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::IsolatedHome home;
    const auto log = diagnosticLog();
    const auto top = std::filesystem::path (home.path()) / "project";
    std::filesystem::create_directories (top / "out");
    testsupport::writeWav ((top / "out" / "demo-song.wav").string(), demoSong(), 48000);
    const auto errors = (std::filesystem::path (home.path()) / "errors.txt").string();

    struct Case
    {
        const char* name;
        std::filesystem::path from;
        const char* argument;
    };
    const Case cases[] = { { "from the song's folder", top / "out", "demo-song.wav" }, { "as scripts/run starts it", top, "out/demo-song.wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seen = logLines (log).size();
        SonavelFromFolder app ({ c.argument }, c.from, errors);
        ASSERT_GT (app.pid, 0);
        EXPECT_TRUE (waitForLogLine (log, "D 0x0202 1 ", 60000, seen)) << "the song was not imported";
        EXPECT_EQ (app.quit (10000), 0);
    }
}

// Songs whose names are not UTF-8 on the command line, every one of the table: the program makes
// text of them all without a fault, takes the first as the song asked for, which can't be opened by
// that text, says it can't read it (error 201) and quits cleanly.
TEST (SonavelProgram, SongsWhoseNamesAreNotUtf8OnTheCommandLineAreRefusedWithAMessage)
{
    SKIP_WITHOUT_DISPLAY();
    testsupport::IsolatedHome home;
    const auto log = diagnosticLog();
    const auto folder = std::filesystem::path (home.path()) / "songs";
    std::filesystem::create_directories (folder);
    const auto song = folder / "plain.wav";
    testsupport::writeWav (song.string(), demoSong(), 48000);
    std::vector<std::string> arguments;
    for (const auto& name : testsupport::notUtf8Names())
    {
        const auto path = folder / (name.bytes + ".wav");
        std::filesystem::copy_file (song, path);
        arguments.push_back (path.string());
    }
    arguments.push_back (song.string());
    const auto errors = (std::filesystem::path (home.path()) / "errors.txt").string();

    SonavelFromFolder app (arguments, home.path(), errors);
    ASSERT_GT (app.pid, 0);
    EXPECT_TRUE (waitForLogLine (log, "D 0x0202 0 201 ", 60000)) << "no refusal of the first song";
    EXPECT_EQ (app.quit (10000), 0);
    std::ifstream in (errors);
    const std::string printed ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    EXPECT_EQ (printed.find ("AddressSanitizer"), std::string::npos) << printed;
    EXPECT_EQ (printed.find ("malloc"), std::string::npos) << printed;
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
            {
                EXPECT_FALSE (frametest::saveScreenshot ("sonavel-options-menu").empty());
            }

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


namespace
{
constexpr int songRate = 48000;
constexpr int songFrames = 10 * songRate;
constexpr int designWidth = 1240, designHeight = 818;

/** Where the editor's design pixels lie on the screen: the window's frame draws its title bar above
    the editor and an equal border, if any, on the other sides. */
struct EditorPlace
{
    int left = 0, top = 0;
    double scale = 1.0;

    static EditorPlace of (const WindowInfo& window, double scale)
    {
        const int border = (window.width - static_cast<int> (std::lround (designWidth * scale))) / 2;
        return { window.x + border, window.y + window.height - border - static_cast<int> (std::lround (designHeight * scale)), scale };
    }

    int x (double designX) const { return left + static_cast<int> (std::lround (designX * scale)); }
    int y (double designY) const { return top + static_cast<int> (std::lround (designY * scale)); }
};

/** A rectangle of the design, in design pixels. */
struct DesignArea
{
    int x, y, width, height;
};

/** The raw 32-bit float stereo frames the capture device wrote from byte `from` on, as the left
    channel (the song is the same on both). */
std::vector<float> capturedLeft (const std::filesystem::path& file, std::uintmax_t from)
{
    std::ifstream in (file, std::ios::binary);
    in.seekg (static_cast<std::streamoff> (from));
    std::vector<float> interleaved;
    float frame[2];
    while (in.read (reinterpret_cast<char*> (frame), sizeof frame))
        interleaved.push_back (frame[0]);
    return interleaved;
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto s : samples)
        sum += static_cast<double> (s) * s;
    return samples.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (samples.size()));
}

/** The highest normalised correlation of `probe` with any stretch of `song` of the same length. */
double bestLagCorrelation (const std::vector<float>& probe, const std::vector<float>& song)
{
    const size_t n = probe.size();
    if (n == 0 || song.size() < n)
        return 0.0;
    double probeEnergy = 0.0;
    for (const auto s : probe)
        probeEnergy += static_cast<double> (s) * s;
    double windowEnergy = 0.0;
    for (size_t i = 0; i < n; ++i)
        windowEnergy += static_cast<double> (song[i]) * song[i];
    double best = 0.0;
    for (size_t lag = 0; lag + n <= song.size(); ++lag)
    {
        if (lag > 0)
            windowEnergy += static_cast<double> (song[lag + n - 1]) * song[lag + n - 1]
                          - static_cast<double> (song[lag - 1]) * song[lag - 1];
        float dot = 0.0f;
        const float* window = song.data() + lag;
        for (size_t i = 0; i < n; ++i)
            dot += probe[i] * window[i];
        if (windowEnergy > 1e-9 && probeEnergy > 1e-9)
            best = std::max (best, dot / std::sqrt (probeEnergy * std::max (windowEnergy, 1e-9)));
    }
    return best;
}

/** The frame count and rate of a WAV file; zeros when it cannot be read. */
std::pair<std::int64_t, double> wavLength (const std::filesystem::path& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (file.string())), true));
    if (reader == nullptr)
        return { 0, 0.0 };
    return { reader->lengthInSamples, reader->sampleRate };
}

/** The lines of the log that start with a record code, after the first `skipLines`. */
std::vector<std::string> records (const std::filesystem::path& log, const std::string& code, size_t skipLines = 0)
{
    std::vector<std::string> found;
    const auto lines = logLines (log);
    for (size_t n = skipLines; n < lines.size(); ++n)
        if (lines[n].find ("D " + code) != std::string::npos)
            found.push_back (lines[n]);
    return found;
}

/** The numbers after a record's code. */
std::vector<double> recordArguments (const std::string& line)
{
    std::vector<double> values;
    const auto code = line.find ("D 0x");
    if (code == std::string::npos)
        return values;
    std::istringstream words (line.substr (code + 8));
    for (std::string word; words >> word;)
        values.push_back (std::atof (word.c_str()));
    return values;
}
} // namespace

/** A private home in which Sonavel finds what a user's first session needs: the engine in the
    user's "Engine" folder, small seeded models in "Models", a small room pack in the machine-wide
    "Rooms" folder, a ten-second song, the capture device chosen in the frame's audio settings, the
    window scale 1, and the diagnostic log switched on. */
class SonavelRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE (x.connected());
        root = home.path();
        song = root / "Demo Song.wav";
        testsupport::writeWav (song.string(), demoSong(), songRate);
        capture = root / "capture.raw";
        environment.set (rev::CaptureDeviceType::fileVariable, capture.string());

        log = diagnosticLog();
        {
            rev::FrameSettingsFile frame (frameSettingsFile (home), {});
            frame.setValue ("audioSetup", R"(<DEVICESETUP deviceType="Capture" audioOutputDeviceName="Capture file" audioDeviceRate="48000" audioDeviceBufferSize="512"/>)");
            rev::SettingsFile settings (rev::SettingsFile::defaultFile());
            settings.setValue ("windowScale", 1.0);
        }
        installEngineModelsAndRooms();
    }

    void installEngineModelsAndRooms()
    {
        const auto engineFolder = rev::platform::userSupportFolder() / "Engine";
        std::filesystem::create_directories (engineFolder);
        std::filesystem::create_symlink (SONAVEL_ENGINE_PROGRAM, engineFolder / "sonavel_engine");
        ASSERT_EQ (testsupport::writeSmallModels (SONAVEL_MODELMAKER), "");

        // The default room of each part, and one more, one second long at most.
        const auto where = testsupport::runProgram (SONAVEL_ROOMPACKMAKER, { "--print-pack-path" });
        ASSERT_EQ (where.status, 0) << where.err;
        const std::filesystem::path pack = juce::String (where.out).trim().toStdString();
        ASSERT_EQ (pack.string().rfind ((root / "system").string(), 0), 0u) << "the pack would leave the private folders: " << pack;
        std::filesystem::create_directories (pack.parent_path());
        std::vector<std::string> arguments { "--out", pack.string(), "--rate", "48000", "--max-length", "1", "--threads", "2" };
        for (const auto* room : { "Plates/Vocal Plate", "Rooms/Drum Room", "Rooms/Tight Space", "Rooms/Guitar Room",
                                  "Halls/Piano Hall", "Halls/Studio Hall", "Rooms/Studio Room" })
            arguments.insert (arguments.end(), { "--only", room });
        const auto made = testsupport::runProgram (SONAVEL_ROOMPACKMAKER, arguments);
        ASSERT_EQ (made.status, 0) << made.err;
    }

    /** The editor on the screen, once the window is there. */
    std::optional<EditorPlace> waitForEditor()
    {
        const auto window = x.waitForNamed ("Sonavel");
        if (! window)
            return std::nullopt;
        return EditorPlace::of (*window, 1.0);
    }

    std::vector<std::uint32_t> shown (const EditorPlace& editor, DesignArea area)
    {
        return x.pixels (editor.x (area.x), editor.y (area.y), static_cast<int> (std::lround (area.width * editor.scale)),
                         static_cast<int> (std::lround (area.height * editor.scale)));
    }

    /** Waits until the area differs from `before`. */
    bool waitForChange (const EditorPlace& editor, DesignArea area, const std::vector<std::uint32_t>& before, int timeoutMs)
    {
        return waitFor ([&] { return shown (editor, area) != before; }, timeoutMs);
    }

    /** Waits until the area shows the same pixels for `stillMs` on end. */
    bool waitForStill (const EditorPlace& editor, DesignArea area, int stillMs, int timeoutMs)
    {
        auto last = shown (editor, area);
        auto since = steady_clock::now();
        const auto deadline = since + milliseconds (timeoutMs);
        while (steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (milliseconds (50));
            auto now = shown (editor, area);
            if (now != last)
            {
                last = std::move (now);
                since = steady_clock::now();
            }
            else if (steady_clock::now() - since >= milliseconds (stillMs))
                return true;
        }
        return false;
    }

    static bool waitFor (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
        while (steady_clock::now() < deadline)
        {
            if (done())
                return true;
            std::this_thread::sleep_for (milliseconds (50));
        }
        return done();
    }

    std::uintmax_t captured() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size (capture, error);
        return error ? 0 : size;
    }

    /** Waits until the song's processing panel shows the speed measurement's outcome: the model is
        stored in the settings and the estimate block has stopped changing. */
    bool waitForEstimate (const EditorPlace& editor)
    {
        // A probe fast enough to be worth it is followed by the benchmark, whose model is not provisional.
        const bool measured = waitFor ([] {
            const auto model = juce::JSON::parse (rev::PropertyFileStore::read (rev::SettingsFile::defaultFile())["engineSpeed"]);
            return model.isObject()
                && (! static_cast<bool> (model["provisional"]) || static_cast<double> (model["sepPerWindow"]) > 2.0);
        }, 180000);
        return measured && waitForStill (editor, estimateBlock, 800, 10000);
    }

    // Design places of what the road touches.
    static constexpr DesignArea estimateBlock { 372, 581, 260, 34 };   // the process panel's, Full Mix
    static constexpr DesignArea exportPill { 762, 17, 30, 28 };        // its left end, whatever its width
    // The drums row's room line (decay icon, room name, Mix), above the row's picture with its
    // playhead and left of its level meter.
    static constexpr DesignArea drumsRow { 12, 238 + 34 + 89 + 36, 320, 22 };
    static constexpr DesignArea partsListHeader { 0, 238, 352, 30 };
    static constexpr int roomListTop = 238 + 126; // the room list's first row, in the tall layout
    static constexpr DesignArea tipArea { 440, 48, 290, 12 };          // under Undo and Redo, above the timeline
    static constexpr DesignArea compareArea { 200, 10, 330, 42 };      // the trim and the compare switch

    XClient x;
    testsupport::IsolatedHome home;
    testsupport::ScopedEnvironment environment;
    std::filesystem::path root, song, capture, log;
};

// The road of a song from the command line to the process panel and back out: the window opens with
// the song and the speed estimate, audio runs through the capture device, and quitting ends cleanly
// and comes back at the stored scale.
TEST_F (SonavelRoad, OpensASongFromTheCommandLinePlaysToTheCaptureDeviceAndQuitsCleanly)
{
    {
        RunningSonavel app (song.string());
        ASSERT_TRUE (app.started);
        const auto editor = waitForEditor();
        ASSERT_TRUE (editor.has_value()) << "no window titled Sonavel";
        ASSERT_TRUE (waitForLogLine (log, "D 0x0701 1240 818 0", 20000)) << "the editor did not open at scale 1";
        EXPECT_TRUE (waitForEstimate (*editor)) << "the speed of the engine was not measured";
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
    const auto next = waitForEditor();
    ASSERT_TRUE (next.has_value());
    EXPECT_TRUE (waitForStill (*next, { 0, 0, designWidth, designHeight }, 400, 10000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-8-next-start").empty());
    EXPECT_TRUE (again.quit (10000));
    EXPECT_EQ (again.child.exitCode(), 0);
}

// The rest of a first session: the song analysed into six parts, the drums given another room,
// played, compared with the original, the room change undone, and everything exported.
TEST_F (SonavelRoad, AnalysesChoosesARoomPlaysComparesUndoesAndExports)
{
    RunningSonavel app (song.string());
    ASSERT_TRUE (app.started);
    const auto found = waitForEditor();
    ASSERT_TRUE (found.has_value()) << "no window titled Sonavel";
    const auto editor = *found;
    ASSERT_TRUE (waitForLogLine (log, "D 0x0701 1240 818 0", 20000)) << "the editor did not open at scale 1";
    ASSERT_TRUE (waitForEstimate (editor));
    const auto disabledExport = shown (editor, exportPill);

    // 2. Full Mix with all six parts and High are the panel's choices for a new song: Process.
    x.click (editor.x (340 + 404 + 62), editor.y (175 + 406 + 17));
    ASSERT_TRUE (waitForLogLine (log, "D 0x0203", 30000)) << "the analysis did not start";
    const auto runStart = records (log, "0x0203");
    ASSERT_FALSE (runStart.empty());
    const auto startArguments = recordArguments (runStart.front());
    ASSERT_GE (startArguments.size(), 5u) << runStart.front();
    EXPECT_EQ (startArguments[2], 0) << "Full Mix";
    EXPECT_EQ (startArguments[3], 63) << "all six parts";
    EXPECT_EQ (startArguments[4], 2) << "High";
    // Screenshots while the analysis runs; the last one taken wholly before it ended is kept.
    int analysingShots = 0;
    while (records (log, "0x0204").empty())
    {
        const auto path = frametest::saveScreenshot ("road-2-analysing-next");
        if (path.empty() || ! records (log, "0x0204").empty())
            break;
        std::filesystem::rename (path, std::filesystem::path (path).replace_filename ("road-2-analysing.png"));
        ++analysingShots;
    }
    std::filesystem::remove (std::filesystem::path (SONAVEL_ARTEFACT_DIR) / "road-2-analysing-next.png");
    EXPECT_GT (analysingShots, 0) << "the analysis ended before a screenshot of it was taken";
    ASSERT_TRUE (waitForLogLine (log, "D 0x0204", 600000)) << "the analysis did not end";
    const auto outcome = recordArguments (records (log, "0x0204").front());
    ASSERT_FALSE (outcome.empty());
    ASSERT_EQ (outcome[0], 0) << "the analysis failed: " << records (log, "0x0204").front();

    // 3. The result: Export is enabled once the parts are shown.
    ASSERT_TRUE (waitForChange (editor, exportPill, disabledExport, 30000)) << "Export was not enabled";
    x.moveTo (editor.x (100), editor.y (20));
    EXPECT_TRUE (waitForStill (editor, { 0, 0, designWidth, designHeight }, 400, 20000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-3-processed").empty());

    // 4. Key 2 selects Drums, F opens the room list; a double-click keeps another room.
    x.click (editor.x (100), editor.y (20)); // on the wordmark: the editor takes the keys
    const auto firstRow = shown (editor, drumsRow);
    x.key (XK_2);
    ASSERT_TRUE (waitForChange (editor, drumsRow, firstRow, 5000)) << "key 2 did not select the drums";
    ASSERT_TRUE (waitForStill (editor, drumsRow, 300, 5000));
    const auto drumsBefore = shown (editor, drumsRow);
    const auto partsHeader = shown (editor, partsListHeader);
    const auto lowerArea = shown (editor, { 400, 300, 600, 300 });
    x.key (XK_f);
    ASSERT_TRUE (waitForChange (editor, { 400, 300, 600, 300 }, lowerArea, 5000)) << "F did not open the room list";
    ASSERT_TRUE (waitForStill (editor, { 0, 238, designWidth, 580 }, 300, 5000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-4-room-list").empty());
    // The list opens at the part's room, which is the highlighted row: the first row unless that is it.
    const auto brightness = [&] (int row) {
        const auto pixels = shown (editor, { 700, roomListTop + 40 * row + 5, 40, 30 });
        return std::accumulate (pixels.begin(), pixels.end(), 0.0, [] (double sum, std::uint32_t p) {
            return sum + ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff); });
    };
    const int other = brightness (0) > brightness (1) ? 1 : 0;
    x.doubleClick (editor.x (448), editor.y (roomListTop + 40 * other + 20));
    EXPECT_TRUE (waitFor ([&] { return shown (editor, partsListHeader) == partsHeader; }, 5000)) << "the room list did not close";
    ASSERT_TRUE (waitForStill (editor, drumsRow, 300, 5000));
    EXPECT_NE (shown (editor, drumsRow), drumsBefore) << "the drums kept their room";
    const auto noTip = shown (editor, tipArea);
    EXPECT_TRUE (x.restOn (editor.x (702), editor.y (31), [&] { return shown (editor, tipArea) != noTip; }, 5000))
        << "no tooltip over Undo";
    EXPECT_TRUE (waitForStill (editor, tipArea, 300, 5000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-4-room-changed").empty());

    // 5. Space plays: the captured audio is not silent.
    x.moveTo (editor.x (100), editor.y (20));
    const auto beforePlay = captured();
    x.key (XK_space);
    ASSERT_TRUE (waitForGrowth (capture, beforePlay + songRate * 2 * sizeof (float), 10000));
    EXPECT_GT (rms (capturedLeft (capture, beforePlay)), 0.01) << "playing made no sound";
    EXPECT_FALSE (frametest::saveScreenshot ("road-5-playing").empty());

    // "Original" shows the trim; after the crossfade the output is the song itself.
    const auto compareBefore = shown (editor, compareArea);
    x.click (editor.x (400), editor.y (31));
    EXPECT_TRUE (waitForChange (editor, compareArea, compareBefore, 5000));
    const auto atCompare = captured();
    ASSERT_TRUE (waitForGrowth (capture, atCompare + songRate * 2 * sizeof (float) * 3 / 4, 10000));
    auto compared = capturedLeft (capture, atCompare);
    ASSERT_GT (compared.size(), 4096u + songRate / 4);
    compared.erase (compared.begin(), compared.end() - 4096); // compared with the song once stopped
    x.moveTo (editor.x (100), editor.y (20));
    EXPECT_FALSE (frametest::saveScreenshot ("road-5-original").empty());

    // "Sonavel" returns to the result; Space stops.
    x.click (editor.x (480), editor.y (31));
    x.moveTo (editor.x (100), editor.y (20));
    EXPECT_TRUE (waitFor ([&] { return shown (editor, compareArea) == compareBefore; }, 5000)) << "the trim stayed";
    const auto atReturn = captured();
    ASSERT_TRUE (waitForGrowth (capture, atReturn + songRate * 2 * sizeof (float) / 2, 10000));
    x.key (XK_space);
    // Stopped, the rooms ring out (a second at most) and the output falls silent.
    const auto atStop = captured();
    ASSERT_TRUE (waitForGrowth (capture, atStop + songRate * 2 * sizeof (float) * 2, 10000));
    auto afterStop = capturedLeft (capture, atStop);
    afterStop.erase (afterStop.begin(), afterStop.end() - songRate / 4);
    EXPECT_LT (rms (afterStop), 1e-4) << "Space did not stop";
    EXPECT_FALSE (frametest::saveScreenshot ("road-5-stopped").empty());
    const auto correlation = bestLagCorrelation (compared, demoSong()[0]);
    RecordProperty ("originalCorrelation", std::to_string (correlation));
    EXPECT_GT (correlation, 0.99) << "the original does not reach the output";

    // 6. Ctrl+Z undoes the room change: the drums row shows its earlier room again.
    x.key (XK_z, { XK_Control_L });
    EXPECT_TRUE (waitFor ([&] { return shown (editor, drumsRow) == drumsBefore; }, 10000)) << "the drums row did not return";
    EXPECT_TRUE (x.restOn (editor.x (736), editor.y (31), [&] { return shown (editor, tipArea) != noTip; }, 5000))
        << "no tooltip over Redo";
    EXPECT_TRUE (waitForStill (editor, tipArea, 300, 5000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-6-undone").empty());

    // 7. Export the full mix and the parts into the default folder.
    x.click (editor.x (762 + 15), editor.y (31));
    const auto exportBox = DesignArea { 340, 166, 560, 486 };
    ASSERT_TRUE (waitForStill (editor, exportBox, 300, 5000));
    x.click (editor.x (340 + 32 + 9), editor.y (166 + 140 + 23)); // "Parts"
    x.moveTo (editor.x (100), editor.y (20));
    ASSERT_TRUE (waitForStill (editor, exportBox, 300, 5000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-7-export-panel").empty());
    x.click (editor.x (340 + 404 + 62), editor.y (166 + 424 + 17));
    ASSERT_TRUE (waitForLogLine (log, "D 0x0402", 120000)) << "the export did not end";
    const auto finished = recordArguments (records (log, "0x0402").front());
    ASSERT_GE (finished.size(), 3u);
    EXPECT_EQ (finished[0], 1) << records (log, "0x0402").front();
    x.moveTo (editor.x (100), editor.y (20));
    EXPECT_TRUE (waitForStill (editor, exportBox, 300, 5000));
    EXPECT_FALSE (frametest::saveScreenshot ("road-7-exported").empty());

    const auto exports = root / "home" / "Music" / "Sonavel Exports";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator (exports))
        files.push_back (entry.path());
    EXPECT_EQ (static_cast<double> (files.size()), finished[2]) << "the count shown is not the count written";
    EXPECT_TRUE (std::filesystem::exists (exports / "Demo Song Sonavel mix.wav"));
    EXPECT_GE (files.size(), 2u) << "no part files";
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.filename().string());
        const auto [frames, rate] = wavLength (file);
        EXPECT_EQ (rate, songRate);
        EXPECT_GT (frames, songFrames) << "no room tail";
        EXPECT_LE (frames, songFrames + songRate * 3 / 2) << "a tail longer than the longest room";
    }

    // 8. Quit.
    EXPECT_TRUE (app.quit (10000));
    EXPECT_EQ (app.child.exitCode(), 0);
    EXPECT_FALSE (records (log, "0x0702").empty());
}

namespace
{
/** The user's own folder of a hostile-names run: names the outbox pass would take for its own and
    clean (".env" files, two-hour-old ".tmp", ".lock" and ".sending" files) if it followed a link to
    the folder, and a file the log would write into if it followed a link to it. */
struct UsersFiles
{
    std::filesystem::path folder, file;

    explicit UsersFiles (const std::filesystem::path& root) : folder (root / "users" / "project"), file (root / "users" / "notes.txt")
    {
        std::filesystem::create_directories (folder);
        std::ofstream (file) << "the user's notes\n";
        for (const auto* name : { ".env", "production.env", "old.tmp", "old.lock", "old.sending", "x.env" })
            std::ofstream (folder / name) << "the user's " << name << "\n";
        const auto twoHoursAgo = ::time (nullptr) - 7200;
        for (const auto& entry : std::filesystem::directory_iterator (folder))
        {
            const timespec times[2] = { { 0, UTIME_OMIT }, { twoHoursAgo, 0 } };
            ::utimensat (AT_FDCWD, entry.path().c_str(), times, 0);
        }
    }

    std::map<std::string, std::string> state() const { return testsupport::folderState (file.parent_path()); }
};

/** Starts the program, waits for its window and quits it with SIGTERM: the milliseconds each took,
    or -1 when it did not happen within the test's safety bound. */
std::pair<std::int64_t, std::int64_t> startAndQuit (XClient& x, const std::function<void()>& whileRunning = {})
{
    const auto started = steady_clock::now();
    RunningSonavel app;
    if (! app.started)
        return { -1, -1 };
    const auto window = x.waitForNamed ("Sonavel", 20000);
    const auto shown = duration_cast<milliseconds> (steady_clock::now() - started).count();
    if (whileRunning)
        whileRunning();
    const auto quitting = steady_clock::now();
    const bool quit = app.quit (20000);
    const auto ended = duration_cast<milliseconds> (steady_clock::now() - quitting).count();
    return { window ? shown : -1, quit && app.child.exitedNormally() ? ended : -1 };
}
} // namespace

// A new user's first start with a hostile name planted under one of the program's paths or one of
// the user's files that the program or its framework reads: the settings files as a FIFO or a link
// to /dev/zero, the log as a FIFO or a link to a file of the user's, the user's folders file
// (user-dirs.dirs, in HOME's .config and in XDG_CONFIG_HOME) as a FIFO or a link to /dev/zero, a FIFO
// named as a font in the user's font folders. The window opens and SIGTERM ends the program as in a
// clean home, and the user's file behind a link is unchanged. (Each once made the start wait for
// ever, grow without bound, or write the log into the user's file.) The times are printed; the bound
// only catches a hang.
TEST (SonavelProgram, HostileNamesUnderItsFilesNeitherStopItsStartNorItsQuit)
{
    SKIP_WITHOUT_DISPLAY();
    XClient x;
    ASSERT_TRUE (x.connected());
    enum class Plant { fifo, zeroLink, usersFileLink };
    struct Case { const char* name; const char* where; Plant plant; bool logOn; };
    const Case cases[] = {
        { "a clean home", nullptr, Plant::fifo, true },
        { "Sonavel.settings a FIFO", "config/Quorvane Labs/Sonavel/Sonavel.settings", Plant::fifo, false },
        { "Standalone.settings a FIFO", "config/Quorvane Labs/Sonavel/Standalone.settings", Plant::fifo, false },
        { "Sonavel.settings a link to /dev/zero", "config/Quorvane Labs/Sonavel/Sonavel.settings", Plant::zeroLink, false },
        { "Standalone.settings a link to /dev/zero", "config/Quorvane Labs/Sonavel/Standalone.settings", Plant::zeroLink, false },
        { "sonavel.log a FIFO", "desktop/sonavel/sonavel.log", Plant::fifo, true },
        { "sonavel.log a link to a file of the user's", "desktop/sonavel/sonavel.log", Plant::usersFileLink, true },
        { "HOME's user-dirs.dirs a FIFO", "home/.config/user-dirs.dirs", Plant::fifo, false },
        { "HOME's user-dirs.dirs a link to /dev/zero", "home/.config/user-dirs.dirs", Plant::zeroLink, false },
        { "XDG_CONFIG_HOME's user-dirs.dirs a FIFO", "config/user-dirs.dirs", Plant::fifo, false },
        { "XDG_CONFIG_HOME's user-dirs.dirs a link to /dev/zero", "config/user-dirs.dirs", Plant::zeroLink, false },
        { "a FIFO in ~/.fonts", "home/.fonts/Planted.ttf", Plant::fifo, false },
        { "a FIFO in XDG_DATA_HOME's fonts", "data/fonts/Planted.otf", Plant::fifo, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::IsolatedHome home;
        const std::filesystem::path root (home.path());
        const UsersFiles users (root);
        if (c.logOn)
            std::filesystem::create_directories (root / "desktop" / "sonavel");
        if (c.where != nullptr)
        {
            const auto at = root / c.where;
            std::filesystem::create_directories (at.parent_path());
            if (c.plant == Plant::fifo)
                ASSERT_EQ (::mkfifo (at.c_str(), 0644), 0);
            else
                std::filesystem::create_symlink (c.plant == Plant::zeroLink ? std::filesystem::path ("/dev/zero") : users.file, at);
        }
        const auto before = users.state();

        const auto [shownMs, quitMs] = startAndQuit (x);
        std::cout << c.name << ": window after " << shownMs << " ms, quit " << quitMs << " ms after SIGTERM\n";
        EXPECT_GE (shownMs, 0) << "no window";
        EXPECT_GE (quitMs, 0) << "SIGTERM did not end it";
        EXPECT_EQ (users.state(), before);
    }
}

// Another process holds both settings files' locks for as long as the program runs (a copy that
// hangs, or another program's exclusive lock): the window opens and answers a click on its Options button, and SIGTERM ends the
// program normally, its state saved as far as the locks allow. (A held lock once froze the first
// settings change and the quit, and SIGTERM with it.)
TEST (SonavelProgram, SettingsLocksHeldElsewhereNeitherFreezeTheWindowNorItsQuit)
{
    SKIP_WITHOUT_DISPLAY();
    XClient x;
    ASSERT_TRUE (x.connected());
    testsupport::IsolatedHome home;
    const auto folder = std::filesystem::path (home.path()) / "config/Quorvane Labs/Sonavel";
    std::filesystem::create_directories (folder);
    const testsupport::LockInOtherProcess settingsLock ((folder / "Sonavel.settings.lock").string());
    const testsupport::LockInOtherProcess frameLock ((folder / "Standalone.settings.lock").string());
    ASSERT_TRUE (settingsLock.locked && frameLock.locked);

    bool menuOpened = false;
    const auto [shownMs, quitMs] = startAndQuit (x, [&] {
        const auto window = x.waitForNamed ("Sonavel", 1000);
        if (! window)
            return;
        const auto before = x.topLevels().size();
        x.click (window->x + 8 + 30, window->y + 6 + 8);
        menuOpened = x.waitForWindow ([&] (const WindowInfo&) { return x.topLevels().size() > before; }, 10000).has_value();
    });
    std::cout << "settings locks held: window after " << shownMs << " ms, quit " << quitMs << " ms after SIGTERM\n";
    EXPECT_GE (shownMs, 0) << "no window";
    EXPECT_TRUE (menuOpened) << "the window did not answer";
    EXPECT_GE (quitMs, 0) << "SIGTERM did not end it normally";
}

// The telemetry's outbox and the crash database's "pending" replaced by links to a folder of the
// user's: the first outbox pass (20 s after start, with the dead-session scan) leaves that folder
// as it was, though "Send diagnostics" is off and its names look like stale envelopes and locks.
TEST (SonavelProgram, AnOutboxLinkedToAUsersFolderIsLeftAlone)
{
    SKIP_WITHOUT_DISPLAY();
    XClient x;
    ASSERT_TRUE (x.connected());
    testsupport::IsolatedHome home;
    const std::filesystem::path root (home.path());
    const UsersFiles users (root);
    const auto telemetry = root / "data/Quorvane Labs/Sonavel/telemetry";
    std::filesystem::create_directories (telemetry);
    std::filesystem::create_directories (root / "data/Quorvane Labs/Sonavel/SentryDB");
    std::filesystem::create_symlink (users.folder, telemetry / "outbox");
    std::filesystem::create_symlink (users.folder, root / "data/Quorvane Labs/Sonavel/SentryDB/pending");
    // A stale lock of the telemetry folder's own: the scan removes it, which says the pass has run.
    const auto staleLock = telemetry / "marker-gone.lock";
    std::ofstream (staleLock) << "";
    const timespec times[2] = { { 0, UTIME_OMIT }, { ::time (nullptr) - 7200, 0 } };
    ::utimensat (AT_FDCWD, staleLock.c_str(), times, 0);
    const auto before = users.state();

    bool passRan = false;
    const auto [shownMs, quitMs] = startAndQuit (x, [&] {
        const auto deadline = steady_clock::now() + seconds (60);
        while (! passRan && steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (milliseconds (200));
            passRan = ! std::filesystem::exists (std::filesystem::symlink_status (staleLock));
        }
        std::this_thread::sleep_for (milliseconds (1000)); // the outbox pass follows the scan at once
    });
    std::cout << "outbox linked: window after " << shownMs << " ms, quit " << quitMs << " ms after SIGTERM\n";
    EXPECT_GE (shownMs, 0);
    EXPECT_GE (quitMs, 0);
    EXPECT_TRUE (passRan) << "the telemetry pass did not run";
    EXPECT_EQ (users.state(), before);
    EXPECT_TRUE (std::filesystem::is_symlink (telemetry / "outbox"));
}
