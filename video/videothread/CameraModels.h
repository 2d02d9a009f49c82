#pragma once
// What each camera model needs from the video worker's HTTP client: its authentication, the
// requests sent before the pictures, the picture path and whether pictures come as a stream or one
// snapshot per request. Pure: the camera thread (CameraSession.h) sends what is planned here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/generated/Records.h"
#include "platform/HttpTransport.h"

namespace nc {

// The device parameters of an "MJPG-CAM" camera (names without regard to case).
struct TMJPGCamParameters {
    std::string AuthMode = "Digest";
    std::string CaptureURL = "GetVideo";
    int32_t Snapshots = 0;
    std::string PreCommand1, PreCommand2, PreCommand3;
};
TMJPGCamParameters ReadMJPGCamParameters(const std::vector<DB_ValuePair>& Parameters);
bool IsMJPGCamModel(std::string_view DeviceModel);

struct TCameraRequest {
    std::string Path;
    bool FailsStart = false;  // false: its failure is ignored
    bool Configuration = false;  // the one-time configuration request
};

struct TCameraPlan {
    TWinHTTPAuthType Auth = atBasic;
    std::string UserAgent;  // empty: none
    std::vector<TCameraRequest> Before;
    std::string PicturePath;
    bool SnapshotMode = false;
};

// The plan for a feed; user name and password go into queries encoded (EncodeQueryValue), so a
// password holding "&", "#" or "/" arrives whole. needsConfig: the one-time configuration request is still to be sent.
TCameraPlan PlanCameraRequests(const DB_VideoFeed& Feed, const TMJPGCamParameters& MJPGCam, bool NeedsConfig);

// A host that keeps the URL's structure: not empty, without "/", "@", "?", "#", blanks or control
// characters.
bool IsValidCameraHost(std::string_view host);
std::string CameraURL(const std::string& host, int32_t port, const std::string& path);

// A snapshot reply that is an HTML page pointing at the picture ("../snapPic/…" up to the next
// double quote) gives the picture's path without "../"; none when the body is the picture itself.
// Raises for a path longer than 1024 bytes or holding control characters.
std::optional<std::string> SnapshotPagePath(std::string_view body);

}  // namespace nc
