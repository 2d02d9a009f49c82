#pragma once
// IPv4 datagram sockets as components, polled like the TCP components (WLBSockets.h): a base
// TCustomUDPSocket, a client bound to one remote peer (TUDPClientSocket) and a server
// (TUDPServerSocket) that opens one bound socket per configured address and reports every
// datagram through one event. With MultiThreaded False the main loop runs SyncWork whenever a
// socket becomes readable; with True the owning thread calls it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/PortHolders.h"
#include "foundation/WLBSockets.h"
#include "platform/OncePerPeriod.h"

namespace nc {

class TMainLoop;

class TCustomUDPSocket {
public:
    using TNotifyEvent = std::function<void(TCustomUDPSocket& sender)>;

    // The loop that watches the socket; nullptr for a socket only polled with SyncWork.
    explicit TCustomUDPSocket(TMainLoop* loop) : watch_(loop) {}
    virtual ~TCustomUDPSocket();
    TCustomUDPSocket(const TCustomUDPSocket&) = delete;
    TCustomUDPSocket& operator=(const TCustomUDPSocket&) = delete;

    bool Active() const { return active_; }
    TSocketHandle Handle() const { return socket_.Handle(); }
    uint16_t LocalPort() const { return localPort_; }
    const std::string& LocalIP() const { return localIP_; }
    uint16_t RemotePort() const { return remotePort_; }
    const std::string& RemoteIP() const { return remoteIP_; }
    int LastError() const { return lastError_; }
    // These raise "Cannot perform this operation while active" on an open socket.
    const std::string& BindingIP() const { return bindingIP_; }
    void SetBindingIP(const std::string& ip);
    uint16_t BindingPort() const { return bindingPort_; }
    void SetBindingPort(uint16_t port);
    int TimeToLive() const { return timeToLive_; }
    void SetTimeToLive(int ttl);
    // A reusable socket shares its port with the suite's other programs of this account alone
    // (TUdpSharing::OwnAccount); one that is not shares it with nobody.
    bool Reusable() const { return reusable_; }
    void SetReusable(bool value);
    int BufferSize() const { return bufferSize_; }
    void SetBufferSize(int size);
    bool MultiThreaded() const { return multiThreaded_; }
    void SetMultiThreaded(bool value);
    void SetOnData(TNotifyEvent handler);

    // Raises "Error creating socket", "Error binding socket" or "Error setting buffer size".
    virtual void Open();
    // How long a socket that had to be reopened and could not be, or that waits for what another
    // socket holds of its port, waits before trying again.
    static constexpr int64_t ReopenRetryMs = 2000;
    bool ReopenPending() const { return reopenTimer_ != 0; }
    // A socket on a loop with a held handler does not raise when another socket holds its port (any
    // account may bind it first): it holds what it can of it (TUdpSocket), serves once the IPv4 side
    // is its own, asks for what is missing every ReopenRetryMs, and tells the handler who holds it
    // (socket.Missing(), Holders as TUdpPortGap::Holders names them, off the loop), soon and then
    // once a HeldReportMs while it lasts, and once when the port is whole again (Holders empty).
    // Without one a missing side fails the open.
    using THeldEvent = std::function<void(const TUdpSocket& socket, const std::string& Holders)>;
    static constexpr int64_t HeldReportMs = 60000;
    void SetOnHeld(THeldEvent handler);
    // Whether a side of the port is another socket's now.
    bool Waiting() const { return socket_.Missing(); }
    virtual void Close();
    virtual bool SyncWork();
    // Size of the waiting datagram; 0 when none waits.
    int ReceiveLength();
    int Recv(void* data, int length);
    std::vector<uint8_t> Recv(int length);
    // Reads one datagram of exactly length bytes (pass ReceiveLength); any other result closes the socket.
    int RecvFrom(void* data, int length, std::string& remoteIP, uint16_t& remotePort);
    std::vector<uint8_t> RecvFrom(int length, std::string& remoteIP, uint16_t& remotePort);
    // Raise "Socket is not active" on a closed socket.
    int SendTo(const void* data, int length, const std::string& remoteIP, uint16_t remotePort);
    int SendTo(const std::vector<uint8_t>& data, const std::string& remoteIP, uint16_t remotePort);
    int Send(const void* data, int length);
    int Send(const std::vector<uint8_t>& data);
    bool JoinMulticastGroup(const std::string& localAddress, const std::string& groupAddress);

protected:
    void CheckInactive() const;
    std::string remoteIP_;
    uint16_t remotePort_ = 0;

private:
    void UpdateTimer();
    void Watch(bool on);
    void ClearEventFlag();
    void DropHandle();
    void SetUp();
    void Reopen();
    void ScheduleRetry();
    void Retry();
    void SayHeld();
    void CancelReopen();

