/*
 * Keeps one worker process running per camera feed, steered by a timer that looks at the update
 * serial and at ended workers. A new serial stops the workers and posts a feed read; the workers'
 * ends and the read both lead to finishRestart, which starts the new set once nothing is
 * outstanding. Outside a restart, onWorkerEnded marks an ended worker, the next tick moves it to
 * singles_, and it starts when its pause is over. This state has no locks, so the code must stay
 * on the main loop, apart from the feed read on the work queue.
 */
#include "video/videoserver/VideoServerForm.h"

#include <fmt/printf.h>

#include "foundation/EventLog.h"
#include "foundation/WorkQueue.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/ServerProcs.h"
#include "foundation/ServiceSwitches.h"
#include "foundation/UpdateSerials.h"
#include "model/DBServerProcs.h"
#include "model/VideoFrameRegion.h"
#include "model/generated/ServiceClients.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Runs on the work queue, so it makes its own proxy and touches no member of the form. The
// technology belongs to the endpoint, not the feed, which costs one GetEndpoint call per feed. An
// exception here ends the whole read and reaches the restart as a failure.
std::vector<DB_VideoFeed> readCameraFeeds(std::shared_ptr<TAbortSignal> abort) {
    auto proxy = CreateDataServiceProxy();
    proxy->Abort = std::move(abort);
    std::vector<DB_VideoFeed> cameras;
    for (auto& feed : proxy->GetVideoFeeds())
        if (proxy->GetEndpoint(feed.EndpointID).Technology == TVideoServerMainForm::CameraTechnology)
            cameras.push_back(std::move(feed));
    return cameras;
}

void serverLog(const std::string& text) { WriteLogLine("VideoServer: " + text); }

}  // namespace

// Fills in whatever the caller left empty, so the other methods use these options without checking
// them; restartEnded, for one, dereferences Restart directly.
TVideoServerMainForm::TVideoServerMainForm(TMainLoop& loop, TVideoServerOptions options)
    : loop_(loop), options_(std::move(options)) {
    if (!options_.ReadSerial) options_.ReadSerial = [] { return GetVideoDevicesUpdateSerial(); };
    if (!options_.ReadCameraFeeds) options_.ReadCameraFeeds = readCameraFeeds;
    if (!options_.Launcher) options_.Launcher = CreateProcessLauncher(loop_, GetProgramDir());
    if (!options_.Restart) options_.Restart = ReadVideoRestartRules();
    if (!options_.RemoveLeftoverRegions)
        options_.RemoveLeftoverRegions = [] { RemoveLeftoverVideoFrameRegions(); };
    Servicio.DisplayName = "Pin Wheel Video Server";
    Servicio.Description = "Handles Pin Wheel video tunneling";
    Servicio.ControlsAccepted = scStop;
    Servicio.RestartOnFailure = false;
    // Pictures keep flowing on a busy machine; the workers inherit the priority.
    Servicio.Nice = -5;
    Servicio.OnStart = [this](TWLBService& s, bool& started, uint32_t& code, uint32_t& specific) {
        ServicioStart(s, started, code, specific);
    };
    Servicio.OnStop = [this](TWLBService& s) { ServicioStop(s); };
}

// Repeats the stop for a form destroyed while its service still runs. After ServicioStop there is
// nothing left to do: the timer ID is 0 and the worker list is empty.
TVideoServerMainForm::~TVideoServerMainForm() {
    if (tmrConfigChange) loop_.stopTimer(tmrConfigChange);
    offLoop_.reset();
    StopVideoThreads();
}

bool TVideoServerMainForm::Initialize(const std::vector<std::string>& arguments) {
    SetEventSourceName(Servicio.ServiceName);
    Servicio.Dependencies = {"NidoraCoreDBServer"};
    if (HasSwitch(arguments, "install")) Servicio.RestartOnFailure = true;  // what the unit file says
    // A handled install or uninstall switch ends the program: Initialize returns false and the
    // caller takes the result from ExitCode.
    if (RunServiceSwitch(arguments, Servicio.ServiceName,
                         {"Error installing Pin Wheel video server service:",
                          "Error uninstalling Pin Wheel video server service:"},
                         exitCode_))
        return false;
    if (!IsServiceProcess()) {
        SetLogEcho(true);
        SetEventEcho(true);
    }
    return RunServices(loop_);
}

// A failure is written to the event log and leaves started false instead of leaving the handler as
// an exception. No worker starts here; the first tick, TimerMs later, does that.
void TVideoServerMainForm::ServicioStart(TWLBService&, bool& started, uint32_t&, uint32_t&) {
    started = false;
    try {
        // Must come before the first worker starts, because it removes region names without asking
        // whether a worker still uses them.
        options_.RemoveLeftoverRegions();
        offLoop();
        WriteEventLog(2, "The Pin Wheel video server was started successfully");
        scheduleTimer(TimerMs);
        started = true;
    } catch (const std::exception& e) {
        WriteEventLog(0, fmt::sprintf("The Pin Wheel video server cannot be started because of the following error: %s",
                                      e.what()));
    }
}

