/*
 * Keeps spare connections to a tunnel server open and relays the request arriving on one to a
 * local server: a web server on loopback, or the database server behind a Unix socket once the
 * login is accepted. An entry goes from idle through head, checking and connecting to relaying, or
 * to answering when the relay replies itself. Its state changes in callbacks of the main loop;
 * selection, connect and check threads work on copies and post their results back, guarded by a
 * shared flag the destructor clears. Initialize must run first, as it creates the check worker and
 * the housekeeping timer. Many steps can erase the entry they were given, so callers look it up
 * again by id.
 */
#include "publisher/TunnelHandler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/hmac.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fmt/printf.h>

#include "foundation/WebRequest.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"
#include "publisher/TunnelLines.h"

namespace nc {

namespace {

// Caps both the accepted logins and the per-user refusal counts, so that a stream of different
// names cannot grow either without limit.
constexpr size_t kMaxRemembered = 1024;
// Relayed chunks per readiness event and side: enough to keep a long answer moving, few enough
// that one busy connection does not hold up the others.
constexpr int kChunksPerEvent = 16;

std::string exceptionText(const std::exception& e) {
    return "(" + ExceptionClassName(e) + ") " + e.what();
}

}  // namespace

// ---- threads ---------------------------------------------------------------------------------

// Opens one pooled connection; the loop takes the result in AddEntry.
struct TTunnelHandler::TConnectSocketThread {
    // Guards socket, which the connect thread writes and AddEntry reads.
    std::mutex lock;
    TSocketHandle socket = INVALID_SOCKET_HANDLE;  // handed over by AddEntry, closed here otherwise
    std::jthread thread;
    // The join comes first: the thread may still store a socket until it ends, and only then is it
    // certain whether there is one to close.
    ~TConnectSocketThread() {
        if (thread.joinable()) thread.join();
        if (socket != INVALID_SOCKET_HANDLE) CloseSocket(socket);
    }
};

// The selection thread fills result, and SelectionDone reads it only after joining. The thread is
// declared last, so it is destroyed, and thereby joined, before the result it writes to.
struct TTunnelHandler::TSelection {
    TSelectionResult result;
    std::string remembered;
    std::jthread thread;
};

// A thread with a loop of its own that runs the credential checks one after another.
class TTunnelHandler::TCheckWorker {
public:
    // loop_ is declared before thread_, so the loop is fully built when the thread enters run().
    TCheckWorker() : thread_([this] { loop_.run(); }) {}
    ~TCheckWorker() {
        // Without quit() the join would wait for ever. A check already running is still waited
        // for, so destruction can take as long as one check.
        loop_.quit();
        thread_.join();
    }
    void post(std::function<void()> work) { loop_.post(std::move(work)); }

private:
    TMainLoop loop_;
    std::jthread thread_;
};

// ---- the handler -----------------------------------------------------------------------------

TTunnelHandler::TTunnelHandler(TMainLoop& loop, TTunnelOptions options, TTunnelServices services)
    : loop_(loop), options_(std::move(options)), services_(std::move(services)), cacheSecret_(SecureRandomBytes(32)) {
    InitSockets();
}

TTunnelHandler::~TTunnelHandler() {
    // Writes the refused logins collected so far, which would otherwise be lost; an exception must
    // not leave the destructor.
    try {
        reportLogins(true);
    } catch (const std::exception&) {
    }
    *alive_ = false;
    // Signalled before the joins below, because the selection and connect threads were given this
    // descriptor to cut their waiting short. The alive flag is cleared even earlier, so results
    // already posted find it false and leave the handler alone. It is a plain bool read on the
    // loop's thread, so the handler should be destroyed there.
    cancel_.Signal();
    if (FTimer) loop_.stopTimer(FTimer);
    checker_.reset();
    selection_.reset();  // joins
    connecting_.clear();  // joins, closes what was opened
    for (auto& [id, e] : FClients) {
        if (e.RemoteSocket != INVALID_SOCKET_HANDLE) {
            loop_.unwatch(e.RemoteSocket);
            CloseSocket(e.RemoteSocket);
        }
        if (e.LocalSocket != INVALID_SOCKET_HANDLE) loop_.unwatch(e.LocalSocket);
        // While Connecting is set the socket belongs to that object, and closing it here too would
        // close the descriptor twice.
        if (!e.Connecting) CloseSocket(e.LocalSocket);
    }
    FClients.clear();
}

bool TTunnelHandler::Initialize() {
    FClients.clear();
    FServer.clear();
    FConnectThreads = 0;
    FPublisherKey = services_.ReadPublisherKey ? services_.ReadPublisherKey() : std::string();
    checker_ = std::make_unique<TCheckWorker>();
    // Housekeeping also sets the pool going: a tick that finds no connection and no connect thread
    // starts the server selection.
    FTimer = loop_.addTimer(options_.HousekeepingMs, [this] { TimerTick(); }, 0);
    return true;
}

void TTunnelHandler::trace(const std::string& text) const {
    if (services_.Trace) services_.Trace(text);
}

size_t TTunnelHandler::CountIdleEntries() const {
    size_t idle = 0;
    for (const auto& [id, e] : FClients)
        if (e.State == esIdle) ++idle;
    return idle;
}

// Callbacks keep ids instead of pointers. Ids come from a rising counter, so a late event or
// result for a closed entry finds nullptr and never a newer entry.
TTunnelHandler::TClientEntry* TTunnelHandler::find(uint64_t id) {
    auto it = FClients.find(id);
    return it == FClients.end() ? nullptr : &it->second;
}

void TTunnelHandler::TimerTick() {
    try {
        const int64_t t = now();
        // Ids are collected first and acted on afterwards, because closing an entry erases it from
        // the map being walked.
        std::vector<uint64_t> expired, stalled;
        for (auto& [id, e] : FClients) {
            if (t >= e.Timeout) {
                expired.push_back(id);
            } else if (e.WriteSince >= 0 && t - e.WriteSince >= options_.SendTimeoutMs) {
                // WriteSince is -1 while nothing waits to be written. With SendTimeoutMs at 10000,
                // a chunk waiting since 5000 costs the entry its connection at the first tick from
                // 15000 on.
                trace("Write error!");
                stalled.push_back(id);
            }
        }
        for (uint64_t id : stalled) closeEntry(id);
        for (uint64_t id : expired)
            if (TClientEntry* e = find(id)) expire(*e);
        // This only frees memory: cachedAccept turns down a lapsed login by itself.
        for (auto it = accepted_.begin(); it != accepted_.end();)
            it = it->second.until <= t ? accepted_.erase(it) : std::next(it);
        reportLogins(false);
        MaintainPool();
    } catch (const std::exception& e) {
        trace("Error processing connections: " + exceptionText(e));
    }
}

// An entry whose time is up. A spare whose request came meanwhile serves it: the tunnel server may
// have handed it over just before the spare's end. A request the relay gave up waiting for (its
// check, its local server) is answered 504; anything else was waiting for the tunnel server, which
// is then gone: its connection goes.
void TTunnelHandler::expire(TClientEntry& e) {
    const uint64_t id = e.Id;
    if (e.State == esIdle && WaitSocket(e.RemoteSocket, false, 0) == TWaitResult::Ready) {
        // The first bytes turn the entry into esHead with a fresh time-out. readHead may also
        // close it, hence the second lookup.
        readHead(e);
        if (TClientEntry* left = find(id)) watchEntry(*left);
        return;
    }
    std::string why;
    if (e.State == esChecking) {
        why = fmt::sprintf("The user check did not end within %d s", int(options_.EntryTimeoutMs / 1000));
    } else if (e.State == esConnecting) {
        why = fmt::sprintf("Cannot connect to %s: no answer within %d s", localServerName(e),
                           int(options_.EntryTimeoutMs / 1000));
    } else if (heldByLocalServer(e) && !e.FResponseStarted) {
        // A 504 is possible only before the first byte of the answer has been taken over. Once a
        // status line may be on its way, the branch below can only cut the connection.
        why = fmt::sprintf("No answer from %s within %d s", localServerName(e), int(answerTimeout(e) / 1000));
    } else {
        return closeEntry(id);
    }
    trace("Error processing connections: " + why);
    answerLocally(e, TunnelStatusAnswer(504, why));
}

// The local server has all of the request (or has begun its answer) and the tunnel is not waiting
// for anything: whatever comes next comes from the local server.
bool TTunnelHandler::heldByLocalServer(const TClientEntry& e) const {
    // RequestLeft is -1 when the parser gave a negative body length. Such a request never counts
    // down to 0, so only the start of the answer shows that the local server now sets the pace.
    return e.State == esRelaying && e.ToLocal.empty() && e.ToRemote.empty() && (e.RequestLeft == 0 || e.FResponseStarted);
}

// How long the local server may take for each chunk of its answer.
int64_t TTunnelHandler::answerTimeout(const TClientEntry& e) const {
    return e.Route == trLocalWeb ? options_.EntryTimeoutMs : options_.DataServiceAnswerTimeoutMs;
}

// Aims at one idle connection beyond those in use, and starts at most one thread per call. With no
// connection left and none being opened it selects a server anew, but not before nextSelectionAt_.
// While a selection runs it does nothing, since FServer may be about to change.
void TTunnelHandler::MaintainPool() {
    if (selection_) return;
    // Connections still being opened count as well, or the limit would be overshot when they
    // arrive: with MaxConnections at 10, 8 entries and 2 threads start no more.
    const size_t open = FClients.size() + FConnectThreads;
    if (FClients.empty() && FConnectThreads == 0) {
        if (now() >= nextSelectionAt_) SelectServer();
        return;
    }
    if (FServer.empty() || open >= options_.MaxConnections) return;
    if (!FClients.empty()) {
        if (CountIdleEntries() == 0 && FConnectThreads < options_.MaxConnectThreads) StartConnectThread();
    } else if (FConnectThreads == 0) {
        StartConnectThread();
    }
}

void TTunnelHandler::NoteFailure() {
    // Doubles the pause up to a ceiling. With RetryFirstMs 1000 and RetryMaxMs 60000 the pauses
    // are 1, 2, 4, 8, 16, 32 and then 60 seconds, until AddEntry gets a working connection and
    // sets the delay back to 0.
    retryDelay_ = retryDelay_ == 0 ? options_.RetryFirstMs : std::min(retryDelay_ * 2, options_.RetryMaxMs);
    nextSelectionAt_ = now() + retryDelay_;
}

void TTunnelHandler::SelectServer() {
    auto selection = std::make_unique<TSelection>();
    selection->remembered = FServer;
    // The thread gets its own copy of the settings, so it does not read members that the loop may
    // change meanwhile.
    TSelectionParams p;
    p.CurrentServer = FServer;
    p.PublisherKey = FPublisherKey;
    p.DirectoryHost = options_.DirectoryHost;
    p.TunnelServerPort = options_.TunnelServerPort;
    p.ConnectTimeoutMs = options_.ConnectTimeoutMs;
    p.PingTimeoutMs = options_.PingTimeoutMs;
    p.DirectoryReadMs = options_.DirectoryReadMs;
    p.LimitMs = options_.SelectionLimitMs;
    p.MaxParallelPings = options_.MaxParallelPings;
    p.MaxServerListBytes = options_.MaxServerListBytes;
    TSelection* raw = selection.get();
    IClock& clock = loop_.clock();
    int cancelFd = cancel_.Fd();
    std::shared_ptr<bool> alive = alive_;
    // From here on MaintainPool sees a selection under way and starts neither a second one nor a
    // connection.
    selection_ = std::move(selection);
    raw->thread = std::jthread([this, raw, p, &clock, cancelFd, alive] {
        try {
            raw->result = SelectTunnelServer(p, clock, cancelFd);
        } catch (const std::exception& e) {
            // A selection that throws keeps the server already in use. The text goes into the
            // result because the loop's thread does the tracing, in SelectionDone.
            raw->result.Server = p.CurrentServer;
            raw->result.Trace.push_back("Error processing connections: " + exceptionText(e));
        }
        loop_.post([this, alive] {
            if (*alive) SelectionDone();
        });
    });
}

void TTunnelHandler::SelectionDone() {
    // Moved out of the member first, so that the pool may be maintained again. The join is short,
    // as posting this call was the thread's last step.
    std::unique_ptr<TSelection> done = std::move(selection_);
    done->thread.join();
    for (const auto& line : done->result.Trace) trace(line);
    FServer = done->result.Server;
    if (!done->result.Reached) NoteFailure();
    // Why the tunnel is out of reach is said once, and again only when the reason changes.
    if (done->result.Reached) {
        reportedProblem_.clear();
    } else if (done->result.Problem != reportedProblem_) {
        reportedProblem_ = done->result.Problem;
        if (!reportedProblem_.empty() && services_.EventLog) services_.EventLog(reportedProblem_);
    }
    // Compared with the server held before this selection, so choosing the same one again is not
    // logged.
    if (!FServer.empty() && FServer != done->remembered && services_.EventLog)
        services_.EventLog(fmt::sprintf("The Publisher is now connected to %s", FServer));
    // Opens the first connection now instead of waiting for the next housekeeping tick.
    if (!FServer.empty() && done->result.Reached && FConnectThreads == 0 &&
        FClients.size() < options_.MaxConnections)
        StartConnectThread();
}

void TTunnelHandler::StartConnectThread() {
    // This id names the connect slot first and becomes the entry's id in AddEntry.
    const uint64_t id = nextId_++;
    auto slot = std::make_unique<TConnectSocketThread>();
    TConnectSocketThread* raw = slot.get();
    connecting_.emplace(id, std::move(slot));
    // Counted down again in AddEntry, which is posted for a failed attempt too; otherwise failures
    // would use up MaxConnectThreads.
    ++FConnectThreads;
    std::string server = FServer, key = FPublisherKey;
    uint16_t port = options_.TunnelServerPort;
    int64_t timeout = options_.ConnectTimeoutMs;
    int cancelFd = cancel_.Fd();
    std::shared_ptr<bool> alive = alive_;
    // Works on copies of the server name, key and limits; the slot behind raw stays alive because
    // whoever destroys it joins the thread first.
    raw->thread = std::jthread([this, raw, id, server, key, port, timeout, cancelFd, alive] {
        TSocketHandle s = OpenPublishedConnection(server, port, key, timeout, cancelFd);
        {
            std::lock_guard lock(raw->lock);
            raw->socket = s;
        }
        loop_.post([this, id, alive] {
            if (*alive) AddEntry(id);
        });
    });
}

void TTunnelHandler::AddEntry(uint64_t threadId) {
    auto it = connecting_.find(threadId);
    if (it == connecting_.end()) return;
    std::unique_ptr<TConnectSocketThread> done = std::move(it->second);
    connecting_.erase(it);
    --FConnectThreads;
    done->thread.join();
    TSocketHandle s;
    {
        std::lock_guard lock(done->lock);
        s = done->socket;
        // Ownership passes to the entry here. Left in place, the socket would be closed by the
        // slot's destructor at the end of this function.
        done->socket = INVALID_SOCKET_HANDLE;
    }
    if (s == INVALID_SOCKET_HANDLE) {
        // Only a failure with no connection standing delays the next selection; while others are
        // open, the server is evidently in reach.
        if (FClients.empty()) NoteFailure();
    } else {
        retryDelay_ = 0;
        nextSelectionAt_ = 0;
        TClientEntry& e = FClients[threadId];
        e.Id = threadId;
        e.RemoteSocket = s;
        // A spare gets this time to receive a request; after that, expire closes it and the pool
        // opens another.
        e.Timeout = now() + options_.EntryTimeoutMs;
        watchEntry(e);
    }
    MaintainPool();
}

// ---- one connection ------------------------------------------------------------------------

void TTunnelHandler::watchEntry(TClientEntry& e) {
    uint32_t remote = 0, local = 0;
    const bool remoteReads = e.State == esIdle || e.State == esHead || (e.State == esRelaying && e.ToLocal.empty());
    if (remoteReads) remote |= EPOLLIN;
    if (!e.ToRemote.empty()) remote |= EPOLLOUT;
    if (e.State == esConnecting) local |= EPOLLOUT;
    if (e.State == esRelaying) {
        if (e.ToRemote.empty()) local |= EPOLLIN;
        if (!e.ToLocal.empty()) local |= EPOLLOUT;
    }
    const uint64_t id = e.Id;
    if (e.RemoteSocket != INVALID_SOCKET_HANDLE && remote != e.RemoteEvents) {
        // The stored mask decides the call: from 0 to something is watch, from something to 0 is
        // unwatch, and anything else is modify. The stored mask must therefore match what the loop
        // has, or a socket would be registered twice.
        if (e.RemoteEvents == 0) loop_.watch(e.RemoteSocket, remote, [this, id](uint32_t ev) { onRemote(id, ev); });
        else if (remote == 0) loop_.unwatch(e.RemoteSocket);
        else loop_.modify(e.RemoteSocket, remote);
        e.RemoteEvents = remote;
    }
    if (e.LocalSocket != INVALID_SOCKET_HANDLE && local != e.LocalEvents) {
        if (e.LocalEvents == 0) loop_.watch(e.LocalSocket, local, [this, id](uint32_t ev) { onLocal(id, ev); });
        else if (local == 0) loop_.unwatch(e.LocalSocket);
        else loop_.modify(e.LocalSocket, local);
        e.LocalEvents = local;
    }
}

void TTunnelHandler::onRemote(uint64_t id, uint32_t events) {
    try {
        TClientEntry* e = find(id);
        if (!e) return;
        // Pending output goes first. False means that flush closed the entry, so it must not be
        // used any more.
        if ((events & EPOLLOUT) && !flush(*e, true)) return;
        if (!(e = find(id))) return;
        if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            // A hang-up is handled by reading: bytes still in the socket are taken first, and the
            // end of the stream then closes the entry. Only in states that do not read here does
            // the hang-up itself close it.
            if (e->State == esIdle || e->State == esHead) readHead(*e);
            else if (e->State == esRelaying && e->ToLocal.empty()) relayFromRemote(*e);
            else if (events & (EPOLLHUP | EPOLLERR)) return closeEntry(id);
        }
        if ((e = find(id))) watchEntry(*e);
    } catch (const std::exception& ex) {
        trace("Error processing connections: " + exceptionText(ex));
        // An exception costs this one connection; the others and the loop go on.
        closeEntry(id);
    }
}

