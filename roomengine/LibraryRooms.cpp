/*
 * Serves rooms by forwarding to the room library and the sample cache, making the library before
 * the cache.
 */
#include "roomengine/LibraryRooms.h"

#include "rooms/IrCache.h"
#include "rooms/IrLibrary.h"

namespace rev
{

int LibraryRooms::packGeneration()
{
    return IrLibrary::instance().packGeneration();
}

RoomSource::Samples LibraryRooms::load (const juce::String& id, double& sampleRate)
{
    IrLibrary::instance();
    return IrCache::load (id, sampleRate);
}

} // namespace rev
