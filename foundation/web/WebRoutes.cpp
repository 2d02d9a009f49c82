// Where a complete request of the HTTP server runs, one road per kind of job: a request thread or
// a thread for requests that wait on peers (TThreadJob), the main loop (TMainJob) or the I/O loop
// that read it (TIoLoopJob). Every road runs the login check, the action or the static file alike
// (Run); the job's kind says where its reply goes (Deliver).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "foundation/SafePath.h"
#include "foundation/WLBSockets.h"
#include "foundation/web/WebCore.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

thread_local TWebJob* t_currentJob = nullptr;  // the job whose action the calling thread runs

// Requests of one connection run ahead of their turn at most (SubmitToMain).
constexpr size_t MaxRunAhead = 64;

}  // namespace

int TWebCore::ReadRequest(std::string head, const TConnectionInfo& info, int64_t acceptedAt,
                          std::shared_ptr<TWebRequest>& request) const {
    try {
        request = std::make_shared<TWebRequest>(std::move(head), info, limits);
    } catch (const EHttpStatus& e) {
        return e.Status();
    } catch (const std::exception&) {
        return 400;
    }
    try {
        if (request->MethodType() == wmNone) throw EHttpStatus(501, "Method not implemented");
        request->CheckFraming();
        request->CheckHost();
    } catch (const EHttpStatus& e) {
        return e.Status();
    }
    request->SetTimestamp(acceptedAt);
    request->SetRequestStart(clock.NowMs());
    return 0;
}

TRoute TWebCore::RouteOf(const TActionArray& actions, const TWebRequest& request) const {
    const std::string& path = request.PathInfo() == "/" ? settings->defaultPage : request.PathInfo();
    const TActionStruct* action = FindAction(actions, path);
    if (!action) return TRoute::RequestThread;
    if (action->RunsOffLoop && action->RunsOffLoop(path)) return TRoute::OffLoopThread;
    if (action->RunsOnIoLoop && action->RunsOnIoLoop(path))
        return mainLoop && !action->MultiThreaded ? TRoute::IoLoop : TRoute::RequestThread;
    return mainLoop && !action->MultiThreaded ? TRoute::MainLoop : TRoute::RequestThread;
}

// ---- handing requests on (on the connection's loop) ----------------------------------------------

void TWebCore::Submit(TWebConnection& c) {
    c.request->SetContent(std::move(c.body));
    c.body = {};
    switch (c.route) {
        case TRoute::MainLoop:
            if (!mainLoop) break;
            if (!SubmitToMain(c, false)) Fail(c, 503, c.request->IsHttp10());
            return;
        case TRoute::IoLoop: RunOnIoLoop(c); return;
        case TRoute::RequestThread:
        case TRoute::OffLoopThread: break;
    }
    auto job = std::make_shared<TThreadJob>(c);
    const bool offLoopThread = c.route == TRoute::OffLoopThread;
    TWorkQueue& queue = offLoopThread ? *offLoop : *requests;
    if (queue.Stopping()) return;
    // A request thread may keep a keep-alive connection for its next request when the loop holds
    // nothing of it; the loop then stops watching it until it has it back.
    if (!offLoopThread && limits.LingerMs > 0 && c.in.empty() && !c.request->IsHttp10() &&
        !c.request->ConnectionClose()) {
        job->mayLinger = true;
        job->charged = std::exchange(c.charged, 0);
        job->info = c.info;
        job->acceptedAt = c.acceptedAt;
    }
    TWork work{.Run = [this, job] { Work(*job); }, .Dropped = [this, job] { GiveBack(*job); }};
    if (offLoopThread) work.ShareName = LowerCase(c.request->PathInfo());
    if (!queue.Post(std::move(work))) {
        c.charged += std::exchange(job->charged, 0);
        Fail(c, 503, c.request->IsHttp10());
        return;
    }
    if (job->mayLinger) Rewatch(c, NoConnectionEvents);
    c.state = TWebConnection::Working;
}

// The main loop runs the login check of a request whose body is still to come, so that the body
// is read only when it passes; without a main loop a request thread does.
void TWebCore::SubmitLoginCheck(TWebConnection& c) {
    if (mainLoop) {
        if (!SubmitToMain(c, true)) Fail(c, 503, c.request->IsHttp10());
        return;
    }
    auto job = std::make_shared<TThreadJob>(c);
    if (requests->Stopping()) return;
    TWork work{.Run = [this, job] {
                   try {
                       CheckLogin(*job);
                   } catch (...) {
                       GiveBack(*job);
                   }
               },
               .Dropped = [this, job] { GiveBack(*job); }};
    if (!requests->Post(std::move(work))) {
        Fail(c, 503, c.request->IsHttp10());
        return;
    }
    c.state = TWebConnection::Authenticating;
}

