// A plain host that checks Sonavel leaves a host's process as it found it. It records the
// process-wide state a module can touch, loads the LV2 or the VST3 module in one case, unloads it,
// and records again:
//   plugin_state_host <lv2|vst3> <bundle> <case> <display|none>
//     case scan:    the module opened and closed with no instance, as a scanner does;
//     case default: an instance in the default mode, playing blocks;
//     case live:    an instance with Live on (a state in real-time quality; the Live model and a fresh
//                   home come from the environment), unloaded while its first tuning runs;
//     case exit:    an instance with Live on, and for LV2 its editor open in a window of the host's
//                   (display only), whose rooms, capture and timer threads run as the host calls
//                   exit() with the instance alive, while the host's audio thread goes on (its UI
//                   thread has stopped idling the editor); an exit handler of the host's, registered
//                   before the module loads, then lingers, as a slow machine's exit does after the
//                   module's static objects have gone. Nothing is recorded (run it under a memory
//                   checker);
//     display:      with DISPLAY naming an Xvfb server this program starts; none: with DISPLAY naming
//                   a display where no server runs.
// What it records: every resource limit, the working directory, the environment, the umask, every
// signal's disposition and the main thread's signal mask, the locale, OpenBLAS's thread count, the
// Xlib error and I/O error handlers, the process's threads and its loaded libraries (less those the
// system keeps loaded once anything loads them: marked never to be unloaded, and what they need); and
// FFTW's plans in single and double precision before and after, which must plan and give the same
// values.
// Exits 0 when all is as before (the exit case: through its exit (0)), 1 with "FAILED: " lines saying
// what changed, 2 when the module cannot be used, 4 (with "SKIP: ") without Xvfb. A crash ends it by
// its signal.
#include "tests/plugin/LibraryLinks.h"
#include "tests/plugin/Lv2Guest.h"
#include "tests/support/RunningThreads.h"
#include "tests/support/XvfbDisplay.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <X11/Xlib.h>
#include <cblas.h>
#include <fftw3.h>
#include <elf.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <complex>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

extern char** environ;

namespace
{
using namespace std::chrono_literals;
using namespace guest;
namespace fs = std::filesystem;
namespace vst = Steinberg::Vst;

constexpr const char* liveThreadName = "Sonavel realtime de-reverb";
// The threads an instance runs beside the audio: the rooms' render thread, the session's capture
// thread and the framework's timer thread.
constexpr const char* instanceThreadNames[] = { "Sonavel rooms", "Sonavel capture", "JUCE Timer" };

//==================================================================================================
// What the process holds.

/** The process's threads now: id and name. */
std::map<std::string, std::string> threads()
{
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const auto& task : fs::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        found[task.path().filename().string()] = name;
    }
    return found;
}

std::set<std::string> loadedLibraries()
{
    std::set<std::string> names;
    ::dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
            static_cast<std::set<std::string>*> (data)->insert (info->dlpi_name);
        return 0;
    }, &names);
    return names;
}

/** Of the libraries loaded since `before`, those the system itself keeps once loaded: marked never to
    be unloaded (as OpenSSL's and p11-kit's are), and what those need. A module that needs one of them
    (through libcurl, say) cannot take it away again; every other library must go with the module. */
std::set<std::string> keptBySystem (const std::set<std::string>& added)
{
    std::set<std::string> kept, neededByKept;
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& path : added)
        {
            if (kept.count (path) != 0)
                continue;
            const auto links = plugintest::LibraryLinks::read (path);
            if (links.neverUnloaded || neededByKept.count (fs::path (path).filename().string()) != 0)
            {
                kept.insert (path);
                neededByKept.insert (links.needed.begin(), links.needed.end());
                grew = true;
            }
        }
    }
    return kept;
}

int hostXError (Display*, XErrorEvent*) { return 0; }
int hostXIoError (Display*) { return 0; }

/** Every item as text, keyed by what it is, so that two records compare item by item. */
using ProcessState = std::map<std::string, std::string>;

