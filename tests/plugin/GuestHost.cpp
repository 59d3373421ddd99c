// A plug-in host of the plainest kind, for the tests of Sonavel as a guest in a host's process. It
// loads the LV2 module with dlopen, makes instances through the LV2 interface, plays blocks through
// them (Lv2Guest.h), and acts out one scenario of what a host's process does around them:
//   plugin_guest_host <LV2 bundle> blas
//       the host multiplies with OpenBLAS on two threads while instances come and go and the
//       module is loaded and unloaded three times;
//   plugin_guest_host <LV2 bundle> <scenario>
//       X scenarios, with the X display the plug-in's framework opens and one of the host's own
//       (each an Xvfb server this program starts and stops): handler-before, handler-after,
//       handler-passes-back, display-closed, lost-editor, unloaded (see each function below).
// Exits 0 when what the scenario expects held, 1 with a line on standard error saying what did
// not, 2 when the module cannot be used, 4 (with "SKIP: " and the reason) without Xvfb; a host
// handler that ends the process exits 3.
#include "tests/plugin/Lv2Guest.h"
#include "tests/support/XvfbDisplay.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

using namespace guest;
using Module = Lv2Module;
using Instance = Lv2Instance;

UridMap& uridMap = UridMap::shared();

/** The process's standard error through a pipe that this program reads along, so that it can wait
    for what the plug-in prints; everything is passed on to the real standard error. */
class ErrorWatch
{
public:
    ErrorWatch()
    {
        int ends[2];
        if (::pipe (ends) != 0)
            fail ("no pipe for standard error");
        original = ::dup (2);
        ::dup2 (ends[1], 2);
        ::close (ends[1]);
        reader = std::thread ([this, from = ends[0]]
        {
            char buffer[4096];
            for (ssize_t got; (got = ::read (from, buffer, sizeof buffer)) > 0;)
            {
                [[maybe_unused]] const auto written = ::write (original, buffer, static_cast<size_t> (got));
                const std::lock_guard<std::mutex> held (mutex);
                text.append (buffer, static_cast<size_t> (got));
                grew.notify_all();
            }
        });
        reader.detach(); // reads until the process ends
    }

    bool waitFor (const std::string& wanted, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> held (mutex);
        return grew.wait_for (held, timeout, [&] { return text.find (wanted) != std::string::npos; });
    }

    bool holds (const std::string& wanted)
    {
        const std::lock_guard<std::mutex> held (mutex);
        return text.find (wanted) != std::string::npos;
    }

private:
    int original = -1;
    std::mutex mutex;
    std::condition_variable grew;
    std::string text;
    std::thread reader;
};

//==================================================================================================
// The host's side of Xlib.

std::atomic<Display*> hostDisplay { nullptr };
std::atomic<int> hostDisplayErrors { 0 }, otherDisplayErrors { 0 }, passedOn { 0 }, hostExits { 0 };
XIOErrorHandler handlerBeforePassingOn = nullptr;

/** A host's handler that notes which display broke and returns. */
int noteDisplay (Display* display)
{
    ++(display == hostDisplay.load() ? hostDisplayErrors : otherDisplayErrors);
    return 0;
}

/** A toolkit's handler (as GTK's is): ends the process for any display but the host's own. */
int endProcess (Display* display)
{
    if (display == hostDisplay.load())
    {
        ++hostDisplayErrors;
        return 0;
    }
    std::fprintf (stderr, "the host's handler ended the process for a display of the plug-in\n");
    std::fflush (stderr);
    std::_Exit (3);
}

/** A library's handler that hands every display on to the handler it found in front of it. */
int passOn (Display* display)
{
    ++passedOn;
    return handlerBeforePassingOn (display);
}

void noteHostExit (Display*, void*)
{
    ++hostExits;
}

/** The two X servers of an X scenario: the one DISPLAY names for the plug-in and the host's own. */
struct Servers
{
    std::unique_ptr<testsupport::XvfbDisplay> framework = std::make_unique<testsupport::XvfbDisplay>();
    std::unique_ptr<testsupport::XvfbDisplay> host = std::make_unique<testsupport::XvfbDisplay>();
    std::string frameworkName = framework->display(), hostName = host->display();
};

ErrorWatch* errors = nullptr;

/** Stops the plug-in's X server and waits until the plug-in's handler has had it. */
void loseFrameworkDisplay (Servers& servers)
{
    servers.framework.reset();
    expect (errors->waitFor ("the plug-in goes on without a display", 20s), "the plug-in did not report its lost display");
    say ("the plug-in lost its display");
}

/** Opens the host's own display, with an exit handler that returns, as a host with its own window
    does. */
Display* openHostDisplay (const std::string& name)
{
    auto* display = XOpenDisplay (name.c_str());
    expect (display != nullptr, "the host's display does not open");
    XSetIOErrorExitHandler (display, noteHostExit, nullptr);
    hostDisplay = display;
    return display;
}

