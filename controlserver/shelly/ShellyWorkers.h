#pragma once
// The HTTP calls of the Shelly interface run on a work queue of a fixed number of workers, never
// on the interface's loop. Jobs carry a key (the device): the jobs of one key run one at a time,
// in the order they came, so one device never sees two calls at once and a hanging device holds
// one worker at most. Queues are bounded per key and in all; MAC look-ups of strangers are a share
// of the workers of their own, so a flood of announcements cannot keep commands waiting. Checks of
// the addresses devices were last heard at run on a pool of their own, started as needed: a
// renumbered network has many such addresses that no longer answer, each costing its call's full
// time, and their checks run side by side. A job may have to start by a tick of the clock: when no
// worker took it by then, it is dropped unrun and its Done hears so. Results come back on the
// owner's loop, a bounded batch per turn. Each worker keeps its own fetcher (its own connections).
//
// Created and used on the owner's loop thread; Stop (also on that thread) cancels the calls under
// way (every fetcher shares the queue's abort signal) and joins the workers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/WorkQueue.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

namespace nc {

class TAbortSignal;

// What a device answered: the HTTP status and the body; status 0 when the call failed, with the
// failure's message as the data.
struct TShellyReply {
    int StatusCode = 0;
    std::string Data;
};

// One worker's way to the devices.
class IShellyFetcher {
public:
    virtual ~IShellyFetcher() = default;
    // A GET that ends within TimeoutMs, whatever the device does, and at once when Abort (or, without
    // one, the pool's stop) fires.
    virtual TShellyReply Get(const std::string& Url, int64_t TimeoutMs, const std::shared_ptr<TAbortSignal>& Abort) = 0;
    TShellyReply Get(const std::string& Url, int64_t TimeoutMs) { return Get(Url, TimeoutMs, nullptr); }
};
using TShellyFetcherFactory = std::function<std::unique_ptr<IShellyFetcher>(std::shared_ptr<TAbortSignal> Abort)>;

// Bodies beyond this many bytes fail the call.
inline constexpr size_t ShellyMaxBody = 64 * 1024;
// HTTP with a connection cache of its own, no proxy, no redirects.
std::unique_ptr<IShellyFetcher> MakeHttpShellyFetcher(std::shared_ptr<TAbortSignal> Abort);

enum class TShellyJobKind { Command, Poll, Lookup, Check };

struct TShellyJob {
    std::string Key;
    TShellyJobKind Kind = TShellyJobKind::Command;
    int64_t StartBy = 0;  // a tick of the clock; 0: no limit
    std::function<void(IShellyFetcher&)> Run;  // on a worker
    std::function<void(bool Ran)> Done;        // on the loop, after Run or instead of it
};

class TShellyWorkers {
public:
    struct TLimits {
        size_t Threads = 8;
        size_t PerKey = 64;
        size_t Total = 1024;
        size_t LookupsRunning = 0;  // 0: a quarter of the threads, at least one
        size_t LookupsQueued = 64;
        size_t Checks = 64;  // checks running at once
    };

    TShellyWorkers(TMainLoop& Loop, IClock& Clock, TLimits Limits, TShellyFetcherFactory Fetcher);
    TShellyWorkers(const TShellyWorkers&) = delete;
    TShellyWorkers& operator=(const TShellyWorkers&) = delete;

    // False when the job's key, the pool or the look-ups have no room; the job is then dropped.
    bool Post(TShellyJob Job);
    // Cancels what runs, drops what waits (their Done never runs) and joins the workers.
    void Stop() {
        queue_.RequestStop();
        checks_.RequestStop();
        queue_.Join();
        checks_.Join();
    }

    size_t Waiting() const { return queue_.Waiting() + checks_.Waiting(); }
    size_t Running() const { return queue_.Running() + checks_.Running(); }

private:
    bool post(TWorkQueue& queue, std::vector<std::unique_ptr<IShellyFetcher>>& fetchers, TShellyJob Job);

    TShellyFetcherFactory factory_;
    std::vector<std::unique_ptr<IShellyFetcher>> fetchers_, checkFetchers_;  // by worker; made and used by it alone
    // Last: their workers use the fetchers.
    TWorkQueue queue_;
    TWorkQueue checks_;
};

}  // namespace nc
