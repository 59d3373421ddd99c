// Cost of one tick of the editor's views on the message thread while the standalone application plays:
// the real frame window (rev::StandaloneFilterWindow with its plug-in holder, SonavelProcessor and
// SonavelEditor) over a processed six-part, 3-minute song at 44.1 kHz (imported and analysed through
// the editor, with a stand-in engine that hands back prepared parts), each part in a room of its own
// from a small factory pack at a mix of 40 %, at window scale 1 (1240 x 818) and 1.5 (1860 x 1227).
// The audio goes to the frame's capture device, whose thread runs the processor in 512-frame blocks
// at the pace of real time, as a sound card would.
//
// A tick ("PlayingTick") is, every 33 ms while the transport plays, the callback of every view timer
// that runs (the editor, header, timeline, parts list, space panel, its tail canvas and the hidden
// mode switch) once, all in the same frame as the worst case of their different periods, followed
// by the repaint they asked for: the window's peer paints the invalid region into its image and puts
// it into the window, and the tick ends when the X server has carried that out (PeerRepaint.h). The
// message loop does not run while measuring, so no timer of the framework's fires in between.
// Peer measured in the same run ("WindowRepaint"): a repaint of the whole window after a tick in which
// nothing changed (transport stopped, rooms and meters at rest). "IdleTick" is such a tick itself,
// which repaints nothing.
// Each figure is also given as its share of a 16.7 ms frame at 60 frames a second ("frame_share");
// "repainted" is the share of ticks whose repaint painted anything at all. The ratios printed last are
// the peer's time over the tick's (above 1: the tick costs less than repainting the whole window).
//
// Needs Xvfb: the program starts its own X screen of 2560 x 1600 (the window at scale 1.5 does not fit
// the tests' 1600 x 1000 one) and never uses DISPLAY. The pointer stays off the window.
#include "app/SettingsFile.h"
#include "bench/editor/PeerRepaint.h"
#include "bench/support/RatioReporter.h"
#include "processor/SonavelProcessor.h"
#include "rooms/IrLibrary.h"
#include "scene/PartParam.h"
#include "scene/StemKey.h"
#include "session/SharedServices.h"
#include "standalone/CaptureDeviceType.h"
#include "standalone/FrameSettingsFile.h"
#include "standalone/StandaloneFilterWindow.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/WavWriter.h"
#include "tests/support/XvfbDisplay.h"
#include "tools/roompackmaker/PackMaker.h"
#include "tools/roompackmaker/RoomRecipe.h"
#include "ui/SonavelEditor.h"
#include "ui/SonavelEditorContent.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

