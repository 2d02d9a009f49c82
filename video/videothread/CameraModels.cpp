/*
 * Turns a feed's model name, address and login into the HTTP requests its camera expects, without
 * any input or output of its own. PlanCameraRequests picks one branch by model, using the device
 * parameters read beforehand for an "MJPG-CAM", and the session joins each planned path to host
 * and port with CameraURL. The host has to pass IsValidCameraHost before that, because CameraURL
 * inserts it as it stands. SnapshotPagePath comes in later, on the reply to a snapshot request.
 */
#include "video/videothread/CameraModels.h"

#include "foundation/WebRequest.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr size_t MaxSnapshotPathLength = 1024;

const char* const GSTMUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:10.0.2) Gecko/20100101 Firefox/10.0.2";

bool isModel(std::string_view model, std::initializer_list<std::string_view> names) {
    for (auto name : names)
        if (SameText(model, name)) return true;
    return false;
}

}  // namespace

TMJPGCamParameters ReadMJPGCamParameters(const std::vector<DB_ValuePair>& Parameters) {
    TMJPGCamParameters p;
    p.AuthMode = GetValuePairValue(Parameters, "AuthMode", "Digest");
    p.CaptureURL = GetValuePairValue(Parameters, "CaptureURL", "GetVideo");
    p.Snapshots = GetValuePairInteger(Parameters, "Snapshots", 0);
    p.PreCommand1 = GetValuePairValue(Parameters, "PreCommand1", "");
    p.PreCommand2 = GetValuePairValue(Parameters, "PreCommand2", "");
    p.PreCommand3 = GetValuePairValue(Parameters, "PreCommand3", "");
    return p;
}

bool IsMJPGCamModel(std::string_view DeviceModel) { return SameText(DeviceModel, "MJPG-CAM"); }

// Model names match without regard to case, and a name that matches none takes the last branch
// instead of failing. MJPGCam is read in its own branch only, so other models can pass the
// defaults.
TCameraPlan PlanCameraRequests(const DB_VideoFeed& Feed, const TMJPGCamParameters& MJPGCam, bool NeedsConfig) {
    TCameraPlan plan;
    const std::string user = EncodeQueryValue(Feed.UserName);
    const std::string password = EncodeQueryValue(Feed.Password);
    const std::string& model = Feed.DeviceModel;
    if (isModel(model, {"AXIS-CAM", "AXIS-DVR"})) {
        plan.Auth = atDigest;
        plan.PicturePath = "/axis-cgi/mjpg/video.cgi?resolution=CIF";
    } else if (isModel(model, {"GSTM-CAM", "GSTM-DVR"})) {
        plan.Auth = atBasic;
        plan.UserAgent = GSTMUserAgent;
        // A failure of this request stops the start, and its success is reported back as
        // ConfigurationSent. The other branches ignore NeedsConfig.
        if (NeedsConfig)
            plan.Before.push_back({"/goform/audio_video?cmd=set&channel=0&video.primary.encoder=26"
                                   "&video.primary.bitrate=2048&video.primary.framerate=15",
                                   true, true});
        plan.PicturePath = "/goform/stream?cmd=get&channel=0";
    } else if (IsMJPGCamModel(model)) {
        plan.Auth = SameText(MJPGCam.AuthMode, "Digest") ? atDigest : atBasic;
        // Commands keep their order and empty ones are skipped. They and CaptureURL go in
        // unencoded behind an added slash: "GetVideo" becomes "/GetVideo", and a parameter with
        // its own slash would yield two.
        for (const std::string* command : {&MJPGCam.PreCommand1, &MJPGCam.PreCommand2, &MJPGCam.PreCommand3})
            if (!command->empty()) plan.Before.push_back({"/" + *command, true, false});
        plan.PicturePath = "/" + MJPGCam.CaptureURL;
        plan.SnapshotMode = MJPGCam.Snapshots > 0;
    } else if (isModel(model, {"FOSC-264"})) {
        plan.Auth = atBasic;
        plan.Before.push_back(
            {"/cgi-bin/CGIProxy.fcgi?cmd=setSnapConfig&snapQuality=1&usr=" + user + "&pwd=" + password, false, false});
        plan.PicturePath = "/cgi-bin/CGIProxy.fcgi?cmd=snapPicture2&usr=" + user + "&pwd=" + password;
        plan.SnapshotMode = true;
    } else {
        plan.Auth = atBasic;
        plan.Before.push_back({"/camera_control.cgi?user=" + user + "&pwd=" + password + "&param=0&value=8", false, false});
        plan.PicturePath = "/videostream.cgi?user=" + user + "&pwd=" + password;
    }
    return plan;
}

bool IsValidCameraHost(std::string_view host) {
    if (host.empty()) return false;
    for (char ch : host) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test against
        // 0x20; the cast lets them through.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || ch == '/' || ch == '@' || ch == '?' || ch == '#') return false;
    }
    return true;
}

std::string CameraURL(const std::string& host, int32_t port, const std::string& path) {
    return "http://" + host + ":" + std::to_string(port) + path;
}

std::optional<std::string> SnapshotPagePath(std::string_view body) {
    const size_t at = body.find("../snapPic/");
    if (at == std::string_view::npos) return std::nullopt;
    // Skipping three characters drops "../", so a link to "../snapPic/a.jpg" gives snapPic/a.jpg.
    // Without a closing quote the path runs to the end of the body and is then held to the length
    // limit.
    std::string_view rest = body.substr(at + 3);
    std::string_view path = rest.substr(0, rest.find('"'));
    if (path.size() > MaxSnapshotPathLength)
        throw Exception("The camera's snapshot page names a picture path longer than 1024 bytes");
    for (char ch : path)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            throw Exception("The camera's snapshot page names a picture path with control characters");
    return std::string(path);
}

}  // namespace nc
