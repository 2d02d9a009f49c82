#pragma once
// Camera pan and tilt through the cameras' own HTTP interfaces: the direction an angle selects, the
// requests each camera model takes, and sending them. Any request thread may call; each call has
// its HTTP client of its own.
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "platform/HttpTransport.h"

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

}  // namespace nc