ProcessState recordState()
{
    ProcessState state;
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource)
    {
        rlimit limit {};
        ::getrlimit (static_cast<__rlimit_resource_t> (resource), &limit);
        state["resource limit " + std::to_string (resource)] = std::to_string (limit.rlim_cur) + ":" + std::to_string (limit.rlim_max);
    }
    state["working directory"] = fs::current_path().string();
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        state["environment " + text.substr (0, text.find ('='))] = text;
    }
    const auto mask = ::umask (0);
    ::umask (mask);
    state["umask"] = std::to_string (mask);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        struct sigaction action {};
        if (::sigaction (signal, nullptr, &action) != 0)
            continue;
        std::string text = std::to_string (reinterpret_cast<std::uintptr_t> (action.sa_handler)) + " flags "
                         + std::to_string (action.sa_flags) + " mask";
        for (int other = 1; other < NSIG; ++other)
            if (sigismember (&action.sa_mask, other) == 1)
                text.append (1, ' ').append (std::to_string (other));
        state["signal " + std::to_string (signal)] = text;
    }
    sigset_t blocked;
    ::pthread_sigmask (SIG_BLOCK, nullptr, &blocked);
    std::string blockedText;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember (&blocked, signal) == 1)
            blockedText.append (1, ' ').append (std::to_string (signal));
    state["blocked signals"] = blockedText;
    state["locale"] = std::setlocale (LC_ALL, nullptr);
    state["OpenBLAS threads"] = std::to_string (openblas_get_num_threads());
    // Reading a handler sets the default one; the one read is set back at once.
    const auto errorHandler = XSetErrorHandler (nullptr);
    XSetErrorHandler (errorHandler);
    const auto ioErrorHandler = XSetIOErrorHandler (nullptr);
    XSetIOErrorHandler (ioErrorHandler);
    state["X error handler"] = std::to_string (reinterpret_cast<std::uintptr_t> (errorHandler));
    state["X I/O error handler"] = std::to_string (reinterpret_cast<std::uintptr_t> (ioErrorHandler));
    for (const auto& [id, name] : threads())
        state["thread " + id] = name;
    for (const auto& library : loadedLibraries())
        state["library " + library] = "loaded";
    return state;
}

/** Takes the libraries the system keeps (keptBySystem) out of `after`, saying which. */
void setAsideKeptLibraries (const ProcessState& before, ProcessState& after)
{
    std::set<std::string> added;
    for (const auto& [key, value] : after)
        if (key.rfind ("library ", 0) == 0 && before.count (key) == 0)
            added.insert (key.substr (8));
    for (const auto& path : keptBySystem (added))
    {
        say ("kept loaded by the system: " + path);
        after.erase ("library " + path);
    }
}

/** The items that differ, one line each. */
std::vector<std::string> differences (const ProcessState& before, const ProcessState& after)
{
    std::vector<std::string> lines;
    for (const auto& [key, value] : before)
    {
        const auto found = after.find (key);
        if (found == after.end())
            lines.push_back (key + ": was " + value + ", now gone");
        else if (found->second != value)
            lines.push_back (key + ": was " + value + ", now " + found->second);
    }
    for (const auto& [key, value] : after)
        if (before.count (key) == 0)
            lines.push_back (key + ": new, " + value);
    return lines;
}

/** A forward transform of a fixed signal in both precisions, planned, run and freed now. */
std::vector<double> hostTransforms()
{
    constexpr int n = 1024;
    std::vector<double> values;
    {
        auto* in = fftwf_alloc_real (n);
        auto* out = fftwf_alloc_complex (n / 2 + 1);
        auto plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE);
        expect (plan != nullptr, "the host's single-precision FFTW does not plan");
        for (int i = 0; i < n; ++i)
            in[i] = std::sin (0.05f * (float) i) + 0.25f * std::cos (0.31f * (float) i);
        fftwf_execute (plan);
        for (int k = 0; k <= n / 2; ++k)
            values.push_back (out[k][0]);
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }
    {
        auto* in = fftw_alloc_real (n);
        auto* out = fftw_alloc_complex (n / 2 + 1);
        auto plan = fftw_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE);
        expect (plan != nullptr, "the host's double-precision FFTW does not plan");
        for (int i = 0; i < n; ++i)
            in[i] = std::sin (0.05 * i) + 0.25 * std::cos (0.31 * i);
        fftw_execute (plan);
        for (int k = 0; k <= n / 2; ++k)
            values.push_back (out[k][1]);
        fftw_destroy_plan (plan);
        fftw_free (in);
        fftw_free (out);
    }
    return values;
}

//==================================================================================================
// The state a host saved with Live on: the processor's block ("VC2!", the text's length, the XML
// text) with the session in real-time quality.

std::string liveStateBlock()
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)" "\n" R"(<SONAVEL version="1"><SESSION quality="realtime"/></SONAVEL>)";
    std::string block = "VC2!";
    const auto length = static_cast<uint32_t> (xml.size() + 1);
    block.append (reinterpret_cast<const char*> (&length), sizeof length);
    block += xml;
    block += '\0';
    return block;
}

