#pragma once
// Camera pan and tilt through the cameras' own HTTP interfaces: the direction an angle selects, the
// requests each camera model takes, and sending them; and the views of the cameras' frame regions
// that snapshots read. Any request thread may call; each call has its HTTP client of its own.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "platform/HttpTransport.h"
#include "platform/SharedMemory.h"

namespace nc {

enum class TPanTiltDirection { None, Up, Right, Down, Left };

// Angle in degrees (0 up, 90 right, 180 down, 270 left), mirrored horizontally or vertically as the
// endpoint's settings ask; a negative angle selects no direction.
TPanTiltDirection PanTiltDirection(int angle, bool invertH, bool invertV);

// The GETs that move a camera of the feed's model towards direction, or stop it; none for a model
// without pan and tilt or for no direction. User name and password go into the query encoded, so
// that a "&" or "#" in them cannot change the request.
struct TPanTiltRequests {
    TWinHTTPAuthType AuthType = atNone;
    std::vector<std::string> URLs;
};
TPanTiltRequests PanTiltRequests(const DB_VideoFeed& feed, TPanTiltDirection direction, bool stop);

// Sends the requests in order (1000 ms to connect and send, 2000 ms to receive) with the feed's
// credentials; false when one fails or answers a status outside 200 to 299. Failures are logged
// with the URL's credentials masked.
bool SendPanTiltRequests(const DB_VideoFeed& feed, const TPanTiltRequests& requests);

// Views of the cameras' frame regions kept open between snapshots, so that a snapshot neither maps
// a region nor faults the picture's pages in anew each time; a region its worker made anew (or
// removed) is opened anew. Any request thread may ask; threads that share a view exclude each other
// through the region's lock.
class TVideoFrameViews {
public:
    // Raises "Could not create shared memory file: ...: no video worker runs for camera N (...)" when
    // no worker made the endpoint's region.
    std::shared_ptr<TSharedMemoryRegion> Open(int32_t endpointID);

private:
    static constexpr size_t MaxOpen = 64;
    std::mutex lock_;
    std::map<int32_t, std::shared_ptr<TSharedMemoryRegion>> views_;
};

}  // namespace nc