/** Stops the host's X server and makes Xlib find out; the dead display is never closed. */
void loseHostDisplay (Servers& servers)
{
    servers.host.reset();
    XSync (hostDisplay.load(), False);
    say ("the host lost its display");
}

void playAfterLoss (Instance& instance)
{
    expect (instance.play (8), "the instance played values that are not finite");
    say ("the instance plays on");
}

//==================================================================================================
// Scenarios.

/** The host multiplies on two OpenBLAS threads from a thread of its own while instances come and go
    and the module is loaded and unloaded: its BLAS keeps its thread count and its results. */
void blas (const std::string& bundle)
{
    openblas_set_num_threads (2);
    const int hostThreads = openblas_get_num_threads();
    constexpr int n = 160;
    std::vector<float> a (n * n), b (n * n), reference (n * n), c (n * n);
    for (int i = 0; i < n * n; ++i)
    {
        a[(size_t) i] = std::sin (0.37f * (float) i);
        b[(size_t) i] = std::cos (0.11f * (float) i);
    }
    cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f, reference.data(), n);

    std::atomic<bool> stop { false };
    std::atomic<int> products { 0 }, wrong { 0 };
    std::thread host ([&]
    {
        while (! stop)
        {
            cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f, c.data(), n);
            float worst = 0.0f;
            for (int i = 0; i < n * n; ++i)
                worst = std::max (worst, std::abs (c[(size_t) i] - reference[(size_t) i]));
            if (worst > 1e-3f)
                ++wrong;
            ++products;
        }
    });
    for (int round = 0; round < 3; ++round)
    {
        Module module (bundle);
        {
            Instance first (module), second (module);
            expect (first.play (4) && second.play (4), "an instance played values that are not finite");
        }
        say ("round " + std::to_string (round) + ": the last instance is gone");
    }
    const int before = products.load();
    while (products.load() < before + 3)
        std::this_thread::sleep_for (1ms);
    stop = true;
    host.join();

    say ("the host's products: " + std::to_string (products.load()) + ", wrong: " + std::to_string (wrong.load()));
    expect (openblas_get_num_threads() == hostThreads,
            "the host's BLAS runs on " + std::to_string (openblas_get_num_threads()) + " threads now, not "
                + std::to_string (hostThreads));
    expect (wrong.load() == 0, "the host's products went wrong");
}

/** The host set its handler before the plug-in came: the plug-in's display goes without it, the
    host's own display still reaches it. */
void handlerBefore (Servers& servers, const std::string& bundle)
{
    XSetIOErrorHandler (noteDisplay);
    openHostDisplay (servers.hostName);
    Module module (bundle);
    Instance instance (module);
    instance.play (4);
    loseFrameworkDisplay (servers);
    playAfterLoss (instance);
    expect (otherDisplayErrors == 0, "the host's handler was called for the plug-in's display");
    loseHostDisplay (servers);
    expect (hostDisplayErrors == 1 && hostExits == 1, "the host's handler did not get its own display");
}

/** The host's toolkit set a handler that ends the process after the first instance was made (GTK
    does as it opens its display); the next instance puts the guard in front of it again. */
void handlerAfter (Servers& servers, const std::string& bundle)
{
    Module module (bundle);
    Instance first (module);
    first.play (4);
    XSetIOErrorHandler (endProcess);
    openHostDisplay (servers.hostName);
    Instance second (module);
    second.play (4);
    loseFrameworkDisplay (servers);
    playAfterLoss (second);
    loseHostDisplay (servers);
    expect (hostDisplayErrors == 1 && hostExits == 1, "the host's handler did not get its own display");
}

/** A library put a handler in front of the plug-in's that passes every display on to the plug-in's,
    which passes the host's display back: the plug-in's handler sends it to the handler the process
    had first instead of round in a circle. */
void handlerPassesBack (Servers& servers, const std::string& bundle)
{
    XSetIOErrorHandler (noteDisplay);
    Module module (bundle);
    Instance first (module);
    handlerBeforePassingOn = XSetIOErrorHandler (passOn);
    openHostDisplay (servers.hostName);
    Instance second (module);
    second.play (4);
    loseHostDisplay (servers);
    expect (passedOn == 1 && hostDisplayErrors == 1 && hostExits == 1,
            "the host's display went round " + std::to_string (passedOn.load()) + " times and reached the first handler "
                + std::to_string (hostDisplayErrors.load()) + " times");
    loseFrameworkDisplay (servers);
    playAfterLoss (second);
    expect (otherDisplayErrors == 0, "the first handler was called for the plug-in's display");
}

/** The framework closed its display with its last instance; the host's display opened next, likely
    at the same address, is the host's and reaches the host's handler. */
