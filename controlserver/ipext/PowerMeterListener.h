#pragma once
// The listener the three-phase power meters connect to: instantaneous values on one port (7000),
// accumulated energy on the other (7001), every address. Each connection has a buffer of its own,
// so two meters' partial records never mix; a connection that sends MaxPending bytes without a
// record's end, or nothing for IdleMs, is closed, and at most MaxConnections are kept: a new one
// takes the place of the one silent longest, so idle connections never lock a meter out. Closings
// are logged a line a second at most. A port that cannot be opened is tried again after RetryMs.
//
// Runs on the loop it is given (the generic IP interface's); the sockets are readiness sources.
// Any host that reaches the ports can send records: only those of known meters are used.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controlserver/ipext/PowerMeterRecords.h"
#include "foundation/LogLimit.h"
#include "platform/MainLoop.h"

namespace nc {

struct TPowerMeterListenerOptions {
    uint32_t BindAddress = 0;  // network order; tests bind to loopback
    uint16_t Ports[2] = {7000, 7001};  // instantaneous, energy; 0: any (tests)
    size_t MaxConnections = 64;
    int64_t IdleMs = 20 * 60000;
    int64_t RetryMs = 60000;
};

class TPowerMeterListener {
public:
    // Index 0: a record of the instantaneous port, 1: of the energy port.
    using TRecordHandler = std::function<void(int Index, const std::string& Text)>;

    TPowerMeterListener(TMainLoop& Loop, TPowerMeterListenerOptions Options, TRecordHandler OnRecord,
                        std::function<void(const std::string&)> Log);
    ~TPowerMeterListener();
    TPowerMeterListener(const TPowerMeterListener&) = delete;
    TPowerMeterListener& operator=(const TPowerMeterListener&) = delete;

    // The port of the index once listening, 0 before; any thread.
    uint16_t BoundPort(int Index) const { return bound_[Index].load(); }
    size_t Connections() const { return connections_.size(); }
    // Bytes taken from the meters so far, their records handled; on the loop's thread.
    uint64_t BytesReceived() const { return received_; }

private:
    struct TConnection {
        int Index = 0;
        std::string Peer;
        TMeterRecordSplitter Splitter;
        int64_t LastActivity = 0;
        uint64_t Seq = 0;  // in the order accepted
    };
    void Listen();
    void CloseListeners();
    void Accept(int Index);
    void Receive(int Fd);
    void Close(int Fd);
    void CheckIdle();
    void LogLimited(TLogLimit& Limit, const std::string& Text);

    TMainLoop& loop_;
    TPowerMeterListenerOptions options_;
    TRecordHandler onRecord_;
    std::function<void(const std::string&)> log_;
    int listeners_[2] = {-1, -1};
    std::atomic<uint16_t> bound_[2] = {0, 0};
    std::map<int, TConnection> connections_;
    TimerId retryTimer_ = 0, idleTimer_ = 0;
    uint64_t nextSeq_ = 0;
    uint64_t received_ = 0;
    TLogLimit evictLog_, overflowLog_;
};

}  // namespace nc
