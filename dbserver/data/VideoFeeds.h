#pragma once
// The camera feeds, built from the cached camera endpoints and their devices.
#include <cstdint>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

// One feed per camera endpoint, in endpoint order: host and port from the device address ("host:port",
// port 80 when missing), user name and password from the device parameters, channel from the
// endpoint address.
std::vector<DB_VideoFeed> GetVideoFeeds();
// Raises "Could not find a video feed with the specified ID.".
DB_VideoFeed GetVideoFeed(int32_t EndpointID);

}  // namespace nc::data
