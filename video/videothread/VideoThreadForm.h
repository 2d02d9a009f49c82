#pragma once
// The video worker's owner object, the part that does not depend on the camera's protocol: the
// command line and the feed record, the camera's frame region, the step timer, the periodic camera
// test, publishing of camera pictures and of status pictures, and the worker's log. Everything runs
// on the worker's main loop; calls to the data service after the start run on an off-loop worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LogLimit.h"
#include "model/VideoFrameRegion.h"
#include "model/generated/Records.h"
#include "platform/MainLoop.h"
#include "platform/SharedMemory.h"
#include "video/videothread/CameraSession.h"
#include "video/videothread/VideoWorkerData.h"

namespace nc {

class TWorkQueue;

struct TVideoWorkerOptions {
    TVideoWorkerDataFactory Data;       // empty: the data service
    TCameraSessionFactory Cameras;      // empty: cameras over HTTP
    std::function<void(int)> Terminate;  // empty: the loop ends with the exit code
    std::function<void(const std::string&)> LogLine;  // empty: the daily log; any thread
    // A stream without a picture this long is lost and the worker ends. 0: Setup.ini [Video Server]
    // StreamIdleSeconds, 10 s when absent.
    int64_t StreamIdleMs = 0;
};

struct TPictureSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

class TBaseVideoForm {
public:
    static constexpr int64_t StepMs = 100;
    static constexpr int64_t FirstTestMinMs = 15000;
    static constexpr int64_t FirstTestSpreadMs = 60000;
    static constexpr int64_t LiveTestPostponeMs = 5 * 60000;
    static constexpr int64_t FailedTestPostponeMs = 2 * 60000;
    static constexpr int64_t OnlineReportMs = 30000;
    static constexpr int64_t StartFailureReportMs = 3600000;
    // The largest camera size taken as the feed's: a header may claim anything, and status pictures
    // are drawn at that size. The frame region holds any picture of it.
    static constexpr int MaxPictureSide = VideoMaxPictureSide;
    static constexpr int64_t MaxPicturePixels = VideoMaxPicturePixels;
    static bool SensiblePictureSize(int Width, int Height) {
        return Width > 0 && Height > 0 && Width <= MaxPictureSide && Height <= MaxPictureSide &&
               int64_t(Width) * Height <= MaxPicturePixels;
    }

    TBaseVideoForm(TMainLoop& loop, TVideoWorkerOptions options);
    virtual ~TBaseVideoForm();
    TBaseVideoForm(const TBaseVideoForm&) = delete;
    TBaseVideoForm& operator=(const TBaseVideoForm&) = delete;

    // The command line without the program's name: the endpoint ID. False (the program ends) when
    // anything of the start fails.
    bool Initialize(const std::vector<std::string>& arguments);
    // "VideoServer (<thread name>:<EndpointID>): " and the text, to the daily log. Any thread.
    void Log(const std::string& Text) const;

    virtual bool PrepareFeed() { return true; }
    virtual void ProcessFeed() = 0;
    virtual void CloseFeed() = 0;
    virtual void GetThreadName(std::string& Name) const { Name = "BaseVideoThread"; }
    virtual std::string ClassName() const { return "TBaseVideoForm"; }

    // A picture of known size: nothing without a size. A live one sets the camera's size once.
    void PublishImage(const std::vector<uint8_t>& Jpeg, TPictureSize Size, bool Live);
    // JPEG bytes from the camera, published as they are.
    void PublishJPEGData(const std::string& Data, bool Live);
    void PublishStatusFrame(const std::string& Text);
    void PublishWaitFrame();
    void NotifyLiveFrame();
    void PostponeCameraTest(bool Live);
    // The log says why a start failed: at once when the failure is new, then once per
    // StartFailureReportMs with a count while the same one repeats (a dead camera would otherwise
    // fill the log every two minutes); with Postpone, the camera test waits longer.
    void ReportStartError(const std::string& Message, bool Postpone = true);
    // Starts fail the same way again: the routine lines of each attempt are left out meanwhile.
    bool StartFailing() const { return startFailureLog_.Repeating(); }
    void StartSucceeded() { startFailureLog_.Clear(); }

    int32_t EndpointID() const { return endpointID_; }
    int64_t NextCameraTest() const { return FNextCameraTest; }
    TPictureSize Resolution() const { return FResolution; }

protected:
    void TmrTickTimer();
    // Runs a part of the step (the timer's, or the camera's news): an exception is logged and
    // ends the worker.
    void RunStep(const std::function<void()>& step);
    int64_t Tick() const { return loop_.clock().NowMs(); }
    void Terminate(int exitCode);
    // Off the loop, one at a time: the call is dropped while one of the same kind still runs.
    void ReportDeviceOnline();

    TMainLoop& loop_;
    TVideoWorkerOptions options_;
    int32_t FDeviceID = 0;
    TPictureSize FResolution;
    bool oversizeLogged_ = false;  // a refused camera size is logged once
    std::string FTempFolder;
    DB_VideoFeed FVideoFeed;
    std::unique_ptr<TServerSharedMemoryRegion> FMemRegion;
    int64_t FNextCameraTest = 0;
    int64_t FNextSetOnline = 0;

private:
    TWorkQueue& offLoop();
    void storeResolution(TPictureSize Size);

    int32_t endpointID_ = 0;
    std::string logPrefix_;
    TimerId TmrTick = 0;
    std::unique_ptr<TWorkQueue> offLoop_;  // made on first use, once the signals are blocked
    std::shared_ptr<std::unique_ptr<TVideoWorkerData>> offLoopData_;  // the off-loop thread's access
    bool onlinePending_ = false;
    TRepeatedLog startFailureLog_{StartFailureReportMs};
};

}  // namespace nc
