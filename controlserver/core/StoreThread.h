#pragma once
// The store thread of a device interface: the one place where the interface's calls to the
// database server run, on a thread of its own (a TMainLoop that sleeps while nothing is queued)
// with connections of its own, so the interface's loop never waits on HTTP. Stores run in the
// order they were queued; a read that the interface waits for (its device directory, say) is
// queued as urgent and runs before the stores still waiting, which it does not depend on. Owned by
// the interface's runner, which stops it after the interface's loop has ended.
//
// Back-pressure: at most Capacity calls wait. A call beyond that is refused (the caller hears so),
// counted and logged once a minute; device packets and client commands go on meanwhile, as only
// what they ask of the database server is shed. At stop, what is queued still runs for at most
// DrainMs of the clock; the rest is dropped with one log line. A call that is running is never cut
// short. A store that finds the database server down (not listening) is tried again every RetryMs,
// the stores behind it waiting, until the server is back.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/MainLoop.h"

namespace nc {

class TInterfaceDataAccess;

struct TStoreQueueLimits {
    size_t Capacity = 10000;
    int64_t DrainMs = 5000;
};

class TStoreThread {
public:
    using TCall = std::function<void(TInterfaceDataAccess&)>;
    static constexpr int64_t RetryMs = 1000;

    TStoreThread(std::string LogPrefix, TInterfaceDataAccess& Data, IClock& Clock, TStoreQueueLimits Limits = {});
    ~TStoreThread();
    TStoreThread(const TStoreThread&) = delete;
    TStoreThread& operator=(const TStoreThread&) = delete;

    // Queues a call; false when the queue is full or stopping (the call is then dropped). What
    // names the call in the log line of a failure ("storing value …").
    bool Queue(std::string What, TCall Call, bool Urgent = false);

    size_t Queued() const;
    uint64_t Refused() const;
    uint64_t QueuedSoFar() const;  // every call ever queued
    bool Stopping() const;

    // Drains (see above) and ends the thread; the calls still queued then are dropped.
    void Stop();
    // Blocks until every call queued before has run (tests, the runner's settling).
    void WaitUntilIdle();

private:
    struct TQueued {
        std::string What;
        TCall Call;
    };
    void runQueued();
    // Puts the store back at the head and runs the queue again later; false while stopping.
    bool waitForServer(TQueued& item);

    const std::string logPrefix_;
    TInterfaceDataAccess& data_;
    IClock& clock_;
    const TStoreQueueLimits limits_;
    TMainLoop loop_;
    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::deque<TQueued> urgent_, stores_;
    size_t queued_ = 0;  // waiting or running
    bool scheduled_ = false;  // a turn of runQueued is posted or running
    uint64_t queuedSoFar_ = 0;
    uint64_t refused_ = 0, dropped_ = 0;
    int64_t nextRefusedReport_ = 0;
    bool stopping_ = false;
    TimerId retryTimer_ = 0;           // the loop's
    bool unreachableLogged_ = false;   // the loop's
    int64_t drainUntil_ = 0;
    std::jthread thread_;  // last: the thread uses everything above
};

}  // namespace nc