// A request of a single-threaded action needs no request thread: the main loop runs it whole and
// writes what the socket takes at once, as a request thread would. So does the login check of a
// request whose body is still to come (loginCheck).
//
// Requests the client sent right behind it (pipelined) that are whole and go to the main loop too
// run with it, in one pass of the main loop, so that writes sent together share a commit; their
// replies follow in order.
bool TWebCore::SubmitToMain(TWebConnection& c, bool loginCheck) {
    if (onMain.load() >= limits.MaxQueuedRequests) return false;
    // Counts the job as on the main loop for as long as it lives.
    struct TTicket {
        std::shared_ptr<TWebCore> core;
        ~TTicket() {
            if (core) --core->onMain;
        }
    };
    auto makeJob = [&] {
        auto ticket = std::make_shared<TTicket>();
        ticket->core = shared_from_this();
        ++onMain;
        return std::make_shared<TMainJob>(c, ticket);
    };
    std::vector<std::shared_ptr<TMainJob>> jobs{makeJob()};
    c.state = loginCheck ? TWebConnection::Authenticating : TWebConnection::Working;
    if (!loginCheck && !c.request->IsHttp10() && !c.request->ConnectionClose()) {
        while (std::shared_ptr<TWebRequest> next = TakeRunAhead(c)) {
            auto& job = jobs.emplace_back(makeJob());
            job->seq = ++c.lastSeq;
            job->request = next;
            job->authenticated = false;
            job->ahead = true;
            c.ahead.push_back({job->seq, std::move(next), std::nullopt, {}, false});
        }
    }
    // Dropped unrun when the main loop stops first; the tickets count them done either way. Stop
    // waits for them, so the core is still there when they run.
    mainLoop->post([this, loginCheck, jobs = std::move(jobs)] {
        for (const std::shared_ptr<TMainJob>& job : jobs) {
            try {
                if (loginCheck) CheckLogin(*job);
                else Run(*job);
            } catch (...) {
                uint64_t id = job->id;
                Post(id, [this, id] { Drop(id, false); });
                return;
            }
        }
    });
    return true;
}

// The next request in what the connection has received, when it may run ahead: whole (body
// included), bound for the main loop and leaving the connection open. Anything else, a request
// the server would refuse included, waits for the replies before it and goes the usual way.
std::shared_ptr<TWebRequest> TWebCore::TakeRunAhead(TWebConnection& c) {
    if (c.ahead.size() >= MaxRunAhead || c.in.empty() || onMain.load() >= limits.MaxQueuedRequests) return nullptr;
    THeadScan scan = ScanRequestHead(c.in, limits.MaxHeaderSize, 0);
    if (scan.State != THeadScan::Complete) return nullptr;
    std::shared_ptr<TWebRequest> request;
    if (ReadRequest(c.in.substr(0, scan.Length), c.info, c.acceptedAt, request) != 0) return nullptr;
    const size_t bodyStart = scan.Length + 4;
    const int64_t length = request->ContentLength();
    if (request->IsHttp10() || request->ConnectionClose() || int64_t(c.in.size() - bodyStart) < length ||
        SameText(request->GetHeaderFields("Expect"), "100-continue") ||
        RouteOf(*c.actions, *request) != TRoute::MainLoop)
        return nullptr;
    const auto body = c.in.begin() + ptrdiff_t(bodyStart);
    request->SetContent(std::vector<uint8_t>(body, body + ptrdiff_t(length)));
    c.in.erase(0, bodyStart + size_t(length));
    return request;
}

// A quick read is answered by the loop that read it, with no hand-over to another thread and back.
void TWebCore::RunOnIoLoop(TWebConnection& c) {
    if (stopping.load()) {
        Fail(c, 503, c.request->IsHttp10());
        return;
    }
    const uint64_t id = c.id;
    TIoLoopJob job(c);
    c.state = TWebConnection::Working;
    ++runningOnIoLoops;
    try {
        Run(job);
    } catch (...) {
        job.out.reset();
        job.parked.reset();
    }
    --runningOnIoLoops;
    if (job.parked) return;  // Parked takes the connection over
    TWebConnection* still = Find(id);
    if (!still) return;
    if (!job.out) {
        Drop(id, false);
        return;
    }
    // A reply not wholly out, or one that ends the connection, goes on as one from a thread does;
    // what follows the plain case never leads back here but through the loop.
    if (job.written != 1 || job.out->close) {
        Replied(id, job.seq, std::move(*job.out), job.written);
        return;
    }
    TWebConnection& done = *still;
    Uncharge(done);
    done.request.reset();
    done.state = TWebConnection::Head;
    done.deadline = clock.NowMs() + limits.HeaderTimeoutMs;
    // The reading that brought this request goes on with the socket; a request the client sent
    // behind it, or one whose body came in turns, goes on in the loop's next pass, never deeper.
    if (Shard().reading == id && done.in.empty()) return;
    Loop().post([this, id] {
        if (TWebConnection* next = Find(id); next && next->state == TWebConnection::Head) NextRequest(*next);
    });
}