namespace juce
{
// The Linux message loop's single step: the benchmark runs the loop itself while it sets the window
// up, and not at all while it measures.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr auto tickPeriod = std::chrono::milliseconds (33);  // the timeline's and the parts list's timer
constexpr int rate = 44100;
constexpr std::int64_t songFrames = 180 * static_cast<std::int64_t> (rate);
constexpr int screenWidth = 2560, screenHeight = 1600;
constexpr float songGain = 0.4f;
constexpr float roomMixPercent = 40.0f;

// One room per part, as a user might give them: each part's own kind of room, all different.
const std::array<std::string, rev::kStemCount> partRooms = { "Plates/Vocal Plate", "Rooms/Drum Room", "Rooms/Small Room",
                                                             "Rooms/Guitar Room", "Halls/Concert Hall", "Halls/Grand Hall" };

/** Runs the message loop until `done` returns true or `timeoutMs` has passed; returns `done()`. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (Clock::now() >= deadline)
            return done();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

void require (bool condition, const std::string& what)
{
    if (! condition)
        throw std::runtime_error (what);
}

/** Part `part`'s dry and room sound: seeded noise in phrases and beats of the part's own length. */
testsupport::Channels partAudio (int part, bool room)
{
    const double phrase = 4.0 + part, beat = 0.25 * (1 + part % 3), decay = room ? 2.0 : 9.0 + part;
    const float gain = room ? 0.06f : 0.25f;
    testsupport::Channels channels (2, std::vector<float> (static_cast<size_t> (songFrames)));
    std::minstd_rand random (static_cast<unsigned> (1 + part * 2 + (room ? 1 : 0)));
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (std::int64_t f = 0; f < songFrames; ++f)
    {
        const double t = static_cast<double> (f) / rate;
        const double shape = std::fmod (t, phrase) < 0.8 * phrase ? 1.0 : 0.1;
        const auto level = gain * static_cast<float> (shape * (0.2 + std::exp (-std::fmod (t, beat) * decay)));
        channels[0][static_cast<size_t> (f)] = level * noise (random);
        channels[1][static_cast<size_t> (f)] = level * noise (random);
    }
    return channels;
}

/** Writes the six parts' "dry_" and "room_" files into `folder` and returns the song: their sum, at a
    level that does not clip. */
testsupport::Channels writeParts (const std::filesystem::path& folder)
{
    std::filesystem::create_directories (folder);
    testsupport::Channels song (2, std::vector<float> (static_cast<size_t> (songFrames), 0.0f));
    for (int part = 0; part < rev::kStemCount; ++part)
        for (const bool room : { false, true })
        {
            const auto audio = partAudio (part, room);
            for (size_t c = 0; c < 2; ++c)
                for (size_t f = 0; f < audio[c].size(); ++f)
                    song[c][f] += songGain * audio[c][f];
            const auto name = std::string (room ? "room_" : "dry_") + rev::kStemKeys[static_cast<size_t> (part)].key + ".wav";
            testsupport::writeWav ((folder / name).string(), audio, rate, testsupport::WavEncoding::int16);
        }
    return song;
}

/** An engine that leaves the prepared parts in its output folder (hard links, copies where links
    fail) and reports a finished full-mix analysis. A call without an output folder (the speed
    measurement) fails. */
juce::String linkingEngine (const std::filesystem::path& parts)
{
    return "[ -n \"$out\" ] || exit 1\n"
           "parts='" + juce::String (parts.string()) + "'\n"
           "for k in vocals drums bass guitar piano other; do\n"
           "  for f in dry_$k.wav room_$k.wav; do ln -f \"$parts/$f\" \"$out/$f\" 2>/dev/null || cp \"$parts/$f\" \"$out/$f\"; done\n"
           "done\n"
           "echo '{\"mode\": \"mix\", \"strength\": \"high\"}' > \"$out/meta.json\"\n"
           "echo '{\"event\": \"done\"}'\n";
}

/** A see-through component over the whole window that paints nothing and notes the window's paints:
    any repaint of the window paints it too. */
struct PaintProbe : juce::Component
{
    PaintProbe() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        painted = painted.getUnion (g.getClipBounds());
    }

    /** The bounds of what was painted since the last call, in the window's coordinates. */
    juce::Rectangle<int> takePainted() { return std::exchange (painted, {}); }

    int paints = 0;
    juce::Rectangle<int> painted;
};

void tickIfRunning (juce::Timer& timer)
{
    if (timer.isTimerRunning())
        timer.timerCallback();
}

/** One tick of every view timer that runs, in the order the content stacks the views. The editor's
    and the parts list's timers run from construction to destruction. */
void tickEveryView (SonavelEditor& editor)
{
    auto& c = editor.getContent();
    editor.timerCallback();
    tickIfRunning (c.header);
    tickIfRunning (c.timeline);
    c.partsList.tick();
    tickIfRunning (c.spacePanel);
    tickIfRunning (c.spacePanel.tail);
    tickIfRunning (c.spacePanel.roomEqView);
    tickIfRunning (c.spacePanel.partEqView);
    tickIfRunning (c.spacePanel.transients);
    tickIfRunning (c.modeSwitch);
    tickIfRunning (c.roomBrowser);
    tickIfRunning (c.exportPanel);
    tickIfRunning (c.processPanel);
    tickIfRunning (c.settingsPage);
}

