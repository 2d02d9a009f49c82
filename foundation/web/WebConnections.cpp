// The I/O loops of the HTTP server and the connections each owns: accepting, reading heads and
// bodies, the time-outs of each connection, refusals and closing. Everything here runs on the
// thread of the loop that owns the connection.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <fmt/printf.h>

#include "foundation/WLBSockets.h"
#include "foundation/web/WebCore.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

thread_local TIoShard* t_shard = nullptr;  // the loop the calling thread runs

constexpr int SweepIntervalMs = 250;
constexpr int AcceptRetryMs = 100;
constexpr size_t BodyChunk = 65536;
constexpr size_t BodyBudgetPerPass = 256 * 1024;
constexpr int RefusalReportMs = 60000;

int openReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

void TWebCore::LoopThreadBody(TIoShard& shard, std::promise<void>& ready) {
    const bool accepting = shard.index == 0;
    // Time-outs run on the server's clock.
    TMainLoop loop(clock);
    t_shard = &shard;
    shard.ioLoop = &loop;
    {
        std::lock_guard lock(shard.loopLock);
        shard.loop = &loop;
    }
    if (accepting) {
        reserveFd_ = openReserve();
        WatchListeners(true);
    }
    ready.set_value();
    loop.run();
    if (shard.sweep) loop.stopTimer(shard.sweep);
    if (accepting) {
        WatchListeners(false);
        if (refusals_.timer) loop.stopTimer(std::exchange(refusals_.timer, 0));
    }
    {
        std::lock_guard lock(shard.loopLock);
        shard.loop = nullptr;
    }
    std::vector<uint64_t> ids;
    for (auto& [id, c] : shard.connections) ids.push_back(id);
    for (uint64_t id : ids) Drop(id, false);
    if (accepting) {
        if (reserveFd_ >= 0) ::close(reserveFd_);
        reserveFd_ = -1;
    }
    shard.ioLoop = nullptr;
    t_shard = nullptr;
}

TIoShard& TWebCore::Shard() { return *t_shard; }

TMainLoop& TWebCore::Loop() { return *t_shard->ioLoop; }

TWebConnection* TWebCore::Find(uint64_t id) {
    auto& connections = t_shard->connections;
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second.get();
}

// ---- accepting ----------------------------------------------------------------------------------

void TWebCore::WatchListeners(bool on) {
    std::vector<TSocketHandle> all = listeners.tcp;
    for (TSocketHandle fd : {listeners.local, listeners.relay})
        if (fd >= 0) all.push_back(fd);
    for (TSocketHandle h : all) {
        if (on) Loop().watch(h, EPOLLIN, [this, h](uint32_t) { AcceptAll(h); });
        else Loop().unwatch(h);
    }
}

void TWebCore::PauseAccepting() {
    if (acceptPaused_) return;
    acceptPaused_ = true;
    WatchListeners(false);
    auto timer = std::make_shared<TimerId>(0);
    *timer = Loop().addTimer(AcceptRetryMs, [this, timer] {
        Loop().stopTimer(*timer);
        acceptPaused_ = false;
        WatchListeners(true);
    });
}

// Connections come in bursts: those waiting are taken a batch at a time, and the kernel is asked
// whose the batch's TCP clients of this machine are in one go.
void TWebCore::AcceptAll(int listener) {
    const bool tcp = listener != listeners.local && listener != listeners.relay;
    std::vector<TAccepted>& batch = accepted_;
    while (!acceptPaused_) {
        batch.clear();
        bool drained = false;
        while (batch.size() < AcceptBatch) {
            int fd = AcceptSocket(listener);
            if (fd >= 0) {
                batch.push_back({fd, {}, {}});
                continue;
            }
            int error = errno;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            drained = true;
            if (WouldBlock(error)) break;
            if ((error == EMFILE || error == ENFILE) && reserveFd_ >= 0) {
                // Out of descriptors: take the waiting client off the queue rather than let it
                // wake the loop again at once, then try again a little later.
                ::close(reserveFd_);
                int dropped = AcceptSocket(listener);
                if (dropped >= 0) ::close(dropped);
                reserveFd_ = openReserve();
            }
            if (error == EMFILE || error == ENFILE) Refused(NoDescriptor, {});
            PauseAccepting();
            break;
        }
        if (tcp) IdentifyTcpClients(batch);
        for (TAccepted& a : batch) {
            if (!tcp) {
                // On a socket each process counts by itself, so one that floods fills no other's room.
                uint32_t uid = 0;
                int32_t pid = 0;
                a.key.OnSocket = true;
                if (PeerCredentials(a.fd, uid, pid)) a.key.Who = std::to_string(pid);
                if (listener == listeners.relay) a.info.Relayed = true;
                else if (!a.key.Who.empty()) a.info.PeerUid = uid;
            }
            Take(a);
        }
        if (drained) return;
    }
}

