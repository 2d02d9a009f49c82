#pragma once
// Non-blocking IPv4 TCP sockets as components: an outgoing connection (TTCPClientSocket), a listener
// on up to 100 addresses (TTCPServerSocket) and the connections it accepts (TTCPChildSocket).
//
// Every socket is made with the loop that runs its events (nullptr: none, the owner calls SyncWork).
// MultiThreaded decides who runs SyncWork and so the events: False, that loop does, whenever the
// socket becomes readable (the events run on the loop's thread; activate the socket there); True,
// the owning thread calls SyncWork itself. Waits inside Recv, Send and ReadLine sleep in poll
// and end early when the cancel descriptor (SetCancelFd) becomes readable. A closed connection is
// half-closed and handed to the close handler, which finishes the close.
//
// LastError holds errno values.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Outbound.h"
#include "platform/Sockets.h"

namespace nc {

class TMainLoop;
class TTCPServerSocket;

// What stands in for a component's poll timer: runs a callback on a loop's thread whenever a
// descriptor becomes ready. A callback never runs after the watch is gone.
class TReadinessWatch {
public:
    explicit TReadinessWatch(TMainLoop* loop = nullptr) : loop_(loop) {}
    ~TReadinessWatch();
    TReadinessWatch(const TReadinessWatch&) = delete;
    TReadinessWatch& operator=(const TReadinessWatch&) = delete;

    // The loop to watch on; without one nothing is watched.
    void SetLoop(TMainLoop* loop) { loop_ = loop; }
    TMainLoop* Loop() const { return loop_; }
    bool Watching() const { return fd_ >= 0; }
    // Watching already: nothing changes. Without a loop nothing is watched.
    void Start(int fd, uint32_t events, std::function<void()> onReady);
    void Stop();
    bool OnLoopThread() const;
    // Queues work for the loop's thread, dropped when the watch is gone by then.
    void Post(std::function<void()> work);

private:
    TMainLoop* loop_ = nullptr;
    TMainLoop* watchingOn_ = nullptr;
    int fd_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TCustomTCPSocket {
public:
    using TNotifyEvent = std::function<void(TCustomTCPSocket& sender)>;

    explicit TCustomTCPSocket(TMainLoop* loop);
    virtual ~TCustomTCPSocket();
    TCustomTCPSocket(const TCustomTCPSocket&) = delete;
    TCustomTCPSocket& operator=(const TCustomTCPSocket&) = delete;

    // Runs SyncWork first, so that a peer's close is noticed.
    bool Active();
    TSocketHandle Handle() const { return handle_; }
    uint16_t LocalPort() const { return localPort_; }
    const std::string& LocalIP() const { return localIP_; }
    uint16_t RemotePort() const { return remotePort_; }
    const std::string& RemoteIP() const { return remoteIP_; }
    int LastError() const { return lastError_; }

    bool MultiThreaded() const { return multiThreaded_; }
    void SetMultiThreaded(bool value);
    bool NagleDelay() const { return nagleDelay_; }
    void SetNagleDelay(bool value);
    void SetOnData(TNotifyEvent handler);
    void SetOnDisconnected(TNotifyEvent handler) { onDisconnected_ = std::move(handler); }
    TMainLoop* Loop() const { return watch_.Loop(); }
    // A descriptor that, once readable, ends every wait of this socket (a server's stop event).
    void SetCancelFd(int fd) { cancelFd_ = fd; }
    // A connection that moves fewer than bytesPerSecond bytes a second (both ways), on average over
    // each span of seconds, times out in Fill, ReceiveSome and Send: a peer that drips a byte now and
    // then would otherwise keep their inactivity limits from ever firing. 0: no such limit.
    void SetLowSpeedLimit(int bytesPerSecond, int seconds);

    // Bytes waiting to be read.
    int ReceiveLength();
    // Waits until length bytes came, the peer closed or reading failed; the count read.
    int Recv(void* data, int length);
    std::vector<uint8_t> Recv(int length);
    // timeoutMs <= 0: no time limit. The count sent; LastError tells why it is short.
    int Send(const void* data, int length, int timeoutMs);
    int Send(const std::vector<uint8_t>& data, int timeoutMs);
    int64_t Send2(const void* first, size_t firstLength, const void* second, size_t secondLength, int timeoutMs);
    // Reads up to and including the separator and gives the text before it. timeoutMs > 0 is an
    // inactivity limit, renewed whenever bytes arrive. Bytes after the separator stay for the next read.
    bool ReadLine(std::string& buffer, int timeoutMs, std::string_view separator);
    bool SocketClosed();
    virtual bool SyncWork();
    virtual void Close();

    // ---- read-ahead, for readers that parse a stream (the HTTP server) --------------------------
    enum class TFill { Data, Closed, Timeout, Cancelled, Failed };
    // Bytes taken from the connection and not consumed yet.
    std::string_view Buffered() const {
        return inEnd_ == inBegin_ ? std::string_view() : std::string_view(inbuf_.get() + inBegin_, inEnd_ - inBegin_);
    }
    void Consume(size_t count);
    // Waits at most timeoutMs (< 0: no limit) for bytes and appends what is waiting, up to maxBytes.
    TFill Fill(int timeoutMs, size_t maxBytes = 65536);
    // The same into the caller's memory, past the read-ahead (take Buffered() first).
    TFill ReceiveSome(char* data, size_t maxBytes, int timeoutMs, size_t& received);

protected:
    void AttachHandle(TSocketHandle handle);
    void UpdateTimer();
    void ClearEventFlag();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    TSocketHandle handle_ = INVALID_SOCKET_HANDLE;
    bool active_ = false;
    uint16_t localPort_ = 0;
    uint16_t remotePort_ = 0;
    std::string localIP_;
    std::string remoteIP_;
    int lastError_ = 0;

private:
    void Watch(bool on);
    // The low-speed limit: when the span is over, whether it moved too little (a new span starts).
    bool tooSlow();
    // The wait's deadline (< 0: none), brought forward to the end of the low-speed span.
    int64_t paced(int64_t deadline) const;
    struct TPaceScope;

    bool eventFlag_ = false;
    bool multiThreaded_ = false;
    bool nagleDelay_ = true;
    bool remoteClose_ = false;
    TNotifyEvent onData_;
    TNotifyEvent onDisconnected_;
    TReadinessWatch watch_;
    int cancelFd_ = -1;
    int lowSpeedBytes_ = 0;
    int64_t lowSpeedSpanMs_ = 0, spanStart_ = 0, spanBytes_ = 0, lastLeft_ = 0;
    std::unique_ptr<char[]> inbuf_;
    size_t inCapacity_ = 0;
    size_t inBegin_ = 0;
    size_t inEnd_ = 0;
};

class TTCPClientSocket : public TCustomTCPSocket {
public:
    // listeners: who may listen where it connects on this machine (TListeners).
    TTCPClientSocket(TMainLoop* loop, TListeners listeners)
        : TCustomTCPSocket(loop), listeners_(std::move(listeners)) {}
    int ConnTimeout() const { return connTimeout_; }
    void SetConnTimeout(int ms) { connTimeout_ = ms; }
    // Raise "Cannot perform this operation while connected" while the handle is open.
    void SetRemoteIP(const std::string& ip);
    void SetRemotePort(uint16_t port);
    void SetActive(bool value);
    // Raises "Cannot resolve host name %s" or "Error connecting to port %d on %s".
    void Connect();

private:
    int connTimeout_ = 15000;
    TListeners listeners_;
};

class TTCPChildSocket : public TCustomTCPSocket {
public:
    TTCPChildSocket(TTCPServerSocket* server, TMainLoop* loop) : TCustomTCPSocket(loop), server_(server) {}
    ~TTCPChildSocket() override;
    TTCPServerSocket* ServerSocket() const { return server_; }
    // Takes the connection off its server's list: its owner alone frees it, also after the server closed.
    void ReleaseFromServer();

private:
    friend class TTCPServerSocket;
    TTCPServerSocket* server_;
};

struct TIPBinding {
    std::string IP;  // dotted address or host name; "0.0.0.0" listens on all addresses
    uint16_t Port = 0;
};

class TTCPServerSocket {
public:
    static constexpr size_t MaxBindings = 100;
    // Accepted starts True; a handler that leaves it False has the connection freed at once. A
    // handler that keeps it owns the child (deleting it removes it from the server's list).
    using TClientConnectedEvent = std::function<void(TTCPServerSocket& sender, TTCPChildSocket* socket, bool& accepted)>;