// ---- running a job (on the thread of its road) ---------------------------------------------------

void TWebCore::Work(TThreadJob& job) {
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
void TWebCore::GiveBack(TWebJob& job) {
    bodies.GiveBack(job.charged);
    uint64_t id = job.id;
    Post(id, [this, id] { Drop(id, false); });
}

void TWebCore::CheckLogin(TWebJob& job) {
    TWebResponse response(settings->fileExpiration, settings->serverBanner);
    bool granted = false;
    try {
        granted = Authenticate(*job.request, response);
    } catch (const std::exception& e) {
        response.SetStatusCode(500);
        response.Write(ExceptionPage(e));
    }
    if (granted) {
        uint64_t id = job.id;
        Post(id, [this, id] { Authenticated(id); });
        return;
    }
    // The body was never read: the connection cannot carry another request.
    response.SetCloseConnection();
    Reply(job, response);
}

bool TWebCore::Run(TWebJob& job) {
    TWebRequest& request = *job.request;
    TWebResponse response(settings->fileExpiration, settings->serverBanner);
    t_currentJob = &job;
    try {
        Dispatch(job, request, response);
    } catch (const std::exception& e) {
        response.SetStatusCode(500);
        response.Write(ExceptionPage(e));
    } catch (...) {
        response.SetStatusCode(500);
        response.Write(ExceptionPage(Exception("Unknown exception")));
    }
    t_currentJob = nullptr;
    if (job.parked) {
        uint64_t id = job.id, seq = job.seq;
        auto parked = job.parked;
        bodies.GiveBack(job.charged);
        Post(id, [this, id, seq, parked] { Parked(id, seq, parked); });
        return false;
    }
    bool kept = Reply(job, response);
    bodies.GiveBack(job.charged);
    if (settings->onRequestCompleted) {
        try {
            settings->onRequestCompleted(server, request, response);
        } catch (...) {
        }
    }
    return kept;
}

void TWebCore::Dispatch(TWebJob& job, TWebRequest& request, TWebResponse& response) {
    if (request.PathInfo() == "/") request.SetPathInfo(settings->defaultPage);
    if (const TActionStruct* action = FindAction(*job.actions, request.PathInfo())) {
        if (action->Authenticated && !job.authenticated && !Authenticate(request, response)) return;
        if (!action->Proc) return;
        if (action->MultiThreaded || (action->RunsOffLoop && action->RunsOffLoop(request.PathInfo())) ||
            (mainLoop && action->RunsOnIoLoop && action->RunsOnIoLoop(request.PathInfo())))
            action->Proc(server, request, response);
        else
            settings->RunOnMain([&] { action->Proc(server, request, response); });
        return;
    }
    if (!job.authenticated && !Authenticate(request, response)) return;
    if (settings->unknownAction) {
        settings->unknownAction(server, request, response);
        if (response.Finished()) return;
    }
    const std::string& root = settings->rootPath;
    if (!root.empty()) {
        // Only regular files inside the root: no "..", backslash or NUL, no way out through a link.
        std::string file;
        struct stat info {};
        if (ResolveUnder(root, request.PathInfo().substr(std::min<size_t>(1, request.PathInfo().size())), file) &&
            stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            response.SendFile(file);
            return;
        }
    }
    response.SetStatusCode(404);
    response.Body().clear();
    response.Write(NotFoundPage(request.PathInfo()));
}

bool TWebCore::Authenticate(TWebRequest& request, TWebResponse& response) {
    if (!settings->authenticationProc) return true;
    TWebRequestAccessType access = atAlways;
    std::string realm = settings->defaultRealm;
    std::vector<std::string> users, passwords;
    settings->authenticationProc(server, request, response, access, realm, users, passwords);
    if (response.Finished()) return false;  // the procedure answered the request itself
    switch (access) {
        case atAlways: return true;
        case atNever:
            response.SetStatusCode(403);
            response.Write(AuthPage("  <BODY><H1>403 Forbidden.</H1>Access to the specified file or resource is not "
                                    "allowed.</BODY>"));
            return false;
        case atCredentials: break;
    }
    std::lock_guard lock(settings->noncesLock);
    TNonceTable& nonces = settings->nonces;
    TDigestResult digest =
        CheckDigest(request.GetHeaderFields("Authorization"), request.Method(), realm, users, passwords, nonces);
    if (digest.Outcome == TDigestResult::Granted) {
        request.SetUserName(users[digest.UserIndex]);
        return true;
    }
    std::string nonce = digest.Outcome == TDigestResult::ChallengeSame ? digest.Nonce : nonces.Issue();
    response.SetStatusCode(401);
    response.SetWWWAuthenticate(DigestChallenge(realm, nonce));
    response.Write(AuthPage("  <BODY><H1>401 Unauthorized.</H1></BODY>"));
    return false;
}

bool TWebCore::Reply(TWebJob& job, TWebResponse& response) {
    return job.Deliver(*this, std::make_shared<TWebOutput>(MakeOutput(*settings, packed, *job.request, response)));
}

// ---- where each kind of job's reply goes ---------------------------------------------------------

bool TThreadJob::Deliver(TWebCore& core, std::shared_ptr<TWebOutput> out) {
    const int written = out->WriteTo(fd);
    // Waiting for the next request costs a thread only while no complete request waits for one.
    if (written == 1 && !out->close && mayLinger && !core.requests->WorkWaiting()) return true;
    core.PostReplied(id, seq, std::move(out), written);
    return false;
}

bool TMainJob::Deliver(TWebCore& core, std::shared_ptr<TWebOutput> out) {
    // Unless replies before this one are still to go.
    const int written = ahead ? 0 : out->WriteTo(fd);
    if (core.mainLoop && core.mainLoop->isLoopThread()) core.RepliedOnMain(id, seq, std::move(out), written, ticket);
    else core.PostReplied(id, seq, std::move(out), written);
    return false;
}

bool TIoLoopJob::Deliver(TWebCore&, std::shared_ptr<TWebOutput> made) {
    written = made->WriteTo(fd);
    out = std::move(made);
    return false;
}

// ---- a thread that lingers on its connection -----------------------------------------------------

bool TWebCore::Linger(TThreadJob& job) {
    const int64_t until = clock.NowMs() + limits.LingerMs;
    std::string in;
    size_t scanned = 0;
    bool ended = false;
    for (;;) {
        TWaitResult wait = clock.WaitUntil(job.fd, false, until, requests->WorkWaitingFd());
        if (wait != TWaitResult::Ready) break;
        size_t had = in.size();
        in.resize(had + ReadChunk);
        ssize_t n = SocketRecv(job.fd, in.data() + had, ReadChunk);
        in.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n < 0 && !WouldBlock(errno)) {
            uint64_t id = job.id;
            Post(id, [this, id] { Drop(id, false); });
            return false;
        }
        if (n == 0) {
            // The client sends no more; what it sent before is still the loop's to answer.
            ended = true;
            break;
        }
        if (n < 0) continue;
        THeadScan scan = ScanRequestHead(in, limits.MaxHeaderSize, scanned);
        if (scan.State == THeadScan::Complete) {
            if (TakeLingered(job, in, scan.Length)) return true;
            break;
        }
        // A large or slow head is the loop's to wait for, and one it refuses the loop's to answer.
        if (scan.State != THeadScan::Incomplete || in.size() >= ReadChunk) break;
        scanned = in.size();
    }
    // Whatever came is the start of the next request: the loop goes on from there.
    uint64_t id = job.id;
    auto received = std::make_shared<std::string>(std::move(in));
    Post(id, [this, id, received, ended] { Resume(id, std::move(*received), ended); });
    return false;
}

