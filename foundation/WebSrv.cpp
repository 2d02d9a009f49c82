#include "foundation/WebSrv.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <unordered_map>

#include "foundation/CloseHandler.h"
#include "foundation/SafePath.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/WLBSockets.h"
#include "foundation/WorkQueue.h"
#include "platform/Deflate.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// A connection's id carries the I/O loop that owns it in its low bits.
constexpr uint64_t ShardBits = 3;
constexpr uint64_t ShardMask = (uint64_t(1) << ShardBits) - 1;
constexpr size_t MaxShards = size_t(1) << ShardBits;

const char* const MetaLine = "    <meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">";

std::string joinLines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) {
        if (!out.empty()) out += "\r\n";
        out += l;
    }
    return out;
}

std::string exceptionPage(const std::exception& e) {
    return joinLines({"<html>", "  <head>", MetaLine, "    <title>500 Internal server error</title>", "  </head>",
                      "  <body>", "    <h1>500 Internal server error</h1>",
                      "    An exception was raised by the web server.<br>", "    <table border=1>", "      <tr>",
                      "        <td><b>Exception class:</b></td><td>" + HtmlEscape(ExceptionClassName(e)) + "</td>",
                      "      </tr>", "      <tr>",
                      "        <td><b>Exception message:</td><td>" + HtmlEscape(e.what()) + "</td>", "      </tr>",
                      "      <tr>",
                      // There is no code address of a failure to show here.
                      "        <td><b>Exception address:</td><td>00000000</td>", "      </tr>", "    </table>",
                      "  </body>", "</html>"});
}

std::string notFoundPage(const std::string& pathInfo) {
    return joinLines({"<html>", "  <head>", MetaLine, "    <title>404 Not found</title>", "  </head>", "  <body>",
                      "    <h1><strong>404 Not found</strong></h1>",
                      "    File \"" + HtmlEscape(pathInfo) + "\" is not on this server.<br>",
                      "    Please try again using another URL.", "  </body>", "</html>"});
}

std::string authPage(const std::string& body) {
    return joinLines({"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                      "\"http://www.w3.org/TR/html4/loose.dtd\">",
                      "<HTML>", "  <HEAD>", "    <TITLE>Error</TITLE>",
                      "    <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">", "  </HEAD>",
                      body, "</HTML>"});
}

std::string statusPage(int status) {
    std::string title = IntToStr(status) + " " + HttpReasonPhrase(status);
    return joinLines({"<html>", "  <head>", MetaLine, "    <title>" + title + "</title>", "  </head>", "  <body>",
                      "    <h1>" + title + "</h1>", "  </body>", "</html>"});
}

bool extensionListed(const std::string& fileName, const std::string& list) {
    if (list.empty()) return false;
    size_t dot = fileName.rfind('.');
    size_t slash = fileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = ";" + UpperCase(fileName.substr(dot + 1)) + ";";
    return (";" + UpperCase(list) + ";").find(ext) != std::string::npos;
}

const TActionStruct* findAction(const TActionArray& actions, const std::string& path) {
    for (const auto& a : actions)
        if (SameText(a.PathInfo, path)) return &a;
    for (const auto& a : actions) {
        if (a.PathInfo.empty() || a.PathInfo.back() != '*') continue;
        std::string_view prefix(a.PathInfo.data(), a.PathInfo.size() - 1);
        if (path.size() >= prefix.size() && SameText(prefix, std::string_view(path).substr(0, prefix.size())))
            return &a;
    }
    return nullptr;
}

}  // namespace


// ---- what the loop and the request threads share ------------------------------------------------

// A reply on its way out: the header block, then the body, a shared compressed copy or a stretch
// of a file, in that order.
struct TWebServer::TOutput {
    std::string head;
    std::vector<uint8_t> body;
    std::shared_ptr<const std::string> packed;
    int fd = -1;
    int64_t offset = 0;
    int64_t end = 0;
    size_t sent = 0;  // of head and then body or packed
    bool close = false;

    TOutput() = default;
    TOutput(TOutput&& other) noexcept { *this = std::move(other); }
    TOutput& operator=(TOutput&& other) noexcept {
        if (this != &other) {
            Release();
            head = std::move(other.head);
            body = std::move(other.body);
            packed = std::move(other.packed);
            fd = std::exchange(other.fd, -1);
            offset = other.offset;
            end = other.end;
            sent = other.sent;
            close = other.close;
        }
        return *this;
    }
    ~TOutput() { Release(); }
    void Release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    std::string_view Second() const {
        if (packed) return *packed;
        return {reinterpret_cast<const char*>(body.data()), body.size()};
    }
    // 1 when all is out, 0 when the socket takes no more now, -1 when it failed.
    int WriteTo(int socket) {
        for (;;) {
            std::string_view second = Second();
            if (sent < head.size() + second.size()) {
                iovec parts[2];
                int count = 0;
                if (sent < head.size()) {
                    parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
                    if (!second.empty()) parts[count++] = {const_cast<char*>(second.data()), second.size()};
                } else {
                    size_t at = sent - head.size();
                    parts[count++] = {const_cast<char*>(second.data() + at), second.size() - at};
                }
                msghdr message{};
                message.msg_iov = parts;
                message.msg_iovlen = size_t(count);
                ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
                if (n < 0) return WouldBlock(errno) ? 0 : -1;
                sent += size_t(n);
                continue;
            }
            if (fd >= 0 && offset < end) {
                off_t at = offset;
                ssize_t n = sendfile(socket, fd, &at, size_t(std::min<int64_t>(end - offset, 1 << 20)));
                if (n < 0) return WouldBlock(errno) ? 0 : -1;
                if (n == 0) return -1;  // the file shrank under us
                offset = at;
                continue;
            }
            return 1;
        }
    }
};

struct TWebServer::TJob {
    // The connection's request under way.
    void Take(const TConnection& c);

    uint64_t id = 0;
    uint64_t seq = 0;  // of the request on its connection
    int fd = -1;
    // Run ahead of the reply before it (RunAhead): its reply goes to the loop, never to the socket.
    bool ahead = false;
    bool authenticateOnly = false;  // check the login before the body is read (on the main loop)
    bool authenticated = false;     // the login was checked already
    std::shared_ptr<TWebRequest> request;
    std::shared_ptr<const TActionArray> actions;
    std::shared_ptr<TParked> parked;
    // The loop has stopped watching the connection: the request thread may wait a little for the
    // client's next request itself (Linger) rather than hand the connection back after each reply.
    bool mayLinger = false;
    int64_t charged = 0;  // body bytes counted against the cap, given back once the request is done
    TConnectionInfo info;
    int64_t acceptedAt = 0;
    // Set for a request the main loop runs: counts it as not done until its reply is handed back.
    std::shared_ptr<void> mainTicket;
    // Run by the I/O loop that read it: the reply is left here for the loop to go on with.
    bool here = false;
    std::shared_ptr<TOutput> hereOut;
    int hereWritten = -1;
};

struct TWebServer::TCore {
    // Requests in general; and those that wait on peers, which must never keep the others from a
    // thread. Their threads start as requests come. A request of the first lingering on its
    // connection gives it back when another waits for a thread (WorkWaiting).
    std::unique_ptr<TWorkQueue> requests;
    // A kind of request for peers (its path names the operation and so the peer it waits on) is a
    // share: one whose peer does not answer keeps no other kind from a place or a thread.
    std::unique_ptr<TWorkQueue> offLoop;

    // The I/O loops; a connection's id names the one that owns it (its low bits).
    std::vector<std::unique_ptr<TShard>> shards;
    TShard& ShardOf(uint64_t id) { return *shards[id & ShardMask]; }
    bool Post(uint64_t id, std::function<void()> work);
    // Quick reads running on the loops (Stop waits for them: they may wait for the main loop), and
    // whether the server stops, which starts no more.
    std::atomic<size_t> runningHere{0};
    std::atomic<bool> stopping{false};

