/*
 * Keeps one TCP connection to the device control server and shares it among many listeners. A
 * listener's send first registers it for the packet's destination, then connects if needed, then
 * writes straight to the socket or appends to out_. The link's own thread runs loop_, where it
 * drains out_, splits incoming bytes into packets and copies them into the inboxes registered in
 * all_, byKind_ and byDevice_. lock_ guards the connection state, the queue and the inboxes, while
 * stream_, batch_ and targets_ belong to the thread. A connection moves from Down through
 * Connecting to Connected, and generation_ tells one connection from the next. Listeners must be
 * gone before the link is destroyed.
 */
#include "dbserver/control/ControlLink.h"

#include <arpa/inet.h>
#include <fmt/printf.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "dbserver/Common.h"
#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"
#include "model/DBServerProcs.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/WiFiTypes.h"
#include "model/protocol/ZigBee.h"
#include "platform/Exception.h"
#include "platform/Sockets.h"

namespace nc {

// Folds the bytes with the first one most significant, so 01:02:03:04:05:06 becomes
// 0x010203040506. Six bytes fill 48 bits, so nothing is shifted out of the 64-bit key.
uint64_t MACKey(const std::array<uint8_t, 6>& mac) {
    uint64_t key = 0;
    for (uint8_t b : mac) key = key << 8 | b;
    return key;
}

// The same fold as MACKey. Both sides of the link must use it, because the key made from a
// request's address has to equal the one made from the answer's address.
uint64_t ZigBeeKey(const T802154Address& address) {
    uint64_t key = 0;
    for (uint8_t b : address) key = key << 8 | b;
    return key;
}

// The three values of a route are the device, Whole and FromDevice. readAll uses FromDevice to
// decide whether to call heard_, and deliver uses the device to find the inboxes.
std::optional<TControlRoute> ControlPacketSource(const TControlPacketWrapper& packet) {
    using enum TDeviceKind;
    switch (packet.PacketType) {
        case cptZigBee:
            return TControlRoute{{ZigBeeKey(packet.Arm<TZigBeePacket>()->Address), ZigBee}, false, true};
        case cptZigBeeCoordinator: {
            // A notice carries the packet it is about, so the address is the one a client sent to.
            // FromDevice stays false, since such a notice does not prove that the device itself
            // spoke.
            const T802154Address to = packet.Arm<TZigBeeCoordinatorNotice>()->Packet.Address;
            return TControlRoute{{ZigBeeKey(to), ZigBee}, to == ZigBeeBroadcastAddress, false};
        }
        case cptNidoraIP:
            return TControlRoute{{MACKey(packet.Arm<TNidoraIPWrapper>()->Packet.Header.SourceMAC), NidoraIP}, false, true};
        case cptShelly:
            return TControlRoute{{MACKey(packet.Arm<TShellyPacket>()->As<TShellyResponse>().MAC), Shelly}, false, true};
        case cptGeneric: {
            const int32_t endpoint = packet.Arm<TGenericPacket>()->As<TGenericResponse>().EndpointID;
            // The cast to uint32_t comes first so that a negative ID is not sign-extended: -1
            // becomes 0x00000000FFFFFFFF. ControlPacketDestination casts the same way, so the keys
            // match.
            return TControlRoute{{uint64_t(uint32_t(endpoint)), Generic}, false, true};
        }
        default: return std::nullopt;
    }
}

// The counterpart of ControlPacketSource for outgoing packets. FromDevice is false throughout, and
// Whole marks a broadcast, whose answers may come from many devices and so cannot be awaited under
// one key.
std::optional<TControlRoute> ControlPacketDestination(const TControlPacketWrapper& packet) {
    using enum TDeviceKind;
    switch (packet.PacketType) {
        case cptZigBee: {
            const T802154Address to = packet.Arm<TZigBeePacket>()->Address;
            return TControlRoute{{ZigBeeKey(to), ZigBee}, to == ZigBeeBroadcastAddress, false};
        }
        case cptNidoraIP: {
            const TMACAddress to = packet.Arm<TNidoraIPWrapper>()->Packet.Header.DestinationMAC;
            return TControlRoute{{MACKey(to), NidoraIP}, to == BroadcastMACAddress, false};
        }
        case cptShelly:
            // Shelly and generic requests have no broadcast form here, so Whole is false for them
            // whatever the MAC or endpoint holds.
            return TControlRoute{{MACKey(packet.Arm<TShellyPacket>()->As<TShellyRequest>().MAC), Shelly}, false, false};
        case cptGeneric: {
            const int32_t endpoint = packet.Arm<TGenericPacket>()->As<TGenericRequest>().EndpointID;
            return TControlRoute{{uint64_t(uint32_t(endpoint)), Generic}, false, false};
        }
        default: return std::nullopt;
    }
}

std::string ControlServerHost(const std::string& host, const std::string& listenAddress,
                              const std::function<bool(const TNetAddress&)>& isThisMachine) {
    // What the device control server takes for its ListenAddress: an IPv4 address alone.
    TNetAddress listen;
    listen.Family = AF_INET;
    // inet_pton gives 1 only for a well-formed dotted IPv4 address. An empty setting, a host name
    // or an IPv6 address ends here with host unchanged.
    if (inet_pton(AF_INET, listenAddress.c_str(), listen.Bytes.data()) != 1) return host;
    if (listen == TNetAddress{AF_INET}) return host;  // every address of the machine, host's among them
    std::vector<TNetAddress> interfaces;
    const auto here = [&](const TNetAddress& a) {
        if (isThisMachine) return isThisMachine(a);
        // The interface list is read on first use and kept for the later checks, so a host with
        // several addresses does not cost one query for each.
        if (interfaces.empty()) interfaces = InterfaceAddresses();
        return IsThisMachineAddress(a, interfaces);
    };
    // This check comes before the name lookup, which may block: a listen address that is foreign
    // to this machine settles the answer without resolving host.
    if (!here(listen)) return host;
    const std::vector<TNetAddress> addresses = ResolveHostAddresses(host);
    // A host that cannot be resolved is left for the connect to report. One that already resolves
    // to the listen address needs no replacement.
    if (addresses.empty() || std::find(addresses.begin(), addresses.end(), listen) != addresses.end()) return host;
    // With host "localhost" and a listen address on a network interface, the loopback address
    // passes this test and the interface's address is returned. A remote host fails it and stays
    // as it is.
    if (!std::any_of(addresses.begin(), addresses.end(), here)) return host;
    return listen.Text();
}

std::string TControlLink::Target(const TSettings& settings) {
    const std::string host = ControlServerHost(settings.Host.empty() ? GetDBServerHost() : settings.Host,
                                               ReadControlServerListenAddress());
    return fmt::sprintf("%s:%d", host, int(settings.Port));
}

// ---- a client's inbox ---------------------------------------------------------------------------------

struct TControlLink::TInbox {
    // Created and closed by TListener. It is readable from the first Signal until the next Clear.
    int Fd = -1;  // eventfd, readable while something came
    // Mirrors the descriptor's state, so a burst of packets costs one write until the client
    // clears it.
    bool Signalled = false;
    bool News = false;  // the connection came or went
    std::deque<TControlPacketWrapper> Packets;
    // What this client registered for, kept so that a repeated registration is skipped and the
    // destructor can find its entries in byDevice_.
    std::vector<TDeviceKey> Devices;
    // Indexed by TDeviceKind and as long as the link's byKind_. Camera has the value 4 and lies
    // outside both.
    std::array<bool, 4> Kinds{};
    bool All = false;

