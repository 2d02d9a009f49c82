/*
 * Carries a camera worker from its start to its end and puts its pictures into the shared frame
 * region. Initialize loads the feed, creates the region and starts the timer; each tick then runs
 * the derived class's ProcessFeed inside RunStep, where an exception ends the worker. Live
 * pictures also push back the next camera test and report the device online, while status pictures
 * do neither. Storing the picture size and reporting online go through a work queue created on
 * first use. Initialize has to create the region before anything is published, since the
 * publishing methods dereference it unchecked.
 */
#include "video/videothread/VideoThreadForm.h"

#include <fmt/printf.h>

#include <algorithm>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/IniFile.h"
#include "foundation/WorkQueue.h"
#include "foundation/ServerProcs.h"
#include "foundation/Setup.h"
#include "foundation/UtilProc.h"
#include "model/VideoFrameRegion.h"
#include "platform/Jpeg.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"
#include "video/videothread/StatusPicture.h"

namespace nc {

TBaseVideoForm::TBaseVideoForm(TMainLoop& loop, TVideoWorkerOptions options)
    : loop_(loop), options_(std::move(options)) {
    if (!options_.Data) options_.Data = CreateDataServiceAccess;
    // Data must have its default by now, because the camera sessions are built with it.
    if (!options_.Cameras) options_.Cameras = HTTPCameraSessions(loop_, options_.Data);
    if (!options_.Terminate) options_.Terminate = [this](int code) { loop_.quit(code); };
    if (!options_.LogLine) options_.LogLine = WriteLogLine;
    // The setting is in seconds and is held between 1 and 600 before it becomes milliseconds:
    // without an entry 10 gives 10000, while 0 gives 1000 and 900 gives 600000.
    if (options_.StreamIdleMs <= 0)
        options_.StreamIdleMs = std::clamp<int64_t>(GetSetupIni().ReadInt64("Video Server", "StreamIdleSeconds", 10), 1, 600) * 1000;
}

TBaseVideoForm::~TBaseVideoForm() {
    // The timer and the queue go before the region, because their callbacks use this object.
    if (TmrTick) loop_.stopTimer(TmrTick);
    offLoop_.reset();
    if (FMemRegion) RemoveVideoFrameRegion(*FMemRegion);
}

bool TBaseVideoForm::Initialize(const std::vector<std::string>& arguments) {
    try {
        SetEventSourceName("NidoraCoreVideoServer");
        FResolution = {};
        FMemRegion.reset();
        FNextSetOnline = 0;
        if (arguments.empty()) return false;
        endpointID_ = StrToInt(arguments[0]);
        std::string threadName;
        GetThreadName(threadName);
        logPrefix_ = "VideoServer (" + threadName + ":" + std::to_string(endpointID_) + "): ";
        auto data = options_.Data(nullptr);
        FVideoFeed = data->GetVideoFeed(endpointID_);
        FDeviceID = data->GetEndpoint(FVideoFeed.EndpointID).DeviceID;
        Log("Feed is starting.");
        FTempFolder = AddPathDelimiter(ReadVideoServerTemp());
        ForceDirectoryPath(FTempFolder);
        // Created before PrepareFeed and the wait picture, so that both can already publish.
        FMemRegion = CreateVideoFrameRegion(endpointID_);
        const bool prepared = PrepareFeed();
        PublishWaitFrame();
        TmrTick = loop_.addTimer(StepMs, [this] { TmrTickTimer(); });
        // The random part gives workers started together different times for their first test.
        FNextCameraTest = Tick() + FirstTestMinMs + int64_t(Random(uint32_t(FirstTestSpreadMs)));
        Log("Feed started.");
        return prepared;
    } catch (const std::exception& e) {
        Log(std::string("Feed cannot start: ") + e.what());
        return false;
    }
}

void TBaseVideoForm::Log(const std::string& Text) const { options_.LogLine(logPrefix_ + Text); }

void TBaseVideoForm::TmrTickTimer() {
    RunStep([this] { ProcessFeed(); });
}

// Runs one piece of work from the loop, be it a timer tick or a camera event passed in by a
// derived class. A standard exception is logged to both logs and ends the worker with code 1
// instead of leaving the callback.
void TBaseVideoForm::RunStep(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        const std::string text =
            fmt::sprintf("An exception was raised while processing video frames with class %s: %s", ClassName(), e.what());
        Log(text);
        WriteEventLog(0, text);
        Terminate(1);
    }
}

void TBaseVideoForm::Terminate(int exitCode) {
    if (TmrTick) loop_.stopTimer(TmrTick);
    // Zero marks the timer as stopped, so neither a second call nor the destructor stops it again.
    TmrTick = 0;
    options_.Terminate(exitCode);
}

void TBaseVideoForm::PublishImage(const std::vector<uint8_t>& Jpeg, TPictureSize Size, bool Live) {
    if (Size.Width <= 0 || Size.Height <= 0) return;
    // Only a live picture may set the camera's size; a status picture has the size of the
    // background or of an earlier stored value.
    if (Live && FResolution.Width == 0 && FResolution.Height == 0) storeResolution(Size);
    WriteVideoFrame(*FMemRegion, Live, Jpeg.data(), Jpeg.size());
    if (Live) NotifyLiveFrame();
}