    // Open connections, in all and per client address; taken at accept, given back at close.
    std::mutex admissionLock;
    std::unordered_map<std::string, size_t> perAddress;
    size_t admitted = 0;
    std::atomic<size_t> connectionCount{0};
    bool Admit(const std::string& address, size_t maxInAll, size_t maxPerAddress) {
        std::lock_guard lock(admissionLock);
        size_t& fromAddress = perAddress[address];
        if (admitted >= maxInAll || fromAddress >= maxPerAddress) {
            if (fromAddress == 0) perAddress.erase(address);
            return false;
        }
        ++fromAddress;
        connectionCount = ++admitted;
        return true;
    }
    void Release(const std::string& address) {
        std::lock_guard lock(admissionLock);
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
        connectionCount = --admitted;
    }
    // Requests handed straight to the main loop and not yet done there (or dropped by it).
    std::atomic<size_t> onMain{0};
    // Main loop only: the replies its requests of this pass wrote, handed to the server's loop
    // together at the end of the pass, one wake-up instead of one per reply.
    struct TRepliedOnMain {
        uint64_t id;
        uint64_t seq;
        std::shared_ptr<TOutput> out;
        int written;
        std::shared_ptr<void> ticket;
    };
    std::vector<TRepliedOnMain> repliedOnMain;
    std::atomic<int64_t> bodyBytes{0};

    // Compressed copies of static files, by path, checked against size and modification time.
    struct TPacked {
        int64_t size;
        int64_t mtime;
        std::shared_ptr<const std::string> data;
    };
    std::mutex packedLock;
    std::map<std::string, TPacked> packed;
    size_t packedBytes = 0;

    // The first loop's: it accepts and hands connections round to the loops.
    uint64_t nextId = 1;
    size_t nextShard = 0;
    int reserveFd = -1;
    bool acceptPaused = false;
};

// One I/O loop and the connections it owns; all but the posting lock are its thread's alone.
struct TWebServer::TShard {
    size_t index = 0;
    std::jthread thread;
    // Posting goes through here so that nothing posts to a loop that is gone.
    std::mutex loopLock;
    TMainLoop* loop = nullptr;
    bool Post(std::function<void()> work) {
        std::lock_guard lock(loopLock);
        if (!loop) return false;
        loop->post(std::move(work));
        return true;
    }

    TMainLoop* ioLoop = nullptr;  // the same, for the loop thread itself
    std::unordered_map<uint64_t, std::unique_ptr<TConnection>> connections;
    // Connections whose body is to be read on, in turn; a read of them is posted while any wait.
    std::deque<uint64_t> bodyTurns;
    bool bodyPumpPosted = false;
    TimerId sweep = 0;  // runs while there are connections: an idle loop sleeps
    uint64_t reading = 0;  // the connection ReadSome reads on, which goes on after a quick read
};

bool TWebServer::TCore::Post(uint64_t id, std::function<void()> work) { return ShardOf(id).Post(std::move(work)); }

struct TWebServer::TConnection {
    enum TState { Head, Authenticating, Body, Working, Sending, Parked };
    uint64_t id = 0;
    int fd = -1;
    TConnectionInfo info;
    TState state = Head;
    uint32_t watching = 0;
    std::string in;  // received and not yet taken: a head and what came with it
    size_t scanned = 0;
    std::shared_ptr<TWebRequest> request;
    std::shared_ptr<const TActionArray> actions;
    bool authenticated = false;
    TRoute route = TRoute::RequestThread;
    TRequestBody body;
    int64_t bodyLength = 0;
    int64_t charged = 0;  // body bytes counted against the server's cap
    TOutput out;
    int64_t acceptedAt = 0;
    int64_t deadline = 0;      // of the head, the body's next bytes or the reply's progress
    int64_t bodyDeadline = 0;  // of the whole body
    int64_t rateWindowStart = 0;  // the body's rate is judged over windows from here
    int64_t rateWindowBytes = 0;
    bool awaitingBodyTurn = false;  // in TShard::bodyTurns
    std::shared_ptr<TParked> parked;
    // Requests the client sent behind the one under way that the main loop runs right after it
    // (RunAhead), oldest first; each becomes the one under way once the reply before it is out.
    struct TAhead {
        uint64_t seq;
        std::shared_ptr<TWebRequest> request;
        std::optional<TOutput> out;       // its reply, once made
        std::shared_ptr<TParked> parked;  // parked, its reply still to come
    };
    std::deque<TAhead> ahead;
    uint64_t seq = 0;  // of the request under way
    uint64_t lastSeq = 0;
    TAhead* Ahead(uint64_t s) {
        for (TAhead& a : ahead)
            if (a.seq == s) return &a;
        return nullptr;
    }
};

void TWebServer::TJob::Take(const TConnection& c) {
    id = c.id;
    seq = c.seq;
    fd = c.fd;
    authenticated = c.authenticated;
    request = c.request;
    actions = c.actions;
}

class TWebServer::TParked final : public TParkedRequest {
public:
    TParked(TWebServer& server, std::weak_ptr<TCore> core, uint64_t id, uint64_t seq,
            std::shared_ptr<TWebRequest> request)
        : server_(server), core_(std::move(core)), id_(id), seq_(seq), request_(std::move(request)) {}
    TWebRequest& Request() override { return *request_; }
    void Complete(TWebResponse& response) override {
        auto core = core_.lock();
        if (!core) return;
        TOutput out;
        try {
            out = server_.BuildOutput(*request_, response);
        } catch (const std::exception& e) {
            TWebResponse failed(0, server_.serverBanner_);
            failed.SetStatusCode(500);
            failed.Write(exceptionPage(e));
            out = server_.BuildOutput(*request_, failed);
        }
        {
            std::lock_guard lock(lock_);
            if (done_) return;
            done_ = true;
            if (!armed_) {
                stashed_ = std::move(out);
                return;
            }
        }
        auto shared = std::make_shared<TOutput>(std::move(out));
        TWebServer* server = &server_;
        uint64_t id = id_, seq = seq_;
        core->Post(id, [server, id, seq, shared] { server->SendParked(id, seq, std::move(*shared)); });
    }
    bool Abandoned() const override { return abandoned_.load(); }

    void Abandon() { abandoned_ = true; }
    // The loop has taken the connection as parked: a completion that came first is sent now.
    std::optional<TOutput> Arm() {
        std::lock_guard lock(lock_);
        armed_ = true;
        return std::move(stashed_);
    }

private:
    TWebServer& server_;
    std::weak_ptr<TCore> core_;
    uint64_t id_;
    uint64_t seq_;
    std::shared_ptr<TWebRequest> request_;
    std::mutex lock_;
    bool armed_ = false;
    bool done_ = false;
    std::optional<TOutput> stashed_;
    std::atomic<bool> abandoned_{false};
};

