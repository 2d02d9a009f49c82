#pragma once
// One connection of the video worker to its camera. Everything that talks to the camera (and the
// data-service read of an "MJPG-CAM" camera's parameters) runs on the session's own thread, never
// on the worker's loop: the loop only hears of the outcome, of pictures and of the stream's end.
// Destroying the session aborts whatever it waits for and joins its thread at once.
//
// Stream mode: one request stays open and the multipart parser cuts its body into pictures. The
// loop gets the newest picture; one it had no time for is replaced by the next. Snapshot mode: one
// picture per FetchSnapshot, fetched on the session's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/generated/Records.h"
#include "video/videothread/VideoWorkerData.h"

namespace nc {

class TMainLoop;

struct TCameraStart {
    enum TOutcome { csConnected, csRefused, csFailed };
    TOutcome Outcome = csFailed;
    bool SnapshotMode = false;
    bool ConfigurationSent = false;  // the one-time configuration request went through
    std::string Message;             // the status message (refused) or the error (failed)
    std::string Picture;             // snapshot mode: the first picture
};

// Each runs on the worker's loop, and never once the session is gone.
struct TCameraEvents {
    std::function<void(TCameraStart)> OnStarted;
    std::function<void(std::string picture)> OnPicture;
    std::function<void(std::string message)> OnSnapshotFailed;
    std::function<void()> OnStreamEnded;
    // Stream mode: a part larger than the frame region holds was dropped. The camera streams; its
    // pictures cannot be shown.
    std::function<void(std::string message)> OnPictureTooLarge;
};

struct TCameraSetup {
    DB_VideoFeed Feed;
    bool NeedsConfig = false;
    // Thread-safe: lines for the worker's log ("logged once" notes of dropped parts).
    std::function<void(const std::string&)> Log;
};

class ICameraSession {
public:
    virtual ~ICameraSession() = default;
    // Snapshot mode, once started: fetches one more picture (OnPicture or OnSnapshotFailed).
    virtual void FetchSnapshot() = 0;
};

using TCameraSessionFactory = std::function<std::unique_ptr<ICameraSession>(const TCameraSetup&, TCameraEvents)>;

// Sessions over HTTP that report on loop and read the data service through data.
TCameraSessionFactory HTTPCameraSessions(TMainLoop& loop, TVideoWorkerDataFactory data);

}  // namespace nc
