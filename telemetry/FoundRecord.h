#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rev::telem
{

struct IpsReport;

/** The crash record found for a dead session. A fresh record is all zeros and empty; the search
    resets its output by moving a fresh record into it, and a move moves every field. */
struct FoundRecord
{
    /** What was found. */
    enum Kind : int
    {
        none = 0,             // "none"
        osIps = 1,            // "os-ips": an OS ".ips" report that parsed
        osCrashReport = 2,    // "os-crash-report": any other OS report
        windowsErrorReport = 3, // "windows-error-report": never produced here
        hostMinidump = 4,     // "host-minidump": a minidump from the host's crash folder
        standaloneSdkMinidump = 5 // "standalone-sdk-minidump": the crash reporter's database holds it
    };

    int kind = none;
    std::string file;                      // file name without folder; host minidumps end in ".dmp"
    std::string text;                      // kinds 1 and 2: the whole report
    std::string dump;                      // kind 4: the minidump bytes
    std::vector<std::string> fieldValues;  // kind 4 from a crash form: its other text fields, in file order
    std::string blamedModule;              // kind 4: "plugin.module", cleaned
    std::string blamedPluginId;            // kind 4: "plugin.id", cleaned
    std::string blamedPluginName;          // kind 4: "plugin.name", cleaned
    std::string blamedPluginVersion;       // kind 4: "plugin.version", cleaned
    std::int64_t timeMs = 0;               // crash time, ms since the epoch
    std::string key;                       // the sent-records key
    int match = 0;                         // how it is tied to the session (law::matchSession)
    std::shared_ptr<const IpsReport> report; // kind 1: `text` as the search parsed it, so that the
                                             // event and its attachment need not parse it again
};

} // namespace rev::telem
