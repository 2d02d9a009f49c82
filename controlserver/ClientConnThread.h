#pragma once
// TCP port 9000: a stream of 600-byte control packets in each direction. A packet from a client
// goes to the interface thread its first byte names; every notification of every interface thread
// goes to every connected client. One thread serves every connection; it sleeps in epoll on its
// sockets and on a wake-up descriptor the interface threads signal when they queue a notification.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "platform/Clock.h"

namespace nc {

class TInterfaceThread;

// One channel of the port and the thread behind it; nullptr when that interface is absent.
struct TControlChannel {
    uint8_t Channel = 0;
    TInterfaceThread* Thread = nullptr;
};

class TClientConnThread {
public:
    // A client that cannot take a queued notification for this long is disconnected.
    static constexpr int64_t SendTimeoutMs = 100;
    static constexpr size_t MaxConnections = 256;
    // Notifications waiting for one client; a client further behind is disconnected.
    static constexpr size_t MaxQueuedPacketsPerClient = 2048;
    // Bytes read ahead from one client; packets are still taken one per connection per pass.
    static constexpr size_t ReadAheadPackets = 16;
    // Notifications taken from one interface thread per pass.
    static constexpr size_t NotificationsPerPass = 64;
    // During a burst, passes between two polls of the sockets.
    static constexpr int BurstPasses = 16;

    // Opens the listener on address:port (port 0: any free port) and starts the thread; raises
    // when the port cannot be opened. Channels are listed in the order their notifications are
    // forwarded; the threads outlive this object.
    TClientConnThread(std::vector<TControlChannel> Channels, const std::string& Address, uint16_t Port,
                      IClock& Clock = MonotonicClock());
    // Stops the thread and closes the listener and every connection.
    ~TClientConnThread();
    TClientConnThread(const TClientConnThread&) = delete;
    TClientConnThread& operator=(const TClientConnThread&) = delete;

    void Stop();
    uint16_t LocalPort() const { return localPort_; }
    size_t ConnectionCount() const { return connectionCount_.load(std::memory_order_relaxed); }
    // How often the thread has woken up (the benchmark checks that an idle server sleeps).
    uint64_t WakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

private:
    struct Connection;

    void Execute();
    void pass();
    void acceptAll();
    void receive(Connection& c);
    void route(const uint8_t* bytes);
    bool forwardNotifications();
    void flush(Connection& c, int64_t now);
    void close(Connection& c, const char* why);
    void signal();

    std::vector<TControlChannel> channels_;
    IClock& clock_;
    int listener_ = -1;
    int epoll_ = -1;
    int wake_ = -1;
    uint16_t localPort_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<TControlPacketWrapper> batch_;
    bool busy_ = false;         // the last pass left work: do not wait
    int64_t timeoutMs_ = -1;    // how long the next wait may last; -1 without limit
    int passesSincePoll_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connectionCount_{0};
    std::atomic<uint64_t> wakeUps_{0};
    std::thread thread_;
};

}  // namespace nc