// Any local account may connect from any address of this machine: this machine is one client, and
// who it is the kernel says.
void TWebCore::IdentifyTcpClients(std::vector<TAccepted>& batch) {
    questions_.clear();
    for (TAccepted& a : batch) {
        TConnectionEnds ends;
        if (ConnectionEnds(a.fd, ends)) {
            a.info.RemoteIP = ends.Peer.Text();
            a.info.RemotePort = ends.PeerPort;
            a.info.LocalIP = ends.Local.Text();
            a.info.LocalPort = ends.LocalPort;
        }
        a.key.Who = a.info.Client = ClientOfAddress(a.info.RemoteIP, settings->isThisMachine);
        if (a.info.Client == ThisMachineClient) questions_.push_back({a.fd, ends, {}});
    }
    std::string failure;
    const bool asked = TcpPeerUids(questions_, &failure);
    size_t next = 0;
    for (TAccepted& a : batch) {
        if (a.info.Client != ThisMachineClient) continue;
        const TPeerQuestion& q = questions_[next++];
        if (q.Uid) a.info.ClientUid = *q.Uid;
        else if (!asked) Unasked(failure);
    }
}

void TWebCore::Take(TAccepted& a) {
    const int fd = a.fd;
    TConnectionInfo& info = a.info;
    TAdmissionKey& key = a.key;
    if (const TAdmission::TVerdict verdict = admission.Admit(key); verdict != TAdmission::Admitted) {
        RefuseAtOnce(fd);
        if (verdict == TAdmission::FullInAll) Refused(key.OnSocket ? SocketsInAll : TcpInAll, {});
        else if (key.OnSocket) Refused(PerProcess, key.Who);
        else if (key.Who == ThisMachineClient) Refused(FromThisMachine, info.RemoteIP);
        else Refused(PerAddress, key.Who);
        return;
    }
    SetSocketOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);  // every reply goes out in one write
    auto c = std::make_unique<TWebConnection>();
    const size_t shard = nextShard_++ % shards.size();
    c->id = (nextId_++ << ShardBits) | shard;
    c->fd = fd;
    c->info = std::move(info);
    c->admitted = std::move(key);
    c->acceptedAt = clock.NowMs();
    c->deadline = clock.NowMs() + limits.HeaderTimeoutMs;
    c->actions = settings->Actions();  // the table as it is now serves the connection for its life
    if (shard == 0) {
        Adopt(std::move(c));
        return;
    }
    // A connection whose loop has stopped is closed with the work that carried it.
    struct THandOver {
        std::shared_ptr<TWebCore> core;
        std::unique_ptr<TWebConnection> c;
        ~THandOver() {
            if (!c) return;
            CloseSocket(c->fd);
            core->admission.Release(c->admitted);
        }
    };
    auto handOver = std::make_shared<THandOver>();
    handOver->core = shared_from_this();
    handOver->c = std::move(c);
    shards[shard]->Post([this, handOver] { Adopt(std::move(handOver->c)); });
}

// A connection that cannot be admitted is told when to come back and closed at once: it holds
// no descriptor the budget does not count. What the client sent already is read first, so that
// the close reaches it as the end of the answer, not as a reset that may come before it.
void TWebCore::RefuseAtOnce(int fd) {
    TWebOutput busy = StatusOutput(*settings, 503, false);
    [[maybe_unused]] int written = busy.WriteTo(fd);
    ShutdownSocket(fd, true);
    char scrap[16384];
    for (int reads = 0; reads < 4 && SocketRecv(fd, scrap, sizeof scrap) > 0; ++reads) {
    }
    CloseSocket(fd);
}

