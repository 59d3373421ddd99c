#include "telemetry/EngineExit.h"

namespace rev::telem
{

EngineExit lastEngineExit;

} // namespace rev::telem