    // Under the link's lock.
    void Signal() {
        if (Signalled) return;
        Signalled = true;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(Fd, &one, sizeof one);
    }
    void Clear() {
        uint64_t count = 0;
        // Reading an eventfd sets its counter back to 0. The descriptor is non-blocking, so a
        // Clear with nothing signalled returns at once.
        [[maybe_unused]] ssize_t n = ::read(Fd, &count, sizeof count);
        Signalled = false;
    }
};

// ---- the link -----------------------------------------------------------------------------------------

TControlLink::TControlLink(TSettings settings, std::function<void(const TDeviceKey&)> heard)
    : settings_(std::move(settings)),
      clock_(settings_.Clock ? settings_.Clock : &MonotonicClock()),
      heard_(std::move(heard)) {
    // The host is settled once, here, while the listen address is read again for each connection.
    // The thread starts last, when the members it uses are ready.
    if (settings_.Host.empty()) settings_.Host = GetDBServerHost();
    where_ = Target(settings_);
    thread_ = std::jthread([this] {
        pthread_setname_np(pthread_self(), "control link");
        loop_.adoptThread();
        loop_.run();
    });
}

TControlLink::~TControlLink() {
    // The order matters: quit ends the loop, join waits for the thread, and only then is the
    // socket closed, when no callback can still be reading from it.
    loop_.quit();
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) CloseSocket(socket_);
}