/** The block as the framework's LV2 state holds it: the byte count, ".", then six bits a character
    from the lowest bit up, in the framework's own alphabet. */
std::string frameworkBase64 (const std::string& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    const auto bits = bytes.size() * 8;
    for (std::size_t start = 0; start < bits; start += 6)
    {
        int value = 0;
        for (std::size_t bit = 0; bit < 6 && start + bit < bits; ++bit)
            if ((static_cast<unsigned char> (bytes[(start + bit) / 8]) >> ((start + bit) % 8)) & 1)
                value |= 1 << bit;
        text += alphabet[value];
    }
    return text;
}

//==================================================================================================
// The VST3 side: the module's factory, and one component with its audio processor.

bool sameId (const Steinberg::TUID a, const Steinberg::TUID b)
{
    return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
}

/** A stream over bytes in memory, as a host hands a saved state. */
class MemoryStream : public Steinberg::IBStream
{
public:
    explicit MemoryStream (std::string content) : bytes (std::move (content)) {}
    virtual ~MemoryStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (sameId (iid, Steinberg::FUnknown_iid) || sameId (iid, Steinberg::IBStream_iid))
        {
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; } // on the host's stack

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 count, Steinberg::int32* read) override
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (std::max (count, 0)), bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, n);
        position += n;
        if (read != nullptr)
            *read = static_cast<Steinberg::int32> (n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 to, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<Steinberg::int64> (position)
                                                                       : static_cast<Steinberg::int64> (bytes.size());
        position = static_cast<std::size_t> (std::clamp<Steinberg::int64> (base + to, 0, static_cast<Steinberg::int64> (bytes.size())));
        if (result != nullptr)
            *result = static_cast<Steinberg::int64> (position);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* at) override
    {
        *at = static_cast<Steinberg::int64> (position);
        return Steinberg::kResultOk;
    }

private:
    std::string bytes;
    std::size_t position = 0;
    std::atomic<Steinberg::uint32> references { 1 };
};

/** The VST3 module, entered and its factory taken for as long as the object lives. */
class Vst3Module
{
public:
    explicit Vst3Module (const std::string& bundle)
    {
        const auto path = bundle + "/Contents/x86_64-linux/Sonavel.so";
        handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            unusable (::dlerror());
        const auto enter = reinterpret_cast<bool (*) (void*)> (::dlsym (handle, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (::dlsym (handle, "GetPluginFactory"));
        if (enter == nullptr || getFactory == nullptr || ! enter (handle))
            unusable ("no VST3 module entry in " + path);
        factory = getFactory();
        if (factory == nullptr)
            unusable ("no VST3 factory in " + path);
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass, info.cid, sizeof componentClass);
        }
    }

    ~Vst3Module()
    {
        factory->release();
        if (const auto leave = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit")))
            leave();
        ::dlclose (handle);
    }

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID componentClass {};
};

/** One component, set up for 512-sample blocks at 48 kHz, active and processing until it goes. */
class Vst3Instance
{
public:
    static constexpr int maxBlock = 512;

    explicit Vst3Instance (Vst3Module& module, const std::string& state)
    {
        void* made = nullptr;
        expect (module.factory->createInstance (module.componentClass, vst::IComponent_iid, &made) == Steinberg::kResultOk && made != nullptr,
                "the plug-in refused to make a component");
        component = static_cast<vst::IComponent*> (made);
        expect (component->initialize (nullptr) == Steinberg::kResultOk, "the component did not initialise");
        void* audio = nullptr;
        expect (component->queryInterface (vst::IAudioProcessor_iid, &audio) == Steinberg::kResultOk && audio != nullptr,
                "the component has no audio processor");
        processor = static_cast<vst::IAudioProcessor*> (audio);
        vst::ProcessSetup setup { vst::kRealtime, vst::kSample32, maxBlock, 48000.0 };
        expect (processor->setupProcessing (setup) == Steinberg::kResultOk, "the processor refused 512 samples at 48 kHz");
        if (! state.empty())
        {
            MemoryStream stream (state);
            expect (component->setState (&stream) == Steinberg::kResultTrue, "the component refused the state");
        }

        for (const auto direction : { vst::kInput, vst::kOutput })
        {
            auto& buses = direction == vst::kInput ? inputs : outputs;
            buses.resize (static_cast<std::size_t> (component->getBusCount (vst::kAudio, direction)));
            for (auto& bus : buses)
            {
                bus.samples.assign (2, std::vector<float> (maxBlock, 0.0f));
                bus.pointers = { bus.samples[0].data(), bus.samples[1].data() };
                bus.buffers.numChannels = 2;
                bus.buffers.channelBuffers32 = bus.pointers.data();
            }
        }
        component->setActive (true);
        processor->setProcessing (true);
    }

