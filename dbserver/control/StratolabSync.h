#pragma once
// The database server's link with the cloud platform: the sync thread keeps the platform's picture
// of the home's devices, status, alarms and metering current; the command thread long-polls the
// platform for remote users' commands and hands them to a small pool of workers, which run them
// through the control routines and answer; the access check asks the platform for a user's rights
// on an endpoint.
//
// Threads: TStratolabSync owns them all (std::jthread each). The sync thread and the command thread
// each run a TMainLoop on the environment's clock, whose timers make the passes and the pauses;
// their cloud calls wait on the platform and end at once when the stop fires the abort signal. The
// workers wait on their queue. Every thread reads the data service in-process (on the main loop) and
// the settings and update serials directly; none shares a client with another.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbserver/control/PinwheelInterfaceServiceProxy.h"
#include "dbserver/control/StratolabData.h"
#include "dbserver/control/StratolabPackets.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

namespace nc {

class TAbortSignal;
class TWorkQueue;

// What the cloud threads use of the server; tests put their own clock and log in.
struct TStratolabEnvironment {
    TStratolabDataFactory Data;
    IDeviceControlCommands* Control = nullptr;
    TEndpointPacketBuilder::TThermostatLookup Thermostats;
    IClock* Clock = nullptr;                       // nullptr: the monotonic clock
    std::function<void(const std::string&)> Log;  // nullptr: the daily log (WriteLogLine)
    std::shared_ptr<TAbortSignal> Abort;           // ends the access checks' cloud calls; may be null

    IClock& clock() const { return Clock ? *Clock : MonotonicClock(); }
    void log(const std::string& text) const;
};

// [Stratolab] AccessToken and ServerName, without surrounding blanks.
struct TStratolabLink {
    std::string AccessToken;
    std::string ServerName;
    static TStratolabLink Read();
    // A token and a server name that is a host (PinwheelInterfaceServiceProxy::ValidServerName):
    // otherwise there is no cloud traffic.
    bool Configured() const;
};

// Pauses after failures: 5 s, doubling up to 5 min; 5 s again after a success.
class TBackOff {
public:
    static constexpr int64_t kFirstMs = 5000;
    static constexpr int64_t kLongestMs = 300000;
    // The pause to make now.
    int64_t Failed();
    void Succeeded() { next_ = kFirstMs; }

private:
    int64_t next_ = kFirstMs;
};

// One call on a loop after a delay; a new one replaces the one still pending. The loop's thread only.
class TLoopTimeout {
public:
    explicit TLoopTimeout(TMainLoop& loop) : loop_(loop) {}
    ~TLoopTimeout();
    TLoopTimeout(const TLoopTimeout&) = delete;
    TLoopTimeout& operator=(const TLoopTimeout&) = delete;
    void After(int64_t ms, std::function<void()> work);

private:
    TMainLoop& loop_;
    TimerId id_ = 0;
};

// ---- the sync ----------------------------------------------------------------------------------

// The sync's steps, each one call from the thread that owns the object.
class TSyncSteps {
public:
    TSyncSteps(const TStratolabEnvironment& env, std::shared_ptr<TAbortSignal> abort);
    ~TSyncSteps();
    TSyncSteps(const TSyncSteps&) = delete;
    TSyncSteps& operator=(const TSyncSteps&) = delete;

    // Reads the link again; false when it is not configured (no step may run then).
    bool ReadLink();
    const std::string& AccessToken() const { return FAccessToken; }

    // Uploads what changed since the serials last acted on; keeps the new serials only once the
    // upload went through.
    void DetectChanges();
    void SendControllerData(bool DevicesChanged, bool EndpointsChanged, bool ValuesChanged);
    // Forwards at most 5 alarms after [Stratolab] LastAlarmID, and moves it past them once all went.
    void SyncAlarms();
    // One batch of metering samples; the delay until the next batch, in ms.
    int32_t UploadMetering();

    const std::vector<DB_Device>& Devices() const { return FDevices; }
    const std::vector<DB_Endpoint>& Endpoints() const { return FEndpoints; }

private:
    IStratolabData& data();
    PinwheelInterfaceServiceProxy& cloud();

    const TStratolabEnvironment& env_;
    std::shared_ptr<TAbortSignal> abort_;
    std::string FAccessToken;
    std::string serverName_;
    std::vector<DB_Device> FDevices;
    std::vector<DB_Endpoint> FEndpoints;
    std::vector<DB_EndpointValue> FEndpointValues;
    std::unique_ptr<IStratolabData> FDBProxy;
    std::unique_ptr<PinwheelInterfaceServiceProxy> FStratolabProxy;
    int32_t FDevicesSerial = 0, FEndpointsSerial = 0, FEndpointValuesSerial = 0, FAlarmsSerial = 0;
};

// When the steps run, on the loop's thread: cycles of 50 passes (changes, then alarms) 100 ms
// apart, the link read at the start of each; metering after a cycle once its delay has passed (the
// first 10 s after the start); a pause after a failed cycle (TBackOff) and 5 s while the link is
// not configured.
class TSyncSchedule {
public:
    static constexpr int kPasses = 50;
    static constexpr int64_t kPassMs = 100;
    static constexpr int64_t kUnlinkedPauseMs = 5000;
    static constexpr int64_t kFirstMeteringMs = 10000;

    TSyncSchedule(TMainLoop& loop, TSyncSteps& steps, const TStratolabEnvironment& env, const TAbortSignal& abort);
    void Start();

private:
    void startCycle();
    void pass();
    void endCycle();
    void failed(const std::exception& e);
    void after(int64_t ms, void (TSyncSchedule::*step)());