// Such a call is taken as anyone's, root's own too: whoever wonders why it had to log in hears it.
void TWebCore::Unasked(const std::string& why) {
    const std::optional<size_t> count = unasked_.Due(clock.NowMs());
    if (!count || !settings->onWarning) return;
    try {
        settings->onWarning(fmt::sprintf("The kernel could not be asked which account made %d call%s from this "
                                         "machine (%s): each was taken as another account's, to log in",
                                         *count, *count == 1 ? "" : "s", why));
    } catch (...) {
        // A log that fails keeps no client out.
    }
}

void TWebCore::Refused(TRefusal kind, const std::string& who) {
    ++refusals_.count[kind];
    refusals_.who[kind] = who;
    if (refusals_.timer) return;
    // The first is said at once, those behind it once a period for as long as they come.
    refusals_.since = clock.NowMs();
    ReportRefusals();
    refusals_.timer = Loop().addTimer(RefusalReportMs, [this] {
        if (std::all_of(std::begin(refusals_.count), std::end(refusals_.count), [](size_t n) { return n == 0; }))
            Loop().stopTimer(std::exchange(refusals_.timer, 0));
        else
            ReportRefusals();
    });
}

void TWebCore::ReportRefusals() {
    const TAdmissionBudget& budget = admission.Budget();
    const size_t limits[RefusalKinds] = {budget.PerAddress, budget.PerAddress, budget.InAll, budget.PerProcess,
                                         budget.OnSockets, 0};
    size_t total = 0;
    std::string parts;
    for (int kind = 0; kind < RefusalKinds; ++kind) {
        const size_t n = std::exchange(refusals_.count[kind], 0);
        if (n == 0) continue;
        total += n;
        const std::string& who = refusals_.who[kind];
        std::string part;
        switch (TRefusal(kind)) {
            case PerAddress:
                part = fmt::sprintf("%d from one address (the last %s) beyond its %d", n, who, limits[kind]);
                break;
            case FromThisMachine:
                part = fmt::sprintf("%d from this machine's addresses (the last %s) beyond their %d", n, who,
                                    limits[kind]);
                break;
            case TcpInAll: part = fmt::sprintf("%d beyond the %d TCP connections in all", n, limits[kind]); break;
            case PerProcess:
                part = fmt::sprintf("%d from one process on a socket (the last pid %s) beyond its %d", n, who,
                                    limits[kind]);
                break;
            case SocketsInAll:
                part = fmt::sprintf("%d beyond the %d socket connections in all", n, limits[kind]);
                break;
            default: part = fmt::sprintf("%d with no descriptor left", n); break;
        }
        parts += (parts.empty() ? "" : "; ") + part;
    }
    const int64_t now = clock.NowMs();
    const int64_t seconds = std::max<int64_t>(1, (now - std::exchange(refusals_.since, now) + 999) / 1000);
    if (total == 0 || !settings->onWarning) return;
    try {
        settings->onWarning(fmt::sprintf("%d connection%s refused in the last %d s to keep descriptors for the "
                                         "others: %s",
                                         total, total == 1 ? "" : "s", seconds, parts));
    } catch (...) {
        // A log that fails keeps no client out.
    }
}

void TWebCore::Adopt(std::unique_ptr<TWebConnection> c) {
    TIoShard& shard = Shard();
    TWebConnection& ref = *c;
    shard.connections.emplace(c->id, std::move(c));
    if (!shard.sweep) shard.sweep = Loop().addTimer(SweepIntervalMs, [this] { Sweep(); });
    Rewatch(ref, ConnectionEvents);
}

void TWebCore::Rewatch(TWebConnection& c, uint32_t events) {
    if (c.watching == events) return;
    if (events == 0) {
        Loop().unwatch(c.fd);
    } else if (c.watching == 0) {
        uint64_t id = c.id;
        Loop().watch(c.fd, events, [this, id](uint32_t happened) { OnEvent(id, happened); });
    } else {
        Loop().modify(c.fd, events);
    }
    c.watching = events;
}

