#include "foundation/WebSrv.h"

#include <algorithm>

#include "foundation/SafePath.h"
#include "foundation/Util.h"
#include "foundation/WLBSockets.h"
#include "platform/Deflate.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

struct TWebServer::TRequestThread {
    std::condition_variable wake;
    // Guarded by the pool lock: busy from hand-over until the thread is done with the connection.
    bool busy = false;
    std::unique_ptr<TTCPChildSocket> connection;
    int64_t requestStart = 0;
    std::shared_ptr<const TActionArray> actions;
    std::string compressedExtensions;
    std::jthread thread;
};

namespace {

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
    if (!mainLoop_) mainLoop_ = TMainLoop::main();
    auto socket = std::make_unique<TTCPServerSocket>();
    socket->SetMultiThreaded(true);
    for (const auto& b : bindings) socket->AddBinding(b.IPAddress, b.Port);
    socket->SetActive(true);
    socket->SetOnClientConnected([this](TTCPServerSocket&, TTCPChildSocket* child, bool& accepted) {
        child->SetNagleDelay(false);  // every response goes out in one write
        child->SetCancelFd(stop_->Fd());
        accepted = HandOver(child);
    });
    rootPath_ = rootPath;
    defaultPage_ = defaultPage;
    stop_ = std::make_unique<TWakeEvent>();
    stopping_ = false;
    socket_ = std::move(socket);
    connectionThread_ = std::jthread([this] { ConnectionThreadBody(); });
}

void TWebServer::Stop() {
    if (!socket_) return;
    {
        std::lock_guard lock(poolLock_);
        stopping_ = true;
        for (auto& t : pool_) t->wake.notify_all();
    }
    idle_.notify_all();
    stop_->Signal();
    if (connectionThread_.joinable()) connectionThread_.join();
    if (mainLoop_ && mainLoop_->isLoopThread()) {
        // Request threads may be waiting for this thread to run their actions.
        for (;;) {
            {
                std::lock_guard lock(poolLock_);
                if (std::none_of(pool_.begin(), pool_.end(), [](auto& t) { return t->busy; })) break;
            }
            mainLoop_->runOnce(10);
        }
    }
    for (auto& t : pool_)
        if (t->thread.joinable()) t->thread.join();
    pool_.clear();
    socket_.reset();
    stop_.reset();
}

uint16_t TWebServer::Port(size_t index) const { return socket_ ? socket_->ListeningPort(index) : 0; }

