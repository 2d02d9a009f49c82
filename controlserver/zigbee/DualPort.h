#pragma once
// The coordinator's byte stream, on a serial port or on a networked appliance that passes the
// module's bytes through TCP port 9000. The setting is split at ":": "serial" finds the appliance
// with that serial number by discovery, "ip" names its address; anything else is the device path
// of a serial port (115200 baud, 8 data bits, no parity, one stop bit or two). A legacy "COMn"
// names no port here.
//
// The module's keys and the alarm's PIN go through the port, so an appliance whose address is this
// machine's must be the suite's own (ApplianceListeners): any local account can answer the
// discovery with the serial number and listen on port 9000 of an address of this machine. Each
// address that answers is tried in turn, one whose listener is refused passed over (OnRefused
// says whose it was), until the appliance's connection stands or the search is over.
//
// Runs on the loop it is given and never waits: the descriptor is a readiness source, what arrives
// is read into a buffer of BufferSize bytes that the owner takes from (OnData), and what is written
// goes out as the port takes it. A port that takes nothing for WriteDeadlineMs, hangs up, ends or
// fails is closed, and OnLost names the cause. Belongs to the loop's thread; Close (or the end of
// the loop's thread) must come before the loop goes.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "controlserver/zigbee/ApplianceDiscover.h"
#include "foundation/ServiceSocket.h"
#include "platform/Outbound.h"
#include "platform/MainLoop.h"

namespace nc {

struct TDualPortOptions {
    uint16_t AppliancePort = 9000;
    // Who may hold the appliance's port should its address be this machine's.
    TListeners ApplianceListeners = SuiteListeners();
    int64_t ConnectTimeoutMs = 15000;
    TDiscovererOptions Discovery;
};

class TDualPort {
public:
    static constexpr size_t BufferSize = 32768;
    static constexpr size_t MaxPendingWrite = 65536;
    static constexpr int64_t WriteDeadlineMs = 2000;

    TDualPort(TMainLoop& Loop, TDualPortOptions Options = {});
    ~TDualPort();
    TDualPort(const TDualPort&) = delete;
    TDualPort& operator=(const TDualPort&) = delete;

    // The setting, used at the next Open.
    void SetPort(const std::string& Port) { FPort = Port; }
    const std::string& Port() const { return FPort; }

    // Opens the port; Done gets "" once it is open or the reason it could not be. A serial port is
    // opened before Open returns; the network forms are done later on the loop. Nothing when open.
    void Open(bool TwoStopBits, std::function<void(const std::string& Error)> Done);
    void Close();
    bool Active() const { return fd_ >= 0 && !opening_; }
    bool Opening() const { return opening_; }
    bool IsNetwork() const { return network_; }
    // What another socket held of the discovery port when the last opening could not search for
    // that (the appliance discoverer binds it on each interface's address); nothing otherwise.
    const std::optional<TUdpPortGap>& DiscoveryHeld() const { return discoveryHeld_; }

    // The owner's: bytes were read into the buffer; the port was lost (it is closed already); a
    // connection was not used, nothing sent on it, because another account (or nobody the kernel
    // names) listens there ("10.0.0.5:9000 is held by guest (uid 1001), not by an account of the
    // suite"). May close the port.
    std::function<void()> OnData;
    std::function<void(const std::string& Cause)> OnLost;
    std::function<void(const std::string& Why)> OnRefused;

    bool IsChar() const { return !buffer_.empty(); }
    // The oldest byte read; 0 when none is there.
    uint8_t GetChar();
    // Takes up to Count bytes read; how many.
    size_t BlockRead(uint8_t* Buffer, size_t Count);
    // Queues the bytes; their count, or 0 when the port is not open or MaxPendingWrite bytes wait
    // already (nothing of them is sent then).
    size_t WriteStr(std::span<const uint8_t> Data);
    size_t PendingWrite() const { return pending_.size() - pendingSent_; }

private:
    void tryCandidate();
    void connect(uint32_t address);
    void judged(uint32_t address, bool timedOut);
    void opened(std::string error);
    void watchIO();
    void onEvents(uint32_t events);
    void readAvailable();
    void flush();
    void lose(std::string cause);  // by value: Close comes before the owner hears the cause

    TMainLoop& loop_;
    TDualPortOptions options_;
    std::string FPort;
    int fd_ = -1;
    bool network_ = false;
    bool opening_ = false;
    bool watched_ = false;
    bool wantWrite_ = false;
    std::function<void(const std::string&)> openDone_;
    std::unique_ptr<TApplianceDiscoverer> discoverer_;
    // The search for serial_: the addresses that answered and wait to be tried (as many as the
    // discoverer offers), other machines' and this one's, those passed over for their listener, and
    // why the others failed.
    bool discovery_ = false;
    std::optional<TUdpPortGap> discoveryHeld_;
    std::string serial_;
    bool searching_ = false;
    std::deque<uint32_t> candidatesElsewhere_, candidatesHere_;
    std::vector<std::string> passedOver_;
    std::vector<std::string> failures_;
    std::unique_ptr<TOutbound> connecting_;  // the appliance's connection until it is judged
    TimerId connectTimer_ = 0, writeTimer_ = 0;
    std::vector<uint8_t> buffer_;
    size_t bufferRead_ = 0;
    std::vector<uint8_t> pending_;
    size_t pendingSent_ = 0;
    // Moves at every open and close, so a callback of an earlier open does nothing.
    uint64_t generation_ = 0;
};

}  // namespace nc