    ~Vst3Instance()
    {
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
        component->terminate();
        component->release();
    }

    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;

    /** Runs `blocks` blocks of quiet noise; false when an output holds a value that is not finite. */
    bool play (int blocks)
    {
        bool finite = true;
        std::vector<vst::AudioBusBuffers> in, out;
        for (auto& bus : inputs)
            in.push_back (bus.buffers);
        for (auto& bus : outputs)
            out.push_back (bus.buffers);
        for (int b = 0; b < blocks; ++b)
        {
            for (auto& bus : inputs)
                for (std::size_t c = 0; c < 2; ++c)
                    for (int i = 0; i < maxBlock; ++i)
                        bus.samples[c][(size_t) i] = 0.1f * std::sin (0.01f * (float) ((played + b) * maxBlock + i) * (float) (c + 1));
            vst::ProcessData data;
            data.processMode = vst::kRealtime;
            data.symbolicSampleSize = vst::kSample32;
            data.numSamples = maxBlock;
            data.numInputs = static_cast<Steinberg::int32> (in.size());
            data.numOutputs = static_cast<Steinberg::int32> (out.size());
            data.inputs = in.data();
            data.outputs = out.data();
            processor->process (data);
            for (auto& bus : outputs)
                for (const auto& channel : bus.samples)
                    for (const float value : channel)
                        finite = finite && std::isfinite (value);
        }
        played += blocks;
        return finite;
    }

private:
    struct Bus
    {
        std::vector<std::vector<float>> samples;
        std::vector<float*> pointers;
        vst::AudioBusBuffers buffers;
    };

    vst::IComponent* component = nullptr;
    vst::IAudioProcessor* processor = nullptr;
    std::vector<Bus> inputs, outputs;
    int played = 0;
};

//==================================================================================================
// The cases.

enum class Case { scan, standard, live, exit };

/** Plays blocks at about the pace of the audio until the Live de-reverb's thread runs, then a little
    longer, so that the module goes while the thread's first tuning runs. */
template <typename Instance>
void playUntilTheLiveThreadTunes (Instance& instance)
{
    const auto deadline = std::chrono::steady_clock::now() + 120s; // a memory checker runs it too
    while (testsupport::threadsNamed (liveThreadName) == 0)
    {
        expect (std::chrono::steady_clock::now() < deadline, "the Live de-reverb's thread never started");
        expect (instance.play (1), "the instance played values that are not finite");
        std::this_thread::sleep_for (2ms);
    }
    say ("the Live de-reverb's thread runs");
    for (int i = 0; i < 5; ++i)
    {
        instance.play (1);
        std::this_thread::sleep_for (10ms);
    }
}

/** The tuning profile a finished tuning writes into the fresh data folder the environment names. */
fs::path tuningProfile()
{
    const char* data = std::getenv ("XDG_DATA_HOME");
    expect (data != nullptr, "the live case needs XDG_DATA_HOME naming a fresh folder");
    return fs::path (data) / "Quorvane Labs" / "Sonavel" / "rt_perf.profile";
}

/** Hands the instance the state a host saved with Live on (liveStateBlock), as the host restores it
    before activating the instance. */
void restoreLiveState (Lv2Module& module, Lv2Instance& instance)
{
    const auto* state = static_cast<const LV2_State_Interface*> (module.descriptor->extension_data (LV2_STATE__interface));
    expect (state != nullptr, "the plug-in has no state interface");
    struct Saved
    {
        std::string text;
        LV2_URID key, type;
    } saved { frameworkBase64 (liveStateBlock()), UridMap::shared().urid ((std::string (module.descriptor->URI) + ":StateString").c_str()),
              UridMap::shared().urid (LV2_ATOM__String) };
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto* from = static_cast<const Saved*> (handle);
        if (key != from->key)
            return nullptr;
        *size = from->text.size() + 1;
        *type = from->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return from->text.c_str();
    };
    LV2_Feature map { LV2_URID__map, UridMap::shared().feature() };
    const LV2_Feature* features[] = { &map, nullptr };
    expect (state->restore (instance.handle, retrieve, &saved, 0, features) == LV2_STATE_SUCCESS, "the plug-in refused the state");
}

