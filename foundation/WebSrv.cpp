/*
 * Opens and closes the HTTP server's listening sockets and hands the running work to a TWebCore.
 * Start brings up the two Unix sockets and the TCP bindings, then builds a core over their
 * descriptors; Stop undoes this, and both do nothing when there is nothing to change. The settings
 * object is made once in the constructor and shared with each core, so actions and authentication
 * set on it outlast a Stop and serve the next Start. The counters read the core and give 0 while
 * none exists.
 */
#include "foundation/WebSrv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/WLBSockets.h"
#include "foundation/web/WebCore.h"
#include "platform/SysUtils.h"

namespace nc {

TWebServer::TWebServer(TMainLoop* mainLoop, IClock& clock)
    : settings_(std::make_shared<TWebSettings>(mainLoop, clock)) {}

TWebServer::~TWebServer() { Stop(); }

void TWebServer::Start() { Start("0.0.0.0", 80, AddPathDelimiter(GetCurrentDirPath()), "/"); }

void TWebServer::Start(const std::string& ipAddress, uint16_t port, const std::string& rootPath,
                       const std::string& defaultPage) {
    Start(std::vector<TWebserverBinding>{{port, ipAddress}}, rootPath, defaultPage);
}

void TWebServer::Start(const std::vector<TWebserverBinding>& bindings, const std::string& rootPath,
                       const std::string& defaultPage) {
    // While the server runs, a second Start is ignored whole: its bindings, root path and default
    // page are dropped without an error.
    if (socket_) return;
    auto socket = std::make_unique<TTCPServerSocket>(nullptr);
    socket->SetMultiThreaded(true);  // the server's own loop accepts
    for (const auto& b : bindings) socket->AddBinding(b.IPAddress, b.Port);
    // The suite's programs go to the sockets once the port answers: they listen first.
    try {
        local_.Open();
        relay_.Open();
        socket->SetActive(true);
    } catch (...) {
        // Close skips a listener that was not opened, so this is right whichever of the three
        // steps threw. The settings and socket_ are still untouched then, and Start can be called
        // again.
        local_.Close();
        relay_.Close();
        throw;
    }
    settings_->rootPath = rootPath;
    settings_->defaultPage = defaultPage;
    socket_ = std::move(socket);
    // The core gets bare descriptors, while socket_, local_ and relay_ go on owning them; hence
    // Stop halts the core before it closes any.
    core_ = std::make_shared<TWebCore>(*this, settings_, TWebListeners{socket_->Handles(), local_.fd, relay_.fd});
    core_->Start();
}

void TWebServer::Stop() {
    if (!socket_) return;
    core_->Stop();
    socket_.reset();
    local_.Close();
    relay_.Close();
    core_.reset();
}

// An empty path leaves the listener off. Mode 0600 keeps the socket file to the user the server
// runs as.
void TWebServer::TUnixListener::Open() {
    if (path.empty()) return;
    fd = ListenUnixSocket(path, 0600, 255);
    if (fd < 0) throw EOSError("Cannot listen on \"" + path + "\": " + std::strerror(errno));
    struct stat st {};
    // Remembers which file was made here, so that Close can tell it from a later one at the same
    // path.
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
                           TRunsOffLoopFunc runsOffLoop, TRunsOffLoopFunc runsOnIoLoop) {
    settings_->AddAction(TActionStruct{pathInfo, std::move(proc), multiThreaded, authenticated, std::move(runsOffLoop),
                                       std::move(runsOnIoLoop)});
    return true;
}

void TWebServer::SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc, const std::string& defaultRealm) {
    settings_->authenticationProc = std::move(proc);
    settings_->defaultRealm = defaultRealm;
}

void TWebServer::SetAuthenticationConfiguration(TWebRequestAuthenticationProc proc) {
    SetAuthenticationConfiguration(std::move(proc), GetComputerNameStr());
}

int TWebServer::RequestThreadCount() { return core_ ? int(core_->requests->Started()) : 0; }

size_t TWebServer::ConnectionCount() { return core_ ? core_->admission.Count() : 0; }

size_t TWebServer::QueuedRequests() { return core_ ? core_->requests->Waiting() : 0; }

// Counts requests queued and requests being run: 3 waiting and 2 running give 5.
size_t TWebServer::OffLoopRequests() { return core_ ? core_->offLoop->Waiting() + core_->offLoop->Running() : 0; }

int64_t TWebServer::BodyBytesInFlight() { return core_ ? core_->bodies.Bytes() : 0; }

size_t TWebServer::SendingReplies() { return core_ ? core_->CountInLoop(TWebConnection::Sending) : 0; }

size_t TWebServer::WaitingForHeads() { return core_ ? core_->CountInLoop(TWebConnection::Head) : 0; }

void TWebServer::RunOnMain(const std::function<void()>& work) { settings_->RunOnMain(work); }

std::shared_ptr<TParkedRequest> TWebServer::Park(TWebRequest& request) {
    // Without a core this raises, whereas CanPark just answers false.
    if (!core_) throw Exception("Only the action that serves a request can park it");
    return core_->Park(request);
}

bool TWebServer::CanPark(const TWebRequest& request) const { return core_ && core_->CanPark(request); }

}  // namespace nc