/** The private screen, home and engine, the standalone window over a processed song, and the state
    the benchmarks ask for. */
class World
{
public:
    World()
    {
        require (screen.available(), screen.whyNot());
        environment.set ("DISPLAY", screen.display());
        // Run as the standalone program does: the framework then sets up Xlib for threads and installs
        // its X error handlers, which otherwise end the process at the first X error.
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        prepareFiles();
        openWindow();
        processSong();
        giveRooms();
    }

    ~World()
    {
        if (window != nullptr)
            window->Component::removeChildComponent (&probe);
        window = nullptr;
        frameSettings = nullptr;
        SonavelEditor::setUpdatePageReaderForTesting (nullptr);
        rev::releaseAllSharedServices();
        gui = nullptr;
    }

    SonavelEditor& getEditor() { return *editor; }
    juce::ComponentPeer& peer() { return *window->getPeer(); }
    PaintProbe& getProbe() { return probe; }

    /** The window at `scale` of the design, laid out and painted whole. */
    void useScale (float scale)
    {
        const int width = juce::roundToInt (SonavelEditor::designWidth * scale);
        const int height = juce::roundToInt (SonavelEditor::designHeight * scale);
        if (editor->getWidth() != width || editor->getHeight() != height)
        {
            editor->setSize (width, height);
            window->setTopLeftPosition (0, 0);  // on the screen at either size
            probe.setBounds (window->getLocalBounds());
            pumpFor (500);
        }
        require (editor->getWidth() == width && editor->getHeight() == height, "the editor did not take the size");
        window->repaint();
        flushPaints();
    }

    /** Plays from 10 s in, with the views' own timers running for a second first. */
    void startPlaying()
    {
        auto& model = editor->getModel();
        model.setPlayheadSeconds (10.0);
        model.setPlaying (true);
        pumpFor (1000);
        flushPaints();
        require (model.isPlaying(), "the transport does not play");
    }

    /** Stops the transport and waits until ten ticks in a row change nothing: the rooms' tails and the
        meters at rest. False when the window never comes to rest. */
    bool stopAndRest()
    {
        editor->getModel().setPlaying (false);
        pumpFor (1000);
        const auto deadline = Clock::now() + std::chrono::seconds (20);
        int quietTicks = 0;
        while (quietTicks < 10 && Clock::now() < deadline)
        {
            pumpFor (static_cast<int> (tickPeriod.count()));
            flushPaints();
            probe.takePainted();
            tickEveryView (*editor);
            flushPaints();
            quietTicks = paintedOnlyAtRest (probe.takePainted()) ? quietTicks + 1 : 0;
        }
        return quietTicks >= 10;
    }

    /** True when a tick's repaint, of these bounds, showed no change. */
    static bool paintedOnlyAtRest (juce::Rectangle<int> painted) { return painted.isEmpty(); }

    /** Paints what is pending and takes in the server's reports, outside the measured time. */
    void flushPaints()
    {
        require (pumpUntil ([&] { return editorbench::settlePaints (peer()); }, 5000), "a paint of the window never finished");
        editorbench::repaintNow (peer());
    }

private:
    void prepareFiles()
    {
        testsupport::pointFoldersAt (home.path(), environment);
        const std::filesystem::path root (home.path());

        std::filesystem::create_directories (rev::IrLibrary::packPath().parent_path());
        std::vector<std::string> rooms (partRooms.begin(), partRooms.end());
        roompack::makePack (roompack::demoRecipe(), { 48000, 0, rooms, 2 }, rev::IrLibrary::packPath().string());

        song = root / "Bench Song.wav";
        testsupport::writeWav (song.string(), writeParts (root / "parts"), rate, testsupport::WavEncoding::int16);
        engine = std::make_unique<testsupport::FakeEngine> (juce::File ((root / "engine").string()), linkingEngine (root / "parts"));
        environment.set ("SONAVEL_ENGINE", engine->program().getFullPathName().toStdString());
        environment.set (rev::CaptureDeviceType::fileVariable, (root / "capture.raw").string());

        frameSettings = std::make_unique<rev::FrameSettingsFile> (rev::FrameSettingsFile::defaultUserFile(), juce::File());
        frameSettings->setValue ("audioSetup", R"(<DEVICESETUP deviceType="Capture" audioOutputDeviceName="Capture file" audioDeviceRate="44100" audioDeviceBufferSize="512"/>)");
        rev::SettingsFile::instance().setValue ("windowScale", 1.0);
        // No update check over the network: the check finds no answer at once.
        SonavelEditor::setUpdatePageReaderForTesting ([] (rev::updatecheck::CancelToken&) { return std::string(); });
    }