void TBaseVideoForm::PublishJPEGData(const std::string& Data, bool Live) {
    if (Data.empty()) return;
    WriteVideoFrame(*FMemRegion, Live, Data.data(), Data.size());
    if (Live && FResolution.Width == 0 && FResolution.Height == 0) {
        // The size comes from the picture's header, read in memory; a picture without one is
        // published all the same.
        int width, height;
        if (ReadJpegSize(Data, width, height)) storeResolution({width, height});
    }
    if (Live) NotifyLiveFrame();
}

// Uses the stored camera size, so the viewers' picture keeps its dimensions when a status replaces
// the live image. With no readable background file, or on a decoding error, nothing is written.
void TBaseVideoForm::PublishStatusFrame(const std::string& Text) {
    try {
        std::vector<uint8_t> canvas;
        if (!ReadFileBytes("VideoCanvas.jpg", canvas)) return;
        const TBitmapData background =
            DecodeJpeg(std::string_view(reinterpret_cast<const char*>(canvas.data()), canvas.size()));
        int32_t width, height;
        ReadFeedResolution(endpointID_, width, height);
        if (!SensiblePictureSize(width, height)) width = height = 0;  // the background's own size
        TStatusPicture picture = RenderStatusPicture(background, Text, width, height);
        PublishImage(picture.Jpeg, {picture.Width, picture.Height}, false);
    } catch (const std::exception&) {
        // The region keeps the picture it had.
    }
}

void TBaseVideoForm::PublishWaitFrame() { PublishStatusFrame("Please wait..."); }

void TBaseVideoForm::NotifyLiveFrame() {
    // Done for each live picture, so a test does not fall due while pictures keep coming; the
    // online report below is limited to one per OnlineReportMs.
    PostponeCameraTest(true);
    if (Tick() > FNextSetOnline) {
        FNextSetOnline = Tick() + OnlineReportMs;
        Log("Video device is online");
        ReportDeviceOnline();
    }
}

void TBaseVideoForm::PostponeCameraTest(bool Live) {
    const int64_t next = Tick() + (Live ? LiveTestPostponeMs : FailedTestPostponeMs);
    // The test only ever moves later: if it is due at 900 and a failure proposes 700, it stays at
    // 900.
    if (next > FNextCameraTest) FNextCameraTest = next;
}

void TBaseVideoForm::ReportStartError(const std::string& Message, bool Postpone) {
    if (Postpone) PostponeCameraTest(false);
    // The failure log decides whether this message yields a line now; without one nothing is
    // logged.
    if (auto line = startFailureLog_.Take(Tick(), "Could not start camera stream: " + Message)) Log(*line);
}

// Setup.ini's writers take a lock that another program may hold: the write goes off the loop.
void TBaseVideoForm::storeResolution(TPictureSize Size) {
    if (!SensiblePictureSize(Size.Width, Size.Height)) {
        // A refused size leaves FResolution at zero, so later live pictures are checked again, but
        // only the first refusal is logged.
        if (!oversizeLogged_) Log(fmt::sprintf("Picture size %dx%d refused as the camera's", Size.Width, Size.Height));
        oversizeLogged_ = true;
        return;
    }
    // Set before the write has finished, so the next pictures do not queue it again; a failed
    // write is logged and not repeated for them.
    FResolution = Size;
    offLoop().Post({.Run = [id = endpointID_, Size] { WriteFeedResolution(id, Size.Width, Size.Height); },
                    .Done = [this](const TWorkResult& result) {
                        if (result.Failure) Log("Could not store the camera's picture size");
                    }});
}

// Creates the queue together with an empty holder for its data access, which the first online
// report fills and later ones reuse.
TWorkQueue& TBaseVideoForm::offLoop() {
    if (!offLoop_) {
        offLoop_ = std::make_unique<TWorkQueue>(TWorkQueueOptions{.Name = "video off loop", .Total = 9}, &loop_);
        offLoopData_ = std::make_shared<std::unique_ptr<TVideoWorkerData>>();
    }
    return *offLoop_;
}

// Allows one report at a time: a call made while another is pending is dropped, and the flag
// clears when that one is done, whether it succeeded or failed.
void TBaseVideoForm::ReportDeviceOnline() {
    if (onlinePending_) return;
    TWorkQueue& worker = offLoop();
    // Captures copies and the shared holder rather than this object, as the job runs off the loop.
    // The data access is also created there, with the queue's abort signal.
    auto work = [data = offLoopData_, factory = options_.Data, abort = worker.AbortSignal(), device = FDeviceID] {
        if (!*data) *data = factory(abort);
        (*data)->SetDeviceOnlineStatus(device, true);
    };
    auto done = [this](const TWorkResult& result) {
        onlinePending_ = false;
        if (result.Failure) Log("Could not report the camera online: " + result.FailureMessage());
    };
    // If the queue does not take the job, the flag stays false and a later call can try again.
    onlinePending_ = worker.Post({.Run = std::move(work), .Done = std::move(done)});
}

}  // namespace nc
