#include "controlserver/core/InterfaceRunner.h"

#include <pthread.h>

#include "controlserver/core/ServerLog.h"

namespace nc {

TInterfaceRunner::TInterfaceRunner(std::unique_ptr<TInterfaceThread> Interface, TStoreQueueLimits Limits)
    : interface_(std::move(Interface)),
      loop_(interface_->Clock()),
      store_(interface_->LogPrefix(), interface_->Data(), interface_->Clock(), Limits) {
    thread_ = std::jthread([this] {
        // Named after the interface, so its CPU time can be told apart (top -H, /proc/PID/task).
        pthread_setname_np(pthread_self(), interface_->LogPrefix().substr(0, 15).c_str());
        try {
            interface_->Run(loop_, store_);
        } catch (const std::exception& e) {
            ServerLog(interface_->LogPrefix() + ": thread ended by an exception: " + e.what());
        }
    });
}

TInterfaceRunner::~TInterfaceRunner() { Stop(); }

void TInterfaceRunner::Stop() {
    loop_.quit();
    if (thread_.joinable()) thread_.join();
    loop_.shutdown();  // what the store thread still hands back is dropped
    store_.Stop();
}

void TInterfaceRunner::WaitUntilSettled() {
    for (;;) {
        store_.WaitUntilIdle();
        const uint64_t queued = store_.QueuedSoFar();
        // Replies of the calls just done are queued on the loop before this runs. A turn runs its
        // queued work before the timers a clock move made due, so a second call waits those out.
        loop_.invoke([] {});
        loop_.invoke([] {});
        if (store_.Queued() == 0 && store_.QueuedSoFar() == queued) return;
    }
}

}  // namespace nc