    explicit TTCPServerSocket(TMainLoop* loop) : loop_(loop) {}
    // Closes the listeners and frees every child still listed.
    ~TTCPServerSocket();
    TTCPServerSocket(const TTCPServerSocket&) = delete;
    TTCPServerSocket& operator=(const TTCPServerSocket&) = delete;

    bool Active() const { return active_; }
    // Raises "Cannot create TCP Socket", "Cannot bind to TCP port %d on IP Address %s" followed by
    // ": " and the reason, or "Cannot listen on TCP port %d on IP Address %s"; then no listener stays
    // open.
    void SetActive(bool value);
    std::vector<TIPBinding>& Bindings() { return bindings_; }
    void AddBinding(const std::string& ip, uint16_t port) { bindings_.push_back({ip, port}); }
    bool MultiThreaded() const { return multiThreaded_; }
    void SetMultiThreaded(bool value);
    int MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(int value) { maxConnections_ = value; }
    void SetOnClientConnected(TClientConnectedEvent handler) { onClientConnected_ = std::move(handler); }
    TMainLoop* Loop() const { return loop_; }

    int ConnectionCount();
    TTCPChildSocket* GetConnections(int index);
    void RemoveChild(TTCPChildSocket* child);
    // The listening handles, in binding order, and the port each is bound to.
    const std::vector<TSocketHandle>& Handles() const { return handles_; }
    uint16_t ListeningPort(size_t index) const;

    // Accepts every connection that waits; true when one was accepted.
    bool SyncWork();

private:
    void OpenSockets();
    void CloseSockets();
    void UpdateTimer();
    void Watch(bool on);

    bool active_ = false;
    bool multiThreaded_ = false;
    int maxConnections_ = 0;
    std::vector<TIPBinding> bindings_;
    std::vector<TSocketHandle> handles_;
    std::mutex childLock_;
    std::vector<TTCPChildSocket*> children_;
    TClientConnectedEvent onClientConnected_;
    TMainLoop* loop_;
    std::vector<std::unique_ptr<TReadinessWatch>> watches_;  // one per listener
};

// True when a listener on 0.0.0.0 and the port can be opened.
bool IsTCPPortAvailable(uint16_t port);
// Raises what a listener's SetActive would on ip and port (one in use, say), without ever
// listening there: a start looks at its port before it makes anything, and a client that comes
// meanwhile is refused rather than taken and reset.
void CheckTCPPortFree(const std::string& ip, uint16_t port);

}  // namespace nc
