#pragma once
// The database server's connection to the device control server (port 9000), one per owner of
// control clients (TControlHookShared), shared by all of that owner's commands whatever their
// number: the device control server's table of connections is no count the commands share.
//
// A thread of its own ("control link", a TMainLoop) reads what the server sends, once, and hands
// each packet to the clients that listen for what it names: a device on its channel (a ZigBee
// address, a MAC, a generic endpoint), a channel as a whole, or everything. Clients send from any
// thread or fiber, each packet whole and in the order sent (a queue while the socket is full).
// Each client waits on a descriptor of its own through its clock, so a fiber waits suspended, a
// thread blocked, and a test's clock may jump.
//
// The connection is made when a client first needs it, by that client (the others wait for the
// outcome), to the server's host, or on this machine where its ListenAddress has it listen. When it
// fails, or ends before it proved itself, the clients leave it for a while that grows from nothing
// to MaxRetryMs, so nobody connects in a loop; meanwhile they fail at once with why: "Cannot
// connect ..." when nothing answered or another account than the suite's holds the port on this
// machine (nothing is sent to it), "the device control server has no free connection" when it
// turned this one away.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/u802154.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/Sockets.h"

namespace nc {

// A device as the lines of commands and the link's routes know it: devices of different kinds
// never share a line or a route.
enum class TDeviceKind : uint8_t { ZigBee, NidoraIP, Shelly, Generic, Camera };
struct TDeviceKey {
    TDeviceKey(uint64_t id = 0, TDeviceKind kind = TDeviceKind::ZigBee) : Kind(kind), Id(id) {}  // NOLINT
    TDeviceKind Kind;
    uint64_t Id;  // a ZigBee address, a MAC, an endpoint ID
    bool operator==(const TDeviceKey&) const = default;
};
// A MAC address, and a ZigBee device's 64-bit address, as a device's Id.
uint64_t MACKey(const std::array<uint8_t, 6>& mac);
uint64_t ZigBeeKey(const T802154Address& address);
struct TDeviceKeyHash {
    size_t operator()(const TDeviceKey& k) const { return std::hash<uint64_t>()(k.Id) ^ size_t(k.Kind); }
};

// What a control packet names: the device of its channel's kind, or the whole channel (a broadcast
// to every device); nothing for a channel the link does not know.
struct TControlRoute {
    TDeviceKey Device;
    bool Whole = false;
    // A packet of the device itself (not the server's word on a packet of a client).
    bool FromDevice = false;
};
// A packet from the device control server: the device that sent it, or that the server's notice
// is about.
std::optional<TControlRoute> ControlPacketSource(const TControlPacketWrapper& packet);
// A client's packet: the device it goes to, whose answers the client listens for.
std::optional<TControlRoute> ControlPacketDestination(const TControlPacketWrapper& packet);

// The host a link to the device control server at host connects to: host itself, unless host is
// this machine and [Control Server] ListenAddress (listenAddress) names one other IPv4 address of
// this machine, where alone the server then listens. A wildcard leaves host as it is, and so does
// an address that is not this machine's: nothing goes elsewhere on a setting's account.
// isThisMachine replaces IsThisMachineAddress (tests); empty: the kernel's word.
std::string ControlServerHost(const std::string& host, const std::string& listenAddress,
                              const std::function<bool(const TNetAddress&)>& isThisMachine = {});

class TControlLink {
public:
    struct TSettings {
        std::string Host;  // the device control server's host; empty: the database server's
        uint16_t Port = 9000;
        int ConnectTimeoutMs = 2000;
        IClock* Clock = nullptr;  // of the waits and of the pauses between tries; nullptr: MonotonicClock()
    };
    // After a failure the next try may come at once; after more, from FirstRetryMs doubling up to
    // MaxRetryMs, until a connection proves itself: a packet heard, or ProvenMs without a close.
    static constexpr int64_t FirstRetryMs = 250;
    static constexpr int64_t MaxRetryMs = 4000;
    static constexpr int64_t ProvenMs = 1000;
    // Packets waiting to be sent while the server takes none; beyond them sends fail.
    static constexpr size_t MaxQueuedPackets = 2048;
    // Packets waiting for one client; beyond them the oldest go.
    static constexpr size_t MaxInboxPackets = 1024;