void displayClosed (Servers& servers, const std::string& bundle)
{
    XSetIOErrorHandler (noteDisplay);
    Module module (bundle);
    {
        Instance instance (module);
        instance.play (4);
    }
    say ("the last instance is gone");
    // On the server the framework used, as a host's windows would open on the user's display, some
    // from this thread (which closed the framework's) and some from new ones: one of them may well be
    // where the framework's display was (the allocator decides; nothing here depends on it).
    std::vector<Display*> displays;
    for (int i = 0; i < 8; ++i)
    {
        Display* display = nullptr;
        if (i % 2 == 0)
            display = XOpenDisplay (servers.frameworkName.c_str());
        else
            std::thread ([&] { display = XOpenDisplay (servers.frameworkName.c_str()); }).join();
        expect (display != nullptr, "the host's display does not open");
        XSetIOErrorExitHandler (display, noteHostExit, nullptr);
        displays.push_back (display);
    }
    servers.framework.reset();
    for (auto* display : displays)
    {
        hostDisplay = display;
        XSync (display, False);
    }
    expect (! errors->holds ("the plug-in goes on"), "the plug-in took a display of the host's for its own");
    expect (hostDisplayErrors == 8 && hostExits == 8,
            "the host's handler got " + std::to_string (hostDisplayErrors.load()) + " of its 8 displays");
    say ("the host's handler got its displays");
}

/** After the loss the editor is refused rather than opened on the dead display, whose lock Xlib's
    error path left held in a host that made Xlib thread-safe. */
void lostEditor (Servers& servers, const std::string& bundle)
{
    XInitThreads();
    Module module (bundle);
    Instance instance (module);
    instance.play (4);
    loseFrameworkDisplay (servers);
    // The refusal follows the handler's line (checked by the test, not here, so that an editor that
    // would hang is tried all the same).
    errors->waitFor ("Sonavel: no display found", 2s);

    auto* const sentinel = reinterpret_cast<LV2UI_Widget> (0x5EA1);
    struct Attempt
    {
        std::mutex mutex;
        std::condition_variable done;
        bool returned = false;
        LV2UI_Handle ui = nullptr;
        LV2UI_Widget widget = nullptr;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->widget = sentinel;
    std::thread ([attempt, &module, handle = instance.handle]
    {
        LV2_Feature access { LV2_INSTANCE_ACCESS_URI, handle };
        LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (0x200001) };
        LV2_Feature map { LV2_URID__map, uridMap.feature() };
        const LV2_Feature* features[] = { &access, &parent, &map, nullptr };
        LV2UI_Widget widget = attempt->widget;
        auto* ui = module.ui->instantiate (module.ui, module.descriptor->URI, module.bundle.c_str(), [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                           nullptr, &widget, features);
        const std::lock_guard<std::mutex> held (attempt->mutex);
        attempt->ui = ui;
        attempt->widget = widget;
        attempt->returned = true;
        attempt->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> held (attempt->mutex);
    if (! attempt->done.wait_for (held, 20s, [&] { return attempt->returned; }))
        fail ("opening the editor after the loss did not return");
    expect (attempt->widget == sentinel, "an editor opened on the dead display");
    if (attempt->ui != nullptr)
        module.ui->cleanup (attempt->ui);
    held.unlock();
    say ("the editor was refused");
    playAfterLoss (instance);
}

/** A library put a handler in front of the plug-in's that passes displays on to it; then the host
    unloads the plug-in. The plug-in's handler must still be there when the host's display breaks. */
void unloaded (Servers& servers, const std::string& bundle)
{
    XSetIOErrorHandler (noteDisplay);
    {
        Module module (bundle);
        Instance instance (module);
        instance.play (4);
        handlerBeforePassingOn = XSetIOErrorHandler (passOn);
    }
    say ("the module is unloaded");
    openHostDisplay (servers.hostName);
    loseHostDisplay (servers);
    expect (passedOn == 1 && hostDisplayErrors == 1 && hostExits == 1, "the host's display did not reach the host's handler");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <LV2 bundle> <scenario>\n", argv[0]);
        return 2;
    }
    const std::string bundle = argv[1], scenario = argv[2];
    if (scenario == "blas")
    {
        blas (bundle);
        say ("done");
        return 0;
    }

    const std::map<std::string, std::function<void (Servers&, const std::string&)>> xScenarios {
        { "handler-before", handlerBefore },     { "handler-after", handlerAfter },
        { "handler-passes-back", handlerPassesBack }, { "display-closed", displayClosed },
        { "lost-editor", lostEditor },           { "unloaded", unloaded },
    };
    const auto found = xScenarios.find (scenario);
    if (found == xScenarios.end())
    {
        std::fprintf (stderr, "no scenario %s\n", scenario.c_str());
        return 2;
    }
    Servers servers;
    if (! servers.framework->available() || ! servers.host->available())
    {
        std::fprintf (stderr, "SKIP: %s\n", servers.framework->whyNot().c_str());
        return 4;
    }
    ::setenv ("DISPLAY", servers.frameworkName.c_str(), 1);
    ErrorWatch watch;
    errors = &watch;
    found->second (servers, bundle);
    say ("done");
    std::fflush (nullptr);
    // The dead displays and the plug-in's threads are left as a host would leave them at its end.
    std::_Exit (0);
}