void TVideoServerMainForm::ServicioStop(TWLBService&) {
    if (tmrConfigChange) loop_.stopTimer(tmrConfigChange);
    tmrConfigChange = 0;
    // The queue goes before the workers: a completed feed read leads to finishRestart, which can
    // start workers, so StopVideoThreads has to come after the last such start.
    offLoop_.reset();
    StopVideoThreads();
    // A worker killed before it named its region, or before it removed the name, leaves memory
    // that nobody else frees.
    try {
        options_.RemoveLeftoverRegions();
    } catch (const std::exception&) {
    }
    WriteEventLog(2, "The Pin Wheel video server has been successfully stopped");
}

// Made once the service runs: its thread must inherit the blocked stop signals.
TWorkQueue& TVideoServerMainForm::offLoop() {
    if (!offLoop_) offLoop_ = std::make_unique<TWorkQueue>(TWorkQueueOptions{.Name = "video off loop", .Total = 9}, &loop_);
    return *offLoop_;
}

// Replaces a pending timer, so at most one look is outstanding however many paths ask for the next
// one.
void TVideoServerMainForm::scheduleTimer(int64_t ms) {
    if (tmrConfigChange) loop_.stopTimer(tmrConfigChange);
    tmrConfigChange = loop_.addTimer(ms, [this] { tmrConfigChangeTimer(); });
}

void TVideoServerMainForm::reportTimerError(const std::string& message) {
    WriteEventLog(0, fmt::sprintf("An unexpected exception was raised at tmrConfigChangeTimer(): %s", message));
}

// Takes one look and then sets the next: after TimerMs when it went well, after RetryMs when it
// threw. The timer is stopped first, so a slow look is never overtaken by another.
void TVideoServerMainForm::tmrConfigChangeTimer() {
    if (tmrConfigChange) loop_.stopTimer(tmrConfigChange);
    tmrConfigChange = 0;
    if (restarting_) return;  // the restart's end sets the timer again
    try {
        const int64_t tick = loop_.clock().NowMs();
        const int32_t serial = options_.ReadSerial();
        // The first look always starts the workers, whatever value the serial happens to hold.
        if (serial != FFeedsSerialNumber || !workersStarted_) {
            // No timer is set on this path; finishRestart does it once the workers have ended and
            // the feeds are read.
            RestartVideoThreads(serial);
            return;
        }
        restartEnded(tick);
        if (restarting_) return;
        startDueSingles(tick);
        scheduleTimer(TimerMs);
    } catch (const std::exception& e) {
        reportTimerError(e.what());
        scheduleTimer(RetryMs);
    }
}

// Only the worker that ended starts again, the other cameras' streams go on: at once when it lived
// a minute or more, else after a pause that grows with each quick end.
void TVideoServerMainForm::restartEnded(int64_t tick) {
    // The index moves on only past a running worker, because erasing an entry brings the next one
    // to the same position.
    for (size_t i = 0; i < FThreads.size();) {
        TThreadEntry& entry = FThreads[i];
        if (!entry.Ended) {
            ++i;
            continue;
        }
        // A long enough life clears the endpoint's backoff, so its next quick end begins again
        // with the shortest pause. Being due at this very tick, the worker is started by the
        // startDueSingles call that follows.
        if (entry.EndTick - entry.StartTick >= options_.Restart->QuickExitMs) {
            backoff_.erase(entry.EndpointID);
            singles_[entry.EndpointID] = {tick, entry.Feed};
            FThreads.erase(FThreads.begin() + ptrdiff_t(i));
            continue;
        }
        // An endpoint without an earlier quick end gets 0 from the map, which yields the first
        // pause. With a first pause of 1 s and a maximum of 60 s, quick ends in a row wait 1, 2,
        // 4, 8, 16, 32 and then 60 s.
        const int64_t pause = options_.Restart->NextBackoff(backoff_[entry.EndpointID]);
        backoff_[entry.EndpointID] = pause;
        serverLog(fmt::sprintf("the worker of endpoint %d ended %d ms after its start; it starts again in %d s",
                               entry.EndpointID, int(entry.EndTick - entry.StartTick), int(pause / 1000)));
        singles_[entry.EndpointID] = {tick + pause, entry.Feed};
        FThreads.erase(FThreads.begin() + ptrdiff_t(i));
    }
}

void TVideoServerMainForm::startDueSingles(int64_t tick) {
    for (auto it = singles_.begin(); it != singles_.end();) {
        if (it->second.first > tick) {
            ++it;
            continue;
        }
        // The feed is moved out before the erase destroys the map's entry.
        DB_VideoFeed feed = std::move(it->second.second);
        it = singles_.erase(it);
        StartVideoThread(feed);
    }
}

