// The host of ModulePinTest: loads the test module (ModulePinGuest.cpp), has it keep its object, and
// leaves it one way:
//   module_pin_host <module> <how>
//     unload:        dlclose, then "unloaded";
//     pinned-unload: the module pins itself first, then as unload;
//     exit, return, quick-exit: "exiting", then std::exit, a return from main or std::quick_exit
//                    with the module loaded;
//     reload-exit:   as unload, then the module loaded again and as exit.
// The module writes "released" as its object goes. Exits 0, or 2 when the module cannot be used.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void unusable (const std::string& what)
{
    std::fprintf (stderr, "%s\n", what.c_str());
    std::exit (2);
}

void say (const char* line)
{
    std::printf ("%s\n", line);
    std::fflush (stdout);
}

/** The module, loaded, with its object kept. */
void* loadKeeping (const std::string& path)
{
    void* module = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        unusable (::dlerror());
    const auto keep = reinterpret_cast<void (*)()> (::dlsym (module, "keepForModuleLife"));
    if (keep == nullptr)
        unusable ("no keepForModuleLife in " + path);
    keep();
    return module;
}

void pin (void* module)
{
    const auto pinModule = reinterpret_cast<bool (*)()> (::dlsym (module, "pinModule"));
    if (pinModule == nullptr || ! pinModule())
        unusable ("the module did not pin itself");
}

void unload (void* module)
{
    ::dlclose (module);
    say ("unloaded");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        unusable (std::string ("usage: ") + argv[0] + " <module> <unload|pinned-unload|exit|return|quick-exit|reload-exit>");
    const std::string path = argv[1], how = argv[2];

    void* module = loadKeeping (path);
    if (how == "pinned-unload")
        pin (module);
    if (how == "unload" || how == "pinned-unload")
    {
        unload (module);
        return 0;
    }
    if (how == "reload-exit")
    {
        unload (module);
        loadKeeping (path);
    }
    say ("exiting");
    if (how == "exit" || how == "reload-exit")
        std::exit (0);
    if (how == "quick-exit")
        std::quick_exit (0);
    if (how != "return")
        unusable ("no such way to leave: " + how);
    return 0;
}
