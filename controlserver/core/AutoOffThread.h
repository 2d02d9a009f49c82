#pragma once
// The auto-off thread: once a second it asks the database server for the endpoints whose off
// time-out (evtOffTimeout) has passed and, for each in the order given, logs it, removes the
// time-out and switches the endpoint off through the control service; an IAS zone has its zone
// state cleared instead. An exception ends the round; the endpoints left wait for the next one.
//
// A switch-off that answers False or raises (which does not end the round) is tried again RetryMs
// later, Retries times, unless the
// endpoint went off meanwhile or got a new time-out; then the failure is logged once. The time-out is
// gone by then, so without this a light whose switch failed once would stay on for good.
// An unreachable database server (refused or timed out) is polled on without a log line; any other
// failure is logged once per distinct message until a round succeeds.
//
// Thread: its own, a TMainLoop on the injected clock whose one timer is the round, RoundMs after
// the end of the previous one; the round's calls wait on HTTP there, on nobody else's thread. The
// stop is checked before each call, and a call under way is cut short by it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/generated/Enums.h"
#include "model/generated/Records.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MainLoop.h"

namespace nc {

// What the thread asks of the database server's data and control services. Tests replace it.
class IAutoOffServices {
public:
    virtual ~IAutoOffServices() = default;
    virtual std::vector<DB_Endpoint> GetEndpointsToTurnOff() = 0;
    virtual DB_DateTime GetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual bool EndpointHasValue(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual bool RemoveEndpointValue(int32_t EndpointID, EndpointValueType ValueType) = 0;
    virtual bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) = 0;
    // The control service's.
    virtual bool SwitchEndpoint(int32_t EndpointID, bool TurnOn) = 0;
    // From another thread: the call under way and every later one fail at once.
    virtual void Abort() = 0;
};

// The services of the configured database server, over clients of their own (DBServer and
// ControlServer).
std::unique_ptr<IAutoOffServices> CreateAutoOffServices();

struct TAutoOffOptions {
    int64_t RoundMs = 1000;
    int64_t RetryMs = 60000;
    int Retries = 2;
    std::function<TDateTime()> NowUTC;            // empty: the system's
    std::function<void(const std::string&)> Log;  // empty: ServerLog
};

class TAutoOffThread {
public:
    static constexpr int32_t IASZoneEndpointType = 20;

    // Starts at once; the first round runs at once.
    explicit TAutoOffThread(std::unique_ptr<IAutoOffServices> Services, IClock& Clock = MonotonicClock(),
                            TAutoOffOptions Options = {});
    // Stops and waits for the thread.
    ~TAutoOffThread();
    TAutoOffThread(const TAutoOffThread&) = delete;
    TAutoOffThread& operator=(const TAutoOffThread&) = delete;

    // Ends the thread and waits for it; a call under way ends at once.
    void Stop();

    // Rounds done so far, and a wait until Count are (tests).
    uint64_t Rounds() const { return rounds_.load(); }
    void WaitForRounds(uint64_t Count) const;

private:
    struct TRetry {
        std::string Description;
        int64_t DueMs;
        int Attempt;  // the attempt that comes next, 2 for the first retry
    };
    void round();
    void checkStop() const;
    void switchOff(int32_t EndpointID, const std::string& Description, int Attempt);
    void retryDue();
    void report(const std::exception& e);
    void log(const std::string& text) const;

    std::unique_ptr<IAutoOffServices> services_;
    IClock& clock_;
    const TAutoOffOptions options_;
    std::map<int32_t, TRetry> retries_;  // by EndpointID; the thread's own
    std::set<std::string> reported_;    // failures logged since the last round that succeeded
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> rounds_{0};
    TMainLoop loop_;
    TimerId timer_ = 0;
    std::jthread thread_;  // last: the thread uses everything above
};

}  // namespace nc
