#include "dbserver/data/GroupsScenes.h"

namespace nc {

// No group cache exists yet: the groups are read where they are needed.
void InvalidateGroupCache() {}

}  // namespace nc
