#pragma once

// The LV2 side of the plain hosts that test Sonavel as a guest in a host's process
// (plugin_guest_host, plugin_state_host): the module loaded with dlopen, instances made through the
// LV2 interface with every port connected, and blocks played through them. Header-only, as the hosts
// are single-file programs. A failure ends the program: 1 with "FAILED: " and what went wrong, 2 when
// the module cannot be used.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace guest
{

[[noreturn]] inline void fail (const std::string& what)
{
    std::fprintf (stderr, "FAILED: %s\n", what.c_str());
    std::fflush (stderr);
    std::_Exit (1);
}

inline void expect (bool condition, const std::string& what)
{
    if (! condition)
        fail (what);
}

inline void say (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

[[noreturn]] inline void unusable (const std::string& what)
{
    std::fprintf (stderr, "%s\n", what.c_str());
    std::fflush (stderr);
    std::_Exit (2);
}

/** The host's URID map: URIs numbered from 1 in the order they are first asked for. */
class UridMap
{
public:
    LV2_URID_Map* feature() { return &map; }

    LV2_URID urid (const char* uri)
    {
        const std::lock_guard<std::mutex> held (mutex);
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin() + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    /** Never destroyed: a host's threads may map URIs while the process exits. */
    static UridMap& shared()
    {
        static auto* const map = new UridMap();
        return *map;
    }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->urid (uri); }

    std::mutex mutex;
    std::vector<std::string> uris;
    LV2_URID_Map map { this, mapUri };
};

/** The module's ports as its description lists them. */
struct PortLayout
{
    enum class Kind { audioIn, audioOut, atomIn, atomOut, controlIn, controlOut };
    std::map<int, Kind> ports;
    int freeWheelingPort = -1; // the control input designated lv2:freeWheeling

    static PortLayout read (const std::string& bundle)
    {
        std::ifstream in (bundle + "/dsp.ttl");
        std::stringstream text;
        text << in.rdbuf();
        const auto ttl = text.str();
        PortLayout layout;
        // Each port is a bracketed block that starts with its classes and holds its index.
        const std::regex block (R"(a lv2:(Input|Output)Port , (lv2:AudioPort|atom:AtomPort|lv2:ControlPort) ;[^\]]*?lv2:index (\d+) ;)");
        for (auto it = std::sregex_iterator (ttl.begin(), ttl.end(), block); it != std::sregex_iterator(); ++it)
        {
            const bool input = (*it)[1] == "Input";
            const auto type = (*it)[2].str();
            const int index = std::stoi ((*it)[3]);
            if (type == "lv2:AudioPort")
                layout.ports[index] = input ? Kind::audioIn : Kind::audioOut;
            else if (type == "atom:AtomPort")
                layout.ports[index] = input ? Kind::atomIn : Kind::atomOut;
            else
                layout.ports[index] = input ? Kind::controlIn : Kind::controlOut;
        }
        std::smatch freeWheeling;
        if (std::regex_search (ttl, freeWheeling, std::regex (R"(lv2:designation lv2:freeWheeling ;[^\]]*?lv2:index (\d+) ;)")))
            layout.freeWheelingPort = std::stoi (freeWheeling[1]);
        return layout;
    }
};

/** The LV2 module, loaded for as long as the object lives. */
class Lv2Module
{
public:
    explicit Lv2Module (const std::string& bundlePath) : bundle (bundlePath), layout (PortLayout::read (bundlePath))
    {
        handle = ::dlopen ((bundle + "/libSonavel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            unusable (::dlerror());
        const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (::dlsym (handle, "lv2_descriptor"));
        const auto uiEntry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (::dlsym (handle, "lv2ui_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        ui = uiEntry != nullptr ? uiEntry (0) : nullptr;
        if (descriptor == nullptr || ui == nullptr || layout.ports.size() < 4)
            unusable ("no LV2 plug-in with its UI and ports in " + bundle);
    }

    ~Lv2Module() { ::dlclose (handle); }

    Lv2Module (const Lv2Module&) = delete;
    Lv2Module& operator= (const Lv2Module&) = delete;

    std::string bundle;
    PortLayout layout;
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
};

/** One instance with every port connected, activated until it goes (or from activate() on, when made
    with Activate::later). */
class Lv2Instance
{
public:
    static constexpr int maxBlock = 512;
    static constexpr double sampleRate = 48000.0;
    enum class Activate { now, later };

    explicit Lv2Instance (Lv2Module& m, Activate when = Activate::now) : module (m)
    {
        auto& uridMap = UridMap::shared();
        blockLength = maxBlock;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, uridMap.urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       uridMap.urid (LV2_ATOM__Int), &blockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        features[0] = { LV2_URID__map, uridMap.feature() };
        features[1] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features[2] = { LV2_OPTIONS__options, options };
        const LV2_Feature* list[] = { &features[0], &features[1], &features[2], nullptr };
        handle = module.descriptor->instantiate (module.descriptor, sampleRate, module.bundle.c_str(), list);
        expect (handle != nullptr, "the plug-in refused to make an instance");

        for (const auto& [index, kind] : module.layout.ports)
        {
            auto& buffer = buffers[index];
            buffer.assign (atomBufferBytes / sizeof (float), 0.0f);
            if (kind == PortLayout::Kind::controlIn)
                buffer[0] = 1.0f; // "enabled"; free-wheeling reads as on too, which changes nothing here
            module.descriptor->connect_port (handle, static_cast<uint32_t> (index), buffer.data());
        }
        if (when == Activate::now)
            activate();
    }

    ~Lv2Instance()
    {
        if (active && module.descriptor->deactivate != nullptr)
            module.descriptor->deactivate (handle);
        module.descriptor->cleanup (handle);
    }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    void activate()
    {
        if (module.descriptor->activate != nullptr)
            module.descriptor->activate (handle);
        active = true;
    }

    /** Sets the free-wheeling port (on from the start): off plays as a real-time host does. */
    void setFreeWheeling (bool on)
    {
        if (module.layout.freeWheelingPort >= 0)
            buffers[module.layout.freeWheelingPort][0] = on ? 1.0f : 0.0f;
    }

    /** Runs `blocks` blocks of quiet noise; false when an output holds a value that is not finite. */
    bool play (int blocks)
    {
        auto& uridMap = UridMap::shared();
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (const auto& [index, kind] : module.layout.ports)
            {
                auto& buffer = buffers[index];
                if (kind == PortLayout::Kind::audioIn)
                    for (int i = 0; i < maxBlock; ++i)
                        buffer[(size_t) i] = 0.1f * std::sin (0.01f * (float) (b * maxBlock + i) * (float) (index + 1));
                if (kind == PortLayout::Kind::atomIn || kind == PortLayout::Kind::atomOut)
                {
                    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
                    sequence->atom.type = kind == PortLayout::Kind::atomIn ? uridMap.urid (LV2_ATOM__Sequence) : 0;
                    sequence->atom.size = kind == PortLayout::Kind::atomIn ? sizeof (LV2_Atom_Sequence_Body)
                                                                           : atomBufferBytes - sizeof (LV2_Atom);
                    sequence->body = { 0, 0 };
                }
            }
            module.descriptor->run (handle, maxBlock);
            for (const auto& [index, kind] : module.layout.ports)
                if (kind == PortLayout::Kind::audioOut)
                    for (int i = 0; i < maxBlock; ++i)
                        finite = finite && std::isfinite (buffers[index][(size_t) i]);
        }
        return finite;
    }

    LV2_Handle handle = nullptr;

private:
    static constexpr std::size_t atomBufferBytes = 32768;

    Lv2Module& module;
    bool active = false;
    int32_t blockLength = 0;
    LV2_Options_Option options[2] {};
    LV2_Feature features[3] {};
    std::map<int, std::vector<float>> buffers;
};

} // namespace guest