void TTunnelHandler::onLocal(uint64_t id, uint32_t events) {
    try {
        TClientEntry* e = find(id);
        if (!e) return;
        if (e->State == esConnecting) {
            // While connecting, success and failure both arrive as an event, and localConnected
            // finds out which it was.
            localConnected(*e);
        } else {
            if ((events & EPOLLOUT) && !flush(*e, false)) return;
            if (!(e = find(id))) return;
            // With output still waiting for the tunnel nothing is read, not even on a hang-up,
            // since relayFromLocal would overwrite ToRemote.
            if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && e->ToRemote.empty()) relayFromLocal(*e);
        }
        if ((e = find(id))) watchEntry(*e);
    } catch (const std::exception& ex) {
        trace("Error processing connections: " + exceptionText(ex));
        closeEntry(id);
    }
}

void TTunnelHandler::readHead(TClientEntry& e) {
    char buffer[8192];
    for (;;) {
        ssize_t n = SocketRecv(e.RemoteSocket, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) break;
        // The tunnel server closed or failed before the head was complete, so there is nobody left
        // to answer.
        if (n <= 0) return closeEntry(e.Id);
        if (e.State == esIdle) {
            // The request's head must come within the time-out, however slowly it trickles in.
            e.State = esHead;
            e.Timeout = now() + options_.EntryTimeoutMs;
            // This starts a thread at most and adds no entry itself, so e stays valid.
            MaintainPool();  // the spare is taken: open the next one
        }
        // The length before the new bytes tells the scan what it has already searched, so a head
        // arriving in small pieces is not searched from the start each time.
        size_t searched = e.Head.size();
        e.Head.append(buffer, size_t(n));
        THeadScan scan = ScanRequestHead(e.Head, MaxTunnelRequestHead, searched);
        if (scan.State == THeadScan::TooLarge) return closeEntry(e.Id);
        // Read as the server reads it: never complete, so answered at once.
        if (scan.State == THeadScan::BareLineFeed)
            return answerLocally(e, TunnelStatusAnswer(400, "Request header line ends without CR"));
        if (scan.State == THeadScan::Complete) return routeRequest(e);
    }
}