namespace {

thread_local void* t_currentJob = nullptr;  // the TJob a request thread runs
thread_local void* t_shard = nullptr;       // the TShard an I/O thread runs

// Files up to this size are served compressed from a cached copy; larger ones go out as they are.
constexpr int64_t MaxPackedFile = 8 * 1024 * 1024;
constexpr size_t MaxPackedCache = 64 * 1024 * 1024;
constexpr int SweepIntervalMs = 250;
constexpr int AcceptRetryMs = 100;
constexpr size_t ReadChunk = 16384;
constexpr size_t BodyChunk = 65536;
constexpr size_t BodyBudgetPerPass = 256 * 1024;
// Requests of one connection run ahead of their turn at most (SubmitToMain).
constexpr size_t MaxRunAhead = 64;
// Edge-triggered, once for the connection's life: every state reads or writes until the socket has
// no more, so no change of the watch is needed from request to request.
constexpr uint32_t ConnectionEvents = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
// While a request thread has the connection and may read from it: no readiness wakes the loop.
constexpr uint32_t NoConnectionEvents = EPOLLET;

int openReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

// ---- the server ----------------------------------------------------------------------------------

TWebServer::TWebServer(TMainLoop* mainLoop, IClock& clock) : mainLoop_(mainLoop), clock_(clock), nonces_(clock) {}

TWebServer::~TWebServer() { Stop(); }

void TWebServer::Start() { Start("0.0.0.0", 80, AddPathDelimiter(GetCurrentDirPath()), "/"); }

void TWebServer::Start(const std::string& ipAddress, uint16_t port, const std::string& rootPath,
                       const std::string& defaultPage) {
    Start(std::vector<TWebserverBinding>{{port, ipAddress}}, rootPath, defaultPage);
}

void TWebServer::Start(const std::vector<TWebserverBinding>& bindings, const std::string& rootPath,
                       const std::string& defaultPage) {
    if (socket_) return;
    auto socket = std::make_unique<TTCPServerSocket>(nullptr);
    socket->SetMultiThreaded(true);  // the server's own loop accepts
    for (const auto& b : bindings) socket->AddBinding(b.IPAddress, b.Port);
    socket->SetActive(true);
    try {
        local_.Open();
        relay_.Open();
    } catch (...) {
        local_.Close();
        relay_.Close();
        throw;
    }
    rootPath_ = rootPath;
    defaultPage_ = defaultPage;
    socket_ = std::move(socket);
    core_ = std::make_shared<TCore>();
    const size_t requestThreads = size_t(std::max(1, limits_.RequestThreads));
    const size_t offLoopThreads = size_t(std::max(1, limits_.OffLoopThreads));
    core_->requests = std::make_unique<TWorkQueue>(TWorkQueueOptions{
        .Name = "web-request",
        .Threads = requestThreads,
        // Complete requests waiting for a thread, beyond those the threads run.
        .Total = limits_.MaxQueuedRequests + requestThreads,
        .OnDemand = true,
    });
    // Requests for peers count those that run too: a burst of them may not fill the queue before
    // the threads take their first ones. One kind holds half the places at most.
    const size_t offLoopPlaces = limits_.MaxQueuedOffLoop + offLoopThreads;
    core_->offLoop = std::make_unique<TWorkQueue>(TWorkQueueOptions{
        .Name = "web-peer",
        .Threads = offLoopThreads,
        .Total = offLoopPlaces,
        .NamedShare = {.Running = std::max<size_t>(1, offLoopThreads / 2),
                       .Waiting = offLoopPlaces,
                       .Held = std::max<size_t>(1, offLoopPlaces / 2)},
        .OnDemand = true,
    });
    size_t shards = size_t(limits_.IoThreads);
    if (limits_.IoThreads <= 0) {
        cpu_set_t cpus;
        shards = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? size_t(CPU_COUNT(&cpus)) : 1;
        // Writes queue on the main loop: a loop that waits for a CPU holds every one of them.
        if (mainLoop_ && shards > 1) --shards;
    }
    shards = std::clamp<size_t>(shards, 1, MaxShards);
    for (size_t i = 0; i < shards; ++i) {
        core_->shards.push_back(std::make_unique<TShard>());
        core_->shards.back()->index = i;
    }
    // The first loop accepts and hands connections to the others: they run before it does.
    for (size_t i = shards; i-- > 0;) {
        TShard& shard = *core_->shards[i];
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        shard.thread = std::jthread([this, &shard, &ready] { LoopThreadBody(shard, ready); });
        started.get();
    }
}

void TWebServer::Stop() {
    if (!socket_) return;
    // What waits is dropped (its connection closes with the loop); a request thread lingering on
    // its connection gives it back.
    core_->requests->RequestStop();
    core_->offLoop->RequestStop();
    core_->stopping = true;
    auto busy = [this] {
        return core_->onMain.load() > 0 || core_->runningHere.load() > 0 || !core_->requests->Finished() ||
               !core_->offLoop->Finished();
    };
    if (mainLoop_ && mainLoop_->isLoopThread()) {
        // Request threads may be waiting for this thread to run their actions.
        while (busy()) mainLoop_->runOnce(10);
    } else {
        while (core_->onMain.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    core_->requests->Join();
    core_->offLoop->Join();
    // The accepting loop first: it hands connections to the others.
    for (auto& shard : core_->shards) {
        {
            std::lock_guard lock(shard->loopLock);
            if (shard->loop) shard->loop->quit();
        }
        if (shard->thread.joinable()) shard->thread.join();
    }
    socket_.reset();
    local_.Close();
    relay_.Close();
    core_.reset();
}

void TWebServer::TUnixListener::Open() {
    if (path.empty()) return;
    fd = ListenUnixSocket(path, 0600, 255);
    if (fd < 0) throw EOSError("Cannot listen on \"" + path + "\": " + std::strerror(errno));
    struct stat st {};
    inode = lstat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

void TWebServer::TUnixListener::Close() {
    if (fd < 0) return;
    CloseSocket(fd);
    fd = INVALID_SOCKET_HANDLE;
    // Unless another server has put its own in its place meanwhile.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && uint64_t(st.st_ino) == inode) unlink(path.c_str());
}

uint16_t TWebServer::Port(size_t index) const { return socket_ ? socket_->ListeningPort(index) : 0; }

bool TWebServer::AddAction(const std::string& pathInfo, TWebProc proc, bool multiThreaded, bool authenticated,
                           TRunsOffLoopFunc runsOffLoop, TRunsOffLoopFunc runsOnRequestThread) {
    std::lock_guard lock(actionsLock_);
    auto next = std::make_shared<TActionArray>(*actions_);
    next->push_back(TActionStruct{pathInfo, std::move(proc), multiThreaded, authenticated, std::move(runsOffLoop),
                                  std::move(runsOnRequestThread)});
    actions_ = std::move(next);
    return true;
}

void TWebServer::SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc, const std::string& defaultRealm) {
    authenticationProc_ = std::move(proc);
    defaultRealm_ = defaultRealm;
}

void TWebServer::SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc) {
    SetAuthenticationConfiguration(std::move(proc), GetComputerNameStr());
}

int TWebServer::RequestThreadCount() { return core_ ? int(core_->requests->Started()) : 0; }

size_t TWebServer::ConnectionCount() { return core_ ? core_->connectionCount.load() : 0; }

size_t TWebServer::QueuedRequests() { return core_ ? core_->requests->Waiting() : 0; }

size_t TWebServer::OffLoopRequests() { return core_ ? core_->offLoop->Waiting() + core_->offLoop->Running() : 0; }

int64_t TWebServer::BodyBytesInFlight() { return core_ ? core_->bodyBytes.load() : 0; }

size_t TWebServer::CountInLoop(int state) {
    if (!core_) return 0;
    size_t total = 0;
    for (auto& shard : core_->shards) {
        auto count = std::make_shared<std::promise<size_t>>();
        std::future<size_t> counted = count->get_future();
        TShard* owner = shard.get();
        if (!owner->Post([owner, count, state] {
                size_t n = 0;
                for (const auto& [id, c] : owner->connections) n += c->state == state;
                count->set_value(n);
            }))
            continue;
        try {
            total += counted.get();
        } catch (const std::future_error&) {
            // the loop stopped first
        }
    }
    return total;
}

size_t TWebServer::SendingReplies() { return CountInLoop(TConnection::Sending); }

size_t TWebServer::WaitingForHeads() { return CountInLoop(TConnection::Head); }

void TWebServer::RunOnMain(const std::function<void()>& work) {
    if (mainLoop_) return mainLoop_->invoke(work);
    std::lock_guard lock(mainLock_);
    work();
}

std::shared_ptr<TParkedRequest> TWebServer::Park(TWebRequest& request) {
    TJob* job = static_cast<TJob*>(t_currentJob);
    if (!job || job->request.get() != &request || job->authenticateOnly)
        throw Exception("Only the action that serves a request can park it");
    if (!job->parked) {
        request.SetParked();
        job->parked = std::make_shared<TParked>(*this, core_, job->id, job->seq, job->request);
    }
    return job->parked;
}

bool TWebServer::CanPark(const TWebRequest& request) const {
    const TJob* job = static_cast<const TJob*>(t_currentJob);
    return job && job->request.get() == &request && !job->authenticateOnly;
}

// ---- request threads -----------------------------------------------------------------------------

void TWebServer::Work(TJob& job) {
    try {
        // A client that sends its next request soon after the reply is served on, with no
        // hand-over to the loop and back.
        while (Run(job) && Linger(job)) {
        }
    } catch (...) {
        GiveBack(job);
    }
}

// Nothing will answer this connection now: let it go rather than leave it waiting.
void TWebServer::GiveBack(TJob& job) {
    core_->bodyBytes -= std::exchange(job.charged, 0);
    TWebServer* self = this;
    uint64_t id = job.id;
    core_->Post(id, [self, id] { self->Drop(id, false); });
}

bool TWebServer::Run(TJob& job) {
    TWebRequest& request = *job.request;
    TWebResponse response(fileExpiration_, serverBanner_);
    if (job.authenticateOnly) {
        bool granted = false;
        try {
            granted = Authenticate(request, response);
        } catch (const std::exception& e) {
            response.SetStatusCode(500);
            response.Write(exceptionPage(e));
        }
        if (granted) {
            TWebServer* self = this;
            uint64_t id = job.id;
            core_->Post(id, [self, id] { self->Authenticated(id); });
            return false;
        }
        // The body was never read: the connection cannot carry another request.
        response.SetCloseConnection();
        Reply(job, response);
        return false;
    }
    t_currentJob = &job;
    try {
        Dispatch(job, request, response);
    } catch (const std::exception& e) {
        response.SetStatusCode(500);
        response.Write(exceptionPage(e));
    } catch (...) {
        response.SetStatusCode(500);
        response.Write(exceptionPage(Exception("Unknown exception")));
    }
    t_currentJob = nullptr;
    if (job.parked) {
        TWebServer* self = this;
        uint64_t id = job.id, seq = job.seq;
        auto parked = job.parked;
        core_->bodyBytes -= std::exchange(job.charged, 0);
        core_->Post(id, [self, id, seq, parked] { self->Parked(id, seq, parked); });
        return false;
    }
    bool kept = Reply(job, response);
    core_->bodyBytes -= std::exchange(job.charged, 0);
    if (onRequestCompleted_) {
        try {
            onRequestCompleted_(*this, request, response);
        } catch (...) {
        }
    }
    return kept;
}

void TWebServer::Dispatch(TJob& job, TWebRequest& request, TWebResponse& response) {
    if (request.PathInfo() == "/") request.SetPathInfo(defaultPage_);
    if (const TActionStruct* action = findAction(*job.actions, request.PathInfo())) {
        if (action->Authenticated && !job.authenticated && !Authenticate(request, response)) return;
        if (!action->Proc) return;
        if (action->MultiThreaded || (action->RunsOffLoop && action->RunsOffLoop(request.PathInfo())) ||
            (mainLoop_ && action->RunsOnRequestThread && action->RunsOnRequestThread(request.PathInfo())))
            action->Proc(*this, request, response);
        else
            RunOnMain([&] { action->Proc(*this, request, response); });
        return;
    }
    if (!job.authenticated && !Authenticate(request, response)) return;
    if (unknownAction_) {
        unknownAction_(*this, request, response);
        if (response.Finished()) return;
    }
    if (!rootPath_.empty()) {
        // Only regular files inside the root: no "..", backslash or NUL, no way out through a link.
        std::string file;
        struct stat info {};
        if (ResolveUnder(rootPath_, request.PathInfo().substr(std::min<size_t>(1, request.PathInfo().size())), file) &&
            stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            response.SendFile(file);
            return;
        }
    }
    response.SetStatusCode(404);
    response.Body().clear();
    response.Write(notFoundPage(request.PathInfo()));
}

bool TWebServer::Authenticate(TWebRequest& request, TWebResponse& response) {
    if (!authenticationProc_) return true;
    TWebRequestAccessType access = atAlways;
    std::string realm = defaultRealm_;
    std::vector<std::string> users, passwords;
    authenticationProc_(*this, request, response, access, realm, users, passwords);
    if (response.Finished()) return false;  // the procedure answered the request itself
    switch (access) {
        case atAlways: return true;
        case atNever:
            response.SetStatusCode(403);
            response.Write(authPage("  <BODY><H1>403 Forbidden.</H1>Access to the specified file or resource is not "
                                    "allowed.</BODY>"));
            return false;
        case atCredentials: break;
    }
    std::lock_guard lock(noncesLock_);
    TDigestResult digest =
        CheckDigest(request.GetHeaderFields("Authorization"), request.Method(), realm, users, passwords, nonces_);
    if (digest.Outcome == TDigestResult::Granted) {
        request.SetUserName(users[digest.UserIndex]);
        return true;
    }
    std::string nonce = digest.Outcome == TDigestResult::ChallengeSame ? digest.Nonce : nonces_.Issue();
    response.SetStatusCode(401);
    response.SetWWWAuthenticate(DigestChallenge(realm, nonce));
    response.Write(authPage("  <BODY><H1>401 Unauthorized.</H1></BODY>"));
    return false;
}

TWebServer::TOutput TWebServer::BuildOutput(const TWebRequest& request, TWebResponse& response) {
    TOutput out;
    if (!response.FileName().empty()) {
        int fd = open(response.FileName().c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            const int64_t size = info.st_size;
            const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            if (size <= MaxPackedFile && request.SupportsCompression() &&
                extensionListed(response.FileName(), compressedExtensions_)) {
                out.packed = PackedCopy(response.FileName(), fd, size, mtime);
                ::close(fd);
                fd = -1;
                if (out.packed) {
                    response.SetContentEncoding("deflate");
                    response.SetFileLength(int64_t(out.packed->size()));
                }
            } else {
                out.fd = fd;
                out.end = size;
                fd = -1;
                response.SetFileLength(size);
            }
        }
        if (fd >= 0) ::close(fd);
    }
    out.close = request.IsHttp10() || request.ConnectionClose() || response.CloseConnection();
    out.head = response.BuildHeader(request.IsHttp10(), out.close);
    if (request.MethodType() == wmHead) {
        out.packed.reset();
        out.Release();
    } else if (!out.packed && out.fd < 0) {
        // The completion handler still sees the body; without one it moves.
        if (onRequestCompleted_) out.body = response.Body();
        else out.body = std::move(response.Body());
    }
    return out;
}

std::shared_ptr<const std::string> TWebServer::PackedCopy(const std::string& path, int fd, int64_t size,
                                                          int64_t mtime) {
    TCore& core = *core_;
    {
        std::lock_guard lock(core.packedLock);
        auto it = core.packed.find(path);
        if (it != core.packed.end() && it->second.size == size && it->second.mtime == mtime) return it->second.data;
    }
    std::string raw(size_t(size), '\0');
    size_t got = 0;
    while (got < raw.size()) {
        ssize_t n = pread(fd, raw.data() + got, raw.size() - got, off_t(got));
        if (n <= 0) return nullptr;
        got += size_t(n);
    }
    auto data = std::make_shared<const std::string>(RawDeflate(raw, 1));
    std::lock_guard lock(core.packedLock);
    auto it = core.packed.find(path);
    if (it != core.packed.end()) {
        core.packedBytes -= it->second.data->size();
        core.packed.erase(it);
    }
    // A cache past its size starts over rather than tracking use.
    if (core.packedBytes + data->size() > MaxPackedCache) {
        core.packed.clear();
        core.packedBytes = 0;
    }
    core.packed.emplace(path, TCore::TPacked{size, mtime, data});
    core.packedBytes += data->size();
    return data;
}

bool TWebServer::Reply(TJob& job, TWebResponse& response) {
    auto out = std::make_shared<TOutput>();
    try {
        *out = BuildOutput(*job.request, response);
    } catch (const std::exception& e) {
        TWebResponse failed(0, serverBanner_);
        failed.SetStatusCode(500);
        failed.Write(exceptionPage(e));
        *out = BuildOutput(*job.request, failed);
    }
    // The loop leaves the connection alone while a request thread has it: write what goes at once,
    // unless replies before this one are still to go.
    int written = job.ahead ? 0 : out->WriteTo(job.fd);
    if (job.here) {
        job.hereOut = std::move(out);
        job.hereWritten = written;
        return false;
    }
    // Waiting for the next request costs a thread only while no complete request waits for one.
    if (written == 1 && !out->close && job.mayLinger && !core_->requests->WorkWaiting()) return true;
    TWebServer* self = this;
    uint64_t id = job.id, seq = job.seq;
    if (job.mainTicket && mainLoop_ && mainLoop_->isLoopThread()) {
        const bool first = core_->repliedOnMain.empty();
        core_->repliedOnMain.push_back({id, seq, out, written, job.mainTicket});
        if (first) {
            mainLoop_->atEndOfBatch([self, core = core_] {
                std::vector<TCore::TRepliedOnMain> all = std::move(core->repliedOnMain);
                core->repliedOnMain.clear();
                // One post to each loop that owns some of them.
                std::vector<std::shared_ptr<std::vector<TCore::TRepliedOnMain>>> byShard(core->shards.size());
                for (auto& r : all) {
                    auto& mine = byShard[r.id & ShardMask];
                    if (!mine) mine = std::make_shared<std::vector<TCore::TRepliedOnMain>>();
                    mine->push_back(std::move(r));
                }
                for (size_t i = 0; i < byShard.size(); ++i) {
                    if (!byShard[i]) continue;
                    core->shards[i]->Post([self, replies = byShard[i]] {
                        for (auto& r : *replies) self->Replied(r.id, r.seq, std::move(*r.out), r.written);
                    });
                }
            });
        }
        return false;
    }
    core_->Post(id, [self, id, seq, out, written] { self->Replied(id, seq, std::move(*out), written); });
    return false;
}

bool TWebServer::Linger(TJob& job) {
    const int64_t until = clock_.NowMs() + limits_.LingerMs;
    std::string in;
    size_t scanned = 0;
    for (;;) {
        TWaitResult wait = clock_.WaitUntil(job.fd, false, until, core_->requests->WorkWaitingFd());
        if (wait != TWaitResult::Ready) break;
        size_t had = in.size();
        in.resize(had + ReadChunk);
        ssize_t n = SocketRecv(job.fd, in.data() + had, ReadChunk);
        in.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n == 0 || (n < 0 && !WouldBlock(errno))) {
            TWebServer* self = this;
            uint64_t id = job.id;
            core_->Post(id, [self, id] { self->Drop(id, false); });
            return false;
        }
        if (n < 0) continue;
        THeadScan scan = ScanRequestHead(in, limits_.MaxHeaderSize, scanned);
        if (scan.State == THeadScan::Complete) {
            if (TakeLingered(job, in, scan.Length)) return true;
            break;
        }
        // A large or slow head is the loop's to wait for.
        if (scan.State == THeadScan::TooLarge || in.size() >= ReadChunk) break;
        scanned = in.size();
    }
    // Whatever came is the start of the next request: the loop goes on from there.
    TWebServer* self = this;
    uint64_t id = job.id;
    auto received = std::make_shared<std::string>(std::move(in));
    core_->Post(id, [self, id, received] { self->Resume(id, std::move(*received)); });
    return false;
}

// Only the plain case is served here: a whole request with its whole body and nothing behind it,
// for an action that runs on a request thread. Anything else (errors included) is the loop's.
bool TWebServer::TakeLingered(TJob& job, const std::string& in, size_t headLength) {
    std::shared_ptr<TWebRequest> request;
    try {
        request = std::make_shared<TWebRequest>(in.substr(0, headLength), job.info, limits_);
        if (request->MethodType() == wmNone) return false;
        request->CheckFraming();
    } catch (const std::exception&) {
        return false;
    }
    const size_t bodyStart = headLength + 4;
    if (request->ContentLength() != int64_t(in.size() - bodyStart)) return false;
    if (RouteOf(*job.actions, *request) != TRoute::RequestThread) return false;
    request->SetTimestamp(job.acceptedAt);
    request->SetRequestStart(clock_.NowMs());
    request->SetContent(std::vector<uint8_t>(in.begin() + ptrdiff_t(bodyStart), in.end()));
    job.request = std::move(request);
    job.authenticated = false;
    job.parked.reset();
    return true;
}

// ---- the loop thread -----------------------------------------------------------------------------

void TWebServer::LoopThreadBody(TShard& shard, std::promise<void>& ready) {
    TCore& core = *core_;
    const bool accepting = shard.index == 0;
    // Time-outs run on the server's clock.
    TMainLoop loop(clock_);
    t_shard = &shard;
    shard.ioLoop = &loop;
    {
        std::lock_guard lock(shard.loopLock);
        shard.loop = &loop;
    }
    if (accepting) {
        core.reserveFd = openReserve();
        WatchListeners(true);
    }
    ready.set_value();
    loop.run();
    if (shard.sweep) loop.stopTimer(shard.sweep);
    if (accepting) WatchListeners(false);
    {
        std::lock_guard lock(shard.loopLock);
        shard.loop = nullptr;
    }
    std::vector<uint64_t> ids;
    for (auto& [id, c] : shard.connections) ids.push_back(id);
    for (uint64_t id : ids) Drop(id, false);
    if (accepting) {
        if (core.reserveFd >= 0) ::close(core.reserveFd);
        core.reserveFd = -1;
    }
    shard.ioLoop = nullptr;
    t_shard = nullptr;
}

TMainLoop& TWebServer::Loop() { return *static_cast<TShard*>(t_shard)->ioLoop; }

void TWebServer::WatchListeners(bool on) {
    std::vector<TSocketHandle> listeners = socket_->Handles();
    for (const TUnixListener* l : {&local_, &relay_})
        if (l->fd >= 0) listeners.push_back(l->fd);
    for (TSocketHandle h : listeners) {
        if (on) Loop().watch(h, EPOLLIN, [this, h](uint32_t) { AcceptAll(h); });
        else Loop().unwatch(h);
    }
}

void TWebServer::PauseAccepting() {
    TCore& core = *core_;
    if (core.acceptPaused) return;
    core.acceptPaused = true;
    WatchListeners(false);
    auto timer = std::make_shared<TimerId>(0);
    *timer = Loop().addTimer(AcceptRetryMs, [this, timer] {
        Loop().stopTimer(*timer);
        core_->acceptPaused = false;
        WatchListeners(true);
    });
}

void TWebServer::AcceptAll(int listener) {
    TCore& core = *core_;
    while (!core.acceptPaused) {
        int fd = AcceptSocket(listener);
        if (fd < 0) {
            int error = errno;
            if (WouldBlock(error)) return;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            if ((error == EMFILE || error == ENFILE) && core.reserveFd >= 0) {
                // Out of descriptors: take the waiting client off the queue rather than let it
                // wake the loop again at once, then try again a little later.
                ::close(core.reserveFd);
                int dropped = AcceptSocket(listener);
                if (dropped >= 0) ::close(dropped);
                core.reserveFd = openReserve();
            }
            PauseAccepting();
            return;
        }
        TConnectionInfo info;
        if (listener == local_.fd) {
            uint32_t uid = 0;
            if (PeerUid(fd, uid)) info.PeerUid = uid;
        } else if (listener == relay_.fd) {
            info.Relayed = true;
        } else {
            if (!PeerAddress(fd, info.RemoteIP, info.RemotePort)) info.RemoteIP.clear();
            if (!LocalAddress(fd, info.LocalIP, info.LocalPort)) info.LocalIP.clear();
        }
        if (!core.Admit(info.RemoteIP, limits_.MaxConnections, limits_.MaxConnectionsPerAddress)) {
            static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            [[maybe_unused]] ssize_t n = SocketSend(fd, busy, sizeof busy - 1);
            CloseSocket(fd);
            continue;
        }
        SetSocketOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);  // every reply goes out in one write
        auto c = std::make_unique<TConnection>();
        const size_t shard = core.nextShard++ % core.shards.size();
        c->id = (core.nextId++ << ShardBits) | shard;
        c->fd = fd;
        c->info = std::move(info);
        c->acceptedAt = clock_.NowMs();
        c->deadline = clock_.NowMs() + limits_.HeaderTimeoutMs;
        {
            // The table as it is now serves the connection for its life.
            std::lock_guard lock(actionsLock_);
            c->actions = actions_;
        }
        if (shard == 0) {
            Adopt(std::move(c));
            continue;
        }
        // A connection whose loop has stopped is closed with the work that carried it.
        struct THandOver {
            std::shared_ptr<TCore> core;
            std::unique_ptr<TConnection> c;
            ~THandOver() {
                if (!c) return;
                CloseSocket(c->fd);
                core->Release(c->info.RemoteIP);
            }
        };
        auto handOver = std::make_shared<THandOver>();
        handOver->core = core_;
        handOver->c = std::move(c);
        TWebServer* self = this;
        core.shards[shard]->Post([self, handOver] { self->Adopt(std::move(handOver->c)); });
    }
}