void TWebCore::OnEvent(uint64_t id, uint32_t events) {
    TWebConnection* c = Find(id);
    if (!c) return;
    switch (c->state) {
        case TWebConnection::Head:
        case TWebConnection::Body: ReadSome(*c); break;
        case TWebConnection::Sending: Flush(*c); break;
        case TWebConnection::Parked:
            if (events & (EPOLLHUP | EPOLLERR)) Drop(id, false);
            else HearParkedEnd(*c);
            break;  // the next request waits until the parked one is answered
        case TWebConnection::Draining: Drain(*c); break;
        default: break;  // a job has it; reading goes on when the reply is out
    }
}

// ---- reading heads and bodies --------------------------------------------------------------------

void TWebCore::ReadSome(TWebConnection& first) {
    const uint64_t id = first.id;
    TIoShard& shard = Shard();
    struct TReading {
        TIoShard& shard;
        uint64_t previous;
        ~TReading() { shard.reading = previous; }
    } reading{shard, std::exchange(shard.reading, id)};
    // Edge-triggered: read until the socket has nothing more. A client that keeps sending heads
    // gets its turn again after the others; bodies wait for theirs in line (QueueBodyRead).
    for (int round = 0;; ++round) {
        if (round == 16) {
            Loop().post([this, id] {
                if (TWebConnection* c = Find(id)) ReadSome(*c);
            });
            return;
        }
        TWebConnection* found = Find(id);
        if (!found || (found->state != TWebConnection::Head && found->state != TWebConnection::Body)) return;
        TWebConnection& c = *found;
        if (c.state == TWebConnection::Body) {
            QueueBodyRead(c);
            return;
        }
        size_t had = c.in.size();
        c.in.resize(had + ReadChunk);
        ssize_t n = SocketRecv(c.fd, c.in.data() + had, ReadChunk);
        c.in.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n == 0) {
            InputEnded(c);
            return;
        }
        if (n < 0) {
            if (!WouldBlock(errno)) Drop(id, false);
            return;
        }
        Advance(c);
    }
}

void TWebCore::QueueBodyRead(TWebConnection& c) {
    TIoShard& shard = Shard();
    if (!c.awaitingBodyTurn) {
        c.awaitingBodyTurn = true;
        shard.bodyTurns.push_back(c.id);
    }
    if (shard.bodyPumpPosted) return;
    shard.bodyPumpPosted = true;
    Loop().post([this] { PumpBodies(); });
}

// Many bodies streaming in at once must never keep the loop from new clients and short requests:
// each pass of the loop reads at most a few chunks of bodies, a chunk per connection in turn, and
// accepts and heads are looked at in between.
void TWebCore::PumpBodies() {
    TIoShard& shard = Shard();
    shard.bodyPumpPosted = false;
    size_t budget = BodyBudgetPerPass;
    while (budget > 0 && !shard.bodyTurns.empty()) {
        const uint64_t id = shard.bodyTurns.front();
        shard.bodyTurns.pop_front();
        TWebConnection* c = Find(id);
        if (!c) continue;
        c->awaitingBodyTurn = false;
        if (c->state != TWebConnection::Body) continue;
        // Memory follows what arrived, under the cap for all bodies together.
        const size_t want = size_t(std::min<int64_t>(c->bodyLength - int64_t(c->body.size()), int64_t(BodyChunk)));
        if (!BodyFits(c->body.Mapped() ? int64_t(want) : 0)) {
            Fail(*c, 503, c->request->IsHttp10());
            continue;
        }
        c->body.Prepare(want);
        const ssize_t n = SocketRecv(c->fd, c->body.End(), want);
        if (n == 0 || (n < 0 && !WouldBlock(errno))) {
            Drop(id, false);  // the client closed, or the connection failed
            continue;
        }
        if (n < 0) continue;  // drained: the next edge brings it back
        // The deadline moves before the bytes are counted: whoever sees the count sees the deadline.
        c->deadline = clock.NowMs() + limits.ContentTimeoutMs;
        c->body.Grow(size_t(n));
        c->rateWindowBytes += n;
        ChargeBody(*c);
        budget -= std::min(budget, size_t(n));
        Advance(*c);  // may hand the complete request on
        // More may wait behind what was read: its next turn comes after the others'.
        if (TWebConnection* still = Find(id); still && still->state == TWebConnection::Body) QueueBodyRead(*still);
    }
    if (!shard.bodyTurns.empty() && !shard.bodyPumpPosted) {
        shard.bodyPumpPosted = true;
        Loop().post([this] { PumpBodies(); });
    }
}

