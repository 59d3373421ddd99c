#pragma once

#include <string>
#include <sys/types.h>

namespace settingstest
{

/** Another running copy of the program with the settings file `file` loaded, in a process of its own
    (sonavel_settings_writer), that makes each change when told and reports it made: a change it makes
    is made by then, whether its write got the lock or waits for a later one. Each step waits at most
    stepWaitMs; a step that fails returns false. The copy ends when told (end) or when the object goes.
    Tied to the thread that makes the object. */
class OtherSettingsCopy
{
public:
    explicit OtherSettingsCopy (const std::string& file);
    ~OtherSettingsCopy();

    OtherSettingsCopy (const OtherSettingsCopy&) = delete;
    OtherSettingsCopy& operator= (const OtherSettingsCopy&) = delete;

    static constexpr int stepWaitMs = 10000;

    /** True once the copy has loaded the file. */
    bool started() const { return ready; }

    bool set (const std::string& key, const std::string& value);
    bool remove (const std::string& key);

    /** Lets the copy's settings go, with their last write, and waits for it to exit; true when it
        exited cleanly. */
    bool end();

private:
    bool tell (const std::string& line);
    bool nextLineIs (const std::string& expected);

    pid_t child = -1;
    int socket = -1; // the copy's input and output
    std::string received;
    bool ready = false;
};

} // namespace settingstest