void TWebServer::Adopt(std::unique_ptr<TConnection> c) {
    TShard& shard = *static_cast<TShard*>(t_shard);
    TConnection& ref = *c;
    shard.connections.emplace(c->id, std::move(c));
    if (!shard.sweep) shard.sweep = Loop().addTimer(SweepIntervalMs, [this] { Sweep(); });
    Rewatch(ref, ConnectionEvents);
}

void TWebServer::Rewatch(TConnection& c, uint32_t events) {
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

TWebServer::TConnection* TWebServer::Find(uint64_t id) {
    auto& connections = static_cast<TShard*>(t_shard)->connections;
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second.get();
}

void TWebServer::OnEvent(uint64_t id, uint32_t events) {
    TConnection* c = Find(id);
    if (!c) return;
    switch (c->state) {
        case TConnection::Head:
        case TConnection::Body: ReadSome(*c); break;
        case TConnection::Sending: Flush(*c); break;
        case TConnection::Parked: {
            char probe;
            ssize_t n = recv(c->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && !WouldBlock(errno)) || (events & (EPOLLHUP | EPOLLERR))) {
                Drop(id, false);
                return;
            }
            break;  // the next request waits until the parked one is answered
        }
        default: break;  // a request thread has it; reading goes on when the reply is out
    }
}