void TTunnelHandler::routeRequest(TClientEntry& e) {
    // Relies on readHead calling this only for a complete head, so the blank line is there to be
    // found.
    const size_t headEnd = e.Head.find("\r\n\r\n");
    TTunnelRequest request = ParseTunnelRequest(std::string_view(e.Head).substr(0, headEnd));
    // Masked because the query can carry the user's name and password.
    trace(MaskRequestLine(request.RequestLine));
    e.Route = request.Route;
    // Bytes read beyond the head already belong to the body. With the blank line found at 296 and
    // 350 bytes read, 350 - 300 = 50 are here; of a body of 120 bytes, 70 are then still to come.
    // More bytes than announced give 0, never a negative count, which would mean an unknown
    // length.
    const int64_t bodyHere = int64_t(e.Head.size() - (headEnd + 4));
    e.RequestLeft = request.BodyLength < 0 ? -1 : std::max<int64_t>(0, request.BodyLength - bodyHere);
    // Relayed nowhere: a server would read such header lines otherwise than the relay does.
    if (request.HeadStatus != 0) return answerLocally(e, TunnelStatusAnswer(request.HeadStatus, request.HeadProblem));
    if (request.Route == trLocalWeb) return forward(e);
    // Missing credentials get the same error body as wrong ones, so the answer does not tell the
    // two apart.
    if (ReadTunnelCredentials(request.Query, e.LoginUser, e.LoginPassword) != crOk)
        return answerLocally(e, TunnelErrorAnswer(BuildCredentialsErrorBody()));
    login(e);
}

