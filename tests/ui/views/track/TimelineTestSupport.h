/*
 * Sets up a FakeModel to answer like one of four kinds of instance and gives each kind a printable
 * name. script() switches flags on and sets a mode but clears nothing, so hand it a model still at
 * its defaults: scripting standalone and then plug-in Live on one model would leave ownTransport
 * on.
 */
#pragma once

#include "tests/ui/support/FakeModel.h"

namespace timelinetest
{

/** The four kinds of instance a timeline serves. */
enum class Kind
{
    standalone,
    pluginStudio,
    pluginLive,
    araStudio
};

inline const char* nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::standalone: return "standalone";
        case Kind::pluginStudio: return "plug-in Studio";
        case Kind::pluginLive: return "plug-in Live";
        case Kind::araStudio: return "ARA Studio";
    }
    // Reached only for a value outside the enumerators, as the switch returns for all four.
    return "";
}

/** Scripts `model` to answer as an instance of that kind. */
inline void script (uitest::FakeModel& model, Kind kind)
{
    using rev::ui::Model;
    switch (kind)
    {
        case Kind::standalone:
            model.standalone = true;
            model.ownTransport = true;
            model.processPanel = true;
            break;
        case Kind::pluginStudio:
            model.recordable = true;
            model.inDaw = true;
            model.mode = Model::modeStudio;
            break;
        case Kind::pluginLive:
            model.recordable = true;
            model.inDaw = true;
            model.mode = Model::modeLive;
            break;
        case Kind::araStudio:
            model.ara = true;
            model.seekable = true;
            model.inDaw = true;
            model.mode = Model::modeStudio;
            break;
    }
}

} // namespace timelinetest