void TWebCore::Advance(TWebConnection& c) {
    if (c.state == TWebConnection::Head) {
        THeadScan scan = ScanRequestHead(c.in, limits.MaxHeaderSize, c.scanned);
        if (scan.State == THeadScan::Incomplete) {
            c.scanned = c.in.size();
            if (c.in.capacity() > 4 * ReadChunk && c.in.size() < ReadChunk) c.in.shrink_to_fit();
            return;
        }
        if (scan.State == THeadScan::TooLarge || scan.State == THeadScan::BareLineFeed) {
            Fail(c, scan.State == THeadScan::TooLarge ? 431 : 400, false);
            return;
        }
        std::string head = c.in.substr(0, scan.Length);
        c.in.erase(0, scan.Length + 4);
        c.scanned = 0;
        StartRequest(c, std::move(head));
        return;
    }
    if (c.state == TWebConnection::Body && int64_t(c.body.size()) >= c.bodyLength) Submit(c);
}

void TWebCore::StartRequest(TWebConnection& c, std::string head) {
    std::shared_ptr<TWebRequest> read;
    if (const int refused = ReadRequest(std::move(head), c.info, c.acceptedAt, read)) {
        Fail(c, refused, read && read->IsHttp10());
        return;
    }
    c.request = std::move(read);
    c.seq = ++c.lastSeq;
    TWebRequest& request = *c.request;
    c.authenticated = false;
    c.bodyLength = request.ContentLength();
    c.route = RouteOf(*c.actions, request);
    // What came with the head is taken at once; nothing more is read for a path whose login is
    // not yet checked.
    const size_t take = size_t(std::min<int64_t>(c.bodyLength, int64_t(c.in.size())));
    if (int64_t(take) >= c.bodyLength) {
        c.body = TRequestBody(std::vector<uint8_t>(c.in.begin(), c.in.begin() + ptrdiff_t(take)));
        c.in.erase(0, take);
        Submit(c);
        return;
    }
    try {
        // A body no larger than one read costs no more than the buffer its head was read into,
        // which every connection holds anyway: it is counted with the others but never refused
        // for the room uploads fill, or a small call whose client sends its body apart from its
        // head (most do) would be.
        if (c.bodyLength > int64_t(ReadChunk) &&
            !BodyFits(int64_t(std::max(TRequestBody::HeldAtStart(size_t(c.bodyLength)), take))))
            throw EHttpStatus(503, "Too many bodies in flight");
        c.body = TRequestBody(size_t(c.bodyLength));
    } catch (const std::exception&) {
        Fail(c, 503, request.IsHttp10());
        return;
    }
    c.body.Append(c.in.data(), take);
    c.in.erase(0, take);
    const TActionStruct* action =
        FindAction(*c.actions, request.PathInfo() == "/" ? settings->defaultPage : request.PathInfo());
    if (settings->authenticationProc && (!action || action->Authenticated)) {
        ChargeBody(c);
        SubmitLoginCheck(c);
        return;
    }
    ReadBody(c);
    ChargeBody(c);  // counted once its deadlines run
}

void TWebCore::ReadBody(TWebConnection& c) {
    c.state = TWebConnection::Body;
    const int64_t now = clock.NowMs();
    c.deadline = now + limits.ContentTimeoutMs;
    c.bodyDeadline = now + limits.BodyTimeoutMs;
    c.rateWindowStart = now;
    c.rateWindowBytes = int64_t(c.body.size());  // what came with the head counts
    if (!c.request->IsHttp10() && SameText(c.request->GetHeaderFields("Expect"), "100-continue")) {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] ssize_t n = SocketSend(c.fd, interim, sizeof interim - 1);
    }
}

void TWebCore::Authenticated(uint64_t id) {
    TWebConnection* c = Find(id);
    if (!c) return;
    c->authenticated = true;
    ReadBody(*c);
    ReadSome(*c);  // what came meanwhile raised its edge while nobody read
}