// Only the plain case is served here: a whole request with its whole body and nothing behind it,
// for an action that runs on a request thread. Anything else (errors included) is the loop's.
bool TWebCore::TakeLingered(TThreadJob& job, const std::string& in, size_t headLength) {
    std::shared_ptr<TWebRequest> request;
    if (ReadRequest(in.substr(0, headLength), job.info, job.acceptedAt, request) != 0) return false;
    const size_t bodyStart = headLength + 4;
    if (request->ContentLength() != int64_t(in.size() - bodyStart)) return false;
    if (RouteOf(*job.actions, *request) != TRoute::RequestThread) return false;
    request->SetContent(std::vector<uint8_t>(in.begin() + ptrdiff_t(bodyStart), in.end()));
    job.request = std::move(request);
    job.authenticated = false;
    job.parked.reset();
    return true;
}

// ---- parking -------------------------------------------------------------------------------------

std::shared_ptr<TParkedRequest> TWebCore::Park(TWebRequest& request) {
    TWebJob* job = t_currentJob;
    if (!job || job->request.get() != &request)
        throw Exception("Only the action that serves a request can park it");
    if (!job->parked) {
        request.SetParked();
        job->parked = std::make_shared<TParkedReply>(weak_from_this(), job->id, job->seq, job->request);
    }
    return job->parked;
}

bool TWebCore::CanPark(const TWebRequest& request) const {
    const TWebJob* job = t_currentJob;
    return job && job->request.get() == &request;
}

}  // namespace nc
