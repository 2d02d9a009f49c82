#pragma once
// The thread that runs the device commands of the database server: each command is a fiber of one
// loop (platform/FiberLoop.h), so a command that waits for its device's turn or answer holds no
// thread, only its fiber's stack, and the commands of every device and client run side by side on
// this one thread. What bounds them is each device's own line (TControlHookShared) and each
// client's share of the web server's connections. Owned by the device control bridge.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Clock.h"
#include "platform/FiberLoop.h"
#include "platform/MainLoop.h"

namespace nc {

class TDeviceCommandLoop {
public:
    explicit TDeviceCommandLoop(IClock& clock = MonotonicClock());
    ~TDeviceCommandLoop();
    TDeviceCommandLoop(const TDeviceCommandLoop&) = delete;
    TDeviceCommandLoop& operator=(const TDeviceCommandLoop&) = delete;

    // Any thread: runs command as a fiber of the loop; it must catch what it raises (TFiberCancelled,
    // which its waits raise once the loop stops, aside). After Stop it is dropped unrun.
    void Run(std::function<void()> command);
    // Commands started and not yet ended.
    size_t Count() const { return fibers_->Count(); }
    // Ends the commands (their waits raise TFiberCancelled) and the thread. Called on the main
    // loop's thread, it runs the main loop's work meanwhile: commands may wait for it.
    void Stop();

private:
    TMainLoop loop_;
    std::unique_ptr<TFiberLoop> fibers_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

}  // namespace nc