// A thread that lingered on the connection gives it back with what it received since.
void TWebCore::Resume(uint64_t id, std::string received, bool ended) {
    TWebConnection* c = Find(id);
    if (!c) return;
    Rewatch(*c, ConnectionEvents);
    c->request.reset();
    c->in.insert(0, received);
    c->scanned = 0;
    c->inputEnded = c->inputEnded || ended;
    NextRequest(*c);
}

void TWebCore::NextRequest(TWebConnection& c) {
    // A client that sent its end and is gone since (its reset came back for the reply) has nobody
    // to read what it sent behind.
    if (c.inputEnded && PeerInput(c.fd) == TPeerInput::Failed) {
        Drop(c.id, false);
        return;
    }
    c.state = TWebConnection::Head;
    c.deadline = clock.NowMs() + limits.HeaderTimeoutMs;
    const uint64_t id = c.id;
    // A request the client sent behind the last one may be there already; what came while the
    // request ran raised its edge while nobody read, and what came before the client's end may be
    // in the socket still: the read goes on to the end.
    if (!c.in.empty()) Advance(c);
    if (TWebConnection* still = Find(id)) ReadSome(*still);
}

// A request the client sent whole waits in what was received (or one the server must refuse).
bool TWebCore::WholeHeadWaits(const TWebConnection& c) const {
    return !c.in.empty() && ScanRequestHead(c.in, limits.MaxHeaderSize).State != THeadScan::Incomplete;
}

void TWebCore::InputEnded(TWebConnection& c) {
    c.inputEnded = true;
    switch (c.state) {
        case TWebConnection::Head:
            // The next whole request is on its way (NextRequest was posted for it); a head cut short
            // can never be answered.
            if (!WholeHeadWaits(c)) Drop(c.id, false);
            return;
        case TWebConnection::Parked:
            // Still answered, when its action decides (OnInputEnded): only a connection that can
            // no longer carry the reply abandons it (a reset or a failed write drops it).
            if (std::shared_ptr<TParkedReply> parked = c.parked.lock()) parked->EndInput();
            return;
        default: return;  // the request under way ends it (NextRequest)
    }
}

// A parked request hears its client's end of input whatever the client sent behind it: the kernel
// tells the end apart from the bytes before it, which stay unread in the socket (its receive
// buffer their bound, as a client that sends more waits) until the parked request is answered.
// Looked at when the request parks and at each event after, so an end that came with the bytes
// before it, while the request ran, is heard too.
void TWebCore::HearParkedEnd(TWebConnection& c) {
    switch (PeerInput(c.fd)) {
        case TPeerInput::Failed: Drop(c.id, false); return;
        case TPeerInput::Ended: c.inputEnded = true; break;
        case TPeerInput::Open: break;
    }
    if (c.inputEnded) InputEnded(c);
}

// ---- refusing, closing, time-outs ----------------------------------------------------------------

void TWebCore::Fail(TWebConnection& c, int status, bool http10) {
    Uncharge(c);
    c.request.reset();
    c.body = {};
    c.out = StatusOutput(*settings, status, http10);
    c.state = TWebConnection::Sending;
    Flush(c);
}

void TWebCore::ChargeBody(TWebConnection& c) { bodies.Charge(c.charged, int64_t(c.body.Held())); }

bool TWebCore::BodyFits(int64_t more) const { return bodies.Fits(more, limits.MaxBodyMemory); }

void TWebCore::Uncharge(TWebConnection& c) { bodies.GiveBack(c.charged); }

void TWebCore::Drop(uint64_t id, bool graceful) {
    auto& connections = Shard().connections;
    auto it = connections.find(id);
    if (it == connections.end()) return;
    if (graceful && it->second->state != TWebConnection::Draining) {
        // A close with bytes unread reaches the client as a reset, maybe before the reply, and a
        // client still sending a body it was refused would never read why: the server's sending
        // ends after the reply, and what the client still sends is read and dropped here, in the
        // loop, until it closes. It keeps its place in its client's share meanwhile, as it keeps
        // its descriptor.
        TWebConnection& c = *it->second;
        AbandonParked(c);
        Uncharge(c);
        c.request.reset();
        c.body = {};
        c.out = TWebOutput();
        c.in = std::string();
        c.ahead.clear();
        c.state = TWebConnection::Draining;
        // The deadlines run before the client can see the end: whoever sees it sees them.
        const int64_t now = clock.NowMs();
        c.deadline = now + limits.DrainIdleMs;
        c.bodyDeadline = now + limits.DrainTimeMs;
        c.drained = 0;
        Rewatch(c, ConnectionEvents);
        ShutdownSocket(c.fd, true);
        Drain(c);
        return;
    }
    std::unique_ptr<TWebConnection> c = std::move(it->second);
    connections.erase(it);
    if (c->watching) Loop().unwatch(c->fd);
    AbandonParked(*c);
    Uncharge(*c);
    admission.Release(c->admitted);
    CloseSocket(c->fd);
}