// Decides the entry's login: remembered, barred, or checked; or, while a login of the same user is
// being checked, waits for its turn (nextLogin), so that guesses sent together are judged one after
// the other.
void TTunnelHandler::login(TClientEntry& e) {
    // Taken out of the entry, so that it keeps the password only if it has to wait for another
    // check.
    const std::string user = std::move(e.LoginUser);
    const std::string password = std::move(e.LoginPassword);
    e.LoginUser.clear();
    e.LoginPassword.clear();
    const std::string lower = LowerCase(user);
    bool serialKnown = false;
    const int32_t serial = usersSerial(serialKnown);
    std::string key = cacheKey(user, password);
    // Comes before the bar, so someone whose login is remembered stays connected while others
    // guess at the same name. It also clears that name's refusal count.
    if (serialKnown && cachedAccept(key, serial)) {
        refusals_.erase(lower);
        return proceed(e);
    }
    if (checking_.contains(lower)) {
        e.State = esChecking;
        e.LoginUser = user;
        e.LoginPassword = password;
        // The credentials go back into the entry because nextLogin calls this method again with
        // them. Only the id is queued, as the entry may run out of time before its turn.
        waiting_[lower].push_back(e.Id);
        return;
    }
    bool wholeTunnel = false;
    if (const int64_t left = barredFor(lower, wholeTunnel); left > 0) {
        noteBarredLogin(lower, wholeTunnel);
        // Rounded up to whole seconds, so the caller is never told to come back too early: 1500 ms
        // become 2 s and 1 ms becomes 1 s.
        return answerLocally(e, TunnelBarredAnswer(int((left + 999) / 1000), wholeTunnel));
    }
    // Without a service to check them, credentials are refused.
    if (!services_.CheckCredentials) return answerLocally(e, TunnelErrorAnswer(BuildCredentialsErrorBody()));
    e.State = esChecking;
    checking_.insert(lower);
    const uint64_t id = e.Id;
    std::shared_ptr<bool> alive = alive_;
    auto check = services_.CheckCredentials;
    TMainLoop* loop = &loop_;
    const int32_t cacheSerial = serialKnown ? serial : 0;
    // An empty key tells credentialsChecked not to remember the result: without a serial nothing
    // could show later that the users have changed.
    if (!serialKnown) key.clear();
    // Runs on the check worker's thread and uses only copies; this is merely passed on to the
    // inner function, which runs on the loop's thread and tests alive before using it.
    checker_->post([loop, alive, check, id, user, password, key, cacheSerial, this] {
        TLoginVerdict verdict = lvWrongPassword;
        bool failed = false;
        std::string failure;
        try {
            verdict = check(user, password);
        } catch (const std::exception& ex) {
            failed = true;
            failure = ex.what();
        }
        loop->post([=, this] {
            if (*alive) credentialsChecked(id, user, verdict, failed, failure, key, cacheSerial);
        });
    });
}

