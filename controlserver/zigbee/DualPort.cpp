/*
 * Offers one byte stream over either a local serial device or a TCP connection to an appliance, as
 * FPort says. A device opens at once; a network opening passes from connect to judged, which ends
 * it through opened or, in a search, returns to tryCandidate for the next address. Once open,
 * onEvents fills buffer_ for the owner and flush empties pending_ under a deadline. Open and Close
 * both raise generation_, by which code that resumes after an owner's callback, and handlers set
 * up earlier, notice that their opening is over.
 */
#include "controlserver/zigbee/DualPort.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/printf.h>

#include "foundation/StringUtil.h"
#include "platform/SerialPort.h"
#include "platform/Sockets.h"
#include "platform/SysUtils.h"

namespace nc {

TDualPort::TDualPort(TMainLoop& Loop, TDualPortOptions Options) : loop_(Loop), options_(std::move(Options)) {}

TDualPort::~TDualPort() {
    if (fd_ >= 0 || discoverer_ || connecting_ || connectTimer_ || writeTimer_) Close();
}

// Done may be called before Open returns, as it is for a local device. When the port is already
// open or opening, nothing changes and this Done is not called.
void TDualPort::Open(bool TwoStopBits, std::function<void(const std::string&)> Done) {
    if (fd_ >= 0 || opening_) return;
    ++generation_;
    discoveryHeld_.reset();
    buffer_.clear();
    bufferRead_ = 0;
    pending_.clear();
    pendingSent_ = 0;
    // "ip:host" connects to that host. "serial:123" means the appliance with serial number 123,
    // found by discovery, not a serial line. Any other text, such as "/dev/ttyUSB0", is taken
    // whole as the device to open.
    const std::string kind = Trim(GetDelimitedField(FPort, 1, ':'));
    const std::string argument = Trim(GetDelimitedField(FPort, 2, ':'));
    network_ = SameText(kind, "serial") || SameText(kind, "ip");
    if (!network_) {
        std::string error;
        TSerialPortSettings settings;
        settings.TwoStopBits = TwoStopBits;
        fd_ = OpenSerialPort(Trim(FPort), settings, error);
        if (fd_ < 0) {
            Done(error);
            return;
        }
        watchIO();
        Done("");
        return;
    }
    opening_ = true;
    openDone_ = std::move(Done);
    discovery_ = SameText(kind, "serial");
    if (!discovery_) {
        const uint32_t address = ResolveHostAddress(argument);
        if (address == INADDR_NONE) {
            opened(fmt::sprintf("Cannot resolve host name %s", argument));
            return;
        }
        connect(address);
        return;
    }
    serial_ = argument;
    candidatesElsewhere_.clear();
    candidatesHere_.clear();
    passedOver_.clear();
    failures_.clear();
    discoverer_ = std::make_unique<TApplianceDiscoverer>(loop_, options_.Discovery);
    discoverer_->MultiThreaded = true;
    const uint64_t generation = generation_;
    try {
        searching_ = true;
        discoverer_->FindAppliance(
            argument,
            [this, generation](const std::string& ip, bool thisMachine) {
                if (generation != generation_) return;
                const uint32_t address = ResolveHostAddress(ip);
                if (address == INADDR_NONE) return;
                (thisMachine ? candidatesHere_ : candidatesElsewhere_).push_back(address);
                tryCandidate();
            },
            [this, generation] {
                if (generation != generation_) return;
                // With no more answers to come, tryCandidate may now end the opening in failure;
                // if a connect is still under way it returns, and judged calls it again.
                searching_ = false;
                tryCandidate();
            });
    } catch (const std::exception& e) {
        // Keeps what the exception knows about the held port, beyond the message given to Done.
        // Close leaves it in place; the next Open clears it.
        if (auto* held = dynamic_cast<const EUdpPortHeld*>(&e)) discoveryHeld_ = held->Gap;
        discoverer_.reset();
        searching_ = false;
        opened(e.what());
    }
}

// The next address that answered, once the one before is judged; the end of the opening once none
// is left and the search is over. Other machines' addresses go first: any account here can answer
// from addresses of this machine, each holding the search up to the connect time-out.
void TDualPort::tryCandidate() {
    // One connect at a time: an address that arrives during another's attempt waits in its queue
    // until judged comes back here.
    if (!opening_ || connecting_) return;
    for (std::deque<uint32_t>* waiting : {&candidatesElsewhere_, &candidatesHere_})
        if (!waiting->empty()) {
            const uint32_t address = waiting->front();
            waiting->pop_front();
            connect(address);
            return;
        }
    if (searching_) return;
    // One answer that could not be reached is told as it was before there was a search to go on.
    if (failures_.size() == 1 && passedOver_.empty()) return opened(failures_.front());
    std::string error = "Could not locate ethernet interface " + serial_;
    for (const std::string& failure : failures_) error += "; " + failure;
    if (!passedOver_.empty()) {
        std::string from;
        for (const std::string& address : passedOver_) from += (from.empty() ? "" : ", ") + address;
        error += fmt::sprintf(": the only answers came from %s, whose port %d is not held by %s", from,
                              int(options_.AppliancePort), options_.ApplianceListeners.Text());
    }
    opened(error);
}

void TDualPort::connect(uint32_t address) {
    TNetAddress to;
    to.Family = AF_INET;
    std::memcpy(to.Bytes.data(), &address, 4);
    connecting_ = std::make_unique<TOutbound>(to, options_.AppliancePort, options_.ApplianceListeners);
    const int fd = connecting_->WaitHandle();
    // No handle to wait on means the attempt is already decided, so it is judged without the loop.
    if (fd < 0) {
        judged(address, false);
        return;
    }
    // A connecting socket turns writable when the connect succeeds and is also reported when it
    // fails. Whichever comes first, this or the timer, judged removes the other.
    loop_.watch(fd, EPOLLOUT, [this, address](uint32_t) { judged(address, false); });
    connectTimer_ = loop_.addTimer(options_.ConnectTimeoutMs, [this, address] { judged(address, true); });
}

void TDualPort::judged(uint32_t address, bool timedOut) {
    if (connecting_->WaitHandle() >= 0) loop_.unwatch(connecting_->WaitHandle());
    if (connectTimer_) {
        loop_.stopTimer(connectTimer_);
        connectTimer_ = 0;
    }
    const TConnectResult result = connecting_->Finish();
    fd_ = connecting_->Take();
    // Dropped before opened or tryCandidate runs, since tryCandidate does nothing while
    // connecting_ is set.
    connecting_.reset();
    if (result.Connected()) {
        // Small writes leave at once instead of waiting for earlier ones to be acknowledged.
        SetSocketOption(fd_, IPPROTO_TCP, TCP_NODELAY, 1);
        watchIO();
        opened("");
        return;
    }
    const std::string target = fmt::sprintf("Error connecting to port %d on %s", int(options_.AppliancePort),
                                            IPToStr(address));
    // Refused is the outcome for a port not held by the accepted listeners, as the messages below
    // say. Other failures, time-outs among them, are handled here: they end a direct opening, but
    // in a search only add to failures_.
    if (result.Outcome != TConnectOutcome::Refused) {
        const std::string error =
            target + ": " + (timedOut && result.Outcome == TConnectOutcome::TimedOut ? "time-out" : result.Why);
        // Anyone may answer the search from an address where nothing listens: the real appliance's
        // answer may still come.
        if (!discovery_) return opened(error);
        failures_.push_back(error);
        return tryCandidate();
    }
    // Said once a period by the owner; the failure of each opening does not name the account.
    const uint64_t generation = generation_;
    if (OnRefused) OnRefused(result.Why);
    // OnRefused may have closed the port or opened it again; this attempt then has no say any
    // more.
    if (generation != generation_) return;
    if (!discovery_) {
        opened(target + ": it is not held by " + options_.ApplianceListeners.Text());
        return;
    }
    passedOver_.push_back(IPToStr(address));
    tryCandidate();
}

// Ends the opening; the owner's Done comes last, as it may close or open again. The error is a
// copy of its own: one of the failures, which a Close inside Done clears.
void TDualPort::opened(std::string error) {
    opening_ = false;
    searching_ = false;
    candidatesElsewhere_.clear();
    candidatesHere_.clear();
    if (discoverer_) discoverer_->SetActive(false);
    auto done = std::move(openDone_);
    openDone_ = nullptr;
    if (done) done(error);
}

void TDualPort::watchIO() {
    wantWrite_ = false;
    loop_.watch(fd_, EPOLLIN, [this](uint32_t events) { onEvents(events); });
    watched_ = true;
}

void TDualPort::Close() {
    // Raised first, so whatever was set up for the old opening is stale. Close calls neither Done
    // nor OnLost, and drops bytes not yet read or sent.
    ++generation_;
    if (connecting_) {
        loop_.unwatch(connecting_->WaitHandle());
        connecting_.reset();
    }
    if (discoverer_) {
        discoverer_->SetActive(false);
        discoverer_.reset();
    }
    for (TimerId* t : {&connectTimer_, &writeTimer_})
        if (*t) {
            loop_.stopTimer(*t);
            *t = 0;
        }
    if (fd_ >= 0) {
        // Unwatched before it is closed, because the kernel may give the same number to the next
        // descriptor opened.
        if (watched_) loop_.unwatch(fd_);
        close(fd_);  // the lock goes with it
        fd_ = -1;
    }
    watched_ = false;
    opening_ = false;
    openDone_ = nullptr;
    searching_ = false;
    candidatesElsewhere_.clear();
    candidatesHere_.clear();
    passedOver_.clear();
    failures_.clear();
    buffer_.clear();
    bufferRead_ = 0;
    pending_.clear();
    pendingSent_ = 0;
}

// Closes first, so OnLost finds the port closed and may open it again right away.
void TDualPort::lose(std::string cause) {
    Close();
    if (OnLost) OnLost(cause);
}

void TDualPort::onEvents(uint32_t events) {
    if (events & EPOLLOUT) flush();
    if (fd_ < 0) return;
    // Hang-ups and errors are read too: read returns the bytes still waiting, and then the reason.
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readAvailable();
}

// What waits is read, then handed to the owner; a hang-up is reported once the bytes before it are.
void TDualPort::readAvailable() {
    if (bufferRead_ > 0 && bufferRead_ == buffer_.size()) {
        buffer_.clear();
        bufferRead_ = 0;
    }
    std::string lost;
    while (buffer_.size() - bufferRead_ < BufferSize) {
        uint8_t chunk[4096];
        // Unread bytes never exceed BufferSize: with room for 100 more, read is asked for 100, not
        // 4096. The rest stays with the kernel.
        const size_t room = std::min(sizeof chunk, BufferSize - (buffer_.size() - bufferRead_));
        ssize_t n = read(fd_, chunk, room);
        if (n > 0) {
            buffer_.insert(buffer_.end(), chunk, chunk + n);
            continue;
        }
        if (n == 0) {
            lost = network_ ? "connection closed" : "end of file";
        } else if (errno == EINTR) {
            continue;
        } else if (!WouldBlock(errno)) {
            lost = errno == EIO ? "hang-up (EIO)" : errno == ENODEV ? "device removed (ENODEV)" : std::strerror(errno);
        }
        break;
    }
    const uint64_t generation = generation_;
    // The owner's last chance at these bytes when the port is lost, as lose clears the buffer.
    // OnData may itself close or reopen the port, hence the check after it.
    if (IsChar() && OnData) OnData();
    if (generation != generation_ || fd_ < 0) return;
    if (!lost.empty()) lose(lost);
}

uint8_t TDualPort::GetChar() {
    // An empty buffer gives 0, just as a received zero byte does; ask IsChar first to tell them
    // apart.
    if (!IsChar()) return 0;
    return buffer_[bufferRead_++];
}

size_t TDualPort::BlockRead(uint8_t* Buffer, size_t Count) {
    // Never waits: it hands over what is buffered, which may be less than Count or nothing.
    const size_t n = std::min(Count, buffer_.size() - bufferRead_);
    std::copy_n(buffer_.begin() + ptrdiff_t(bufferRead_), n, Buffer);
    bufferRead_ += n;
    if (bufferRead_ == buffer_.size()) {
        buffer_.clear();
        bufferRead_ = 0;
    }
    return n;
}

size_t TDualPort::WriteStr(std::span<const uint8_t> Data) {
    if (Data.empty() || !Active()) return 0;
    // All or nothing: a block that does not fit whole is turned away with 0. The size returned
    // otherwise means accepted, not yet sent.
    if (PendingWrite() + Data.size() > MaxPendingWrite) return 0;
    if (pendingSent_ > 0 && pendingSent_ == pending_.size()) {
        pending_.clear();
        pendingSent_ = 0;
    }
    pending_.insert(pending_.end(), Data.begin(), Data.end());
    flush();
    return Data.size();
}

// Writes what the port takes now; the rest waits for it to become writable. The deadline runs while
// something waits and moves whenever the port takes bytes.
void TDualPort::flush() {
    bool progress = false;
    while (pendingSent_ < pending_.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which would by
        // default end the process. send works on sockets only, so a device takes write.
        ssize_t n = network_ ? send(fd_, pending_.data() + pendingSent_, pending_.size() - pendingSent_,
                                    MSG_NOSIGNAL | MSG_DONTWAIT)
                             : write(fd_, pending_.data() + pendingSent_, pending_.size() - pendingSent_);
        if (n > 0) {
            pendingSent_ += size_t(n);
            progress = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) break;
        const std::string cause = n == 0 ? "write failed" : std::strerror(errno);
        // Posted, not called, because flush also runs inside the owner's WriteStr, where OnLost
        // would come in the middle of its call. The generation check drops the report if the port
        // was closed or reopened meanwhile.
        loop_.post([this, generation = generation_, cause] {
            if (generation == generation_ && fd_ >= 0) lose("write failed: " + cause);
        });
        return;
    }
    const bool waiting = pendingSent_ < pending_.size();
    if (!waiting) {
        pending_.clear();
        pendingSent_ = 0;
    }
    // Writability is watched only while bytes wait; an idle port is nearly always writable and
    // would keep waking the loop.
    if (waiting != wantWrite_ && watched_) {
        loop_.modify(fd_, waiting ? uint32_t(EPOLLIN | EPOLLOUT) : uint32_t(EPOLLIN));
        wantWrite_ = waiting;
    }
    if (!waiting) {
        if (writeTimer_) loop_.stopTimer(writeTimer_);
        writeTimer_ = 0;
    } else if (!writeTimer_ || progress) {
        if (writeTimer_) loop_.stopTimer(writeTimer_);
        writeTimer_ = loop_.addTimer(WriteDeadlineMs, [this] {
            loop_.stopTimer(writeTimer_);
            writeTimer_ = 0;
            // The message is built before lose runs, while PendingWrite still counts the bytes
            // that Close will drop.
            lose(fmt::sprintf("write time-out: %d bytes not taken in %d ms", int(PendingWrite()),
                              int(WriteDeadlineMs)));
        });
    }
}

}  // namespace nc
