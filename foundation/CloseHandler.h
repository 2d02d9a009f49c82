#pragma once
// The close handler finishes the graceful close of TCP connections: a connection whose send side
// has been shut down is drained until the peer's close arrives, reading fails, or 5000 ms pass,
// and then closed. One per process; its thread sleeps until a handle or a deadline needs it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sockets.h"

namespace nc {

class TCloseHandler {
public:
    static constexpr int64_t CloseTimeoutMs = 5000;

    // startThread false leaves the passes to the caller (PollSockets), for tests with a manual clock.
    explicit TCloseHandler(IClock& clock = MonotonicClock(), bool startThread = true);
    // Closes every handle still queued.
    ~TCloseHandler();
    TCloseHandler(const TCloseHandler&) = delete;
    TCloseHandler& operator=(const TCloseHandler&) = delete;

    // Queues a handle whose send side has been shut down; any thread.
    void AddSocket(TSocketHandle handle);
    // One pass over the queue: closes what timed out, what the peer closed and what failed.
    void PollSockets();
    size_t Count();

private:
    struct TCloseEntry {
        int64_t Timeout;
        TSocketHandle Handle;
    };
    void Execute(std::stop_token stop);

    IClock& clock_;
    std::mutex lock_;
    std::vector<TCloseEntry> list_;
    TWakeEvent wake_;
    std::jthread thread_;
};

// The process's close handler, started on first use.
TCloseHandler& GetCloseHandler();

}  // namespace nc