void TTunnelHandler::credentialsChecked(uint64_t id, const std::string& user, TLoginVerdict verdict, bool failed,
                                        const std::string& failure, const std::string& key, int32_t serial) {
    const std::string lower = LowerCase(user);
    // Released before anything else, or nextLogin at the end would find the name still being
    // checked and leave its queue standing.
    checking_.erase(lower);
    try {
        const bool accepted = !failed && verdict == lvAccepted;
        // A check that failed says nothing about the password, so it neither clears the refusals
        // nor adds to them.
        if (accepted) refusals_.erase(lower);
        else if (!failed) noteRefusedLogin(lower, verdict);
        if (accepted && !key.empty()) {
            // Dropping them all is harmless: those users are simply checked again at their next
            // request.
            if (accepted_.size() >= kMaxRemembered) accepted_.clear();
            // The serial was read before the check began. If the users changed during the check,
            // cachedAccept finds a different serial and discards this login. It is remembered even
            // when the entry has gone meanwhile.
            accepted_[key] = {now() + options_.CredentialCacheMs, serial};
        }
        // The entry may have been answered meanwhile (the check took longer than the entry's time).
        if (TClientEntry* e = find(id); e && e->State == esChecking) {
            if (failed) routingFailure(*e, "The user check failed: " + failure);
            else if (!accepted) answerLocally(*e, TunnelErrorAnswer(BuildCredentialsErrorBody()));
            else proceed(*e);
            if ((e = find(id))) watchEntry(*e);
        }
    } catch (const std::exception& ex) {
        trace("Error processing connections: " + exceptionText(ex));
        closeEntry(id);
    }
    // Outside the try, so the waiting logins get their turn even when answering this one threw.
    nextLogin(lower);
}

// The logins of the user that waited for the one just decided, in the order they came, until one
// is being checked again.
void TTunnelHandler::nextLogin(const std::string& lowerUser) {
    auto it = waiting_.find(lowerUser);
    // Each round takes one id off the queue, and the loop stops when login starts a new check. If
    // a wrong password has just brought the user to the limit, the waiting guesses are all
    // answered as barred in this one loop; after an accepted login, those with the same password
    // pass as remembered.
    while (it != waiting_.end() && !checking_.contains(lowerUser)) {
        if (it->second.empty()) {
            waiting_.erase(it);
            return;
        }
        const uint64_t id = it->second.front();
        it->second.pop_front();
        TClientEntry* e = find(id);
        // An entry that timed out while waiting has either gone or is in esAnswering with its 504,
        // and must not be started again.
        if (!e || e->State != esChecking) continue;  // closed meanwhile
        try {
            login(*e);
            if ((e = find(id))) watchEntry(*e);
        } catch (const std::exception& ex) {
            trace("Error processing connections: " + exceptionText(ex));
            closeEntry(id);
        }
        it = waiting_.find(lowerUser);
    }
}

void TTunnelHandler::proceed(TClientEntry& e) {
    // This route needs no local server: an accepted login is all it asks for.
    if (e.Route == trEnsureUser) return answerLocally(e, TunnelJSONAnswer(EnsureUserBody));
    forward(e);
}