void TWebServer::ChargeBody(TConnection& c) {
    const int64_t held = int64_t(c.body.Held());
    core_->bodyBytes += held - c.charged;
    c.charged = held;
}

bool TWebServer::BodyFits(int64_t more) const { return more <= 0 || core_->bodyBytes.load() + more <= limits_.MaxBodyMemory; }

void TWebServer::ReadSome(TConnection& first) {
    const uint64_t id = first.id;
    TShard& shard = *static_cast<TShard*>(t_shard);
    struct TReading {
        TShard& shard;
        uint64_t previous;
        ~TReading() { shard.reading = previous; }
    } reading{shard, std::exchange(shard.reading, id)};
    // Edge-triggered: read until the socket has nothing more. A client that keeps sending heads
    // gets its turn again after the others; bodies wait for theirs in line (QueueBodyRead).
    for (int round = 0;; ++round) {
        if (round == 16) {
            TWebServer* self = this;
            Loop().post([self, id] {
                if (TConnection* c = self->Find(id)) self->ReadSome(*c);
            });
            return;
        }
        TConnection* found = Find(id);
        if (!found || (found->state != TConnection::Head && found->state != TConnection::Body)) return;
        TConnection& c = *found;
        if (c.state == TConnection::Body) {
            QueueBodyRead(c);
            return;
        }
        size_t had = c.in.size();
        c.in.resize(had + ReadChunk);
        ssize_t n = SocketRecv(c.fd, c.in.data() + had, ReadChunk);
        c.in.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n == 0) {
            Drop(id, false);  // the client closed
            return;
        }
        if (n < 0) {
            if (!WouldBlock(errno)) Drop(id, false);
            return;
        }
        Advance(c);
    }
}

