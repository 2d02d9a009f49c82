#pragma once
// The MJPEG video worker (NCVideoThreadMJ): the step that decides whether the camera is wanted
// (a viewer's request, a due camera test), starts and stops the camera's session, takes its
// pictures and ends the worker when the stream dies. Runs on the worker's main loop; the camera
// itself is talked to on the session's thread (CameraSession.h).
#include <cstdint>
#include <memory>
#include <string>

#include "video/videothread/VideoThreadForm.h"

namespace nc {

class TMainForm : public TBaseVideoForm {
public:
    static constexpr int64_t ViewerHoldMs = 10000;
    static constexpr int64_t StartRetryMs = 20000;
    // A camera that has not got its stream (or first snapshot) going by then has failed to start,
    // however it trickles its answer.
    static constexpr int64_t StartDeadlineMs = 60000;

    TMainForm(TMainLoop& loop, TVideoWorkerOptions options = {});
    ~TMainForm() override;

    bool PrepareFeed() override;
    void ProcessFeed() override;
    void CloseFeed() override;
    void GetThreadName(std::string& Name) const override { Name = "MJPEG VideoThread"; }
    std::string ClassName() const override { return "TMainForm"; }

    // The camera start: a session whose outcome arrives on the loop.
    void ConnectCamera();
    // No window: the activity label's changes go to the log.
    void SetActivity(const std::string& Text);

    const std::string& Activity() const { return activity_; }
    bool CameraOpen() const { return FClient != nullptr; }
    bool SnapshotMode() const { return FSnapshotMode; }

private:
    void onStarted(TCameraStart start);
    void onPicture(std::string picture);
    void onSnapshotFailed(const std::string& message);
    void onStreamEnded();
    void onPictureTooLarge(const std::string& message);
    void requestSnapshot();

    bool FNeedsConfig = true;
    std::unique_ptr<ICameraSession> FClient;
    std::string FHost;
    int32_t FPort = 80;
    std::string FUserName, FPassword;
    bool FSnapshotMode = false;
    int64_t FStartTimeout = 0;
    int64_t FNextActivityCheck = 0;
    int64_t FIdleTimeout = 0;
    int64_t FStartDeadline = 0;
    std::string activity_;
    bool connecting_ = false;        // the session's start has not reported yet
    bool snapshotPending_ = false;   // a snapshot is being fetched
    bool tooLargeShown_ = false;     // this session's status picture says its pictures do not fit
};

}  // namespace nc