    void openWindow()
    {
        SonavelProcessor::setEditorFactory ([] (SonavelProcessor& p) -> juce::AudioProcessorEditor* { return new SonavelEditor (p); });
        auto holder = std::make_unique<rev::StandalonePluginHolder> (frameSettings.get(),
                                                                     [] { return std::make_unique<SonavelProcessor>(); });
        window = std::make_unique<rev::StandaloneFilterWindow> (std::move (holder), [] {});
        editor = dynamic_cast<SonavelEditor*> (window->getEditor());
        require (editor != nullptr, "the window shows no Sonavel editor");
        window->Component::addAndMakeVisible (probe);
        probe.setBounds (window->getLocalBounds());
        require (pumpUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000), "the window never showed");
        // The pointer away from the window: no hover state, no tooltip.
        juce::Desktop::setMousePosition ({ screenWidth - 10, screenHeight - 10 });
        window->setTopLeftPosition (0, 0);
        auto* device = window->getPluginHolder().getDeviceManager().getCurrentAudioDevice();
        require (device != nullptr && device->getName() == rev::CaptureDeviceType::deviceName, "the capture device did not open");
    }

    /** The song from the timeline's road: imported, the process panel's Process pressed, processed. */
    void processSong()
    {
        auto& model = editor->getModel();
        auto& panel = editor->getContent().processPanel;
        model.importFile (juce::File (song.string()));
        require (pumpUntil ([&] { return panel.isVisible(); }, 60000), "the process panel did not open: " + model.getStatus().errorText.toStdString());
        panel.getProcessButton().onClick();
        require (pumpUntil ([&] { return model.getStatus().state == rev::ui::Model::processed; }, 120000),
                 "the song was not processed: " + model.getStatus().errorText.toStdString());
        require (pumpUntil ([&] { return ! panel.isVisible(); }, 5000), "the process panel stayed open");
    }

    void giveRooms()
    {
        auto& model = editor->getModel();
        for (int part = 0; part < rev::kStemCount; ++part)
        {
            model.setPartRoom (part, partRooms[static_cast<size_t> (part)]);
            model.setPartParamAsGesture (part, rev::PartRow::mix, roomMixPercent);
        }
        require (pumpUntil ([&]
                            {
                                for (int part = 0; part < rev::kStemCount; ++part)
                                    if (model.getRoomIr (part) == nullptr)
                                        return false;
                                return true;
                            },
                            60000),
                 "the parts' rooms were not shaped");
        editor->selectPart (0);
        pumpFor (500);
    }

    testsupport::XvfbDisplay screen { screenWidth, screenHeight };
    testsupport::TemporaryFolder home;
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::filesystem::path song;
    std::unique_ptr<testsupport::FakeEngine> engine;
    std::unique_ptr<rev::FrameSettingsFile> frameSettings;
    std::unique_ptr<rev::StandaloneFilterWindow> window;
    SonavelEditor* editor = nullptr;
    PaintProbe probe;
};

std::unique_ptr<World>& worldSlot()
{
    static std::unique_ptr<World> world;
    return world;
}

World& world() { return *worldSlot(); }

