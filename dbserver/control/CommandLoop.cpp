/*
 * Runs commands as fibers on one thread, from Run's hand-over to Stop, which ends the loop, then
 * its fibers, and joins once finished_ is set.
 */
#include "dbserver/control/CommandLoop.h"

#include <pthread.h>

#include <chrono>

namespace nc {

TDeviceCommandLoop::TDeviceCommandLoop(IClock& clock)
    : loop_(clock), fibers_(std::make_unique<TFiberLoop>(loop_)) {
    thread_ = std::jthread([this] {
        pthread_setname_np(pthread_self(), "device commands");
        loop_.adoptThread();
        loop_.run();
        // Once the loop has ended, the fibers are stopped on their own thread; finished_ follows,
        // so Stop waits for that too.
        fibers_->Stop();
        finished_.store(true);
    });
}

TDeviceCommandLoop::~TDeviceCommandLoop() { Stop(); }

void TDeviceCommandLoop::Run(std::function<void()> command) { fibers_->Spawn(std::move(command)); }

void TDeviceCommandLoop::Stop() {
    if (!thread_.joinable()) return;
    loop_.quit();
    TMainLoop* main = TMainLoop::main();
    const bool onMain = main && main->isLoopThread();
    while (!finished_.load()) {
        if (onMain) main->runOnce(10);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

}  // namespace nc