bool TWebServer::AddAction(const std::string& pathInfo, TWebProc proc, bool multiThreaded, bool authenticated) {
    std::lock_guard lock(actionsLock_);
    auto next = std::make_shared<TActionArray>(*actions_);
    next->push_back(TActionStruct{pathInfo, std::move(proc), multiThreaded, authenticated});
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

int TWebServer::RequestThreadCount() {
    std::lock_guard lock(poolLock_);
    return int(pool_.size());
}

// ---- connection thread ---------------------------------------------------------------------------

void TWebServer::ConnectionThreadBody() {
    std::vector<TPollEntry> waits;
    for (TSocketHandle h : socket_->Handles()) waits.push_back(TPollEntry{h});
    waits.push_back(TPollEntry{stop_->Fd()});
    while (!stopping_) {
        WaitAny(waits, -1);
        if (stopping_) break;
        socket_->SyncWork();
    }
}

bool TWebServer::HandOver(TTCPChildSocket* connection) {
    std::unique_lock lock(poolLock_);
    for (;;) {
        if (stopping_) return false;
        TRequestThread* chosen = nullptr;
        for (auto& t : pool_)
            if (!t->busy) {
                chosen = t.get();
                break;
            }
        if (!chosen && pool_.size() < size_t(MaxRequestThreads)) {
            pool_.push_back(std::make_unique<TRequestThread>());
            chosen = pool_.back().get();
            chosen->thread = std::jthread([this, chosen] { RequestThreadBody(*chosen); });
        }
        if (chosen) {
            chosen->requestStart = clock_.NowMs();
            {
                std::lock_guard actionsLock(actionsLock_);
                chosen->actions = actions_;
            }
            chosen->compressedExtensions = compressedExtensions_;
            chosen->connection.reset(connection);
            chosen->busy = true;
            chosen->wake.notify_one();
            return true;
        }
        idle_.wait(lock);  // all 50 are busy: accept nothing until one is free
    }
}

// ---- request threads -----------------------------------------------------------------------------

void TWebServer::RequestThreadBody(TRequestThread& thread) {
    std::unique_lock lock(poolLock_);
    for (;;) {
        thread.wake.wait(lock, [&] { return thread.busy || stopping_; });
        if (!thread.busy) return;
        std::unique_ptr<TTCPChildSocket> connection = std::move(thread.connection);
        lock.unlock();
        bool detached = false;
        try {
            detached = Serve(thread, *connection);
        } catch (...) {
        }
        if (detached) (void)connection.release();  // its new owner frees it
        connection.reset();
        lock.lock();
        thread.busy = false;
        idle_.notify_one();
    }
}

bool TWebServer::Serve(TRequestThread& thread, TTCPChildSocket& connection) {
    while (!stopping_) {
        std::unique_ptr<TWebRequest> request;
        try {
            request = std::make_unique<TWebRequest>(connection, limits_);
        } catch (const EHttpStatus& e) {
            SendStatus(connection, e.Status(), false);
            return false;
        } catch (...) {
            return false;  // no head in time, or the client closed: no response
        }
        request->SetTimestamp(thread.requestStart);
        request->SetRequestStart(clock_.NowMs());
        try {
            if (request->MethodType() == wmNone) throw EHttpStatus(501, "Method not implemented");
            request->CheckFraming();
        } catch (const EHttpStatus& e) {
            SendStatus(connection, e.Status(), request->IsHttp10());
            return false;
        }
        if (!request->IsHttp10() && SameText(request->GetHeaderFields("Expect"), "100-continue")) {
            static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
            connection.Send(interim, int(sizeof interim - 1), limits_.SendTimeoutMs);
        }
        TWebResponse response(fileExpiration_, serverBanner_);
        bool bodyRead = false;
        try {
            // Whole before anything runs on the main thread, which never waits on a client.
            request->ReadContent();
            bodyRead = true;
        } catch (const std::exception& e) {
            response.SetStatusCode(500);
            response.Write(exceptionPage(e));
            response.SetCloseConnection();
        }
        if (bodyRead) {
            try {
                Dispatch(thread, *request, response);
            } catch (const std::exception& e) {
                response.SetStatusCode(500);
                response.Write(exceptionPage(e));
            } catch (...) {
                response.SetStatusCode(500);
                response.Write(exceptionPage(Exception("Unknown exception")));
            }
        }
        if (request->Detached()) return true;
        bool sent = SendResponse(connection, thread, *request, response);
        if (onRequestCompleted_) {
            try {
                onRequestCompleted_(*this, *request, response);
            } catch (...) {
            }
        }
        if (!sent || request->IsHttp10() || request->ConnectionClose() || response.CloseConnection()) return false;
    }
    return false;
}

template <class F>
auto TWebServer::OnMain(F&& work) {
    if (mainLoop_) return mainLoop_->invoke(work);
    std::lock_guard lock(mainLock_);
    return work();
}

void TWebServer::Dispatch(TRequestThread& thread, TWebRequest& request, TWebResponse& response) {
    if (request.PathInfo() == "/") request.SetPathInfo(defaultPage_);
    if (const TActionStruct* action = findAction(*thread.actions, request.PathInfo())) {
        if (action->MultiThreaded) {
            if (action->Authenticated && !AuthenticateOnMain(request, response)) return;
            if (action->Proc) action->Proc(*this, request, response);
        } else {
            OnMain([&] {
                if (action->Authenticated && !Authenticate(request, response)) return;
                if (action->Proc) action->Proc(*this, request, response);
            });
        }
        return;
    }
    if (!AuthenticateOnMain(request, response)) return;
    if (unknownAction_) {
        unknownAction_(*this, request, response);
        if (response.Finished()) return;
    }
    if (!rootPath_.empty()) {
        // Only files inside the root: no "..", backslash or NUL, no way out through a link.
        std::string file;
        if (ResolveUnder(rootPath_, request.PathInfo().substr(std::min<size_t>(1, request.PathInfo().size())), file) &&
            FileExists(file)) {
            response.SendFile(file);
            return;
        }
    }
    response.SetStatusCode(404);
    response.Body().clear();
    response.Write(notFoundPage(request.PathInfo()));
}

bool TWebServer::AuthenticateOnMain(TWebRequest& request, TWebResponse& response) {
    if (!authenticationProc_) return true;
    return OnMain([&] { return Authenticate(request, response); });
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

bool TWebServer::SendResponse(TTCPChildSocket& connection, const TRequestThread& thread, TWebRequest& request,
                              TWebResponse& response) {
    if (!response.FileName().empty()) {
        std::vector<uint8_t> data;
        if (ReadFileBytes(response.FileName(), data) && !data.empty()) {
            if (request.SupportsCompression() && extensionListed(response.FileName(), thread.compressedExtensions)) {
                std::string packed =
                    RawDeflate(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 1);
                data.assign(packed.begin(), packed.end());
                response.SetContentEncoding("deflate");
            }
            response.Body() = std::move(data);
        }
    }
    const std::string header = response.BuildHeader(request);
    const auto& body = response.Body();
    const bool withBody = request.MethodType() != wmHead && !body.empty();
    int64_t total = int64_t(header.size()) + (withBody ? int64_t(body.size()) : 0);
    return connection.Send2(header.data(), header.size(), withBody ? body.data() : nullptr,
                            withBody ? body.size() : 0, limits_.SendTimeoutMs) == total;
}

void TWebServer::SendStatus(TTCPChildSocket& connection, int status, bool http10) {
    TWebResponse response(0, serverBanner_);
    response.SetStatusCode(status);
    response.Write(statusPage(status));
    const std::string header = response.BuildHeader(http10, true);
    connection.Send2(header.data(), header.size(), response.Body().data(), response.Body().size(),
                     limits_.SendTimeoutMs);
}

}  // namespace nc