    TSyncSteps& steps_;
    const TStratolabEnvironment& env_;
    const TAbortSignal& abort_;
    TBackOff backOff_;
    int passes_ = 0;
    int64_t nextMetering_ = 0;
    TLoopTimeout timeout_;
};

// A thread of its own for the sync.
class TSyncThread {
public:
    // onFinished runs on the thread as it ends (any thread may be told to look).
    TSyncThread(const TStratolabEnvironment& env, std::function<void()> onFinished);
    ~TSyncThread();
    // Any thread: ends the loop and a cloud call under way.
    void RequestStop();
    bool Finished() const { return finished_.load(); }
    void Join();

private:
    const TStratolabEnvironment& env_;
    std::shared_ptr<TAbortSignal> abort_;
    TMainLoop loop_;
    TSyncSteps steps_;
    TSyncSchedule schedule_;
    std::function<void()> onFinished_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

// ---- the commands ------------------------------------------------------------------------------

// Runs one endpoint command through the control routines, by its type; changes Response only for a
// routine that answered false or a command this side does not run.
void ExecuteEndpointCommand(IDeviceControlCommands& Control, IStratolabData& Data, const DeviceCommand& Command,
                            int32_t EndpointID, DeviceCommandResponse& Response);
// The answer to one command: finds its device and endpoint by address (letters compared without
// regard to case) and runs it. Raises only when the data service fails.
DeviceCommandResponse RunCloudCommand(IDeviceControlCommands& Control, IStratolabData& Data,
                                      const PinwheelInterfaceCommand& Command);

struct TCloudCommandJob {
    std::string AccessToken;
    std::string ServerName;
    PinwheelInterfaceCommand Command;
};

// The command thread's work on its loop: polls while the pool has room and nothing waits to be
// handed over; a failed poll pauses (TBackOff), an empty one answered within a second pauses a
// second, and the link not configured 5 s. "no pending commands." is logged at most once a minute.
class TCommandPoller {
public:
    static constexpr int32_t kPollSeconds = 10;
    static constexpr int64_t kQuickEmptyPauseMs = 1000;
    static constexpr int64_t kUnlinkedPauseMs = 5000;
    static constexpr int64_t kQuietLogMs = 60000;

    using TRun = std::function<void(const TCloudCommandJob& Job)>;
    // Commands go to pool, a work queue whose OnRoom calls RoomFreed; run runs each on a worker.
    TCommandPoller(TMainLoop& loop, const TStratolabEnvironment& env, TWorkQueue& pool, TRun run,
                   std::shared_ptr<TAbortSignal> abort);
    void Start();
    // Any thread: the pool has room again.
    void RoomFreed();

private:
    void cycle();
    void handOver();

    TMainLoop& loop_;
    const TStratolabEnvironment& env_;
    TWorkQueue& pool_;
    TRun run_;
    std::shared_ptr<TAbortSignal> abort_;
    std::unique_ptr<PinwheelInterfaceServiceProxy> FStratolabProxy;
    std::string serverName_;
    std::deque<TCloudCommandJob> pending_;  // taken from a poll, not yet in the pool
    bool waitingForRoom_ = false;
    TBackOff backOff_;
    std::optional<int64_t> lastQuietLog_;
    TLoopTimeout timeout_;
};

// ---- the owner ---------------------------------------------------------------------------------

struct TStratolabLimits {
    size_t Workers = 4;
    size_t QueuedCommands = 64;
};

// Starts the sync thread, the command thread and the workers at once; Stop (or the destructor)
// ends them all: queued commands are dropped unanswered, cloud calls under way are aborted, running
// control calls end within their own deadline. Called on the main loop, Stop keeps serving the
// loop meanwhile, as the threads' data-service calls and control routines need it.
class TStratolabSync {
public:
    explicit TStratolabSync(TStratolabEnvironment env, TStratolabLimits limits = {});
    ~TStratolabSync();
    TStratolabSync(const TStratolabSync&) = delete;
    TStratolabSync& operator=(const TStratolabSync&) = delete;

    void Stop();

private:
    struct TWorker {
        std::unique_ptr<IStratolabData> data;
        std::unique_ptr<PinwheelInterfaceServiceProxy> cloud;
        std::string serverName;
    };
    void runCommand(const TCloudCommandJob& job);
    void threadFinished();

    TStratolabEnvironment env_;
    std::shared_ptr<TAbortSignal> abort_;  // the workers' cloud calls
    std::vector<TWorker> workers_;
    TMainLoop* mainLoop_;
    std::unique_ptr<TSyncThread> sync_;
    std::unique_ptr<TWorkQueue> pool_;  // a fixed number of workers; nothing orders the commands that run at once
    TMainLoop commandLoop_;
    std::unique_ptr<TCommandPoller> poller_;
    std::jthread commandThread_;
    std::atomic<bool> commandsFinished_{false};
    bool stopped_ = false;
};

// ---- the access check --------------------------------------------------------------------------

// What the platform lets the holder of UserAccessToken do with the endpoint. Both false without a
// configured link (a log line says so). A missing endpoint raises the data layer's error unlogged;
// a failed call to the platform is logged and raised again. The call has a 10 s limit in all, however
// slowly the platform answers, and ends at once when env.Abort fires.
void VerifyStratolabEndpointAccess(const TStratolabEnvironment& env, const std::string& UserAccessToken,
                                   int32_t EndpointID, bool& CanRead, bool& CanOperate);
inline constexpr int32_t kAccessCheckTimeoutMs = 10000;
// Any other call to the platform, the long poll included, ends within this.
inline constexpr int32_t kCloudCallTotalMs = 60000;

}  // namespace nc