void TTunnelHandler::forward(TClientEntry& e) {
    const bool web = e.Route == trLocalWeb;
    if (web) {
        // The relay does not count the answer's bytes but takes the local server's close as its
        // end, which is how HTTP/1.0 ends an answer by default. Body bytes that came with the head
        // are in e.Head and go along.
        e.ToLocal = ForceHttp10(e.Head);
    } else {
        std::optional<std::string> relayed = ForLocalServer(e.Head, fmt::sprintf("127.0.0.1:%d", int(DBServerPort)));
        if (!relayed) return answerLocally(e, TunnelStatusAnswer(400, "Invalid header lines"));
        e.ToLocal = ForceHttp10(*relayed);
    }
    e.Head.clear();
    e.Head.shrink_to_fit();
    TSocketHandle s = INVALID_SOCKET_HANDLE;
    if (web) {
        // Nothing listens on the local web server's port unless someone installs that server, and
        // any account may: a request with a cloud user's credentials goes only to one of the suite's.
        TNetAddress loopback;
        ParseNetAddress("127.0.0.1", loopback);
        e.Connecting.emplace(loopback, options_.LocalWebPort, options_.LocalWebListeners);
        s = e.Connecting->WaitHandle();
        if (s == INVALID_SOCKET_HANDLE) {
            // Copied before the reset, which destroys the object the reason comes from.
            const std::string why = e.Connecting->Finish().Why;
            e.Connecting.reset();
            return routingFailure(e, fmt::sprintf("Cannot connect to %s: %s", localServerName(e), why));
        }
    } else {
        // A Unix socket connects at once or not at all.
        s = CreateUnixSocket(true);
        if (s == INVALID_SOCKET_HANDLE)
            return routingFailure(e, std::string("Cannot create a socket: ") + std::strerror(errno));
        if (ConnectUnixSocket(s, options_.DataServiceSocket) != 0) {
            // Saved at once, because closing the socket may change errno.
            int error = errno;
            CloseSocket(s);
            return routingFailure(e, fmt::sprintf("Cannot connect to %s: %s", localServerName(e), std::strerror(error)));
        }
        // The user's credentials go only to the database server: to whoever listens there only
        // when the kernel says it runs as one of the server's users.
        uint32_t uid = 0;
        const auto& uids = options_.DataServiceUids;
        // A peer whose user cannot be determined is turned away as well, and an empty list of
        // users admits nobody.
        if (!PeerUid(s, uid) || std::find(uids.begin(), uids.end(), uid) == uids.end()) {
            CloseSocket(s);
            return routingFailure(e, fmt::sprintf("Cannot connect to %s: its socket is held by another user",
                                                  localServerName(e)));
        }
    }
    // For the web route this is only borrowed from Connecting; localConnected takes it over once
    // the attempt has ended.
    e.LocalSocket = s;
    e.LocalEvents = 0;
    // The Unix socket is already connected but takes the same way: it reports itself writable, and
    // localConnected goes on from there. The time-out is not renewed here, so the one set at the
    // first byte covers the head, the login check and the connect together.
    e.State = esConnecting;
    e.WriteSince = -1;
    watchEntry(e);
}

std::string TTunnelHandler::localServerName(const TClientEntry& e) const {
    return e.Route == trLocalWeb ? fmt::sprintf("127.0.0.1:%d", int(options_.LocalWebPort)) : "the database server";
}

void TTunnelHandler::localConnected(TClientEntry& e) {
    if (e.Connecting) {
        // Watched anew once it is ours; one refused is closed by its judge.
        if (e.LocalEvents) loop_.unwatch(e.LocalSocket);
        e.LocalEvents = 0;
        const TConnectResult result = e.Connecting->Finish();
        e.LocalSocket = e.Connecting->Take();
        e.Connecting.reset();
        if (result.Connected()) {
            // Sends relayed chunks at once instead of letting TCP hold small ones back to join
            // them.
            SetSocketOption(e.LocalSocket, IPPROTO_TCP, TCP_NODELAY, 1);
        } else if (result.Outcome != TConnectOutcome::Refused) {
            return routingFailure(e, fmt::sprintf("Cannot connect to %s: %s", localServerName(e), result.Why));
        } else {
            // The cloud hears that much; the log, whose account it was.
            if (auto count = localRefusals_.Due(now()); count && services_.Warning)
                services_.Warning(fmt::sprintf("%d relayed request%s for %s not sent: %s", *count,
                                               *count == 1 ? "" : "s", localServerName(e), result.Why));
            trace("Error processing connections: " + result.Why);
            return answerLocally(e, TunnelBadGatewayAnswer(fmt::sprintf(
                                        "Cannot connect to %s: an account other than the suite's holds its port",
                                        localServerName(e))));
        }
    } else if (const int error = PendingSocketError(e.LocalSocket); error != 0) {
        return routingFailure(e, fmt::sprintf("Cannot connect to %s: %s", localServerName(e), std::strerror(error)));
    }
    e.State = esRelaying;
    // The write of the head starts here, so a local server that accepts but does not read runs
    // into SendTimeoutMs.
    e.WriteSince = now();
    flush(e, false);
}

void TTunnelHandler::relayFromRemote(TClientEntry& e) {
    char buffer[TunnelChunkSize];
    for (int i = 0; i < kChunksPerEvent && e.ToLocal.empty(); ++i) {
        ssize_t n = SocketRecv(e.RemoteSocket, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) return;
        if (n <= 0) return closeEntry(e.Id);  // the tunnel server is gone: nobody to answer
        // Counted before the flush, because flush chooses the next time-out by it: if 70 bytes
        // were left and 70 arrive, the count is 0 and, once they are written, the local server's
        // answer time applies. An unknown length stays at -1.
        if (e.RequestLeft > 0) e.RequestLeft = std::max<int64_t>(0, e.RequestLeft - n);
        e.ToLocal.assign(buffer, size_t(n));
        e.WriteSince = now();
        // True can also mean that the local socket is full. ToLocal then keeps the rest, the loop
        // ends, and watchEntry stops reading from the tunnel until it is written.
        if (!flush(e, false)) return;
    }
}

void TTunnelHandler::relayFromLocal(TClientEntry& e) {
    char buffer[TunnelChunkSize];
    for (int i = 0; i < kChunksPerEvent && e.ToRemote.empty(); ++i) {
        ssize_t n = SocketRecv(e.LocalSocket, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) return;
        if (n <= 0) return closeEntry(e.Id);  // the answer is complete (or the server failed)
        e.ToRemote.assign(buffer, size_t(n));
        if (!e.FResponseStarted) {
            e.FResponseStarted = true;
            // Only the first chunk is rewritten, as it holds the start of the answer; later ones
            // pass unchanged.
            RewriteFirstResponseChunk(e.ToRemote);
        }
        e.WriteSince = now();
        if (!flush(e, true)) return;
    }
}

