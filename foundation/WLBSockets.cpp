/*
 * Implements TCP client, accepted and listening sockets whose events come either from a main loop
 * or from a caller who polls. In loop mode a TReadinessWatch calls SyncWork, which announces data
 * or a disconnect; the watch then pauses until a read calls ClearEventFlag. Bytes read ahead by
 * Fill sit in a buffer that ReadLine and Recv empty before they turn to the descriptor. Handles
 * are non-blocking, and waits go through WaitSocket, where deadlines, cancellation and the
 * low-speed limit meet. A server owns its accepted children in a list under childLock_ until they
 * are deleted or released.
 */
#include "foundation/WLBSockets.h"

#include <fmt/printf.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/CloseHandler.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"

namespace nc {

namespace {

int64_t tick() { return MonotonicClock().NowMs(); }

// Turns an absolute deadline into a wait time: -1 stays -1 and means no limit, and a deadline
// already passed gives 0, never a negative number that would read as endless.
int remaining(int64_t deadline) {
    if (deadline < 0) return -1;
    int64_t left = deadline - tick();
    return left > 0 ? int(left) : 0;
}

}  // namespace

// ---- TReadinessWatch -----------------------------------------------------------------------------

TReadinessWatch::~TReadinessWatch() {
    *alive_ = false;
    Stop();
}

// Does nothing when already watching, so a caller may ask again freely; a different descriptor or
// event set needs Stop first.
void TReadinessWatch::Start(int fd, uint32_t events, std::function<void()> onReady) {
    TMainLoop* loop = Loop();
    if (fd_ >= 0 || !loop || fd < 0) return;
    // The callback holds a weak reference, so a call that arrives after the watch was destroyed
    // finds the flag gone or false and does not touch the freed owner.
    std::weak_ptr<bool> alive = alive_;
    loop->watch(fd, events, [alive, onReady = std::move(onReady)](uint32_t) {
        if (auto a = alive.lock(); a && *a) onReady();
    });
    // Stop leaves this pointer set, so that OnLoopThread and Post keep to the loop the descriptor
    // was last watched on.
    watchingOn_ = loop;
    fd_ = fd;
}

void TReadinessWatch::Stop() {
    if (fd_ < 0) return;
    watchingOn_->unwatch(fd_);
    fd_ = -1;
}

bool TReadinessWatch::OnLoopThread() const {
    TMainLoop* loop = watchingOn_ ? watchingOn_ : Loop();
    return loop && loop->isLoopThread();
}

// Work is dropped silently when there is no loop, or when the watch is destroyed before the loop
// gets to it.
void TReadinessWatch::Post(std::function<void()> work) {
    TMainLoop* loop = watchingOn_ ? watchingOn_ : Loop();
    if (!loop) return;
    std::weak_ptr<bool> alive = alive_;
    loop->post([alive, work = std::move(work)] {
        if (auto a = alive.lock(); a && *a) work();
    });
}

// ---- TCustomTCPSocket --------------------------------------------------------------------------

// The close handler is made before the first socket: made on first use in a destructor, its failure
// (no descriptor left for its wake event) could only end the process.
TCustomTCPSocket::TCustomTCPSocket(TMainLoop* loop) : watch_(loop) { GetCloseHandler(); }

TCustomTCPSocket::~TCustomTCPSocket() {
    *alive_ = false;
    try {
        Close();
    } catch (...) {
        // Nothing leaves a destructor; Close has let go of the handle whatever failed.
    }
}

// Not a plain getter: SyncWork runs first to notice a connection the peer has ended, so this call
// can fire the data or disconnect handler and close the socket.
bool TCustomTCPSocket::Active() {
    SyncWork();
    return active_;
}

void TCustomTCPSocket::SetMultiThreaded(bool value) {
    if (value == multiThreaded_) return;
    multiThreaded_ = value;
    if (active_) UpdateTimer();
}

// TCP_NODELAY is the inverse of this flag: allowing the delay sets the option to 0. Without a
// handle the value is just stored, and AttachHandle applies it.
void TCustomTCPSocket::SetNagleDelay(bool value) {
    if (value == nagleDelay_) return;
    nagleDelay_ = value;
    if (handle_ >= 0) SetSocketOption(handle_, IPPROTO_TCP, TCP_NODELAY, value ? 0 : 1);
}

void TCustomTCPSocket::SetOnData(TNotifyEvent handler) {
    onData_ = std::move(handler);
    if (active_) UpdateTimer();
}

void TCustomTCPSocket::UpdateTimer() { Watch(active_ && !multiThreaded_); }

void TCustomTCPSocket::Watch(bool on) {
    // EPOLLRDHUP makes the loop report the peer's closing of its sending side, so SyncWork can
    // raise the disconnect.
    if (on) watch_.Start(handle_, EPOLLIN | EPOLLRDHUP, [this] { SyncWork(); });
    else watch_.Stop();
}

// Ends the pause that SyncWork began and lets the next data event through. The read functions call
// it when they finish, so a data handler that never reads leaves the socket silent.
void TCustomTCPSocket::ClearEventFlag() {
    eventFlag_ = false;
    if (!active_ || multiThreaded_ || watch_.Watching()) return;
    // Polling paused while an event was pending; bytes already read ahead raise no readiness.
    if (watch_.OnLoopThread() && Buffered().empty()) {
        UpdateTimer();
        return;
    }
    // Another thread must not change the watch directly, so the work moves to the loop. On the
    // loop thread the detour matters as well: calling SyncWork here would run the data handler
    // again from inside the handler's own read.
    watch_.Post([this] {
        UpdateTimer();
        if (!Buffered().empty()) SyncWork();
    });
}

// Takes over a connected descriptor and resets what the previous connection left: error, close
// flag, event flag and buffered bytes. The watch starts last, once active_ is set, because
// UpdateTimer starts none for an inactive socket.
void TCustomTCPSocket::AttachHandle(TSocketHandle handle) {
    handle_ = handle;
    lastError_ = 0;
    remoteClose_ = false;
    eventFlag_ = false;
    inBegin_ = inEnd_ = 0;
    if (!PeerAddress(handle, remoteIP_, remotePort_)) {
        remoteIP_.clear();
        remotePort_ = 0;
    }
    if (!LocalAddress(handle, localIP_, localPort_)) {
        localIP_.clear();
        localPort_ = 0;
    }
    // Reads and writes must return at once when they cannot proceed, so that the waiting happens
    // in WaitSocket, which knows the deadline and the cancel descriptor.
    SetNonBlocking(handle, true);
    if (!nagleDelay_) SetSocketOption(handle, IPPROTO_TCP, TCP_NODELAY, 1);
    active_ = true;
    UpdateTimer();
}

// Counts bytes already buffered as well as those in the kernel. With 10 buffered and 5 waiting it
// gives 15; if the kernel cannot be asked, the 10 still count, and -1 is returned when there are
// none.
int TCustomTCPSocket::ReceiveLength() {
    int waiting = handle_ >= 0 ? SocketReceiveLength(handle_) : -1;
    size_t buffered = inEnd_ - inBegin_;
    if (waiting < 0) return buffered > 0 ? int(buffered) : -1;
    return int(buffered) + waiting;
}

bool TCustomTCPSocket::SocketClosed() {
    if (!active_ || remoteClose_) return true;
    if (inEnd_ > inBegin_) return false;
    int waiting = SocketReceiveLength(handle_);
    if (waiting != 0) return false;
    // Readable with nothing to read is how a stream shows its end. The length is asked for again
    // because data may have arrived after the first query, and that would also make the socket
    // readable.
    if (SocketReadable(handle_, 0) && SocketReceiveLength(handle_) == 0) {
        remoteClose_ = true;
        return true;
    }
    return false;
}

// True means data is waiting, whether or not the handler was told of it. Unread data is dealt with
// before a close, so the last bytes of a connection are announced before its disconnect.
bool TCustomTCPSocket::SyncWork() {
    if (!active_) return false;
    int n = ReceiveLength();
    if (n > 0) {
        if (onData_ && !eventFlag_) {
            // Set before the handler runs, so a nested SyncWork, for example through Active, does
            // not call the handler a second time.
            eventFlag_ = true;
            // Level-triggered readiness would fire again at once: pause until the handler reads.
            if (!multiThreaded_) Watch(false);
            onData_(*this);
        } else if (!multiThreaded_) {
            // Data nobody will take now, because no handler is set or an earlier event is still
            // pending, would keep waking the loop.
            Watch(false);
        }
        return true;
    }
    if (SocketClosed()) {
        // A strong reference keeps the flag itself readable after the handler has deleted this
        // socket; the destructor sets it to false.
        std::shared_ptr<bool> alive = alive_;
        if (onDisconnected_) onDisconnected_(*this);
        if (*alive) Close();  // the handler may have freed the socket
    }
    return false;
}

// May be called repeatedly: without a handle it just resets the state. Buffered bytes not yet read
// are discarded.
void TCustomTCPSocket::Close() {
    Watch(false);
    if (handle_ >= 0) {
        ShutdownSocket(handle_, true);
        try {
            // The close handler takes over the descriptor from here, so this object must not use
            // the number again and forgets it below.
            GetCloseHandler().AddSocket(handle_);
        } catch (...) {
            CloseSocket(handle_);  // not drained, but not leaked either
        }
    }
    handle_ = INVALID_SOCKET_HANDLE;
    active_ = false;
    inBegin_ = inEnd_ = 0;
}

// Asking for more than is buffered takes what there is. Once empty, both positions return to the
// start, which frees the whole buffer without moving any bytes.
void TCustomTCPSocket::Consume(size_t count) {
    inBegin_ += std::min(count, inEnd_ - inBegin_);
    if (inBegin_ == inEnd_) inBegin_ = inEnd_ = 0;
}

// Appends up to maxBytes to the read-ahead buffer, making room first. With capacity 100, data from
// 60 to 90 and maxBytes 40, the 30 bytes move to the front and 70 are free, so nothing is
// allocated. Views from Buffered taken earlier are invalid afterwards.
TCustomTCPSocket::TFill TCustomTCPSocket::Fill(int timeoutMs, size_t maxBytes) {
    if (handle_ < 0) return TFill::Failed;
    if (inCapacity_ - inEnd_ < maxBytes) {
        if (inBegin_ > 0) {
            std::memmove(inbuf_.get(), inbuf_.get() + inBegin_, inEnd_ - inBegin_);
            inEnd_ -= inBegin_;
            inBegin_ = 0;
        }
        if (inCapacity_ - inEnd_ < maxBytes) {
            // At least doubling keeps repeated growth cheap when a long line arrives in pieces:
            // data up to 90 of 100 with 40 more wanted gives max(130, 200) = 200.
            size_t capacity = std::max(inEnd_ + maxBytes, inCapacity_ * 2);
            auto grown = std::make_unique<char[]>(capacity);
            if (inEnd_ > 0) std::memcpy(grown.get(), inbuf_.get(), inEnd_);
            inbuf_ = std::move(grown);
            inCapacity_ = capacity;
        }
    }
    size_t received = 0;
    TFill result = ReceiveSome(inbuf_.get() + inEnd_, maxBytes, timeoutMs, received);
    inEnd_ += received;
    return result;
}

// A rate or a span of zero or less switches the limit off. Setting it starts a fresh span from
// now.
void TCustomTCPSocket::SetLowSpeedLimit(int bytesPerSecond, int seconds) {
    lowSpeedBytes_ = bytesPerSecond > 0 && seconds > 0 ? bytesPerSecond : 0;
    lowSpeedSpanMs_ = int64_t(seconds) * 1000;
    spanStart_ = lastLeft_ = tick();
    spanBytes_ = 0;
}

// Only time inside the socket's own waits counts toward a low-speed span: the span stands still while
// the socket is left alone (a control connection during a long transfer on another).
struct TCustomTCPSocket::TPaceScope {
    // Shifts the start of the span by the time spent away. With a span started at 3000, last left
    // at 5000 and entered again at 9000, the start becomes 7000, so 2000 ms are still used up.
    explicit TPaceScope(TCustomTCPSocket& socket) : s(socket) {
        if (s.lowSpeedBytes_) s.spanStart_ += tick() - s.lastLeft_;
    }
    ~TPaceScope() { s.lastLeft_ = tick(); }
    TCustomTCPSocket& s;
};

// Judges a span once it is over, then starts the next one, so each call may change the state. At
// 100 bytes per second over 10 seconds the test is spanBytes_ * 1000 < 1,000,000: 999 bytes are
// too slow, 1000 are enough.
bool TCustomTCPSocket::tooSlow() {
    if (lowSpeedBytes_ == 0) return false;
    const int64_t now = tick();
    if (now - spanStart_ < lowSpeedSpanMs_) return false;
    const bool slow = spanBytes_ * 1000 < int64_t(lowSpeedBytes_) * lowSpeedSpanMs_;
    spanStart_ = now;
    spanBytes_ = 0;
    return slow;
}

// Cuts a wait at the end of the current span, so that even an endless wait wakes in time for
// tooSlow to judge it.
int64_t TCustomTCPSocket::paced(int64_t deadline) const {
    if (lowSpeedBytes_ == 0) return deadline;
    const int64_t spanEnd = spanStart_ + lowSpeedSpanMs_;
    return deadline < 0 ? spanEnd : std::min(deadline, spanEnd);
}

// Returns after the first bytes that arrive and does not try to fill the buffer. Here a timeout of
// 0 checks once without waiting and a negative one waits without limit; received stays 0 unless
// the result is Data.
TCustomTCPSocket::TFill TCustomTCPSocket::ReceiveSome(char* data, size_t maxBytes, int timeoutMs, size_t& received) {
    received = 0;
    if (handle_ < 0) return TFill::Failed;
    const int64_t deadline = timeoutMs < 0 ? -1 : tick() + timeoutMs;
    TPaceScope pace(*this);
    for (;;) {
        if (tooSlow()) return TFill::Timeout;
        switch (WaitSocket(handle_, false, remaining(paced(deadline)), cancelFd_)) {
            case TWaitResult::Timeout:
                // The wait may have ended at the span's end and not at the caller's deadline; in
                // that case the loop goes round and tooSlow decides.
                if (deadline >= 0 && remaining(deadline) == 0) return TFill::Timeout;
                continue;  // the end of a low-speed span
            case TWaitResult::Cancelled: return TFill::Cancelled;
            case TWaitResult::Failed: return TFill::Failed;
            case TWaitResult::Ready: break;
        }
        ssize_t n = SocketRecv(handle_, data, maxBytes);
        if (n > 0) {
            received = size_t(n);
            spanBytes_ += n;
            return TFill::Data;
        }
        if (n == 0) {
            remoteClose_ = true;
            return TFill::Closed;
        }
        if (!WouldBlock(errno)) {
            lastError_ = errno;
            return TFill::Failed;
        }
        // Readiness can prove empty by the time of the read. The deadline is checked here too, so
        // repeated false wake-ups cannot outlast it.
        if (deadline >= 0 && remaining(deadline) == 0) return TFill::Timeout;
    }
}

// Waits until the full length has arrived, with no deadline; a close, an error or a cancellation
// ends it early with fewer bytes. Buffered bytes are handed over first, since they came before
// anything still in the kernel.
int TCustomTCPSocket::Recv(void* data, int length) {
    int got = 0;
    if (length > 0) {
        auto* out = static_cast<char*>(data);
        std::string_view ahead = Buffered();
        size_t take = std::min(ahead.size(), size_t(length));
        if (take > 0) std::memcpy(out, ahead.data(), take);
        Consume(take);
        got = int(take);
        int error = 0;
        while (got < length && handle_ >= 0) {
            ssize_t n = SocketRecv(handle_, out + got, size_t(length - got));
            if (n > 0) {
                got += int(n);
                continue;
            }
            if (n == 0) {  // the peer has closed the connection
                // Closing at end of stream also stops the loop below, as the handle is gone. The
                // error stays 0, so lastError_ tells an orderly end from a failure.
                Close();
                break;
            }
            error = errno;
            if (WouldBlock(error)) {
                auto wait = WaitSocket(handle_, false, -1, cancelFd_);
                if (wait == TWaitResult::Ready) continue;
                break;
            }
            if (error == ECONNABORTED || error == ECONNRESET) Close();
            break;
        }
        if (got < length) lastError_ = error;
    }
    // Called even when nothing was asked for or received, so that a paused watch resumes.
    ClearEventFlag();
    return got;
}

std::vector<uint8_t> TCustomTCPSocket::Recv(int length) {
    if (length <= 0) return {};
    std::vector<uint8_t> data(static_cast<size_t>(length));
    data.resize(size_t(Recv(data.data(), length)));
    return data;
}

// Sends two pieces as one stream, such as a header and its body, without joining them in memory. A
// timeout of 0 or less means no deadline, unlike in ReceiveSome. The result counts bytes from both
// pieces; less than the total means the send stopped early.
int64_t TCustomTCPSocket::Send2(const void* first, size_t firstLength, const void* second, size_t secondLength,
                                int timeoutMs) {
    const int64_t deadline = timeoutMs > 0 ? tick() + timeoutMs : -1;
    auto* a = static_cast<const char*>(first);
    auto* b = static_cast<const char*>(second);
    int64_t sent = 0;
    int error = 0;
    TPaceScope pace(*this);
    while ((firstLength > 0 || secondLength > 0) && handle_ >= 0) {
        if (tooSlow()) {
            error = ETIMEDOUT;
            break;
        }
        ssize_t n = firstLength > 0 ? SocketSend2(handle_, a, firstLength, b, secondLength)
                                    : SocketSend(handle_, b, secondLength);
        if (n >= 0) {
            sent += n;
            spanBytes_ += n;
            // A partial send may end in either piece. With 10 and 50 bytes and n = 25, the first
            // is used up and the second advances by 15, leaving 35; with n = 4, 6 remain of the
            // first and the second does not move.
            size_t fromFirst = std::min(size_t(n), firstLength);
            a += fromFirst;
            firstLength -= fromFirst;
            b += size_t(n) - fromFirst;
            secondLength -= size_t(n) - fromFirst;
            continue;
        }
        if (!WouldBlock(errno)) {
            error = errno;
            break;
        }
        if (deadline >= 0 && remaining(deadline) == 0) break;
        // A timeout of this wait is not an end in itself: the loop tries to send once more, then
        // checks the low-speed span and the deadline.
        auto wait = WaitSocket(handle_, true, remaining(paced(deadline)), cancelFd_);
        if (wait == TWaitResult::Cancelled || wait == TWaitResult::Failed) break;
    }
    if (firstLength > 0 || secondLength > 0) lastError_ = error;
    return sent;
}

int TCustomTCPSocket::Send(const void* data, int length, int timeoutMs) {
    if (length <= 0) return 0;
    return int(Send2(nullptr, 0, data, size_t(length), timeoutMs));
}

int TCustomTCPSocket::Send(const std::vector<uint8_t>& data, int timeoutMs) {
    return data.empty() ? 0 : Send(data.data(), int(data.size()), timeoutMs);
}

// Returns the text before the separator and drops the separator itself; bytes beyond it stay
// buffered for the next read. On timeout, close or cancellation the result is false and buffer
// holds the unfinished text.
bool TCustomTCPSocket::ReadLine(std::string& buffer, int timeoutMs, std::string_view separator) {
    buffer.clear();
    if (separator.empty()) throw Exception("Separator cannot be blank");
    try {
        size_t searched = 0;
        for (;;) {
            std::string_view ahead = Buffered();
            // Resumes where the last search ended, stepping back far enough to catch a separator
            // split between two receives. With a two-byte separator and 5 bytes searched, it
            // starts at 4, so a first half at position 4 is found again.
            size_t from = searched >= separator.size() ? searched - separator.size() + 1 : 0;
            size_t p = ahead.find(separator, from);
            if (p != std::string_view::npos) {
                buffer.assign(ahead.substr(0, p));
                Consume(p + separator.size());
                ClearEventFlag();
                return true;
            }
            searched = ahead.size();
            // The timeout applies to each receive and not to the whole line, so a peer that keeps
            // sending small pieces can make the call last longer. Zero waits without limit.
            TFill got = Fill(timeoutMs > 0 ? timeoutMs : -1);
            if (got == TFill::Data) continue;
            // What came without a separator is handed back and gone from the connection.
            buffer.assign(Buffered());
            Consume(buffer.size());
            ClearEventFlag();
            // A failed receive closes the connection; after a timeout or a cancellation it stays
            // open and reading can go on.
            if (got == TFill::Failed) Close();
            return false;
        }
    } catch (const Exception&) {
        throw;
    } catch (const std::exception&) {
        throw Exception("An error has ocurred executing readline");
    }
}

// ---- TTCPClientSocket ----------------------------------------------------------------------------

void TTCPClientSocket::SetRemoteIP(const std::string& ip) {
    // Setting the same value is accepted even while connected; a real change would make the stored
    // address disagree with the live connection.
    if (ip == remoteIP_) return;
    if (handle_ >= 0) throw Exception("Cannot perform this operation while connected");
    remoteIP_ = ip;
}

void TTCPClientSocket::SetRemotePort(uint16_t port) {
    if (port == remotePort_) return;
    if (handle_ >= 0) throw Exception("Cannot perform this operation while connected");
    remotePort_ = port;
}

void TTCPClientSocket::SetActive(bool value) {
    if (value == active_) return;
    if (value) Connect();
    else Close();
}

void TTCPClientSocket::Connect() {
    if (Active()) return;
    // Copied because AttachHandle overwrites both members with the peer's address as the system
    // reports it.
    const std::string ip = remoteIP_;
    const uint16_t port = remotePort_;
    uint32_t address = ResolveHostAddress(ip);
    if (address == INADDR_NONE_VALUE) throw Exception(fmt::sprintf("Cannot resolve host name %s", ip));
    TNetAddress to;
    to.Family = AF_INET;
    std::memcpy(to.Bytes.data(), &address, 4);
    TConnectResult result;
    const TSocketHandle h = ConnectOutbound(to, port, listeners_, connTimeout_ > 0 ? connTimeout_ : -1, -1, result);
    if (h >= 0) {
        AttachHandle(h);
        remoteIP_ = ip;  // keeps a host name in the form the caller gave it
        remotePort_ = port;
        return;
    }
    // The error is kept for callers who catch the exception. A refused connection carries the
    // reason in its text; the other outcomes share the shorter message.
    lastError_ = result.Error;
    if (result.Outcome == TConnectOutcome::Refused)
        throw Exception(fmt::sprintf("Error connecting to port %d on %s: %s", port, ip, result.Why));
    throw Exception(fmt::sprintf("Error connecting to port %d on %s", port, ip));
}

// ---- TTCPChildSocket -----------------------------------------------------------------------------

TTCPChildSocket::~TTCPChildSocket() {
    // A child deleted by anyone takes itself off the server's list, so the server never deletes it
    // a second time.
    if (server_) server_->RemoveChild(this);
}

// Hands ownership to the caller: CloseSockets no longer finds the child, and whoever released it
// must delete it.
void TTCPChildSocket::ReleaseFromServer() {
    if (server_) server_->RemoveChild(this);
    server_ = nullptr;
}

// ---- TTCPServerSocket ----------------------------------------------------------------------------

TTCPServerSocket::~TTCPServerSocket() { CloseSockets(); }

void TTCPServerSocket::SetActive(bool value) {
    if (value == active_) return;
    if (value) OpenSockets();
    else CloseSockets();
}

// Affects the listeners and children accepted from now on; existing children keep their mode.
void TTCPServerSocket::SetMultiThreaded(bool value) {
    if (value == multiThreaded_) return;
    multiThreaded_ = value;
    if (active_) UpdateTimer();
}

void TTCPServerSocket::UpdateTimer() { Watch(active_ && !multiThreaded_); }

void TTCPServerSocket::Watch(bool on) {
    if (!on) {
        // Destroying the watches also stops them, so no listener stays registered with the loop.
        watches_.clear();
        return;
    }
    // One watch per listener is made in a single go, so a list that is not empty means watching is
    // already on.
    if (!watches_.empty()) return;
    for (TSocketHandle h : handles_) {
        watches_.push_back(std::make_unique<TReadinessWatch>(loop_));
        watches_.back()->Start(h, EPOLLIN, [this] { SyncWork(); });
    }
}

namespace {

// Where a binding listens: an address as written (IPv6 too: "::" is every IPv6 address, and takes
// IPv6 alone beside an IPv4 listener), a name by its IPv4 address.
TNetAddress listeningAddress(const std::string& ip) {
    std::vector<TNetAddress> numeric = ResolveHostAddresses(ip, true);
    if (!numeric.empty()) return numeric.front();
    TNetAddress v4;
    v4.Family = AF_INET;
    const uint32_t address = ResolveHostAddress(ip);
    std::memcpy(v4.Bytes.data(), &address, 4);
    return v4;
}

// A TCP socket bound where a binding listens that does not listen yet; raises when it cannot be bound.
TSocketHandle bindTCP(const std::string& ip, uint16_t port) {
    const TNetAddress address = listeningAddress(ip);
    TSocketHandle h = CreateStreamSocket(address, true);
    if (h < 0) throw Exception("Cannot create TCP Socket");
    // Lets a restarted server bind while old connections linger in TIME_WAIT; a port that another
    // socket listens on still refuses.
    SetSocketOption(h, SOL_SOCKET, SO_REUSEADDR, 1);
    if (!BindSocketTo(h, address, port)) {
        // Saved at once, because closing the socket may change errno before the message is built.
        const int error = errno;
        CloseSocket(h);
        std::string holder;
        if (error == EADDRINUSE) {
            // Any account may hold the port first: the kernel knows whose listeners stand in the way.
            const std::vector<uint32_t> holders = TcpListenerUidsOn(address, port);
            holder = holders.empty()       ? " (another program listens on it)"
                     : holders.size() == 1 ? " (" + AccountsText(holders) + " listens on it)"
                                           : " (" + AccountsText(holders) + " listen on it)";
        }
        throw Exception(fmt::sprintf("Cannot bind to TCP port %d on IP Address %s: %s%s", port, ip,
                                     std::strerror(error), holder));
    }
    return h;
}

}  // namespace

// All bindings open or none: a failure on the third address closes the first two and passes the
// exception on.
void TTCPServerSocket::OpenSockets() {
    handles_.clear();
    try {
        if (bindings_.size() > MaxBindings) throw Exception("A server socket listens on at most 100 addresses");
        for (const auto& b : bindings_) {
            TSocketHandle h = bindTCP(b.IP, b.Port);
            // Stored before listening starts, so that CloseSockets releases this handle too if
            // ListenSocket fails.
            handles_.push_back(h);
            if (!ListenSocket(h, 255))
                throw Exception(fmt::sprintf("Cannot listen on TCP port %d on IP Address %s", b.Port, b.IP));
        }
    } catch (...) {
        CloseSockets();
        throw;
    }
    active_ = true;
    UpdateTimer();
}

// Closes the listeners first, so no new child can appear, then deletes the remaining children.
// Pointers from GetConnections are invalid afterwards.
void TTCPServerSocket::CloseSockets() {
    Watch(false);
    active_ = false;
    for (TSocketHandle h : handles_) CloseSocket(h);
    handles_.clear();
    for (;;) {
        TTCPChildSocket* first;
        {
            // The lock covers just the look at the list. Deleting a child calls RemoveChild, which
            // takes the same lock and would deadlock if it were still held; the front is therefore
            // read afresh each round.
            std::lock_guard lock(childLock_);
            if (children_.empty()) break;
            first = children_.front();
        }
        delete first;  // removes itself from the list
    }
}

int TTCPServerSocket::ConnectionCount() {
    std::lock_guard lock(childLock_);
    return int(children_.size());
}

// The lock ends with the call, so the pointer is good just as long as nobody deletes the child. An
// index checked against ConnectionCount may be out of range by now if another thread removed one.
TTCPChildSocket* TTCPServerSocket::GetConnections(int index) {
    std::lock_guard lock(childLock_);
    if (index < 0 || size_t(index) >= children_.size())
        throw Exception(fmt::sprintf("List index out of bounds (%d)", index));
    return children_[size_t(index)];
}

// A child not on the list is ignored, so a repeated removal does no harm.
void TTCPServerSocket::RemoveChild(TTCPChildSocket* child) {
    std::lock_guard lock(childLock_);
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
}

// Asks the system and not the binding, so a binding to port 0 yields the port the kernel chose.
// Index follows the order of the bindings; 0 means no such listener.
uint16_t TTCPServerSocket::ListeningPort(size_t index) const {
    std::string ip;
    uint16_t port = 0;
    if (index < handles_.size() && LocalAddress(handles_[index], ip, port)) return port;
    return 0;
}

bool TTCPServerSocket::SyncWork() {
    bool result = false;
    // A copy, because a connect handler may close the server, which clears handles_ during the
    // loop; active_ then ends the accepting.
    const std::vector<TSocketHandle> listeners = handles_;
    for (TSocketHandle listener : listeners) {
        // A burst of connections on one listener is taken before the next listener is looked at.
        while (active_) {
            TSocketHandle h = AcceptSocket(listener);
            if (h < 0) break;
            // Connections over the limit are accepted and closed at once, so clients see the end
            // instead of waiting in the queue. A limit of 0 or less means none.
            if (maxConnections_ > 0 && ConnectionCount() >= maxConnections_) {
                CloseSocket(h);
                continue;
            }
            TTCPChildSocket* child;
            {
                std::lock_guard lock(childLock_);
                child = new TTCPChildSocket(this, loop_);
                children_.push_back(child);
            }
            // The mode is set before the handle is attached, so that AttachHandle starts a watch
            // just for children the loop is to serve.
            child->SetMultiThreaded(multiThreaded_);
            child->AttachHandle(h);
            result = true;
            bool accepted = true;
            // The handler may clear accepted to turn the client away; the child is then deleted
            // here, so a handler that refuses must neither keep nor delete it.
            if (onClientConnected_) onClientConnected_(*this, child, accepted);
            if (!accepted) delete child;
        }
    }
    return result;
}

// Binding alone finds a socket that listens there. A check that listened itself would take
// clients' connections for the moment it did, and reset them as it closed.
void CheckTCPPortFree(const std::string& ip, uint16_t port) { CloseSocket(bindTCP(ip, port)); }

// Tests the port on all IPv4 addresses and holds it for a moment, so another program may still
// take it before the caller binds. Any failure to bind gives false, a lack of permission included.
bool IsTCPPortAvailable(uint16_t port) {
    try {
        CheckTCPPortFree("0.0.0.0", port);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace nc