uint64_t TControlLink::Connections() const {
    std::lock_guard lock(lock_);
    return generation_;
}

std::string TControlLink::Where() const {
    std::lock_guard lock(lock_);
    return where_;
}

bool TControlLink::Connected() const {
    std::lock_guard lock(lock_);
    return state_ == TState::Connected;
}

// Gives 0 for the first failure, then 250, 500, 1000, 2000 and 4000 ms for the second to the
// sixth, and 4000 after that. Limiting the shift to 8 keeps it in range however long the server
// stays down.
int64_t TControlLink::retryDelay() const {
    if (failures_ <= 1) return 0;
    return std::min(MaxRetryMs, FirstRetryMs << std::min(failures_ - 2, 8));
}

// News is set before the descriptor is signalled. It also separates a change of the connection
// from the arrival of packets, which use the same descriptor.
void TControlLink::newsForAll() {
    for (TInbox* inbox : inboxes_) {
        inbox->News = true;
        inbox->Signal();
    }
}

// A server that is down would otherwise write a line for every command an app sends: one a minute,
// and one whenever the reason changes (the port taken by another account, or let go).
void TControlLink::logUnreachable(const std::string& why) {
    const int64_t now = clock_->NowMs();
    // INT64_MIN means nothing was logged yet. Testing it first also keeps the subtraction from
    // overflowing.
    if (lastUnreachableLog_ != INT64_MIN && now - lastUnreachableLog_ < 60000 && why == lastUnreachableWhy_) return;
    lastUnreachableLog_ = now;
    lastUnreachableWhy_ = why;
    DBServerLog(fmt::sprintf("Control: the device control server at %s is not reachable: %s", where_, why));
}

