#pragma once
// Runs one device interface: its loop on a thread of its own and its store thread. The runner owns
// all three and stops them in an order that leaves nothing to run against what is gone: the loop
// first (the interface closes its sockets on its own thread), then the store thread (it drains
// what is queued), and only then is the interface destroyed. The packet queues outlive the runner
// for as long as a connection thread still holds them.
#include <memory>
#include <thread>
#include <utility>

#include "controlserver/core/InterfaceThread.h"
#include "controlserver/core/StoreThread.h"
#include "platform/MainLoop.h"

namespace nc {

class TInterfaceRunner {
public:
    // Starts the interface at once.
    explicit TInterfaceRunner(std::unique_ptr<TInterfaceThread> Interface, TStoreQueueLimits Limits = {});
    ~TInterfaceRunner();
    TInterfaceRunner(const TInterfaceRunner&) = delete;
    TInterfaceRunner& operator=(const TInterfaceRunner&) = delete;

    // Stops everything (see above); the interface stays until the runner goes.
    void Stop();

    TInterfaceThread& Interface() { return *interface_; }
    const std::shared_ptr<TInterfaceQueues>& Queues() const { return interface_->SharedQueues(); }
    TStoreThread& Store() { return store_; }
    TThreadWatchdogState WatchdogState() const { return interface_->WatchdogState(); }

    // Blocks until the interface's loop and its store thread have nothing left to do of what was
    // handed to them before (tests: what a packet led to has been stored).
    void WaitUntilSettled();
    // Runs Work on the interface's loop and returns what it returns (tests: state of the loop alone).
    template <class F>
    auto OnLoop(F&& Work) {
        return loop_.invoke(std::forward<F>(Work));
    }

private:
    std::unique_ptr<TInterfaceThread> interface_;
    TMainLoop loop_;
    TStoreThread store_;
    std::jthread thread_;
};

}  // namespace nc