void TWebServer::QueueBodyRead(TConnection& c) {
    TShard& core = *static_cast<TShard*>(t_shard);
    if (!c.awaitingBodyTurn) {
        c.awaitingBodyTurn = true;
        core.bodyTurns.push_back(c.id);
    }
    if (core.bodyPumpPosted) return;
    core.bodyPumpPosted = true;
    TWebServer* self = this;
    Loop().post([self] { self->PumpBodies(); });
}

// Many bodies streaming in at once must never keep the loop from new clients and short requests:
// each pass of the loop reads at most a few chunks of bodies, a chunk per connection in turn, and
// accepts and heads are looked at in between.
void TWebServer::PumpBodies() {
    TShard& core = *static_cast<TShard*>(t_shard);
    core.bodyPumpPosted = false;
    size_t budget = BodyBudgetPerPass;
    while (budget > 0 && !core.bodyTurns.empty()) {
        const uint64_t id = core.bodyTurns.front();
        core.bodyTurns.pop_front();
        TConnection* c = Find(id);
        if (!c) continue;
        c->awaitingBodyTurn = false;
        if (c->state != TConnection::Body) continue;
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
        c->body.Grow(size_t(n));
        c->rateWindowBytes += n;
        ChargeBody(*c);
        c->deadline = clock_.NowMs() + limits_.ContentTimeoutMs;
        budget -= std::min(budget, size_t(n));
        Advance(*c);  // may hand the complete request on
        // More may wait behind what was read: its next turn comes after the others'.
        if (TConnection* still = Find(id); still && still->state == TConnection::Body) QueueBodyRead(*still);
    }
    if (!core.bodyTurns.empty() && !core.bodyPumpPosted) {
        core.bodyPumpPosted = true;
        TWebServer* self = this;
        Loop().post([self] { self->PumpBodies(); });
    }
}

void TWebServer::Advance(TConnection& c) {
    if (c.state == TConnection::Head) {
        THeadScan scan = ScanRequestHead(c.in, limits_.MaxHeaderSize, c.scanned);
        if (scan.State == THeadScan::Incomplete) {
            c.scanned = c.in.size();
            if (c.in.capacity() > 4 * ReadChunk && c.in.size() < ReadChunk) c.in.shrink_to_fit();
            return;
        }
        if (scan.State == THeadScan::TooLarge) {
            Fail(c, 431, false);
            return;
        }
        std::string head = c.in.substr(0, scan.Length);
        c.in.erase(0, scan.Length + 4);
        c.scanned = 0;
        StartRequest(c, std::move(head));
        return;
    }
    if (c.state == TConnection::Body && int64_t(c.body.size()) >= c.bodyLength) Submit(c, false);
}

TWebServer::TRoute TWebServer::RouteOf(const TActionArray& actions, const TWebRequest& request) const {
    const std::string& path = request.PathInfo() == "/" ? defaultPage_ : request.PathInfo();
    const TActionStruct* action = findAction(actions, path);
    if (!action) return TRoute::RequestThread;
    if (action->RunsOffLoop && action->RunsOffLoop(path)) return TRoute::OffLoopThread;
    if (action->RunsOnRequestThread && action->RunsOnRequestThread(path))
        return mainLoop_ && !action->MultiThreaded ? TRoute::Here : TRoute::RequestThread;
    return mainLoop_ && !action->MultiThreaded ? TRoute::MainLoop : TRoute::RequestThread;
}

void TWebServer::StartRequest(TConnection& c, std::string head) {
    try {
        c.request = std::make_shared<TWebRequest>(std::move(head), c.info, limits_);
    } catch (const EHttpStatus& e) {
        Fail(c, e.Status(), false);
        return;
    } catch (const std::exception&) {
        Fail(c, 400, false);
        return;
    }
    c.seq = ++c.lastSeq;
    TWebRequest& request = *c.request;
    request.SetTimestamp(c.acceptedAt);
    request.SetRequestStart(clock_.NowMs());
    try {
        if (request.MethodType() == wmNone) throw EHttpStatus(501, "Method not implemented");
        request.CheckFraming();
        request.CheckHost();
    } catch (const EHttpStatus& e) {
        Fail(c, e.Status(), request.IsHttp10());
        return;
    }
    c.authenticated = false;
    c.bodyLength = request.ContentLength();
    c.route = RouteOf(*c.actions, request);
    // What came with the head is taken at once; nothing more is read for a path whose login is
    // not yet checked.
    const size_t take = size_t(std::min<int64_t>(c.bodyLength, int64_t(c.in.size())));
    if (int64_t(take) >= c.bodyLength) {
        c.body = TRequestBody(std::vector<uint8_t>(c.in.begin(), c.in.begin() + ptrdiff_t(take)));
        c.in.erase(0, take);
        Submit(c, false);
        return;
    }
    try {
        if (!BodyFits(int64_t(std::max(TRequestBody::HeldAtStart(size_t(c.bodyLength)), take))))
            throw EHttpStatus(503, "Too many bodies in flight");
        c.body = TRequestBody(size_t(c.bodyLength));
    } catch (const std::exception&) {
        Fail(c, 503, request.IsHttp10());
        return;
    }
    c.body.Append(c.in.data(), take);
    c.in.erase(0, take);
    ChargeBody(c);
    const TActionStruct* action = findAction(*c.actions, request.PathInfo() == "/" ? defaultPage_ : request.PathInfo());
    if (authenticationProc_ && (!action || action->Authenticated)) {
        Submit(c, true);
        return;
    }
    ReadBody(c);
}