/** Measures `body` once per tick period, after `before` (not measured), with the window's earlier paints
    finished first. "frame_share" is the mean measured time over a 60 Hz frame; "repainted" the share
    of measured ticks that painted the window. */
template <typename Before, typename Body>
void measureTicks (benchmark::State& state, Before&& before, Body&& body)
{
    auto& w = world();
    int painted = 0;
    double totalSeconds = 0.0;
    auto next = Clock::now();
    for (auto _ : state)
    {
        std::this_thread::sleep_until (next);
        next = Clock::now() + tickPeriod;
        if (! editorbench::settlePaints (w.peer()))
        {
            state.SkipWithError ("a paint of the window is still outstanding");
            break;
        }
        before();
        const int paintsBefore = w.getProbe().paints;
        const auto start = Clock::now();
        body();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime (elapsed.count());
        totalSeconds += elapsed.count();
        painted += w.getProbe().paints != paintsBefore ? 1 : 0;
    }
    const auto ticks = static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
    state.SetItemsProcessed (state.iterations());
    state.counters["frame_share"] = totalSeconds / ticks / frameSeconds;
    state.counters["repainted"] = painted / ticks;
}

/** One tick of every view's timer and the repaint it causes. */
void tickAndRepaint (World& w)
{
    tickEveryView (w.getEditor());
    editorbench::repaintNow (w.peer());
}

/** The window at `scale` with the transport stopped and nothing left to change; false (and the
    benchmark skipped) when it never comes to rest. */
bool restAt (benchmark::State& state, World& w, float scale)
{
    w.useScale (scale);
    if (w.stopAndRest())
        return true;
    state.SkipWithError ("the window never came to rest");
    return false;
}

void playingTick (benchmark::State& state, float scale)
{
    auto& w = world();
    w.useScale (scale);
    w.startPlaying();
    measureTicks (state, [] {}, [&] { tickAndRepaint (w); });
    if (! w.getEditor().getModel().isPlaying())
        state.SkipWithError ("the transport stopped while measuring");
}

void idleTick (benchmark::State& state, float scale)
{
    auto& w = world();
    if (restAt (state, w, scale))
        measureTicks (state, [] {}, [&] { tickAndRepaint (w); });
}

// The peer: a tick in which nothing changed (not measured), then the whole window repainted.
void windowRepaint (benchmark::State& state, float scale)
{
    auto& w = world();
    if (! restAt (state, w, scale))
        return;
    measureTicks (state,
                  [&] {
                      w.getProbe().takePainted();
                      tickAndRepaint (w);
                      if (! w.paintedOnlyAtRest (w.getProbe().takePainted()))
                          state.SkipWithError ("a tick at rest changed what the window shows");
                  },
                  [&] {
                      w.getEditor().getTopLevelComponent()->repaint();
                      editorbench::repaintNow (w.peer());
                  });
}

const char* scaleName (float scale) { return scale == 1.0f ? "x1" : "x1.5"; }

void registerBenchmarks()
{
    for (const float scale : { 1.0f, 1.5f })
    {
        const std::string suffix = std::string ("_") + scaleName (scale);
        benchmark::RegisterBenchmark (("PlayingTick" + suffix).c_str(), playingTick, scale)
            ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (150);
        benchmark::RegisterBenchmark (("IdleTick" + suffix).c_str(), idleTick, scale)
            ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (150);
        benchmark::RegisterBenchmark (("WindowRepaint" + suffix).c_str(), windowRepaint, scale)
            ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (60);
    }
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        worldSlot() = std::make_unique<World>();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "bench_editor: %s\n", e.what());
        worldSlot() = nullptr;
        return 1;
    }
    registerBenchmarks();
    const int code = benchsupport::runWithRatios (argc, argv, { { "PlayingTick_x1", "WindowRepaint_x1" },
                                                                { "PlayingTick_x1.5", "WindowRepaint_x1.5" } });
    worldSlot() = nullptr;
    return code;
}