// Writes what waits for one side; false when the entry is gone (closed on a write error, or done).
bool TTunnelHandler::flush(TClientEntry& e, bool toRemote) {
    std::string& pending = toRemote ? e.ToRemote : e.ToLocal;
    TSocketHandle s = toRemote ? e.RemoteSocket : e.LocalSocket;
    while (!pending.empty()) {
        ssize_t n = SocketSend(s, pending.data(), pending.size());
        if (n > 0) {
            pending.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The rest stays in the buffer, and watchEntry asks for EPOLLOUT because of it. WriteSince
        // is left alone, so a chunk has SendTimeoutMs as a whole, not anew for each part written.
        if (n < 0 && WouldBlock(errno)) return true;
        // A send that returns 0 ends here as well, since repeating it could loop for ever.
        trace("Write error!");
        closeEntry(e.Id);
        return false;
    }
    e.WriteSince = -1;
    // Every relayed chunk renews the time-out: the tunnel server's, or the local server's once it
    // has the request.
    e.Timeout = now() + (heldByLocalServer(e) ? answerTimeout(e) : options_.EntryTimeoutMs);
    // Set for the relay's own answers, which end the connection once they are fully written.
    if (toRemote && e.CloseAfterFlush) {
        closeEntry(e.Id);
        return false;
    }
    return true;
}

void TTunnelHandler::dropLocal(TClientEntry& e) {
    if (e.LocalSocket != INVALID_SOCKET_HANDLE) {
        if (e.LocalEvents) loop_.unwatch(e.LocalSocket);
        // An attempt still under way owns its socket, so the reset below disposes of it.
        if (!e.Connecting) CloseSocket(e.LocalSocket);
    }
    e.Connecting.reset();
    e.LocalSocket = INVALID_SOCKET_HANDLE;
    e.LocalEvents = 0;
}

// Replaces whatever the entry was doing with an answer of the relay's own. It may be called only
// before bytes of a local server's answer have gone out, or the two would mix. A short answer is
// often written at once and the entry closed, so callers must not use e afterwards.
void TTunnelHandler::answerLocally(TClientEntry& e, std::string answer) {
    dropLocal(e);
    e.State = esAnswering;
    e.Head.clear();
    e.ToLocal.clear();
    e.ToRemote = std::move(answer);
    e.CloseAfterFlush = true;
    e.WriteSince = now();
    e.Timeout = e.WriteSince + options_.EntryTimeoutMs;
    if (flush(e, true)) watchEntry(e);
}

// Both the trace and the sender of the request get the message, so it must hold nothing that
// should stay on this machine. As with answerLocally, e may be gone on return.
void TTunnelHandler::routingFailure(TClientEntry& e, const std::string& message) {
    trace("Error processing connections: " + message);
    answerLocally(e, TunnelBadGatewayAnswer(message));
}

void TTunnelHandler::closeEntry(uint64_t id) {
    auto it = FClients.find(id);
    if (it == FClients.end()) return;
    TClientEntry& e = it->second;
    // Both facts are read now, because the entry is erased before they are used.
    const bool serving = e.State != esIdle;
    // An idle connection that ends before its time was closed from the other side; at or after its
    // time-out it is the regular end of a spare.
    const bool droppedByServer = e.State == esIdle && now() < e.Timeout;
    if (e.RemoteSocket != INVALID_SOCKET_HANDLE) {
        if (e.RemoteEvents) loop_.unwatch(e.RemoteSocket);
        CloseSocket(e.RemoteSocket);
    }
    dropLocal(e);
    FClients.erase(it);
    // A spare the server closes at once would otherwise be reopened at once, again and again.
    if (droppedByServer && FClients.empty()) NoteFailure();
    // A connection that served a request is replaced straight away, even if a spare is open, so
    // that the pool keeps its size under load. After a failed spare only MaintainPool decides, and
    // it respects the pause set above.
    if (serving && !FServer.empty() && !selection_ && FConnectThreads < options_.MaxConnectThreads &&
        FClients.size() + FConnectThreads < options_.MaxConnections)
        StartConnectThread();
    MaintainPool();
}

// ---- password guessing -----------------------------------------------------------------------

namespace {

// A name as the log may show it: printable ASCII, at most 64 characters.
std::string loggableName(const std::string& name) {
    std::string out;
    // Quotes and line breaks become question marks, so a name cannot break up the log line that
    // quotes it. Bytes outside ASCII fail the test whether char is signed or not, so a two-byte
    // UTF-8 letter shows as two marks.
    for (char c : name.substr(0, 64)) out += c >= ' ' && c < 127 && c != '"' ? c : '?';
    return name.size() > 64 ? out + "..." : out;
}

// These limit the length of one report; what goes beyond them is still counted, just not named.
constexpr size_t kMaxReportedUsers = 20;
constexpr size_t kMaxReportedUnknownNames = 5;

}  // namespace

// How long logins of the user are barred from now (0: not barred), and whether the whole tunnel
// is (guesses spread over many users).
int64_t TTunnelHandler::barredFor(const std::string& lowerUser, bool& wholeTunnel) {
    const int64_t t = now();
    wholeTunnel = false;
    while (!recentRefusals_.empty() && t - recentRefusals_.front() >= options_.TunnelFailureWindowMs)
        recentRefusals_.pop_front();
    if (recentRefusals_.size() >= options_.TunnelFailures) {
        wholeTunnel = true;
        // The bar lifts when the oldest counted refusal leaves the window. With a window of 600000
        // ms and that refusal at 0, a login at 200000 is barred for another 400000 ms.
        return recentRefusals_.front() + options_.TunnelFailureWindowMs - t;
    }
    auto it = refusals_.find(lowerUser);
    if (it == refusals_.end() || it->second.count < options_.MaxUserFailures) return 0;
    // Counted from the last wrong password. With UserLockoutMs 900000 and the last one at 100000,
    // 700000 ms are left at 400000. Barred attempts are not checked and so do not prolong this.
    // Once it has run out the count is dropped, and the user has all attempts again.
    const int64_t left = it->second.last + options_.UserLockoutMs - t;
    if (left > 0) return left;
    refusals_.erase(it);
    return 0;
}

void TTunnelHandler::noteRefusedLogin(const std::string& lowerUser, TLoginVerdict verdict) {
    const int64_t t = now();
    // A negative since means that no report is open; the first refusal starts its period.
    if (report_.since < 0) report_.since = t;
    if (verdict == lvNoSuchUser) {
        // Bars nobody: neither a user of that name nor the tunnel.
        ++report_.unknown;
        if (report_.unknownNames.size() < kMaxReportedUnknownNames &&
            std::find(report_.unknownNames.begin(), report_.unknownNames.end(), lowerUser) == report_.unknownNames.end())
            report_.unknownNames.push_back(lowerUser);
        return;
    }
    // Only the newest TunnelFailures times are kept, which is enough: barredFor needs just to know
    // whether that many lie within the window.
    recentRefusals_.push_back(t);
    while (recentRefusals_.size() > options_.TunnelFailures) recentRefusals_.pop_front();
    if (refusals_.size() >= kMaxRemembered) {
        // Entries whose lockout time has passed go first. Only if that frees nothing is everything
        // cleared, which also lifts bars still running.
        std::erase_if(refusals_, [&](const auto& r) { return t - r.second.last >= options_.UserLockoutMs; });
        if (refusals_.size() >= kMaxRemembered) refusals_.clear();
    }
    TRefusals& r = refusals_[lowerUser];
    ++r.count;
    r.last = t;
    if (TLoginReport::TUser* reported = reportedUser(lowerUser)) {
        ++reported->wrong;
        // Tested for equality, so the report marks the refusal that started the bar.
        if (r.count == options_.MaxUserFailures) reported->lockedOut = true;
    }
}

void TTunnelHandler::noteBarredLogin(const std::string& lowerUser, bool wholeTunnel) {
    // Barred attempts go only into the report, not into the refusal counts.
    if (report_.since < 0) report_.since = now();
    if (wholeTunnel) ++report_.tunnelBarred;
    else if (TLoginReport::TUser* reported = reportedUser(lowerUser)) ++reported->barred;
}

// The user's line of the report; nullptr (counted among further users) once the report names enough.
TTunnelHandler::TLoginReport::TUser* TTunnelHandler::reportedUser(const std::string& lowerUser) {
    auto it = report_.users.find(lowerUser);
    if (it == report_.users.end() && report_.users.size() < kMaxReportedUsers)
        it = report_.users.emplace(lowerUser, TLoginReport::TUser{}).first;
    if (it != report_.users.end()) return &it->second;
    ++report_.otherUsers;
    return nullptr;
}

// One line for what was refused since the last one, once the period is over (or at once: force).
void TTunnelHandler::reportLogins(bool force) {
    if (report_.since < 0 || (!force && now() - report_.since < options_.LoginLogPeriodMs)) return;
    // Rounded up and at least 1: 59001 ms are reported as 60 s, and a forced report within the
    // same millisecond as 1 s.
    const int64_t seconds = std::max<int64_t>(1, (now() - report_.since + 999) / 1000);
    std::vector<std::string> parts;
    for (const auto& [name, u] : report_.users) {
        std::string part = fmt::sprintf("user \"%s\": %d wrong password%s", loggableName(name), u.wrong,
                                        u.wrong == 1 ? "" : "s");
        if (u.lockedOut) part += fmt::sprintf(", barred for %d s", int(options_.UserLockoutMs / 1000));
        if (u.barred) part += fmt::sprintf(", %d refused while barred", u.barred);
        parts.push_back(std::move(part));
    }
    if (report_.otherUsers) parts.push_back(fmt::sprintf("%d for further users", int(report_.otherUsers)));
    if (report_.unknown) {
        std::string names;
        for (const auto& n : report_.unknownNames) names += (names.empty() ? "\"" : ", \"") + loggableName(n) + "\"";
        if (report_.unknown > report_.unknownNames.size()) names += ", ...";
        parts.push_back(fmt::sprintf("%d for names that are no users (%s)", int(report_.unknown), names));
    }
    if (report_.tunnelBarred)
        parts.push_back(fmt::sprintf("%d refused while every login not remembered was barred after %d wrong passwords "
                                     "in %d s",
                                     int(report_.tunnelBarred), int(options_.TunnelFailures),
                                     int(options_.TunnelFailureWindowMs / 1000)));
    std::string text = fmt::sprintf("Tunnel logins refused in the last %d s: ", int(seconds));
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
    // Cleared before the call, so a Warning that throws does not get the same refusals again at
    // the next tick.
    report_ = TLoginReport{};
    if (services_.Warning) services_.Warning(text);
}

// ---- remembered credentials ------------------------------------------------------------------

std::string TTunnelHandler::cacheKey(const std::string& userName, const std::string& password) const {
    // Names are compared without regard to case here, as in the refusal counts; passwords are
    // taken exactly as sent.
    std::string message = LowerCase(userName);
    // Separates the two parts: without it, user "ab" with password "c" would give the same key as
    // user "a" with password "bc".
    message += '\0';
    message += password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Keyed with random bytes drawn for this handler, so the map holds no passwords and its keys
    // mean nothing to another instance.
    HMAC(EVP_sha256(), cacheSecret_.data(), int(cacheSecret_.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool TTunnelHandler::cachedAccept(const std::string& key, int32_t serial) {
    auto it = accepted_.find(key);
    if (it == accepted_.end()) return false;
    // A changed serial voids every login remembered under the old one, so a changed password or a
    // removed user counts from the next request on, not only when the time runs out.
    if (it->second.serial != serial || it->second.until <= now()) {
        accepted_.erase(it);
        return false;
    }
    return true;
}

int32_t TTunnelHandler::usersSerial(bool& known) const {
    // Reported apart from the value, because 0 may also be a genuine serial.
    known = false;
    if (!services_.UsersSerial) return 0;
    try {
        int32_t serial = services_.UsersSerial();
        known = true;
        return serial;
    } catch (const std::exception&) {
        return 0;  // without the serial nothing is remembered
    }
}

}  // namespace nc
