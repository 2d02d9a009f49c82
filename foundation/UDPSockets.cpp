/*
 * Opens IPv4 datagram sockets, reports what arrives through an event and keeps trying for a port
 * it cannot get. Open claims the port and SetUp sets the options and starts the watch. The loop,
 * or the owning thread, then runs SyncWork, which finds the size of the waiting datagram, pauses
 * the watch and calls the handler once. Reading the datagram with Recv or RecvFrom clears the
 * event flag and starts the watch again, so a handler that reads nothing hears of nothing more. A
 * held port or a failed reopen is tried again on a loop timer. The server owns one such socket per
 * binding and passes their events on.
 */
#include "foundation/UDPSockets.h"

#include <fmt/printf.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/Exception.h"
#include "platform/MainLoop.h"

namespace nc {

// ---- TCustomUDPSocket ----------------------------------------------------------------------------

TCustomUDPSocket::~TCustomUDPSocket() {
    CancelReopen();
    if (socket_.IsOpen()) DropHandle();
}

// Claimed is asked rather than active_: a socket still waiting for a held port has made its claim
// with these settings, so they are frozen then too, although Active() is false.
void TCustomUDPSocket::CheckInactive() const {
    if (socket_.Claimed()) throw Exception("Cannot perform this operation while active");
}

void TCustomUDPSocket::SetBindingIP(const std::string& ip) {
    // Setting the value it already has passes even on an open socket, because this comes before
    // the check.
    if (ip == bindingIP_) return;
    CheckInactive();
    bindingIP_ = ip;
}

void TCustomUDPSocket::SetBindingPort(uint16_t port) {
    if (port == bindingPort_) return;
    CheckInactive();
    bindingPort_ = port;
}

void TCustomUDPSocket::SetTimeToLive(int ttl) {
    if (ttl == timeToLive_) return;
    CheckInactive();
    timeToLive_ = ttl;
}

void TCustomUDPSocket::SetReusable(bool value) {
    if (value == reusable_) return;
    CheckInactive();
    reusable_ = value;
}

// Unlike the binding settings this may change on an open socket and is applied to it directly; on
// a closed one SetUp applies it at the next open.
void TCustomUDPSocket::SetBufferSize(int size) {
    if (size == bufferSize_) return;
    bufferSize_ = size;
    if (socket_.IsOpen()) SetSocketOption(socket_.Handle(), SOL_SOCKET, SO_RCVBUF, size);
}

void TCustomUDPSocket::SetMultiThreaded(bool value) {
    if (value == multiThreaded_) return;
    multiThreaded_ = value;
    if (socket_.IsOpen()) UpdateTimer();
}

void TCustomUDPSocket::SetOnData(TNotifyEvent handler) {
    onData_ = std::move(handler);
    // SyncWork pauses the watch for a waiting datagram even when there is no handler, so the watch
    // must start again here for the new handler to hear of that datagram.
    if (socket_.IsOpen()) UpdateTimer();
}

void TCustomUDPSocket::UpdateTimer() { Watch(socket_.IsOpen() && !multiThreaded_); }

void TCustomUDPSocket::Watch(bool on) {
    if (on) watch_.Start(socket_.Handle(), EPOLLIN, [this] { SyncWork(); });
    else watch_.Stop();
}

// Ends the handling of one datagram: the next may raise the event again, and the watch SyncWork
// paused starts anew. The watch is started on the loop's thread, so other threads post it;
// UpdateTimer looks at the state again when it runs, as the socket may have closed by then.
void TCustomUDPSocket::ClearEventFlag() {
    eventFlag_ = false;
    if (!socket_.IsOpen() || multiThreaded_ || watch_.Watching()) return;
    if (watch_.OnLoopThread()) UpdateTimer();
    else watch_.Post([this] { UpdateTimer(); });
}

void TCustomUDPSocket::SetOnHeld(THeldEvent handler) { onHeld_ = std::move(handler); }

// Starts from scratch when called again. A port another socket holds is an error only without a
// handler or a loop; otherwise the wait is reported, a retry is scheduled, and the socket serves
// at once if its IPv4 side was obtained.
void TCustomUDPSocket::Open() {
    if (socket_.Claimed()) {
        Watch(false);
        socket_.Close();
        active_ = false;
    }
    const uint32_t address = bindingIP_.empty() ? htonl(INADDR_ANY) : ResolveHostAddress(bindingIP_);
    const bool waits = onHeld_ && watch_.Loop();
    const TUdpSocket::TOpened opened =
        socket_.Open(address, bindingPort_, reusable_ ? TUdpSharing::OwnAccount : TUdpSharing::Nobody);
    if (opened == TUdpSocket::TOpened::NotCreated) throw Exception("Error creating socket");
    if (opened == TUdpSocket::TOpened::NotBound && !socket_.Missing()) throw Exception("Error binding socket");
    if (socket_.Missing()) {
        if (!waits) {
            socket_.Close();
            throw Exception("Error binding socket");
        }
        // A new period for each open, so that an earlier wait's report does not hold back the
        // first one of this wait.
        heldSaid_ = TOncePerPeriod(HeldReportMs);
        SayHeld();
        ScheduleRetry();
    }
    if (socket_.IsOpen()) SetUp();
}

// The IPv4 side is held: it serves from now on.
void TCustomUDPSocket::SetUp() {
    const TSocketHandle h = socket_.Handle();
    // 1 is the system's own default, so it needs no call.
    if (timeToLive_ != 1) SetSocketOption(h, IPPROTO_IP, IP_MULTICAST_TTL, timeToLive_);
    lastError_ = 0;
    if (!PeerAddress(h, remoteIP_, remotePort_)) {
        remoteIP_.clear();
        remotePort_ = 0;
    }
    // Asked of the socket, not copied from the binding: with binding port 0 the system chooses the
    // port.
    if (!LocalAddress(h, localIP_, localPort_)) {
        localIP_.clear();
        localPort_ = 0;
    }
    SetSocketOption(h, SOL_SOCKET, SO_BROADCAST, 1);
    if (!SetSocketOption(h, SOL_SOCKET, SO_RCVBUF, bufferSize_)) throw Exception("Error setting buffer size");
    UpdateTimer();
    // Set last, so that a refused buffer size leaves Active() false.
    active_ = true;
}

void TCustomUDPSocket::Close() {
    // Without this a pending retry would open the socket again after its owner closed it.
    CancelReopen();
    DropHandle();
}

// Leaves the retry timer running, which Reopen and Retry rely on between attempts. The remembered
// length goes too, since it belonged to a datagram of the old handle.
void TCustomUDPSocket::DropHandle() {
    Watch(false);
    if (socket_.IsOpen()) ShutdownSocket(socket_.Handle(), false);
    socket_.Close();
    active_ = false;
    receiveLength_ = 0;
}

// Peeks once and remembers the size until a read resets it. After dropping an empty datagram it
// returns 0 for this call; the next call finds the one behind it.
int TCustomUDPSocket::ReceiveLength() {
    if (receiveLength_ == 0 && socket_.IsOpen()) {
        ssize_t n = PeekDatagramLength(socket_.Handle());
        if (n == 0) {
            // An empty datagram would hide the ones behind it: take it and drop it.
            char scrap;
            SocketRecv(socket_.Handle(), &scrap, 1);
        } else if (n > 0) {
            receiveLength_ = int(n);
        } else if (errno == ECONNRESET || errno == ENETRESET || errno == ECONNREFUSED) {
            // An earlier send's unreachable destination: start over on the same binding.
            DropHandle();
            Reopen();
        }
    }
    return receiveLength_;
}

// A socket that cannot be reopened at once (its port taken meanwhile, no descriptors left) tries
// again on a timer until it can: a listener such as discovery must not end until a restart.
void TCustomUDPSocket::Reopen() {
    try {
        Open();
        return;
    } catch (const std::exception&) {
        // Clears what a half-done Open left, so that Retry finds nothing claimed and opens from
        // the start.
        DropHandle();
    }
    ScheduleRetry();
}

void TCustomUDPSocket::ScheduleRetry() {
    TMainLoop* loop = watch_.Loop();
    if (!loop || reopenTimer_) return;
    auto schedule = [this, loop] {
        // Tested again because a posted call runs later: another may have made the timer by then,
        // or the socket may be whole.
        if (reopenTimer_ || (socket_.Claimed() && !socket_.Missing())) return;
        reopenLoop_ = loop;
        reopenTimer_ = loop->addTimer(ReopenRetryMs, [this] { Retry(); });
    };
    if (loop->isLoopThread()) schedule();
    else watch_.Post(schedule);
}

// Runs every ReopenRetryMs until CancelReopen, so each return before that call means another try.
// With nothing claimed it opens anew; with a side missing it asks for that side, and reports the
// holder if it is still refused.
void TCustomUDPSocket::Retry() {
    // Noted before the attempt, which changes it: the handler hears "whole again" only if the
    // socket was waiting for a held port.
    const bool waited = socket_.Missing();
    try {
        if (!socket_.Claimed()) {
            Open();
        } else if (socket_.TakeMissing()) {
            SetUp();
        } else if (socket_.Missing()) {
            SayHeld();
            return;
        }
    } catch (const std::exception&) {
        DropHandle();
        return;
    }
    // A side can still be missing after the steps above, so the timer goes on and the handler is
    // not yet told.
    if (socket_.Missing()) return;
    CancelReopen();
    if (waited && onHeld_) onHeld_(socket_, {});  // whole again
}

// Called at every failed retry but mostly silent: with a try every 2000 ms and a report every
// 60000 ms, about one call in 30 starts one.
void TCustomUDPSocket::SayHeld() {
    TMainLoop* loop = watch_.Loop();
    if (!onHeld_ || !loop) return;
    if (!loop->isLoopThread()) {
        watch_.Post([this] { SayHeld(); });
        return;
    }
    if (!holderNames_) holderNames_ = std::make_unique<TPortHolderNames>(*loop);
    // Walking comes first, so that Due is asked only when a new search for the names can start.
    if (holderNames_->Walking() || !heldSaid_.Due(loop->clock().NowMs())) return;
    holderNames_->Name({socket_.Gap()}, [this](const std::string& holders) {
        // Whole again meanwhile, which was said already.
        if (socket_.Missing() && onHeld_) onHeld_(socket_, holders);
    });
}

void TCustomUDPSocket::CancelReopen() {
    if (!reopenTimer_) return;
    TMainLoop* loop = reopenLoop_;
    TimerId id = reopenTimer_;
    // Cleared at once, even when the stop is only posted, so that a new retry can be scheduled.
    // The posted call holds the loop and the id, not this socket, which may be gone when it runs.
    reopenTimer_ = 0;
    if (loop->isLoopThread()) loop->stopTimer(id);
    else loop->post([loop, id] { loop->stopTimer(id); });
}

bool TCustomUDPSocket::SyncWork() {
    bool waiting = socket_.IsOpen() && ReceiveLength() > 0;
    if (waiting) {
        // Readiness stays until the datagram is read: pause until someone reads it.
        if (!multiThreaded_) Watch(false);
        if (onData_ && !eventFlag_) {
            // Set before the call: the handler's read clears it, and setting it afterwards would
            // silence all later datagrams.
            eventFlag_ = true;
            onData_(*this);
        }
    }
    return waiting;
}

int TCustomUDPSocket::Recv(void* data, int length) {
    if (length <= 0) {
        ClearEventFlag();
        return 0;
    }
    ssize_t n;
    for (;;) {
        n = SocketRecv(socket_.Handle(), data, size_t(length));
        // Goes round again only when nothing was there and the wait, which has no time limit, says
        // ready; so a read without a waiting datagram blocks.
        if (n >= 0 || !WouldBlock(errno) || WaitSocket(socket_.Handle(), false, -1) != TWaitResult::Ready) break;
    }
    // A short read stores 0, a failure its errno; a full read leaves the previous value.
    if (n != length) lastError_ = n < 0 ? errno : 0;
    receiveLength_ = 0;
    ClearEventFlag();
    return int(n);
}

std::vector<uint8_t> TCustomUDPSocket::Recv(int length) {
    if (length <= 0) return {};
    std::vector<uint8_t> data(static_cast<size_t>(length));
    int n = Recv(data.data(), length);
    data.resize(n > 0 ? size_t(n) : 0);
    return data;
}

// The sender is filled in only for an exact match. With 20 bytes waiting and a length of 32, it
// returns 20, leaves the sender empty and closes the socket.
int TCustomUDPSocket::RecvFrom(void* data, int length, std::string& remoteIP, uint16_t& remotePort) {
    remoteIP.clear();
    remotePort = 0;
    if (length <= 0) return 0;
    ssize_t n;
    std::string ip;
    uint16_t port = 0;
    for (;;) {
        n = SocketRecvFrom(socket_.Handle(), data, size_t(length), ip, port);
        if (n >= 0 || !WouldBlock(errno) || WaitSocket(socket_.Handle(), false, -1) != TWaitResult::Ready) break;
    }
    if (n == length) {
        remoteIP = ip;
        remotePort = port;
        receiveLength_ = 0;
    } else {
        // Read before Close, whose system calls may change errno.
        lastError_ = n < 0 ? errno : 0;
        Close();
    }
    ClearEventFlag();
    return int(n);
}

std::vector<uint8_t> TCustomUDPSocket::RecvFrom(int length, std::string& remoteIP, uint16_t& remotePort) {
    if (length <= 0) {
        remoteIP.clear();
        remotePort = 0;
        return {};
    }
    std::vector<uint8_t> data(static_cast<size_t>(length));
    int n = RecvFrom(data.data(), length, remoteIP, remotePort);
    data.resize(n > 0 ? size_t(n) : 0);
    return data;
}

int TCustomUDPSocket::SendTo(const void* data, int length, const std::string& remoteIP, uint16_t remotePort) {
    // Comes before the length test, so even an empty send raises on a closed socket; Send tests
    // the length first and returns 0 there.
    if (!socket_.IsOpen()) throw Exception("Socket is not active");
    if (length <= 0) return 0;
    uint32_t address = ResolveHostAddress(remoteIP);
    ssize_t n;
    for (;;) {
        n = SocketSendTo(socket_.Handle(), data, size_t(length), address, remotePort);
        if (n >= 0 || !WouldBlock(errno) || WaitSocket(socket_.Handle(), true, -1) != TWaitResult::Ready) break;
    }
    if (n != length) lastError_ = n < 0 ? errno : 0;
    return int(n);
}

int TCustomUDPSocket::SendTo(const std::vector<uint8_t>& data, const std::string& remoteIP, uint16_t remotePort) {
    return SendTo(data.data(), int(data.size()), remoteIP, remotePort);
}

int TCustomUDPSocket::Send(const void* data, int length) {
    if (length <= 0) return 0;
    return SendTo(data, length, remoteIP_, remotePort_);
}

int TCustomUDPSocket::Send(const std::vector<uint8_t>& data) { return Send(data.data(), int(data.size())); }

bool TCustomUDPSocket::JoinMulticastGroup(const std::string& localAddress, const std::string& groupAddress) {
    if (!socket_.IsOpen()) return false;
    return JoinMulticast(socket_.Handle(), ResolveHostAddress(groupAddress), ResolveHostAddress(localAddress));
}

// ---- TUDPClientSocket ----------------------------------------------------------------------------

void TUDPClientSocket::SetRemoteIP(const std::string& ip) {
    if (ip == remoteIP_) return;
    if (Handle() >= 0) throw Exception("Cannot perform this operation while connected");
    remoteIP_ = ip;
}

void TUDPClientSocket::SetRemotePort(uint16_t port) {
    if (port == remotePort_) return;
    if (Handle() >= 0) throw Exception("Cannot perform this operation while connected");
    remotePort_ = port;
}

void TUDPClientSocket::SetActive(bool value) {
    if (value == Active()) return;
    if (value) Open();
    else Close();
}

void TUDPClientSocket::Open() {
    // SetUp empties both fields for a socket without a peer, and Send needs them.
    std::string ip = remoteIP_;
    uint16_t port = remotePort_;
    TCustomUDPSocket::Open();
    remoteIP_ = ip;
    remotePort_ = port;
}

// ---- TUDPServerSocket ----------------------------------------------------------------------------

TUDPServerSocket::~TUDPServerSocket() { CloseSockets(); }

void TUDPServerSocket::SetActive(bool value) {
    if (value == active_) return;
    if (value) OpenSockets();
    else CloseSockets();
}

// Only adds to the list; an active server takes it up at BindingsChanged.
void TUDPServerSocket::AddBinding(const std::string& ip, uint16_t port, bool reusable) {
    TUDPBinding b;
    b.IP = ip;
    b.Port = port;
    b.Reusable = reusable;
    bindings_.push_back(b);
}

void TUDPServerSocket::BindingsChanged() {
    if (!active_) return;
    CloseSockets();
    OpenSockets();
}

void TUDPServerSocket::SetBufferSize(int size) {
    if (size == bufferSize_) return;
    bufferSize_ = size;
    BindingsChanged();
}

void TUDPServerSocket::SetMultiThreaded(bool value) {
    if (value == multiThreaded_) return;
    multiThreaded_ = value;
    for (auto& c : children_) c->SetMultiThreaded(value);
}

TUDPChildSocket& TUDPServerSocket::GetChildSockets(int index) {
    if (index < 0 || size_t(index) >= children_.size())
        throw Exception(fmt::sprintf("List index out of bounds (%d)", index));
    return *children_[size_t(index)];
}

// All or nothing: if one child raises, those already open are freed too. A child that waits for a
// held port does not raise, so the server becomes active while that child may not serve yet.
void TUDPServerSocket::OpenSockets() {
    try {
        if (bindings_.size() > MaxBindings) throw Exception("A server socket listens on at most 100 addresses");
        for (const auto& b : bindings_) {
            auto child = std::make_unique<TUDPChildSocket>(loop_);
            child->SetMultiThreaded(multiThreaded_);
            child->SetBufferSize(bufferSize_);
            child->SetReusable(b.Reusable);
            child->SetOnHeld(onHeld_);
            child->SetBindingIP(b.IP);
            child->SetBindingPort(b.Port);
            TUDPChildSocket* raw = child.get();
            children_.push_back(std::move(child));
            // The pointer stays good when children_ grows, since the vector moves only the owning
            // pointers, not the sockets.
            raw->SetOnData([this, raw](TCustomUDPSocket&) {
                if (onData_) onData_(*this, *raw);
            });
            raw->Open();
        }
    } catch (...) {
        CloseSockets();
        throw;
    }
    active_ = true;
}

void TUDPServerSocket::CloseSockets() {
    children_.clear();
    active_ = false;
}

// One pass raises at most one event per child, so a polling owner calls it repeatedly.
void TUDPServerSocket::SyncWork() {
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->SyncWork();
}

}  // namespace nc
