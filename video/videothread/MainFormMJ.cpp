#include "video/videothread/MainFormMJ.h"

#include <fmt/printf.h>

#include "model/VideoFrameRegion.h"

namespace nc {

namespace {

const char* const CouldNotConnect = "Could not connect. Please check network and security settings.";

}  // namespace

TMainForm::TMainForm(TMainLoop& loop, TVideoWorkerOptions options) : TBaseVideoForm(loop, std::move(options)) {}

TMainForm::~TMainForm() { FClient.reset(); }

bool TMainForm::PrepareFeed() {
    if (!TBaseVideoForm::PrepareFeed()) return false;
    FNextActivityCheck = 0;
    FStartTimeout = 0;
    FNeedsConfig = true;
    FHost = FVideoFeed.Host;
    FPort = FVideoFeed.Port;
    FUserName = FVideoFeed.UserName;
    FPassword = FVideoFeed.Password;
    activity_ = "Idle";
    return true;
}

void TMainForm::CloseFeed() {
    FClient.reset();
    connecting_ = snapshotPending_ = false;
    PublishWaitFrame();
}

void TMainForm::SetActivity(const std::string& Text) {
    if (Text == activity_) return;
    activity_ = Text;
    if (!StartFailing()) Log("Activity: " + Text);
}

void TMainForm::ProcessFeed() {
    const int64_t tick = Tick();
    const bool viewerRequest = TakeViewerRequest(*FMemRegion);
    bool wanted;
    if (viewerRequest) {
        FNextActivityCheck = tick + ViewerHoldMs;
        wanted = true;
    } else {
        wanted = tick < FNextActivityCheck || tick > FNextCameraTest;
    }
    // A start under way reports on its own; until then the camera is neither started nor stopped.
    if (connecting_) {
        if (tick >= FStartDeadline) {
            connecting_ = false;
            TCameraStart late;
            late.Outcome = TCameraStart::csFailed;
            late.Message = fmt::sprintf("The camera did not start its stream within %d seconds", int(StartDeadlineMs / 1000));
            onStarted(std::move(late));  // ends the session, its calls aborted
        }
        return;
    }

    if (!FClient) {
        if (wanted && tick >= FStartTimeout) {
            const bool testDue = tick > FNextCameraTest;
            if (!StartFailing())
                Log(!testDue || viewerRequest ? "Camera starting." : "Camera starting (test in progress).");
            ConnectCamera();
        } else if (!wanted) {
            FStartTimeout = 0;
            if (activity_ != "Idle") SetActivity("Idle");
        }
        return;
    }
    if (!wanted) {
        Log("Camera stopping.");
        CloseFeed();
        Log("Camera stopped.");
        return;
    }
    if (FSnapshotMode) {
        requestSnapshot();
    } else if (tick > FIdleTimeout) {
        Log("Lost communication with video feed. The feed will be restarted.");
        CloseFeed();
        Terminate(1);
    }
}

void TMainForm::ConnectCamera() {
    FClient.reset();
    PublishWaitFrame();
    SetActivity("Connecting...");
    FSnapshotMode = false;
    snapshotPending_ = false;
    tooLargeShown_ = false;
    connecting_ = true;
    FStartDeadline = Tick() + StartDeadlineMs;
    TCameraSetup setup;
    setup.Feed = FVideoFeed;
    setup.Feed.Host = FHost;
    setup.Feed.Port = uint16_t(FPort);
    setup.Feed.UserName = FUserName;
    setup.Feed.Password = FPassword;
    setup.NeedsConfig = FNeedsConfig;
    setup.Log = [this](const std::string& text) { Log(text); };
    TCameraEvents events;
    events.OnStarted = [this](TCameraStart start) { RunStep([&] { onStarted(std::move(start)); }); };
    events.OnPicture = [this](std::string picture) { RunStep([&] { onPicture(std::move(picture)); }); };
    events.OnSnapshotFailed = [this](std::string message) { RunStep([&] { onSnapshotFailed(message); }); };
    events.OnStreamEnded = [this] { RunStep([&] { onStreamEnded(); }); };
    events.OnPictureTooLarge = [this](std::string message) { RunStep([&] { onPictureTooLarge(message); }); };
    FClient = options_.Cameras(setup, std::move(events));
}

void TMainForm::onStarted(TCameraStart start) {
    connecting_ = false;
    if (start.ConfigurationSent) FNeedsConfig = false;
    switch (start.Outcome) {
    case TCameraStart::csConnected:
        StartSucceeded();
        FSnapshotMode = start.SnapshotMode;
        if (FSnapshotMode) {
            PublishJPEGData(start.Picture, true);
        } else {
            FIdleTimeout = Tick() + options_.StreamIdleMs;
        }
        ReportDeviceOnline();
        SetActivity("Ok");
        FStartTimeout = 0;
        Log("Camera started.");
        if (FSnapshotMode) requestSnapshot();
        return;
    // The failure is said once, before the activity that would say it again.
    case TCameraStart::csRefused:
        PublishStatusFrame(fmt::sprintf("Connection refused: %s", start.Message));
        ReportStartError("Connection refused: " + start.Message, false);
        SetActivity("Error: " + start.Message);
        break;
    case TCameraStart::csFailed:
        PublishStatusFrame(std::string(CouldNotConnect) + " - " + start.Message);
        ReportStartError(start.Message);
        SetActivity("Error: " + start.Message);
        break;
    }
    FClient.reset();
    FStartTimeout = Tick() + StartRetryMs;
}

// Snapshots are fetched back to back while the camera is wanted: the next as soon as one arrives.
void TMainForm::requestSnapshot() {
    if (!FClient || connecting_ || snapshotPending_) return;
    snapshotPending_ = true;
    FClient->FetchSnapshot();
}

void TMainForm::onPicture(std::string picture) {
    PublishJPEGData(picture, true);
    if (FSnapshotMode) {
        snapshotPending_ = false;
        requestSnapshot();
    } else {
        FIdleTimeout = Tick() + options_.StreamIdleMs;
    }
}

void TMainForm::onSnapshotFailed(const std::string&) {
    FClient.reset();
    snapshotPending_ = false;
    PublishStatusFrame(CouldNotConnect);
    // Wanted again only on a new request or a due test.
    FNextActivityCheck = Tick();
}

// The stream is alive, only its pictures do not fit: a new worker would get the same. The viewers
// are told once, by a status picture, and the stream goes on.
void TMainForm::onPictureTooLarge(const std::string& message) {
    if (FSnapshotMode) return;
    FIdleTimeout = Tick() + options_.StreamIdleMs;
    if (tooLargeShown_) return;
    tooLargeShown_ = true;
    PublishStatusFrame(message);
}

// The camera's reply ended or broke: the worker ends and its supervisor starts a new one.
void TMainForm::onStreamEnded() {
    FClient.reset();
    Terminate(1);
}

}  // namespace nc