// One client at a time makes the connection and the others wait for its outcome. Returns once
// connected, otherwise raises the reason. Must be called without lock_ held.
void TControlLink::connect(TInbox& inbox) {
    std::unique_lock lock(lock_);
    for (;;) {
        if (state_ == TState::Connected) return;
        if (state_ == TState::Connecting) {
            // Another client connects: its outcome is news for every client.
            const int64_t deadline = clock_->NowMs() + settings_.ConnectTimeoutMs + 1000;
            inbox.News = false;
            // The connecting client needs lock_ to publish its outcome, so the lock cannot be held
            // during this wait.
            lock.unlock();
            const TWaitResult waited = clock_->WaitUntil(inbox.Fd, false, deadline);
            lock.lock();
            // Clears the descriptor but leaves Packets alone. A packet may have caused the
            // wake-up, which is why TListener::Wait looks at the queue before it waits on the
            // descriptor.
            inbox.Clear();
            // The limit is a second longer than the connecting client's own, 3000 ms against 2000
            // by default, so its outcome normally comes first. A time-out with the state already
            // changed goes round the loop again.
            if (waited == TWaitResult::Timeout && state_ == TState::Connecting)
                throw Exception(fmt::sprintf("Cannot connect to the device control server at %s: %s", where_,
                                             std::strerror(ETIMEDOUT)));
            continue;
        }
        // During the pause after a failure the stored reason is raised at once, without touching
        // the network. After a first failure the pause is 0, so the next caller may try straight
        // away.
        if (failures_ > 0 && clock_->NowMs() < retryAt_) throw Exception(lastError_);
        // Claims the attempt while lock_ is still held. Later callers see Connecting and wait.
        state_ = TState::Connecting;
        break;
    }
    // Resolving and connecting may take seconds, and send, Where and the link's thread need the
    // lock meanwhile.
    lock.unlock();

    int s = -1;
    std::string error;
    // A fiber cancelled in its wait leaves no client waiting for a connection nobody makes.
    struct TAbandoned {
        TControlLink& Link;
        int& Socket;
        bool Done = false;
        // Runs when an exception leaves the function before an outcome was recorded. It puts the
        // state back to Down and wakes the waiting clients, without counting a failure or starting
        // a pause.
        ~TAbandoned() {
            if (Done) return;
            if (Socket >= 0) CloseSocket(Socket);
            std::lock_guard lock(Link.lock_);
            Link.state_ = TState::Down;
            Link.newsForAll();
        }
    } abandoned{*this, s};
    // Where the server listens now: it may have been started again with another ListenAddress.
    const std::string host = ControlServerHost(settings_.Host, ReadControlServerListenAddress());
    const uint32_t address = ResolveHostAddress(host);
    if (address == INADDR_NONE_VALUE) {
        error = "unknown host";
    } else {
        TNetAddress to;
        to.Family = AF_INET;
        std::memcpy(to.Bytes.data(), &address, 4);
        // Any account may hold the port on this machine while the server is down: the commands
        // (an alarm's PIN among them) go only to one of the suite's, and nothing it sends is taken.
        TOutbound out(to, settings_.Port, SuiteListeners());
        // Loopback refuses at once; a remote host that does not answer costs the connect time-out.
        if (out.WaitHandle() >= 0) clock_->WaitUntil(out.WaitHandle(), true, clock_->NowMs() + settings_.ConnectTimeoutMs);
        const TConnectResult& result = out.Finish();
        // From here the descriptor belongs to this function, until socket_ takes it over.
        if (result.Connected()) s = out.Take();
        else error = result.Why;
    }

    lock.lock();
    // Set once the lock is held again: the destructor of abandoned locks lock_ itself, and this
    // mutex cannot be locked twice by one thread.
    abandoned.Done = true;
    where_ = fmt::sprintf("%s:%d", host, int(settings_.Port));
    if (!error.empty()) {
        if (s >= 0) CloseSocket(s);
        state_ = TState::Down;
        // Counted before retryDelay, which reads failures_: the first failure gives a pause of 0,
        // the second one of 250 ms.
        ++failures_;
        retryAt_ = clock_->NowMs() + retryDelay();
        lastError_ = address == INADDR_NONE_VALUE
                         ? "Cannot resolve the device control server's host " + host
                         : fmt::sprintf("Cannot connect to the device control server at %s: %s", where_, error);
        logUnreachable(error);
        // Waiting clients wake, find the state Down and either raise lastError_ or, if the pause
        // is already over, make the next attempt themselves.
        newsForAll();
        throw Exception(lastError_);
    }
    // Control packets are small and wait for answers, so they should not be held back to be merged
    // with later data.
    SetSocketOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    socket_ = s;
    // failures_ is not reset here. A server that accepts and then drops the connection would
    // otherwise be tried again without a pause; lost resets the count once the connection has
    // proved itself.
    state_ = TState::Connected;
    const uint64_t generation = ++generation_;
    connectedAt_ = clock_->NowMs();
    proven_ = turnedAway_ = false;
    out_.clear();
    newsForAll();
    // Watching belongs to the link's thread, so it is posted. Clients can already send before it
    // runs, because send uses the socket directly.
    loop_.post([this, s, generation] { watch(s, generation); });
}

