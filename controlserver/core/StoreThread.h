#pragma once
// The store thread of a device interface: the one place where the interface's calls to the
// database server run, on the one worker of a work queue with connections of its own, so the
// interface's loop never waits on HTTP. Stores run in the order they were queued; a read that the
// interface waits for (its device directory, say) is queued as urgent and runs before the stores
// still waiting, which it does not depend on. Owned by the interface's runner, which stops it after
// the interface's loop has ended.
//
// Back-pressure: at most Capacity calls wait. A call beyond that is refused (the caller hears so),
// counted and logged once a minute; device packets and client commands go on meanwhile, as only
// what they ask of the database server is shed. At stop, what is queued still runs for at most
// DrainMs of the clock; the rest is dropped with one log line. A call that is running is never cut
// short. A store that finds the database server down (not listening) is tried again every RetryMs,
// the calls behind it waiting, until the server is back.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/WorkQueue.h"
#include "platform/Clock.h"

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
    void run(const std::string& what, const TCall& call, bool store);
    int64_t retryAfter(const std::string& what, std::exception_ptr failure);

    const std::string logPrefix_;
    TInterfaceDataAccess& data_;
    IClock& clock_;
    const TStoreQueueLimits limits_;
    mutable std::mutex lock_;
    uint64_t queuedSoFar_ = 0;
    uint64_t refused_ = 0;
    int64_t nextRefusedReport_ = 0;
    bool unreachableLogged_ = false;  // the worker's
    TWorkQueue queue_;  // last: its worker uses everything above
};

}  // namespace nc