    TUdpSocket socket_;
    bool active_ = false;
    bool reusable_ = false;
    bool eventFlag_ = false;
    bool multiThreaded_ = false;
    int timeToLive_ = 1;
    int bufferSize_ = 32768;
    int receiveLength_ = 0;
    int lastError_ = 0;
    uint16_t localPort_ = 0;
    uint16_t bindingPort_ = 0;
    std::string localIP_;
    std::string bindingIP_;
    TNotifyEvent onData_;
    THeldEvent onHeld_;
    TOncePerPeriod heldSaid_{HeldReportMs};
    TReadinessWatch watch_;
    TMainLoop* reopenLoop_ = nullptr;
    uint64_t reopenTimer_ = 0;
    std::unique_ptr<TPortHolderNames> holderNames_;  // from the first port held; last: it calls back
};

class TUDPChildSocket : public TCustomUDPSocket {
public:
    using TCustomUDPSocket::TCustomUDPSocket;
};

class TUDPClientSocket : public TCustomUDPSocket {
public:
    using TCustomUDPSocket::TCustomUDPSocket;
    // Raise "Cannot perform this operation while connected" on an open socket.
    void SetRemoteIP(const std::string& ip);
    void SetRemotePort(uint16_t port);
    void SetActive(bool value);
    // Keeps RemoteIP and RemotePort, which the base's Open takes from the (unconnected) socket.
    void Open() override;
};

struct TUDPBinding : TIPBinding {
    bool Reusable = false;  // as TCustomUDPSocket's
};

class TUDPServerSocket {
public:
    static constexpr size_t MaxBindings = 100;
    using TUDPDataReceivedEvent = std::function<void(TUDPServerSocket& sender, TUDPChildSocket& socket)>;

    // The loop that watches the children; nullptr for a server only polled with SyncWork.
    explicit TUDPServerSocket(TMainLoop* loop) : loop_(loop) {}
    ~TUDPServerSocket();
    TUDPServerSocket(const TUDPServerSocket&) = delete;
    TUDPServerSocket& operator=(const TUDPServerSocket&) = delete;

    bool Active() const { return active_; }
    // A child that fails to open frees every child; the exception passes on.
    void SetActive(bool value);
    std::vector<TUDPBinding>& Bindings() { return bindings_; }
    void AddBinding(const std::string& ip, uint16_t port, bool reusable);
    // Reopens the sockets of an active server.
    void BindingsChanged();
    int BufferSize() const { return bufferSize_; }
    void SetBufferSize(int size);
    bool MultiThreaded() const { return multiThreaded_; }
    void SetMultiThreaded(bool value);
    void SetOnData(TUDPDataReceivedEvent handler) { onData_ = std::move(handler); }
    // For every child, as TCustomUDPSocket's: a port another socket holds is waited for.
    void SetOnHeld(TCustomUDPSocket::THeldEvent handler) { onHeld_ = std::move(handler); }
    int ChildSocketCount() const { return int(children_.size()); }
    // Raises "List index out of bounds (%d)".
    TUDPChildSocket& GetChildSockets(int index);
    void SyncWork();

private:
    void OpenSockets();
    void CloseSockets();

    bool active_ = false;
    bool multiThreaded_ = false;
    int bufferSize_ = 32768;
    std::vector<TUDPBinding> bindings_;
    std::vector<std::unique_ptr<TUDPChildSocket>> children_;
    TUDPDataReceivedEvent onData_;
    TCustomUDPSocket::THeldEvent onHeld_;
    TMainLoop* loop_ = nullptr;
};

}  // namespace nc