// True means that the socket or the queue took the packet, not that the server received it.
// Encoding happens before the lock to keep the locked part short.
bool TControlLink::send(const TControlPacketWrapper& packet) {
    const auto bytes = EncodeControlPacket(packet);
    std::lock_guard lock(lock_);
    if (state_ != TState::Connected) return false;
    size_t sent = 0;
    // Writing directly is allowed only with an empty queue. Otherwise this packet would overtake
    // earlier ones or land in the middle of one that is partly sent.
    if (out_.empty()) {
        const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == ssize_t(bytes.size())) return true;
        // A connection that broke is the link's thread's to close, once it sees it.
        if (n < 0 && !WouldBlock(errno)) return false;
        // After a partial write the rest is queued, so the server still gets the packet whole. If
        // the socket had no room, sent is 0 and the entire packet is queued.
        sent = n > 0 ? size_t(n) : 0;
    } else if (out_.size() >= MaxQueuedPackets * ControlPacketSize) {
        return false;
    }
    out_.insert(out_.end(), bytes.begin() + ptrdiff_t(sent), bytes.end());
    // One posted flush serves all packets queued before it runs.
    if (!flushPosted_) {
        flushPosted_ = true;
        loop_.post([this] { flush(); });
    }
    return true;
}

// ---- the link's thread --------------------------------------------------------------------------------

void TControlLink::watch(int fd, uint64_t generation) {
    {
        std::lock_guard lock(lock_);
        // The task may run after its connection was lost and another made. The generation shows
        // this where the descriptor number could not, since the system reuses numbers.
        if (generation != generation_ || state_ != TState::Connected) return;
    }
    // A packet cut off by the previous connection's end must not be joined to the first bytes of
    // this one.
    stream_ = TControlPacketStream{};
    loop_.watch(fd, EPOLLIN | EPOLLRDHUP, [this](uint32_t events) { onEvents(events); });
    // Sends what was queued before the watch existed, and asks for EPOLLOUT if something remains.
    flush();
}

void TControlLink::onEvents(uint32_t events) {
    // Writing comes first, because readAll may close the socket. Hang-ups and errors also go to
    // readAll, where recv tells which it was.
    if (events & EPOLLOUT) flush();
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readAll();
}

void TControlLink::flush() {
    std::lock_guard lock(lock_);
    // Reset under the lock before the queue is drained, so a send that queues bytes afterwards
    // posts a new flush.
    flushPosted_ = false;
    if (state_ != TState::Connected) return;
    size_t sent = 0;
    while (sent < out_.size()) {
        const ssize_t n = ::send(socket_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Drops the queue when the connection is broken. Closing is left to lost, which also
        // records the reason.
        if (n < 0 && !WouldBlock(errno)) sent = out_.size();  // the read side sees the connection go
        break;
    }
    out_.erase(out_.begin(), out_.begin() + ptrdiff_t(sent));
    // Only a watched socket is modified: the watch posted behind this flush takes over.
    if (loop_.isLoopThread()) {
        try {
            // EPOLLOUT is asked for only while bytes remain. A socket with room would otherwise
            // keep waking the loop with nothing to send.
            loop_.modify(socket_, EPOLLIN | EPOLLRDHUP | (out_.empty() ? 0u : uint32_t(EPOLLOUT)));
        } catch (const std::exception&) {
        }
    }
}

void TControlLink::readAll() {
    int fd;
    {
        std::lock_guard lock(lock_);
        if (state_ != TState::Connected) return;
        // The copy stays valid without the lock: while the link runs, an established socket is
        // closed by lost, on this same thread.
        fd = socket_;
    }
    std::array<uint8_t, 64 * ControlPacketSize> buffer;
    // Bounded: the loop comes back while more waits.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Zero means that the server closed its side. The empty reason selects the "closed the
        // connection" text in lost.
        if (n == 0) return lost("");
        if (n < 0) {
            if (errno == EINTR) continue;
            if (WouldBlock(errno)) return;
            return lost(std::strerror(errno));
        }
        // TCP keeps no packet boundaries, so a read may end inside a packet. stream_ holds the
        // remainder for the next read.
        stream_.Append(std::span<const uint8_t>(buffer.data(), size_t(n)));
        batch_.clear();
        TControlPacketWrapper packet;
        while (stream_.Next(packet)) batch_.push_back(packet);
        bool turnedAway = false;
        // Runs without lock_, so the callback may call methods of the link that take it.
        for (const TControlPacketWrapper& p : batch_) {
            if (p.PacketType == cptControlServer) {
                turnedAway = true;
                continue;
            }
            if (!heard_) continue;
            if (auto route = ControlPacketSource(p); route && route->FromDevice) heard_(route->Device);
        }
        std::lock_guard lock(lock_);
        if (turnedAway) turnedAway_ = true;
        // The server's own notice does not count as proof: a batch with the notice alone gives 1 >
        // 1, false, while a single device packet gives 1 > 0, true.
        if (batch_.size() > (turnedAway ? 1u : 0u)) proven_ = true;
        for (const TControlPacketWrapper& p : batch_)
            if (p.PacketType != cptControlServer) deliver(p);
    }
}

