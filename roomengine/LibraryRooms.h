#pragma once

#include "roomengine/RoomSource.h"

namespace rev
{

/** The render thread's rooms from the process's room library and its sample cache: the factory
    pack's rooms and imported files. The first call makes the library (which loads the pack). */
class LibraryRooms : public RoomSource
{
public:
    int packGeneration() override;
    Samples load (const juce::String& id, double& sampleRate) override;
};

} // namespace rev