void TVideoServerMainForm::StartVideoThread(const DB_VideoFeed& Feed) {
    // One device model has a worker program of its own; any other model, an empty one included,
    // gets NCVideoThreadMJ.
    const char* program = SameText(Feed.DeviceModel, "HIKV-DVR") ? "NCVideoThreadHk" : "NCVideoThreadMJ";
    try {
        TThreadEntry entry;
        entry.EndpointID = Feed.EndpointID;
        entry.Feed = Feed;
        entry.StartTick = loop_.clock().NowMs();
        // The end is reported on the loop, never before Start has returned the process's ID.
        auto process = std::make_shared<pid_t>(-1);
        entry.ProcessHandle = options_.Launcher->Start(
            program, Feed.EndpointID, [this, process](int exitCode) { onWorkerEnded(*process, exitCode); });
        *process = entry.ProcessHandle;
        // The entry is added only after a successful start. An entry without a process would never
        // end, and finishRestart waits for an empty list. A failed start is logged and does not
        // keep the remaining feeds from starting.
        FThreads.push_back(std::move(entry));
    } catch (const std::exception& e) {
        serverLog(fmt::sprintf("could not start %s for endpoint %d: %s", program, Feed.EndpointID, e.what()));
    }
}

// Called by the launcher with the ID that Start returned. A worker told to stop counts towards the
// restart; one that ended by itself is only marked, and the next tick decides when it starts
// again.
void TVideoServerMainForm::onWorkerEnded(pid_t process, int exitCode) {
    for (size_t i = 0; i < FThreads.size(); ++i) {
        TThreadEntry& entry = FThreads[i];
        if (entry.ProcessHandle != process) continue;
        // Its region's name is stale now; a new worker makes its own.
        RemoveSharedMemoryName(VideoFrameRegionName(entry.EndpointID));
        if (entry.Stopping) {
            // The erase ends the life of the entry reference, and finishRestart may add new
            // entries to FThreads, so nothing after this may use entry or go on with the loop.
            FThreads.erase(FThreads.begin() + ptrdiff_t(i));
            finishRestart();
        } else {
            entry.Ended = true;
            entry.EndTick = loop_.clock().NowMs();
            serverLog(fmt::sprintf("the worker of endpoint %d ended with exit code %d", entry.EndpointID, exitCode));
        }
        return;
    }
}

// Blocks until the workers are gone. The process launcher does not report these ends through
// onWorkerEnded, so the region names are removed here. Clearing restarting_ makes a later
// finishRestart return without starting anything.
void TVideoServerMainForm::StopVideoThreads() {
    options_.Launcher->StopAllAndWait();
    for (const TThreadEntry& entry : FThreads) RemoveSharedMemoryName(VideoFrameRegionName(entry.EndpointID));
    FThreads.clear();
    singles_.clear();
    restarting_ = false;
}

// Begins a restart and returns without waiting. The feed read runs while the old workers are still
// ending, and either may finish first.
void TVideoServerMainForm::RestartVideoThreads(int32_t serial) {
    restarting_ = true;
    restartSerial_ = serial;
    feedsRead_ = false;
    restartFeeds_.clear();
    restartError_.clear();
    // The new feed list covers these cameras too; a single left here would start a second worker
    // for its endpoint. The pauses in backoff_ stay, so a failing camera does not fall back to the
    // shortest one.
    singles_.clear();
    for (size_t i = 0; i < FThreads.size();) {
        TThreadEntry& entry = FThreads[i];
        if (entry.Ended) {
            FThreads.erase(FThreads.begin() + ptrdiff_t(i));
            continue;
        }
        if (!entry.Stopping) {
            // Set before the stop is asked for, so that the end, whenever it is reported, counts
            // towards the restart.
            entry.Stopping = true;
            options_.Launcher->Stop(entry.ProcessHandle);
        }
        ++i;
    }
    // Shared by both callbacks: the read fills it on the queue, and the result is moved into the
    // form only in Done.
    auto feeds = std::make_shared<std::vector<DB_VideoFeed>>();
    auto read = [feeds, reader = options_.ReadCameraFeeds, abort = offLoop().AbortSignal()] { *feeds = reader(abort); };
    auto done = [this, feeds](const TWorkResult& result) {
        feedsRead_ = true;
        if (result.Failure)
            restartError_ = result.FailureMessage();
        else
            restartFeeds_ = std::move(*feeds);
        finishRestart();
    };
    // A refused post is treated like a failed read: the workers still stop, and finishRestart
    // reports the error and sets the retry.
    if (!offLoop().Post({.Run = std::move(read), .Done = std::move(done)})) {
        feedsRead_ = true;
        restartError_ = "the data service is busy";
        finishRestart();
    }
}

// Once the old workers have all ended and the feeds are read: the new workers start.
void TVideoServerMainForm::finishRestart() {
    // Each worker's end and the read's end call this, and the last of them gets through. With
    // three workers and a read that finishes after the first end, the calls return here until the
    // third worker has ended.
    if (!restarting_ || !feedsRead_ || !FThreads.empty()) return;
    restarting_ = false;
    if (!restartError_.empty()) {
        // The workers stay stopped; the serial is not taken, so the next try restarts them.
        reportTimerError(restartError_);
        scheduleTimer(RetryMs);
        return;
    }
    for (const DB_VideoFeed& feed : restartFeeds_) StartVideoThread(feed);
    // This is the serial seen before the feeds were read. A change made during the read therefore
    // shows as a different serial at the next tick and causes another restart.
    FFeedsSerialNumber = restartSerial_;
    workersStarted_ = true;
    scheduleTimer(TimerMs);
}

}  // namespace nc