// Under lock_: every client that listens for what the packet names gets it once.
void TControlLink::deliver(const TControlPacketWrapper& packet) {
    // One inbox may be listed under all_, its kind and its device at once. Collecting the targets
    // first lets add drop the repeats.
    targets_.clear();
    auto add = [this](TInbox* inbox) {
        if (std::find(targets_.begin(), targets_.end(), inbox) == targets_.end()) targets_.push_back(inbox);
    };
    for (TInbox* inbox : all_) add(inbox);
    // A packet without a route reaches the clients in all_ and nobody else.
    if (auto route = ControlPacketSource(packet)) {
        const size_t kind = size_t(route->Device.Kind);
        if (kind < byKind_.size())
            for (TInbox* inbox : byKind_[kind]) add(inbox);
        auto [first, last] = byDevice_.equal_range(route->Device);
        for (auto it = first; it != last; ++it) add(it->second);
    }
    for (TInbox* inbox : targets_) {
        // With 1024 packets waiting the oldest goes and the count stays at 1024, so a client that
        // stops reading cannot make memory grow.
        if (inbox->Packets.size() >= MaxInboxPackets) inbox->Packets.pop_front();
        inbox->Packets.push_back(packet);
        inbox->Signal();
    }
}

void TControlLink::lost(const std::string& why) {
    std::lock_guard lock(lock_);
    if (state_ != TState::Connected) return;
    // Unwatched before it is closed, because the number may soon belong to another descriptor.
    loop_.unwatch(socket_);
    CloseSocket(socket_);
    socket_ = -1;
    state_ = TState::Down;
    // The queue may start in the middle of a packet, which would put a new connection out of step.
    out_.clear();
    const int64_t now = clock_->NowMs();
    // A connection that proved itself resets the count, so the increment below gives 1 and a pause
    // of 0. One that ended early adds to the count and lengthens the pause.
    if (proven_ || now - connectedAt_ >= ProvenMs) failures_ = 0;
    ++failures_;
    retryAt_ = now + retryDelay();
    // Being turned away goes before the socket's own reason, since the close that follows is
    // merely its effect.
    if (turnedAway_) lastError_ = "the device control server has no free connection";
    else if (why.empty()) lastError_ = fmt::sprintf("the device control server at %s closed the connection", where_);
    else lastError_ = fmt::sprintf("the connection to the device control server at %s failed: %s", where_, why);
    newsForAll();
}

// ---- a client's place ---------------------------------------------------------------------------------

