#pragma once
// TCP port 9000: a stream of 600-byte control packets in each direction. A packet from a client
// goes to the interface its first byte names; every notification of every interface goes to
// every connected client. One thread serves every connection on a TMainLoop of its own: its
// sockets are readiness sources, and the interfaces' notification queues wake it when they fill.
//
// The connection table has room for MaxConnections. When it is full, a new client takes the place
// of one that has never sent a packet (the one connected first), else of the one silent longest,
// but never of a client that has sent within WorkingMs: then the new client is refused, told so in
// a packet (TControlServerNotice) before its connection is closed. A client that has sent nothing
// for SilentLimitMs is closed anyway, so idle connections cannot lock the port. A client from this
// machine is taken only when the kernel names its account the server's own or root: the port has
// no login; when the kernel cannot be asked, no client from this machine is taken. Each kind of
// closing (and the refusals) is logged once a period with its count.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controlserver/core/InterfaceQueues.h"
#include "model/protocol/ControlHookTypes.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"

namespace nc {

// One channel of the port and the queues of the interface behind it; null when that interface is
// absent.
struct TControlChannel {
    uint8_t Channel = 0;
    std::shared_ptr<TInterfaceQueues> Queues;
};

class TClientConnThread {
public:
    // A client that cannot take a queued notification for this long is disconnected.
    static constexpr int64_t SendTimeoutMs = 100;
    static constexpr size_t MaxConnections = 256;
    static constexpr int64_t SilentLimitMs = 600000;
    // A client that has sent a packet within this time is working: it is never closed to make room.
    static constexpr int64_t WorkingMs = 30000;
    // How often silent clients are looked for, and how often the closings are logged at most.
    static constexpr int64_t SilentCheckMs = 30000;
    static constexpr int64_t ReportPeriodMs = 60000;
    // Notifications waiting for one client; a client further behind is disconnected.
    static constexpr size_t MaxQueuedPacketsPerClient = 2048;
    // Bytes read ahead from one client; packets are still taken one per connection per pass.
    static constexpr size_t ReadAheadPackets = 64;
    // Notifications taken from one interface per pass.
    static constexpr size_t NotificationsPerPass = 64;
    // During a burst, passes between two polls of the sockets.
    static constexpr int BurstPasses = 64;
    // New connections taken a pass; more wait in the backlog for the next.
    static constexpr size_t AcceptsPerPass = 64;
    // Out of descriptors, the listener rests this long before it accepts again.
    static constexpr int64_t AcceptRetryMs = 100;

    // Opens the listener on address:port (port 0: any free port) and starts the thread; raises
    // when the port cannot be opened. Channels are listed in the order their notifications are
    // forwarded.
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
    // Connections closed to make room, and for their silence; new connections refused.
    uint64_t Evicted() const { return evicted_.load(std::memory_order_relaxed); }
    uint64_t ClosedSilent() const { return closedSilent_.load(std::memory_order_relaxed); }
    uint64_t Refused() const { return refused_.load(std::memory_order_relaxed); }
    // Connections from this machine refused for their account (one already closed names none).
    uint64_t RefusedStrangers() const { return refusedStrangers_.load(std::memory_order_relaxed); }

private:
    struct Connection;
    // A count of closings logged at most once a period.
    struct TClosings {
        const char* Text;  // with %d for the count; where a reason is kept, %s for a plural's "s", %s for it
        uint64_t Unreported = 0;
        int64_t NextReport = 0;
        int64_t LastUid = -1;  // the account of the last one, where the report names it
        std::string Why{};     // the reason of the last one, where the report gives it
    };

    void Execute(std::stop_token stop);
    void pass();
    void acceptAll();
    void outOfDescriptors();
    // Whether the client on fd may use the port; uid: its account, where the kernel named one;
    // unasked: why the kernel could not be asked, where it could not.
    bool mayConnect(int fd, int64_t& uid, std::string& unasked);
    // False when every client is working: the new one is then refused.
    bool makeRoom(int64_t now);
    void closeSilent();
    void count(TClosings& closings, int64_t now);
    void report(TClosings& closings, int64_t now);
    void receive(Connection& c, int64_t now);
    void route(const uint8_t* bytes);
    bool forwardNotifications();
    void flush(Connection& c, int64_t now);
    void dropSent();
    uint64_t outEnd() const { return outBase_ + out_.size(); }
    size_t pendingOut(const Connection& c) const;
    void close(Connection& c);
    void signal();

    std::vector<TControlChannel> channels_;
    IClock& clock_;
    TMainLoop loop_;
    int listener_ = -1;
    int reserveFd_ = -1;  // given up to take a waiting client off the queue when none is left
    bool acceptPaused_ = false;
    uint16_t localPort_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<TControlPacketWrapper> batch_;
    // The notifications not yet sent to every client, one stream for all: out_[0] is byte outBase_
    // of everything forwarded since the start, and each client keeps how far it has been sent.
    std::vector<uint8_t> out_;
    uint64_t outBase_ = 0;
    bool busy_ = false;         // the last pass left work: do not wait
    int64_t timeoutMs_ = -1;    // how long the next wait may last; -1 without limit
    int passesSincePoll_ = 0;
    TClosings evictions_{"connection table full: closed %d silent clients to make room"};
    TClosings refusals_{"connection table full: refused %d new clients, every client is working"};
    TClosings silences_{"closed %d clients that sent nothing for 10 minutes"};
    TClosings slow_{"client disconnected: %d clients took no notifications within the send time-out"};
    TClosings behind_{"client disconnected: %d clients did not take their notifications"};
    TClosings strangers_{"refused %d connections from this machine by an account other than the server's own and root"};
    TClosings unasked_{"the kernel could not be asked which account made %d connection%s from this machine (%s): "
                       "each was refused"};
    std::atomic<size_t> connectionCount_{0};
    std::atomic<uint64_t> wakeUps_{0}, evicted_{0}, closedSilent_{0}, refused_{0}, refusedStrangers_{0};
    std::jthread thread_;
};

}  // namespace nc