    // heard: called on the link's thread for every packet a device sent, before any client gets it.
    explicit TControlLink(TSettings settings, std::function<void(const TDeviceKey&)> heard = {});
    // Stops the thread and closes the connection; every client has gone before.
    ~TControlLink();
    TControlLink(const TControlLink&) = delete;
    TControlLink& operator=(const TControlLink&) = delete;

    // "host:port" where a link with these settings reaches the device control server now
    // (ControlServerHost with the setting as Setup.ini has it). Each connection asks anew: a server
    // started again with another ListenAddress is followed.
    static std::string Target(const TSettings& settings);

    IClock& Clock() const { return *clock_; }
    std::string Where() const;
    // Connections made since the start (for the tests and the figures).
    uint64_t Connections() const;
    bool Connected() const;

    class TListener;

private:
    enum class TState { Down, Connecting, Connected };
    struct TInbox;

    void connect(TInbox& inbox);
    bool send(const TControlPacketWrapper& packet);
    // On the link's thread.
    void watch(int fd, uint64_t generation);
    void onEvents(uint32_t events);
    void readAll();
    void flush();
    void lost(const std::string& why);
    void deliver(const TControlPacketWrapper& packet);
    // Under lock_.
    void newsForAll();
    int64_t retryDelay() const;
    void logUnreachable(const std::string& why);

    TSettings settings_;
    IClock* clock_;
    std::string where_;
    std::function<void(const TDeviceKey&)> heard_;

    mutable std::mutex lock_;
    TState state_ = TState::Down;
    int socket_ = -1;
    uint64_t generation_ = 0;  // of the connection; 0: none yet
    int64_t connectedAt_ = 0;
    bool proven_ = false;       // the connection now open has proved itself
    bool turnedAway_ = false;   // the server said it has no room for this connection
    int failures_ = 0;          // since a connection last proved itself
    int64_t retryAt_ = 0;
    std::string lastError_;
    std::vector<uint8_t> out_;  // bytes not yet taken by the socket, whole packets
    bool flushPosted_ = false;
    std::vector<TInbox*> inboxes_;
    std::unordered_multimap<TDeviceKey, TInbox*, TDeviceKeyHash> byDevice_;
    std::array<std::vector<TInbox*>, 4> byKind_;
    std::vector<TInbox*> all_;
    int64_t lastUnreachableLog_ = INT64_MIN;
    std::string lastUnreachableWhy_;

    // The link's thread only.
    TControlPacketStream stream_;
    std::vector<TControlPacketWrapper> batch_;
    std::vector<TInbox*> targets_;

    TMainLoop loop_;
    std::jthread thread_;
};

// One client's place at the link: what it listens for, the packets that came for it, and the
// descriptor its waits wait on. One thread or fiber uses it at a time.
class TControlLink::TListener {
public:
    explicit TListener(TControlLink& link);
    ~TListener();
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    // From now on the packets of the device come to this client, besides what it listened for.
    void Listen(const TDeviceKey& device);
    // Every packet of the kind's channel.
    void ListenToKind(TDeviceKind kind);
    // Every packet, those of channels the link does not know too.
    void ListenToAll();

    // Connects first when there is no connection; raises why there is none.
    void Connect();
    // Listens for the packet's destination and sends it whole; false when it could not go (no
    // connection, or the server has taken none of MaxQueuedPackets). Nothing raises.
    bool Send(const TControlPacketWrapper& packet);
    // Waits until a packet for this client or news of the connection came, at most until
    // deadlineMs of clock.
    void Wait(const IClock& clock, int64_t deadlineMs);
    // The packets that came, oldest first; false when none did.
    bool Take(std::vector<TControlPacketWrapper>& packets);

    TControlLink& Link() { return link_; }

private:
    TControlLink& link_;
    std::unique_ptr<TInbox> inbox_;
};

}  // namespace nc