void TWebServer::ReadBody(TConnection& c) {
    c.state = TConnection::Body;
    const int64_t now = clock_.NowMs();
    c.deadline = now + limits_.ContentTimeoutMs;
    c.bodyDeadline = now + limits_.BodyTimeoutMs;
    c.rateWindowStart = now;
    c.rateWindowBytes = int64_t(c.body.size());  // what came with the head counts
    if (!c.request->IsHttp10() && SameText(c.request->GetHeaderFields("Expect"), "100-continue")) {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] ssize_t n = SocketSend(c.fd, interim, sizeof interim - 1);
    }
}

// A request of a single-threaded action needs no request thread: the main loop runs it whole and
// writes what the socket takes at once, as a request thread would. So does the login check of a
// request whose body is still to come: the body is read only when it passes.
//
// Requests the client sent right behind it (pipelined) that are whole and go to the main loop too
// run with it, in one pass of the main loop, so that writes sent together share a commit; their
// replies follow in order.
bool TWebServer::SubmitToMain(TConnection& c, bool authenticateOnly) {
    TCore& core = *core_;
    if (core.onMain.load() >= limits_.MaxQueuedRequests) return false;
    struct TTicket {
        std::shared_ptr<TCore> core;
        ~TTicket() {
            if (core) --core->onMain;
        }
    };
    auto makeJob = [&] {
        auto ticket = std::make_shared<TTicket>();
        ticket->core = core_;
        ++core.onMain;
        auto job = std::make_shared<TJob>();
        job->Take(c);
        job->authenticateOnly = authenticateOnly;
        job->mainTicket = ticket;
        return job;
    };
    std::vector<std::shared_ptr<TJob>> jobs{makeJob()};
    c.state = authenticateOnly ? TConnection::Authenticating : TConnection::Working;
    if (!authenticateOnly && !c.request->IsHttp10() && !c.request->ConnectionClose()) {
        while (std::shared_ptr<TWebRequest> next = TakeRunAhead(c)) {
            auto& job = jobs.emplace_back(makeJob());
            job->seq = ++c.lastSeq;
            job->request = next;
            job->authenticated = false;
            job->ahead = true;
            c.ahead.push_back({job->seq, std::move(next), std::nullopt, nullptr});
        }
    }
    if (jobs.size() > 1)
        for (const std::shared_ptr<TJob>& job : jobs) job->request->SetSentTogether();
    // Dropped unrun when the main loop stops first; the tickets count them done either way. Stop
    // waits for them, so the server is still there when they run.
    mainLoop_->post([this, core = core_, jobs = std::move(jobs)] {
        for (const std::shared_ptr<TJob>& job : jobs) {
            try {
                Run(*job);
            } catch (...) {
                TWebServer* self = this;
                uint64_t id = job->id;
                core->Post(id, [self, id] { self->Drop(id, false); });
                return;
            }
        }
    });
    return true;
}

// The next request in what the connection has received, when it may run ahead: whole (body
// included), bound for the main loop and leaving the connection open. Anything else, a request
// the server would refuse included, waits for the replies before it and goes the usual way.
std::shared_ptr<TWebRequest> TWebServer::TakeRunAhead(TConnection& c) {
    if (c.ahead.size() >= MaxRunAhead || c.in.empty() || core_->onMain.load() >= limits_.MaxQueuedRequests) return nullptr;
    THeadScan scan = ScanRequestHead(c.in, limits_.MaxHeaderSize, 0);
    if (scan.State != THeadScan::Complete) return nullptr;
    std::shared_ptr<TWebRequest> request;
    try {
        request = std::make_shared<TWebRequest>(c.in.substr(0, scan.Length), c.info, limits_);
        if (request->MethodType() == wmNone) return nullptr;
        request->CheckFraming();
        request->CheckHost();
    } catch (const std::exception&) {
        return nullptr;
    }
    const size_t bodyStart = scan.Length + 4;
    const int64_t length = request->ContentLength();
    if (request->IsHttp10() || request->ConnectionClose() || int64_t(c.in.size() - bodyStart) < length ||
        SameText(request->GetHeaderFields("Expect"), "100-continue") ||
        RouteOf(*c.actions, *request) != TRoute::MainLoop)
        return nullptr;
    request->SetTimestamp(c.acceptedAt);
    request->SetRequestStart(clock_.NowMs());
    const auto body = c.in.begin() + ptrdiff_t(bodyStart);
    request->SetContent(std::vector<uint8_t>(body, body + ptrdiff_t(length)));
    c.in.erase(0, bodyStart + size_t(length));
    return request;
}

// A quick read is answered by the loop that read it, with no hand-over to another thread and back.
void TWebServer::RunHere(TConnection& c) {
    TCore& core = *core_;
    if (core.stopping.load()) {
        Fail(c, 503, c.request->IsHttp10());
        return;
    }
    const uint64_t id = c.id;
    TJob job;
    job.Take(c);
    job.here = true;
    c.state = TConnection::Working;
    ++core.runningHere;
    try {
        Run(job);
    } catch (...) {
        job.hereOut.reset();
        job.parked.reset();
    }
    --core.runningHere;
    if (job.parked) return;  // Parked takes the connection over
    TConnection* still = Find(id);
    if (!still) return;
    if (!job.hereOut) {
        Drop(id, false);
        return;
    }
    // A reply not wholly out, or one that ends the connection, goes on as one from a thread does;
    // what follows the plain case never leads back here but through the loop.
    if (job.hereWritten != 1 || job.hereOut->close) {
        Replied(id, job.seq, std::move(*job.hereOut), job.hereWritten);
        return;
    }
    TConnection& done = *still;
    Uncharge(done);
    done.request.reset();
    done.state = TConnection::Head;
    done.deadline = clock_.NowMs() + limits_.HeaderTimeoutMs;
    // The reading that brought this request goes on with the socket; a request the client sent
    // behind it, or one whose body came in turns, goes on in the loop's next pass, never deeper.
    if (static_cast<TShard*>(t_shard)->reading == id && done.in.empty()) return;
    TWebServer* self = this;
    Loop().post([self, id] {
        if (TConnection* next = self->Find(id); next && next->state == TConnection::Head) self->NextRequest(*next);
    });
}

void TWebServer::Authenticated(uint64_t id) {
    TConnection* c = Find(id);
    if (!c) return;
    c->authenticated = true;
    ReadBody(*c);
    ReadSome(*c);  // what came meanwhile raised its edge while nobody read
}

