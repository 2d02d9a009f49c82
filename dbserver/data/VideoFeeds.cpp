/*
 * Joins each camera endpoint with its device's address and parameters into feed records, anew on
 * each call. The single lookup builds the whole list too and picks from it, so both read a feed
 * the same way.
 */
#include "dbserver/data/VideoFeeds.h"

#include "dbserver/data/Devices.h"
#include "dbserver/data/Endpoints.h"
#include "foundation/StringUtil.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc::data {

std::vector<DB_VideoFeed> GetVideoFeeds() {
    std::vector<DB_VideoFeed> feeds;
    for (const auto& endpoint : GetEndpoints()) {
        if (endpoint.EndpointType != etCamera) continue;
        DB_Device device = GetDevice(endpoint.DeviceID);
        DB_VideoFeed feed;
        feed.EndpointID = endpoint.EndpointID;
        feed.DeviceModel = device.DeviceModel;
        feed.Description = endpoint.Description;
        feed.Host = GetDelimitedField(device.Address, 1, ':');
        int port = StrToIntDef(GetDelimitedField(device.Address, 2, ':'), 80);
        // Checked before narrowing to 16 bits, where 70000 would wrap to 4464. Such a port, or
        // text that is no number, becomes 80.
        feed.Port = uint16_t(port >= 0 && port <= 65535 ? port : 80);
        feed.UserName = GetValuePairValue(device.Parameters, "UserName", "");
        feed.Password = GetValuePairValue(device.Parameters, "Password", "");
        feed.Channel = StrToIntDef(endpoint.Address, 0);
        feeds.push_back(std::move(feed));
    }
    return feeds;
}

DB_VideoFeed GetVideoFeed(int32_t EndpointID) {
    for (auto& feed : GetVideoFeeds())
        if (feed.EndpointID == EndpointID) return feed;
    // Reached also for an endpoint that exists but is no camera.
    throw Exception("Could not find a video feed with the specified ID.");
}

}  // namespace nc::data
