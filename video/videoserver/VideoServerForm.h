#pragma once
// The video server (NCVideoServer): a service that keeps one video worker process running for each
// camera endpoint of technology 5. Its 1 s timer on the main loop compares the video-feeds change
// serial and looks at ended workers: a changed serial, or a worker that ended after a minute or
// more, restarts every worker; a worker that ended sooner is restarted alone after a pause that
// grows from 1 s to 60 s, so one unreachable camera never keeps the others restarting (the times are
// TVideoRestartRules). The data-service reads of a restart run off the loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/WlbServ.h"
#include "model/generated/Records.h"
#include "platform/MainLoop.h"
#include "video/videoserver/VideoWorkers.h"

namespace nc {

class TAbortSignal;
class TWorkQueue;

struct TVideoServerOptions {
    std::function<int32_t()> ReadSerial;  // empty: the video-feeds slot of the update serials
    // Off the loop: the feeds of camera endpoints of technology 5, in order. Empty: the data service.
    std::function<std::vector<DB_VideoFeed>(std::shared_ptr<TAbortSignal>)> ReadCameraFeeds;
    std::unique_ptr<IVideoWorkerLauncher> Launcher;  // empty: processes from the program folder
    // At the start and at the stop, while no worker runs: removes the regions a stopped or crashed
    // server or worker left. Empty: every frame region name in /dev/shm and every name a worker
    // killed while making its region left (tests that share the machine's /dev/shm give their own).
    std::function<void()> RemoveLeftoverRegions;
    std::optional<TVideoRestartRules> Restart;  // empty: Setup.ini's
};

struct TThreadEntry {
    int32_t EndpointID = 0;
    pid_t ProcessHandle = -1;
    DB_VideoFeed Feed;
    int64_t StartTick = 0;
    bool Ended = false;
    int64_t EndTick = 0;
    bool Stopping = false;
};

class TVideoServerMainForm {
public:
    static constexpr int64_t TimerMs = 1000;
    static constexpr int64_t RetryMs = 10000;
    static constexpr int32_t CameraTechnology = 5;

    explicit TVideoServerMainForm(TMainLoop& loop, TVideoServerOptions options = {});
    ~TVideoServerMainForm();
    TVideoServerMainForm(const TVideoServerMainForm&) = delete;
    TVideoServerMainForm& operator=(const TVideoServerMainForm&) = delete;

    // The command line's switches; true when the program is to keep running.
    bool Initialize(const std::vector<std::string>& arguments);
    bool Inicializar(const std::vector<std::string>& arguments) { return Initialize(arguments); }  // the entry's name
    int ExitCode() const { return exitCode_; }

    void ServicioStart(TWLBService& sender, bool& started, uint32_t& exitCode, uint32_t& specificExitCode);
    void ServicioStop(TWLBService& sender);

    void tmrConfigChangeTimer();
    void StartVideoThread(const DB_VideoFeed& Feed);
    void StopVideoThreads();
    void RestartVideoThreads(int32_t serial);

    const std::vector<TThreadEntry>& Threads() const { return FThreads; }
    bool Restarting() const { return restarting_; }

    TWLBService Servicio{"NidoraCoreVideoServer"};

private:
    void restartEnded(int64_t tick);
    void startDueSingles(int64_t tick);
    void finishRestart();
    void onWorkerEnded(pid_t process, int exitCode);
    void reportTimerError(const std::string& message);
    void scheduleTimer(int64_t ms);
    TWorkQueue& offLoop();

    TMainLoop& loop_;
    TVideoServerOptions options_;
    int exitCode_ = 0;
    TimerId tmrConfigChange = 0;
    std::vector<TThreadEntry> FThreads;
    int32_t FFeedsSerialNumber = 0;
    bool workersStarted_ = false;  // a restart has gone through since the service started

    // A restart under way: workers being stopped, feeds being read.
    bool restarting_ = false;
    int32_t restartSerial_ = 0;
    bool feedsRead_ = false;
    std::vector<DB_VideoFeed> restartFeeds_;
    std::string restartError_;
    // Workers that ended soon after their start, by endpoint: when each starts again.
    std::map<int32_t, std::pair<int64_t, DB_VideoFeed>> singles_;
    std::map<int32_t, int64_t> backoff_;  // the last pause of each endpoint
    std::unique_ptr<TWorkQueue> offLoop_;
};

}  // namespace nc