void TWebCore::AbandonParked(TWebConnection& c) {
    if (std::shared_ptr<TParkedReply> parked = c.parked.lock()) parked->Abandon();
    c.parked.reset();
    for (TWebConnection::TAhead& ahead : c.ahead)
        if (std::shared_ptr<TParkedReply> parked = ahead.parked.lock()) parked->Abandon();
}

// Reads and drops what a closing connection's client still sends, a few chunks a turn like any
// reading of the loop, until the client closes, the connection fails, or its bounds are passed.
void TWebCore::Drain(TWebConnection& c) {
    const uint64_t id = c.id;
    const int64_t most = int64_t(limits.MaxHeaderSize) + limits.MaxBodySize;
    char scrap[ReadChunk];
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = SocketRecv(c.fd, scrap, sizeof scrap);
        if (n < 0 && WouldBlock(errno)) return;
        if (n <= 0 || (c.drained += n) > most) {
            Drop(id, false);
            return;
        }
        c.deadline = clock.NowMs() + limits.DrainIdleMs;
    }
    Loop().post([this, id] {
        if (TWebConnection* c = Find(id); c && c->state == TWebConnection::Draining) Drain(*c);
    });
}

void TWebCore::Sweep() {
    TIoShard& shard = Shard();
    if (shard.connections.empty()) {
        Loop().stopTimer(shard.sweep);
        shard.sweep = 0;
        return;
    }
    const int64_t now = clock.NowMs();
    enum { Silent, BodyLate, Arrived };
    std::vector<std::pair<uint64_t, int>> expired;
    for (auto& [id, c] : shard.connections) {
        switch (c->state) {
            case TWebConnection::Head: {
                if (now < c->deadline) break;
                // A kept-alive connection is closed as idle only when nothing came: a request that
                // came as its time ran out, not yet read, is read and answered. A head that was due
                // since the connection came gets no second time.
                char probe;
                const bool arrived = c->lastSeq != 0 && c->in.empty() &&
                                     recv(c->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
                expired.push_back({id, arrived ? Arrived : Silent});
                break;
            }
            case TWebConnection::Sending:
                if (now >= c->deadline) expired.push_back({id, Silent});
                break;
            case TWebConnection::Draining:
                if (now >= c->deadline || now >= c->bodyDeadline) expired.push_back({id, Silent});
                break;
            case TWebConnection::Body: {
                if (now >= c->deadline || now >= c->bodyDeadline) {
                    expired.push_back({id, BodyLate});
                    break;
                }
                // A body that trickles in holds its memory for as long as the client likes.
                const int64_t window = now - c->rateWindowStart;
                if (limits.MinBodyBytesPerSecond <= 0 || window < limits.BodyRateWindowMs) break;
                if (c->rateWindowBytes * 1000 < limits.MinBodyBytesPerSecond * window) {
                    expired.push_back({id, BodyLate});
                } else {
                    c->rateWindowStart = now;
                    c->rateWindowBytes = 0;
                }
                break;
            }
            default: break;
        }
    }
    for (auto [id, what] : expired) {
        TWebConnection* c = Find(id);
        if (!c) continue;
        if (what == Silent) {
            Drop(id, false);
            continue;
        }
        if (what == Arrived) {
            c->deadline = now + limits.HeaderTimeoutMs;
            ReadSome(*c);
            continue;
        }
        // A body that stopped coming, or comes too slowly: the client took too long.
        Fail(*c, 408, c->request->IsHttp10());
    }
}

}  // namespace nc
