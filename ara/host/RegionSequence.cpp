/*
 * Stores a track's owner, host reference and properties; its region list starts empty.
 */
#include "ara/host/RegionSequence.h"

namespace rev::ara
{

RegionSequence::RegionSequence (Document& owner, HostRef ref, const RegionSequenceProperties& initial)
    : document (owner), hostRef (ref), properties (initial)
{
}

RegionSequence::~RegionSequence() = default;

} // namespace rev::ara