/** The instance's editor in a window of the host's own on the display DISPLAY names, driven by the
    host's idle calls as a host's UI thread drives it. Never closed: the exit case leaves it open. */
class Lv2Editor
{
public:
    Lv2Editor (Lv2Module& module, Lv2Instance& instance)
    {
        display = XOpenDisplay (nullptr);
        expect (display != nullptr, "the host cannot open the display");
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 700, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        LV2_Feature access { LV2_INSTANCE_ACCESS_URI, instance.handle };
        LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
        LV2_Feature map { LV2_URID__map, UridMap::shared().feature() };
        const LV2_Feature* features[] = { &access, &parent, &map, nullptr };
        LV2UI_Widget widget = nullptr;
        ui = module.ui->instantiate (module.ui, module.descriptor->URI, module.bundle.c_str(),
                                     [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features);
        expect (ui != nullptr && widget != nullptr, "the editor did not open");
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (module.ui->extension_data (LV2_UI__idleInterface));
        expect (idleInterface != nullptr, "the editor takes no idle calls");
    }

    Lv2Editor (const Lv2Editor&) = delete;
    Lv2Editor& operator= (const Lv2Editor&) = delete;

    void idle() { idleInterface->idle (ui); }

private:
    Display* display = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
};

/** Plays and idles the editor (when there is one) until the instance's threads all run. */
template <typename Instance>
void playUntilTheInstanceThreadsRun (Instance& instance, Lv2Editor* editor)
{
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    const auto allRun = []
    {
        return std::all_of (std::begin (instanceThreadNames), std::end (instanceThreadNames),
                            [] (const char* name) { return testsupport::threadsNamed (name) > 0; });
    };
    while (! allRun())
    {
        expect (std::chrono::steady_clock::now() < deadline, "the instance's rooms, capture and timer threads did not all start");
        instance.play (1);
        if (editor != nullptr)
            editor->idle();
        std::this_thread::sleep_for (5ms);
    }
    say ("the instance's rooms, capture and timer threads run");
}

/** Runs `step` every `period` on a thread of the host's own until the process ends. */
void repeatUntilTheProcessEnds (std::function<void()> step, std::chrono::milliseconds period)
{
    std::thread ([step = std::move (step), period]
    {
        for (;;)
        {
            step();
            std::this_thread::sleep_for (period);
        }
    }).detach();
}

/** How long the host's exit lingers once the module's static objects are gone. */
constexpr auto exitLinger = 1500ms;

/** Registered before the module loads, so that it runs after the module's static objects have gone
    at exit (exit handlers run in the reverse order of registration). */
void lingerAtExit()
{
    std::this_thread::sleep_for (exitLinger);
    say ("the host's exit handler lingered");
}

/** Ends the process as a host that quits without taking the instance down does: its UI loop has
    stopped, its audio thread still runs. */
template <typename Instance>
[[noreturn]] void exitWithTheInstanceAlive (Instance& instance)
{
    repeatUntilTheProcessEnds ([&instance] { instance.play (1); }, 10ms);
    say ("the host exits with the instance alive");
    std::exit (0);
}

void runLv2 (const std::string& bundle, Case which)
{
    if (which == Case::scan)
    {
        void* handle = ::dlopen ((bundle + "/libSonavel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            unusable (::dlerror());
        const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (::dlsym (handle, "lv2_descriptor"));
        expect (entry != nullptr && entry (0) != nullptr, "the module describes no plug-in");
        ::dlclose (handle);
        return;
    }
    Lv2Module module (bundle);
    Lv2Instance instance (module, Lv2Instance::Activate::later);
    instance.setFreeWheeling (false); // a host playing in real time: no offline render
    if (which == Case::live || which == Case::exit)
        restoreLiveState (module, instance);
    instance.activate();
    if (which == Case::exit)
    {
        Lv2Editor editor (module, instance);
        playUntilTheLiveThreadTunes (instance);
        playUntilTheInstanceThreadsRun (instance, &editor);
        exitWithTheInstanceAlive (instance);
    }
    if (which == Case::live)
        playUntilTheLiveThreadTunes (instance);
    else
        expect (instance.play (40), "the instance played values that are not finite");
}

void runVst3 (const std::string& bundle, Case which)
{
    Vst3Module module (bundle);
    if (which == Case::scan)
        return;
    Vst3Instance instance (module, which == Case::live || which == Case::exit ? liveStateBlock() : std::string());
    if (which == Case::exit)
    {
        // No editor: a VST3 editor needs an edit controller and a frame with a run loop of the host's.
        playUntilTheLiveThreadTunes (instance);
        playUntilTheInstanceThreadsRun (instance, nullptr);
        exitWithTheInstanceAlive (instance);
    }
    if (which == Case::live)
        playUntilTheLiveThreadTunes (instance);
    else
        expect (instance.play (40), "the instance played values that are not finite");
}

/** Waits up to `timeout` until the process's threads are those of `before`. */
void waitForThreadsOf (const ProcessState& before, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        bool same = true;
        for (const auto& [id, name] : threads())
            same = same && before.count ("thread " + id) == 1;
        if (same || std::chrono::steady_clock::now() > deadline)
            return;
        std::this_thread::sleep_for (20ms);
    }
}

/** A display name no X server answers to here: one with neither a socket nor a lock file. */
std::string displayWithNoServer()
{
    for (int number = 900;; ++number)
    {
        const auto n = std::to_string (number);
        if (! fs::exists ("/tmp/.X11-unix/X" + n) && ! fs::exists ("/tmp/.X" + n + "-lock"))
            return ":" + n;
    }
}

/** The host's own settings, each a value no module would choose, so that a module that sets its own
    shows: a low open-file limit under a higher hard one, a umask, OpenBLAS on two threads, handlers
    of its own for Xlib's errors. */
void settleHost()
{
    rlimit files {};
    ::getrlimit (RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t> (files.rlim_max, 1024);
    ::setrlimit (RLIMIT_NOFILE, &files);
    ::umask (027);
    openblas_set_num_threads (2);
    XSetErrorHandler (hostXError);
    XSetIOErrorHandler (hostXIoError);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s <lv2|vst3> <bundle> <scan|default|live|exit> <display|none>\n", argv[0]);
        return 2;
    }
    const std::string format = argv[1], bundle = argv[2], caseName = argv[3], displayChoice = argv[4];
    const std::map<std::string, Case> cases { { "scan", Case::scan }, { "default", Case::standard }, { "live", Case::live }, { "exit", Case::exit } };
    if ((format != "lv2" && format != "vst3") || cases.count (caseName) == 0 || (displayChoice != "display" && displayChoice != "none")
        || (caseName == "exit" && displayChoice != "display"))
    {
        std::fprintf (stderr, "no such case: %s %s %s\n", format.c_str(), caseName.c_str(), displayChoice.c_str());
        return 2;
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    if (displayChoice == "display")
    {
        display = std::make_unique<testsupport::XvfbDisplay>();
        if (! display->available())
        {
            std::fprintf (stderr, "SKIP: %s\n", display->whyNot().c_str());
            return 4;
        }
        ::setenv ("DISPLAY", display->display().c_str(), 1);
    }
    else
    {
        // Not unset: the framework would then try ":0", where a machine may well have a server.
        ::setenv ("DISPLAY", displayWithNoServer().c_str(), 1);
    }
    settleHost();
    if (caseName == "exit")
        std::atexit (lingerAtExit);

    const auto transformsBefore = hostTransforms();
    const auto before = recordState();
    if (format == "lv2")
        runLv2 (bundle, cases.at (caseName));
    else
        runVst3 (bundle, cases.at (caseName));
    say ("the module is unloaded");
    if (cases.at (caseName) == Case::live)
        expect (! fs::exists (tuningProfile()), "the first tuning had ended before the module went");

    waitForThreadsOf (before, 5s);
    auto after = recordState();
    setAsideKeptLibraries (before, after);
    const auto changed = differences (before, after);
    for (const auto& line : changed)
        std::fprintf (stderr, "FAILED: %s\n", line.c_str());
    const auto transformsAfter = hostTransforms();
    say ("the host's FFTW plans");
    bool sameTransforms = transformsAfter.size() == transformsBefore.size();
    for (std::size_t i = 0; sameTransforms && i < transformsBefore.size(); ++i)
        sameTransforms = std::abs (transformsAfter[i] - transformsBefore[i]) <= 1e-4 * (1.0 + std::abs (transformsBefore[i]));
    if (! sameTransforms)
        std::fprintf (stderr, "FAILED: the host's FFTW gives other values\n");

    display.reset();
    std::fflush (nullptr);
    std::_Exit (changed.empty() && sameTransforms ? 0 : 1);
}
