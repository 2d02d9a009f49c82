/*
 * Turns a pan or tilt angle into camera-specific HTTP requests, sends them, and separately keeps
 * shared-memory views of the cameras' video frames open for reuse. An angle becomes one of four
 * directions, the direction and the feed's model become URLs with an authentication type, and the
 * sender fetches these in order. The frame views share no state with that path; a lock guards
 * their cache.
 */
#include "dbserver/control/CameraControl.h"

#include <cerrno>

#include <fmt/printf.h>

#include "dbserver/Common.h"
#include "foundation/HTTPClient.h"
#include "foundation/ServiceSocket.h"
#include "foundation/WebRequest.h"
#include "model/VideoFrameRegion.h"
#include "platform/SysUtils.h"

namespace nc {

TPanTiltDirection PanTiltDirection(int angle, bool invertH, bool invertV) {
    angle %= 360;  // keeps the sign: a negative angle stays negative
    // Mirrors left and right: 90 becomes 270, and the modulo brings 360 back to 0.
    if (invertH) angle = (360 - angle) % 360;
    // Swaps up and down: 0 becomes 180, 180 becomes 0, while 90 stays 90.
    if (invertV) angle = (540 - angle) % 360;
    if (angle < 0) return TPanTiltDirection::None;
    // Up wraps around zero, 316 to 359 and 0 to 45, so each direction covers 90 whole degrees.
    if (angle <= 45 || angle >= 316) return TPanTiltDirection::Up;
    if (angle <= 135) return TPanTiltDirection::Right;
    if (angle <= 225) return TPanTiltDirection::Down;
    return TPanTiltDirection::Left;
}

TPanTiltRequests PanTiltRequests(const DB_VideoFeed& feed, TPanTiltDirection direction, bool stop) {
    TPanTiltRequests requests;
    if (direction == TPanTiltDirection::None) return requests;
    // Indexes the move tables below, whose order must follow the enum's; None has already
    // returned, so it can't reach the subtraction.
    const size_t d = size_t(direction) - 1;  // up, right, down, left
    const std::string origin = fmt::sprintf("http://%s:%d", feed.Host, int(feed.Port));
    const std::string user = EncodeQueryValue(feed.UserName);
    const std::string password = EncodeQueryValue(feed.Password);
    if (SameText(feed.DeviceModel, "FOSC-CAM")) {
        requests.AuthType = atBasic;
        const std::string base = origin + "/decoder_control.cgi?user=" + user + "&pwd=" + password + "&command=";
        const char* moves[] = {"0", "6", "2", "4"};
        // Stopping sends four commands whatever the direction, so it doesn't depend on which move
        // was started.
        if (stop) {
            for (const char* command : {"1", "3", "5", "7"}) requests.URLs.push_back(base + command);
        } else {
            requests.URLs.push_back(base + moves[d]);
        }
    } else if (SameText(feed.DeviceModel, "FOSC-264")) {
        requests.AuthType = atBasic;
        const char* moves[] = {"MoveUp", "MoveRight", "MoveDown", "MoveLeft"};
        requests.URLs.push_back(origin + "/cgi-bin/CGIProxy.fcgi?cmd=ptz" + (stop ? "StopRun" : moves[d]) +
                                "?usr=" + user + "&pwd=" + password);
    } else if (SameText(feed.DeviceModel, "AXIS-CAM") || SameText(feed.DeviceModel, "AXIS-DVR")) {
        requests.AuthType = atDigest;
        const char* moves[] = {"0,10", "10,0", "0,-10", "-10,0"};
        requests.URLs.push_back(origin + "/axis-cgi/com/ptz.cgi?continuouspantiltmove=" + (stop ? "0,0" : moves[d]));
    }
    // An unlisted model leaves the URLs empty, which SendPanTiltRequests reports as success
    // without contacting the camera.
    return requests;
}

bool SendPanTiltRequests(const DB_VideoFeed& feed, const TPanTiltRequests& requests) {
    if (requests.URLs.empty()) return true;
    THTTPClient client(ConfiguredPeerListeners());
    client.ConnectTimeout = 1000;
    client.SendTimeout = 1000;
    client.ReceiveTimeout = 2000;
    client.MaxBodySize = 64 * 1024;  // the answer is not read; a camera has no reason to send more
    client.SetCredentials(requests.AuthType, feed.UserName, feed.Password);
    for (const std::string& url : requests.URLs) {
        try {
            client.Get(url);
        } catch (const std::exception& e) {
            // The client's own messages mask the URL's credentials already.
            DBServerLog(fmt::sprintf("Control: moving camera %d (%s) failed: %s: %s", feed.EndpointID,
                                     feed.DeviceModel, MaskURLCredentials(url), e.what()));
            // The first failure ends the sequence, so later URLs, such as the remaining stop
            // commands, are not sent.
            return false;
        }
    }
    return true;
}

std::shared_ptr<TSharedMemoryRegion> TVideoFrameViews::Open(int32_t endpointID) {
    // Held through the opening too, so two callers asking for the same camera can't both map its
    // region.
    std::lock_guard guard(lock_);
    if (auto kept = views_.find(endpointID); kept != views_.end()) {
        // A view that is no longer intact is dropped and opened anew below; if that fails, nothing
        // is cached and the next call tries again.
        if (kept->second->Intact()) return kept->second;
        views_.erase(kept);
    }
    std::shared_ptr<TSharedMemoryRegion> opened;
    try {
        opened = std::make_shared<TClientSharedMemoryRegion>(VideoFrameRegionName(endpointID), VideoFramePayloadSize);
    } catch (ESharedMemoryFile& e) {
        // Each camera's worker makes its region.
        if (e.Error() == ENOENT)
            e.SetMessage(e.Message() + fmt::sprintf(": no video worker runs for camera %d (is the video server running?)",
                                                    endpointID));
        throw;
    }
    if (views_.size() >= MaxOpen) views_.clear();  // a snapshot still reading keeps its own
    views_.emplace(endpointID, opened);
    return opened;
}

}  // namespace nc