TControlLink::TListener::TListener(TControlLink& link) : link_(link), inbox_(std::make_unique<TInbox>()) {
    inbox_->Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inbox_->Fd < 0) throw EOSError(std::string("Cannot create an event descriptor: ") + std::strerror(errno));
    std::lock_guard lock(link_.lock_);
    // Registered last: if the descriptor cannot be created, the constructor raises before the link
    // holds a pointer to this inbox.
    link_.inboxes_.push_back(inbox_.get());
}

TControlLink::TListener::~TListener() {
    {
        // The link keeps plain pointers to the inbox. They are removed from its four lists under
        // the lock, before the descriptor is closed and the memory freed.
        std::lock_guard lock(link_.lock_);
        TInbox* me = inbox_.get();
        std::erase(link_.inboxes_, me);
        std::erase(link_.all_, me);
        for (auto& kind : link_.byKind_) std::erase(kind, me);
        for (const TDeviceKey& device : me->Devices) {
            auto [first, last] = link_.byDevice_.equal_range(device);
            for (auto it = first; it != last; ++it)
                if (it->second == me) {
                    // Listen adds one entry per device and client, so the search can stop here.
                    // Going on would use an iterator that erase has invalidated.
                    link_.byDevice_.erase(it);
                    break;
                }
        }
    }
    ::close(inbox_->Fd);
}

void TControlLink::TListener::Listen(const TDeviceKey& device) {
    std::lock_guard lock(link_.lock_);
    auto& devices = inbox_->Devices;
    // A second entry would outlive the listener, because the destructor removes one per device.
    if (std::find(devices.begin(), devices.end(), device) != devices.end()) return;
    devices.push_back(device);
    link_.byDevice_.emplace(device, inbox_.get());
}

void TControlLink::TListener::ListenToKind(TDeviceKind kind) {
    const size_t k = size_t(kind);
    // Camera is 4 and the array has four places, so listening for cameras does nothing.
    if (k >= inbox_->Kinds.size()) return;
    std::lock_guard lock(link_.lock_);
    if (inbox_->Kinds[k]) return;
    inbox_->Kinds[k] = true;
    link_.byKind_[k].push_back(inbox_.get());
}

void TControlLink::TListener::ListenToAll() {
    std::lock_guard lock(link_.lock_);
    if (inbox_->All) return;
    inbox_->All = true;
    link_.all_.push_back(inbox_.get());
}

void TControlLink::TListener::Connect() { link_.connect(*inbox_); }

bool TControlLink::TListener::Send(const TControlPacketWrapper& packet) {
    // Registered before the packet is sent, so a quick answer finds its client. The registration
    // stays even when the send fails.
    if (auto route = ControlPacketDestination(packet)) {
        if (route->Whole) ListenToKind(route->Device.Kind);
        else Listen(route->Device);
    }
    try {
        Connect();
    } catch (const std::exception&) {
        return false;
    }
    return link_.send(packet);
}

void TControlLink::TListener::Wait(const IClock& clock, int64_t deadlineMs) {
    {
        std::lock_guard lock(link_.lock_);
        // Needed because connect may have cleared the descriptor while packets stayed queued. A
        // signal arriving after this check leaves the descriptor readable, so it is not missed.
        if (!inbox_->Packets.empty() || inbox_->News) return;
    }
    clock.WaitUntil(inbox_->Fd, false, deadlineMs);
}

bool TControlLink::TListener::Take(std::vector<TControlPacketWrapper>& packets) {
    std::lock_guard lock(link_.lock_);
    inbox_->Clear();
    // News is consumed here too. When a wake-up brought news and no packets, the result is false
    // and the caller has to look at the connection itself.
    inbox_->News = false;
    if (inbox_->Packets.empty()) return false;
    // Appended behind what the vector already holds, so a caller can collect over several calls.
    packets.insert(packets.end(), inbox_->Packets.begin(), inbox_->Packets.end());
    inbox_->Packets.clear();
    return true;
}

}  // namespace nc