void TWebServer::Submit(TConnection& c, bool authenticateOnly) {
    TCore& core = *core_;
    if (!authenticateOnly) {
        c.request->SetContent(std::move(c.body));
        c.body = {};
    }
    // The main loop runs its own requests and every login check of a body still to come; request
    // threads only ever get complete requests.
    if (mainLoop_ && (authenticateOnly || c.route == TRoute::MainLoop)) {
        if (!SubmitToMain(c, authenticateOnly)) Fail(c, 503, c.request->IsHttp10());
        return;
    }
    if (c.route == TRoute::Here) {
        RunHere(c);
        return;
    }
    auto job = std::make_shared<TJob>();
    job->Take(c);
    job->authenticateOnly = authenticateOnly;
    const bool offLoop = c.route == TRoute::OffLoopThread && !authenticateOnly;
    TWorkQueue& queue = offLoop ? *core.offLoop : *core.requests;
    if (queue.Stopping()) return;
    // A request thread may keep a keep-alive connection for its next request when the loop holds
    // nothing of it; the loop then stops watching it until it has it back.
    if (!authenticateOnly && !offLoop && limits_.LingerMs > 0 && c.in.empty() && !c.request->IsHttp10() &&
        !c.request->ConnectionClose()) {
        job->mayLinger = true;
        job->charged = std::exchange(c.charged, 0);
        job->info = c.info;
        job->acceptedAt = c.acceptedAt;
    }
    TWebServer* self = this;
    TWork work{.Run = [self, job] { self->Work(*job); }, .Dropped = [self, job] { self->GiveBack(*job); }};
    if (offLoop) work.ShareName = LowerCase(c.request->PathInfo());
    if (!queue.Post(std::move(work))) {
        c.charged += std::exchange(job->charged, 0);
        Fail(c, 503, c.request->IsHttp10());
        return;
    }
    if (job->mayLinger) Rewatch(c, NoConnectionEvents);
    c.state = authenticateOnly ? TConnection::Authenticating : TConnection::Working;
}

void TWebServer::Replied(uint64_t id, uint64_t seq, TOutput out, int written) {
    TConnection* c = Find(id);
    if (!c) return;
    if (TConnection::TAhead* ahead = c->Ahead(seq)) {
        ahead->out = std::move(out);  // never written: its turn comes after the replies before it
        return;
    }
    Uncharge(*c);
    Rewatch(*c, ConnectionEvents);
    c->request.reset();
    c->out = std::move(out);
    if (written < 0) {
        Drop(id, false);
        return;
    }
    c->state = TConnection::Sending;
    c->deadline = clock_.NowMs() + limits_.SendTimeoutMs;
    // A socket that was full may have drained before the loop took over: try again rather than
    // wait for an edge that has passed.
    if (written > 0) Sent(*c);
    else Flush(*c);
}

void TWebServer::Parked(uint64_t id, uint64_t seq, std::shared_ptr<TParked> parked) {
    TConnection* c = Find(id);
    if (!c) {
        parked->Abandon();
        return;
    }
    if (TConnection::TAhead* ahead = c->Ahead(seq)) {
        if (std::optional<TOutput> early = parked->Arm()) ahead->out = std::move(*early);
        else ahead->parked = std::move(parked);
        return;
    }
    Uncharge(*c);
    Rewatch(*c, ConnectionEvents);  // a client that leaves is noticed
    c->state = TConnection::Parked;
    c->parked = parked;
    std::optional<TOutput> early = parked->Arm();
    if (early) {
        SendParked(id, seq, std::move(*early));
        return;
    }
}

void TWebServer::SendParked(uint64_t id, uint64_t seq, TOutput out) {
    TConnection* c = Find(id);
    if (!c) return;
    if (TConnection::TAhead* ahead = c->Ahead(seq)) {
        ahead->parked.reset();
        ahead->out = std::move(out);
        return;
    }
    if (c->state != TConnection::Parked) return;
    c->parked.reset();
    c->request.reset();
    c->out = std::move(out);
    c->state = TConnection::Sending;
    c->deadline = clock_.NowMs() + limits_.SendTimeoutMs;
    Flush(*c);
}

void TWebServer::Flush(TConnection& c) {
    int result = c.out.WriteTo(c.fd);
    if (result < 0) {
        Drop(c.id, false);
        return;
    }
    c.deadline = clock_.NowMs() + limits_.SendTimeoutMs;  // progress renews the limit
    if (result == 0) return;  // the next writable edge goes on
    Sent(c);
}

void TWebServer::Resume(uint64_t id, std::string received) {
    TConnection* c = Find(id);
    if (!c) return;
    Rewatch(*c, ConnectionEvents);
    c->request.reset();
    c->in.insert(0, received);
    c->scanned = 0;
    NextRequest(*c);
}

void TWebServer::Sent(TConnection& c) {
    if (c.out.close) {
        Drop(c.id, true);
        return;
    }
    c.out = TOutput();
    if (c.ahead.empty()) {
        NextRequest(c);
        return;
    }
    // The next reply in line goes out as soon as it is made.
    TConnection::TAhead next = std::move(c.ahead.front());
    c.ahead.pop_front();
    c.seq = next.seq;
    c.request = std::move(next.request);
    if (next.out) {
        c.out = std::move(*next.out);
        c.state = TConnection::Sending;
        c.deadline = clock_.NowMs() + limits_.SendTimeoutMs;
        Flush(c);
    } else if (next.parked) {
        c.parked = std::move(next.parked);
        c.state = TConnection::Parked;
    } else {
        c.state = TConnection::Working;
    }
}

void TWebServer::NextRequest(TConnection& c) {
    c.state = TConnection::Head;
    c.deadline = clock_.NowMs() + limits_.HeaderTimeoutMs;
    const uint64_t id = c.id;
    // A request the client sent behind the last one may be there already; what came while the
    // request ran raised its edge while nobody read.
    if (!c.in.empty()) Advance(c);
    if (TConnection* still = Find(id)) ReadSome(*still);
}

void TWebServer::Fail(TConnection& c, int status, bool http10) {
    TWebResponse response(0, serverBanner_);
    response.SetStatusCode(status);
    response.Write(statusPage(status));
    std::string head = response.BuildHeader(http10, true);
    if (status == 503) head.insert(head.size() - 2, "Retry-After: " + IntToStr(limits_.RetryAfterSeconds) + "\r\n");
    Uncharge(c);
    c.request.reset();
    c.body = {};
    c.out = TOutput();
    c.out.head = std::move(head);
    c.out.body = std::move(response.Body());
    c.out.close = true;
    c.state = TConnection::Sending;
    Flush(c);
}

void TWebServer::Uncharge(TConnection& c) {
    core_->bodyBytes -= c.charged;
    c.charged = 0;
}

void TWebServer::Drop(uint64_t id, bool graceful) {
    auto& connections = static_cast<TShard*>(t_shard)->connections;
    auto it = connections.find(id);
    if (it == connections.end()) return;
    std::unique_ptr<TConnection> c = std::move(it->second);
    connections.erase(it);
    if (c->watching) Loop().unwatch(c->fd);
    if (c->parked) c->parked->Abandon();
    for (TConnection::TAhead& ahead : c->ahead)
        if (ahead.parked) ahead.parked->Abandon();
    Uncharge(*c);
    core_->Release(c->info.RemoteIP);
    if (graceful) {
        ShutdownSocket(c->fd, true);
        GetCloseHandler().AddSocket(c->fd);
    } else {
        CloseSocket(c->fd);
    }
}

void TWebServer::Sweep() {
    TShard& shard = *static_cast<TShard*>(t_shard);
    if (shard.connections.empty()) {
        Loop().stopTimer(shard.sweep);
        shard.sweep = 0;
        return;
    }
    const int64_t now = clock_.NowMs();
    enum { Silent, BodyLate };
    std::vector<std::pair<uint64_t, int>> expired;
    for (auto& [id, c] : shard.connections) {
        switch (c->state) {
            case TConnection::Head:
            case TConnection::Sending:
                if (now >= c->deadline) expired.push_back({id, Silent});
                break;
            case TConnection::Body: {
                if (now >= c->deadline || now >= c->bodyDeadline) {
                    expired.push_back({id, BodyLate});
                    break;
                }
                // A body that trickles in holds its memory for as long as the client likes.
                const int64_t window = now - c->rateWindowStart;
                if (limits_.MinBodyBytesPerSecond <= 0 || window < limits_.BodyRateWindowMs) break;
                if (c->rateWindowBytes * 1000 < limits_.MinBodyBytesPerSecond * window) {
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
        TConnection* c = Find(id);
        if (!c) continue;
        if (what == Silent) {
            Drop(id, false);
            continue;
        }
        // A body that stopped coming, or comes too slowly: the client took too long.
        Fail(*c, 408, c->request->IsHttp10());
    }
}

}  // namespace nc
