/*
 * Files the System unit once the FRegistries member is constructed.
 */
#include "scriptengine/NSEngine.h"

#include "scriptengine/NSSystemWrappers.h"

namespace nc {

TNSEngine::TNSEngine() { RegisterSystemUnit(); }

}  // namespace nc
