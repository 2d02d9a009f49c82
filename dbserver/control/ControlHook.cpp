#include "dbserver/control/ControlHook.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <utility>

#include "dbserver/Common.h"
#include "dbserver/control/NidoraIPHook.h"
#include "dbserver/control/ShellyHooks.h"
#include "dbserver/control/ZigBeeHook.h"
#include "model/DBServerProcs.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/Sockets.h"

namespace nc {

namespace {

template <class T>
T randomStart(uint32_t range, T offset) {
    return static_cast<T>(offset + static_cast<T>(SecureRandomBelow(range)));
}

}  // namespace

TControlHookShared::TControlHookShared()
    : nidoraZB_(randomStart<uint8_t>(255, 1)),
      zcl_(randomStart<uint8_t>(256, 0)),
      zdo_(randomStart<uint8_t>(256, 0)),
      nidoraIP_(randomStart<uint8_t>(256, 0)),
      generic_(randomStart<uint32_t>(255, 0)),
      shelly_(randomStart<uint32_t>(2147483646u, 0)),
      lastUnreachableLog_(INT64_MIN) {}

// uint8_t arithmetic wraps 255 to 0, as the protocols' counters do.
uint8_t TControlHookShared::NextNidoraZB() { return uint8_t(nidoraZB_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextZCL() { return uint8_t(zcl_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextZDO() { return uint8_t(zdo_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextNidoraIP() { return uint8_t(nidoraIP_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextGeneric() { return uint8_t(generic_.fetch_add(1) % 255 + 1); }
int32_t TControlHookShared::NextShelly() { return int32_t(shelly_.fetch_add(1) % 2147483646u + 1); }

TControlHookShared::TTurn TControlHookShared::BeginDeviceTurn(const TTurnRequest& request, int64_t timeoutMs,
                                                             int64_t& quietUntil, size_t& waiting) {
    std::unique_lock lock(turnsLock_);
    quietUntil = 0;
    TDevice& d = devices_[request.Device];
    if (!d.Busy && d.Waiting.empty()) {
        waiting = underWay_;
        if (underWay_ >= MaxCommandsUnderWay) {
            forgetIfIdle(request.Device);
            return TTurn::AllUnderWay;
        }
        ++underWay_;
        d.Busy = true;
        quietUntil = std::exchange(d.QuietUntil, 0);
        return TTurn::Taken;
    }
    if (request.Replaces) {
        const size_t replaced = std::erase_if(d.Waiting, [&](TWaiter* w) {
            if (!(w->Request.Sets & request.Replaces) || w->Request.Endpoint != request.Endpoint) return false;
            w->Superseded = true;
            return true;
        });
        waiting_ -= replaced;
        if (replaced) turnEnded_.notify_all();  // they wake once this one waits, or leaves
    }
    waiting = d.Waiting.size();
    if (!d.Answering && d.Waiting.size() >= MaxWaitingTurns) return TTurn::Busy;
    if (waiting_ >= MaxCommandsWaiting) {
        waiting = waiting_;
        return TTurn::AllWaiting;
    }
    // The entry stays while anyone waits for it, so d stays valid across the wait.
    TWaiter me{request};
    d.Waiting.push_back(&me);
    ++waiting_;
    const bool turn = turnEnded_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return me.Superseded || (!d.Busy && d.Waiting.front() == &me);
    });
    if (me.Superseded) {
        forgetIfIdle(request.Device);
        return TTurn::Superseded;
    }
    --waiting_;
    if (!turn) {
        std::erase(d.Waiting, &me);
        turnEnded_.notify_all();  // the next in line may be free to go
        return TTurn::TimedOut;
    }
    d.Waiting.pop_front();
    ++underWay_;
    d.Busy = true;
    quietUntil = std::exchange(d.QuietUntil, 0);
    return TTurn::Taken;
}

void TControlHookShared::EndDeviceTurn(uint64_t device, int64_t quietUntil) {
    {
        std::lock_guard lock(turnsLock_);
        TDevice& d = devices_[device];
        if (d.Busy) --underWay_;
        d.Busy = false;
        if (quietUntil > 0) d.QuietUntil = quietUntil;
        forgetIfIdle(device);
    }
    turnEnded_.notify_all();
}

size_t TControlHookShared::WaitingTurns(uint64_t device) {
    std::lock_guard lock(turnsLock_);
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.Waiting.size();
}

size_t TControlHookShared::DeviceCommands() {
    std::lock_guard lock(turnsLock_);
    return underWay_ + waiting_;
}

size_t TControlHookShared::CommandsWaiting() {
    std::lock_guard lock(turnsLock_);
    return waiting_;
}

bool TControlHookShared::RecordAnswerIsCopy(uint64_t device, uint8_t command, uint8_t sequence, int64_t now) {
    std::lock_guard lock(turnsLock_);
    std::deque<THeardAnswer>& answers = devices_[device].Answers;
    std::erase_if(answers, [&](const THeardAnswer& a) { return a.At <= now - CopyWindowMs; });
    auto heard = std::find_if(answers.begin(), answers.end(), [&](const THeardAnswer& a) {
        return a.Command == command && a.Sequence == sequence;
    });
    if (heard != answers.end()) {
        heard->At = now;
        return true;
    }
    answers.push_back({command, sequence, now});
    if (answers.size() > RememberedAnswers) answers.pop_front();
    return false;
}

void TControlHookShared::NoteUnaskedAnswers(uint64_t device, int64_t now) {
    std::lock_guard lock(turnsLock_);
    devices_[device].UnaskedAt = now;
}

bool TControlHookShared::SendsUnaskedAnswers(uint64_t device, int64_t now) {
    std::lock_guard lock(turnsLock_);
    auto it = devices_.find(device);
    return it != devices_.end() && it->second.UnaskedAt != 0 && now - it->second.UnaskedAt < UnaskedAnswersMs;
}

void TControlHookShared::TryUnanswered(uint64_t device, int64_t sentAt, int64_t now) {
    int64_t silentMs = 0;
    {
        std::lock_guard lock(turnsLock_);
        devices_[device].Answering = false;
        // Silent since the try went out, or since the network was last heard if that came later.
        if (lineQuietSince_ == 0) lineQuietSince_ = std::max(sentAt, lineHeardAt_);
        if (lineUnanswered_.size() < LineSilentDevices && std::ranges::find(lineUnanswered_, device) == lineUnanswered_.end())
            lineUnanswered_.push_back(device);
        if (!lineGoesDown(now, silentMs)) return;
    }
    logLineDown(silentMs);
}

void TControlHookShared::Heard(uint64_t device, int64_t now) {
    bool wasDown = false;
    {
        std::lock_guard lock(turnsLock_);
        lineHeardAt_ = now;
        wasDown = std::exchange(lineDown_, false);
        lineQuietSince_ = 0;
        lineUnanswered_.clear();
        auto it = devices_.find(device);
        if (it != devices_.end()) it->second.Answering = true;
    }
    if (wasDown) DBServerLog("Control: the ZigBee coordinator answers again");
}

// Under turnsLock_: whether the line is silent, and true when it has just become so.
bool TControlHookShared::lineGoesDown(int64_t now, int64_t& silentMs) {
    silentMs = lineQuietSince_ ? now - lineQuietSince_ : 0;
    if (lineUnanswered_.size() < LineSilentDevices || silentMs < LineSilentMs) return false;
    return !std::exchange(lineDown_, true);
}

void TControlHookShared::logLineDown(int64_t silentMs) {
    DBServerLog(fmt::sprintf("Control: the ZigBee coordinator has not answered for %d s: commands through it are "
                             "refused until it answers again",
                             int(silentMs / 1000)));
}

bool TControlHookShared::LineMayCarry(int64_t now, bool& probe, int64_t& silentMs) {
    bool wentDown = false;
    {
        std::lock_guard lock(turnsLock_);
        probe = false;
        wentDown = lineGoesDown(now, silentMs);
        if (!lineDown_) return true;
        if (!probing_) probing_ = probe = true;
    }
    if (wentDown) logLineDown(silentMs);
    return probe;
}

void TControlHookShared::EndProbe() {
    std::lock_guard lock(turnsLock_);
    probing_ = false;
}

// Under turnsLock_.
void TControlHookShared::forgetIfIdle(uint64_t device) {
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    const TDevice& d = it->second;
    if (!d.Busy && d.Waiting.empty() && d.QuietUntil == 0 && d.UnaskedAt == 0 && d.Answers.empty())
        devices_.erase(it);
}

void TControlHookShared::LogUnreachable(IClock& clock, const std::string& where, const std::string& why) {
    const int64_t now = clock.NowMs();
    int64_t last = lastUnreachableLog_.load();
    if (last != INT64_MIN && now - last < 60000) return;
    if (!lastUnreachableLog_.compare_exchange_strong(last, now)) return;
    DBServerLog(fmt::sprintf("Control: the device control server at %s is not reachable: %s", where, why));
}

TBaseControlHook::TBaseControlHook(TControlHookSettings settings)
    : settings_(std::move(settings)), clock_(settings_.Clock ? settings_.Clock : &MonotonicClock()) {
    if (settings_.Host.empty()) settings_.Host = GetDBServerHost();
    if (!settings_.Shared) settings_.Shared = std::make_shared<TControlHookShared>();
}

TBaseControlHook::~TBaseControlHook() {
    zigBee_.reset();
    shelly_.reset();
    generic_.reset();
    nidoraIP_.reset();
    closeSocket();
}

THook_ZigBee& TBaseControlHook::ZigBee() {
    if (!zigBee_) zigBee_ = std::make_unique<THook_ZigBee>(*this);
    return *zigBee_;
}
THook_NidoraIP& TBaseControlHook::NidoraIP() {
    if (!nidoraIP_) nidoraIP_ = std::make_unique<THook_NidoraIP>(*this);
    return *nidoraIP_;
}
THook_Shelly& TBaseControlHook::Shelly() {
    if (!shelly_) shelly_ = std::make_unique<THook_Shelly>(*this);
    return *shelly_;
}
THook_Generic& TBaseControlHook::Generic() {
    if (!generic_) generic_ = std::make_unique<THook_Generic>(*this);
    return *generic_;
}

void TBaseControlHook::SetOnZigBeeMessage(TZigBeeHookMessageEvent handler) {
    onZigBee_ = std::move(handler);
    if (onZigBee_) {
        EnsureConnection();
        ZigBee();
    }
}
void TBaseControlHook::SetOnNidoraIPMessage(TNidoraIPHookMessageEvent handler) {
    onNidoraIP_ = std::move(handler);
    if (onNidoraIP_) {
        EnsureConnection();
        NidoraIP();
    }
}
void TBaseControlHook::SetOnGenericMessage(TGenericHookMessageEvent handler) {
    onGeneric_ = std::move(handler);
    if (onGeneric_) {
        EnsureConnection();
        Generic();
    }
}
void TBaseControlHook::SetOnShellyMessage(TShellyHookMessageEvent handler) {
    onShelly_ = std::move(handler);
    if (onShelly_) {
        EnsureConnection();
        Shelly();
    }
}

void TBaseControlHook::closeSocket() {
    if (socket_ >= 0) CloseSocket(socket_);
    socket_ = -1;
    peerClosed_ = false;
    stream_ = TControlPacketStream{};
}

int TBaseControlHook::EnsureConnection() {
    if (socket_ >= 0 && !peerClosed_) return socket_;
    closeSocket();
    const std::string where = fmt::sprintf("%s:%d", settings_.Host, int(settings_.Port));
    const uint32_t address = ResolveHostAddress(settings_.Host);
    if (address == 0xFFFFFFFFu) {
        Shared().LogUnreachable(*clock_, where, "unknown host");
        throw Exception("Cannot resolve the device control server's host " + settings_.Host);
    }
    int s = CreateSocket(true, true);
    if (s < 0) throw Exception(std::string("Cannot create a socket: ") + std::strerror(errno));
    int error = 0;
    if (StartConnect(s, address, settings_.Port) != 0) {
        error = errno;
    } else {
        // Loopback refuses at once; a remote host that does not answer costs the connect time-out.
        TWaitResult wait = WaitSocket(s, true, settings_.ConnectTimeoutMs);
        if (wait != TWaitResult::Ready) error = ETIMEDOUT;
        else error = PendingSocketError(s);
    }
    if (error != 0) {
        CloseSocket(s);
        Shared().LogUnreachable(*clock_, where, std::strerror(error));
        throw Exception(fmt::sprintf("Cannot connect to the device control server at %s: %s", where,
                                     std::strerror(error)));
    }
    SetSocketOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
    socket_ = s;
    return socket_;
}

bool TBaseControlHook::sendPacket(const TControlPacketWrapper& packet) {
    try {
        const int s = EnsureConnection();
        const auto bytes = EncodeControlPacket(packet);
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = SocketSend(s, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            // A full send buffer on a connection of our own waits briefly; anything else fails.
            if (n < 0 && WouldBlock(errno) && WaitSocket(s, true, 5000) == TWaitResult::Ready) continue;
            peerClosed_ = true;
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TBaseControlHook::SendZigBeePacket(const TZigBeePacket& packet) { return sendPacket(MakeControlPacket(packet)); }
bool TBaseControlHook::SendGenericPacket(const TGenericPacket& packet) { return sendPacket(MakeControlPacket(packet)); }
bool TBaseControlHook::SendShellyPacket(const TShellyPacket& packet) { return sendPacket(MakeControlPacket(packet)); }
bool TBaseControlHook::SendNidoraIPPacket(const THACommand& packet, int len) {
    TNidoraIPWrapper wrapper;
    wrapper.Len = len;
    wrapper.Packet = packet;
    return sendPacket(MakeControlPacket(wrapper));
}

void TBaseControlHook::SyncWork(int64_t timeoutMs) {
    const int s = EnsureConnection();
    if (!clock_->WaitReadable(s, timeoutMs)) return;
    readWaiting(s);
}

bool TBaseControlHook::readWaiting(int s) {
    uint8_t buffer[16 * 600];
    ssize_t n = SocketRecv(s, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && !WouldBlock(errno))) {
        // The next wait reconnects, or raises when the server is gone.
        peerClosed_ = true;
        return false;
    }
    if (n < 0) return false;
    // The stream keeps a packet that arrives in pieces until it is whole.
    stream_.Append(std::span<const uint8_t>(buffer, size_t(n)));
    TControlPacketWrapper packet;
    while (stream_.Next(packet)) dispatch(packet);
    return true;
}

// A bounded number of reads: a peer that never stops sending cannot hold the caller here.
void TBaseControlHook::Drain() {
    const int s = EnsureConnection();
    for (int reads = 0; reads < 64 && !peerClosed_ && WaitSocket(s, false, 0) == TWaitResult::Ready; ++reads)
        if (!readWaiting(s)) break;
}

void TBaseControlHook::dispatch(const TControlPacketWrapper& packet) {
    switch (packet.PacketType) {
        case cptZigBee:
            if (zigBee_) {
                TZigBeePacket p = *packet.Arm<TZigBeePacket>();
                // A payload shorter than its area reads as zero-terminated text.
                if (p.PayloadLen < ZigBeePayloadCapacity) p.RawPayload.Bytes[p.PayloadLen] = 0;
                zigBee_->Receive(p);
            }
            break;
        case cptGeneric:
            if (generic_) generic_->Receive(packet.Arm<TGenericPacket>()->As<TGenericResponse>());
            break;
        case cptNidoraIP:
            if (nidoraIP_) {
                const TNidoraIPWrapper w = *packet.Arm<TNidoraIPWrapper>();
                nidoraIP_->Receive(w.Packet, int(w.Len) - int(HACommandHeaderSize));
            }
            break;
        case cptShelly:
            if (shelly_) shelly_->Receive(*packet.Arm<TShellyPacket>());
            break;
        default:
            HandleUnknownPacket(packet);
    }
}

bool TBaseControlHook::WaitFor(int64_t timeoutMs, const std::function<bool()>& completed) {
    const int64_t deadline = clock_->NowMs() + timeoutMs;
    for (;;) {
        if (completed()) return true;
        const int64_t now = clock_->NowMs();
        if (now >= deadline) return false;
        SyncWork(deadline - now);
    }
}

}  // namespace nc
