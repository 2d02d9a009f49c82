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

TControlHookShared::TTurn TControlHookShared::BeginDeviceTurn(const TTurnRequest& request, const IClock& clock,
                                                             int64_t timeoutMs, int64_t& quietUntil, size_t& waiting) {
    std::unique_lock lock(turnsLock_);
    quietUntil = 0;
    waiting = 0;
    TDevice& d = devices_[request.Device];
    if (!d.Busy && d.Waiting.empty()) {
        d.Busy = true;
        quietUntil = std::exchange(d.QuietUntil, 0);
        return TTurn::Taken;
    }
    // The entry stays while anyone waits for it, so d stays valid across the wait.
    TWaiter me{request};
    bool placed = false;
    if (request.Replaces) {
        // The first command this one replaces gives it its place in the line; the others leave it.
        for (TWaiter*& w : d.Waiting) {
            if (!(w->Request.Sets & request.Replaces) || w->Request.Endpoint != request.Endpoint) continue;
            w->Superseded = true;
            w = placed ? nullptr : &me;
            placed = true;
        }
        std::erase(d.Waiting, nullptr);
        if (placed) d.TurnChanged.NotifyAll();  // the replaced ones wake to leave
    }
    waiting = d.Waiting.size() - (placed ? 1 : 0);
    if (!placed) {
        if (!d.Answering && d.Waiting.size() >= MaxWaitingTurns) return TTurn::Busy;
        d.Waiting.push_back(&me);
    }
    auto myTurn = [&] { return me.Superseded || (!d.Busy && d.Waiting.front() == &me); };
    bool turn = false;
    try {
        turn = d.TurnChanged.WaitUntil(lock, clock, clock.NowMs() + timeoutMs, myTurn);
    } catch (...) {
        // The bridge stops: the line goes on without this one.
        if (!lock.owns_lock()) lock.lock();
        if (!me.Superseded) {
            std::erase(d.Waiting, &me);
            d.TurnChanged.NotifyAll();
        }
        forgetIfIdle(request.Device);
        throw;
    }
    if (me.Superseded) {
        forgetIfIdle(request.Device);
        return TTurn::Superseded;
    }
    if (!turn) {
        std::erase(d.Waiting, &me);
        d.TurnChanged.NotifyAll();  // the next in line may be free to go
        forgetIfIdle(request.Device);
        return TTurn::TimedOut;
    }
    d.Waiting.pop_front();
    d.Busy = true;
    quietUntil = std::exchange(d.QuietUntil, 0);
    return TTurn::Taken;
}

void TControlHookShared::EndDeviceTurn(const TDeviceKey& device, int64_t quietUntil) {
    std::lock_guard lock(turnsLock_);
    TDevice& d = devices_[device];
    d.Busy = false;
    if (quietUntil > 0) d.QuietUntil = quietUntil;
    d.TurnChanged.NotifyAll();
    forgetIfIdle(device);
}

size_t TControlHookShared::WaitingTurns(const TDeviceKey& device) {
    std::lock_guard lock(turnsLock_);
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.Waiting.size();
}

TControlHookShared::TAnswerSeen TControlHookShared::RecordAnswer(uint64_t device, uint8_t command, uint8_t sequence,
                                                                 int64_t now) {
    std::lock_guard lock(turnsLock_);
    std::deque<THeardAnswer>& answers = devices_[device].Answers;
    std::erase_if(answers, [&](const THeardAnswer& a) { return a.At <= now - RememberMs; });
    auto heard = std::find_if(answers.begin(), answers.end(), [&](const THeardAnswer& a) {
        return a.Command == command && a.Sequence == sequence;
    });
    if (heard != answers.end()) {
        const bool copy = heard->At > now - CopyWindowMs;
        heard->At = now;
        return copy ? TAnswerSeen::Copy : TAnswerSeen::Repeat;
    }
    answers.push_back({command, sequence, now});
    if (answers.size() > RememberedAnswers) answers.pop_front();
    return TAnswerSeen::New;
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

void TControlHookShared::TryUnanswered(const TDeviceKey& device) {
    std::lock_guard lock(turnsLock_);
    devices_[device].Answering = false;
    forgetIfIdle(device);
}

void TControlHookShared::Heard(const TDeviceKey& device) {
    std::lock_guard lock(turnsLock_);
    auto it = devices_.find(device);
    if (it != devices_.end()) it->second.Answering = true;
}

// Under turnsLock_.
void TControlHookShared::forgetIfIdle(const TDeviceKey& device) {
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    const TDevice& d = it->second;
    if (!d.Busy && d.Waiting.empty() && d.QuietUntil == 0 && d.UnaskedAt == 0 && d.Answers.empty())
        devices_.erase(it);
}

uint64_t MACKey(const std::array<uint8_t, 6>& mac) {
    uint64_t key = 0;
    for (uint8_t b : mac) key = key << 8 | b;
    return key;
}

TDeviceTurn::TDeviceTurn(TControlHookShared& shared, const IClock& clock,
                         const TControlHookShared::TTurnRequest& request, const std::string& name)
    : shared_(shared), device_(request.Device) {
    size_t waiting = 0;
    using enum TControlHookShared::TTurn;
    switch (shared_.BeginDeviceTurn(request, clock, WaitMs, quietUntil_, waiting)) {
        case Taken: taken_ = true; break;
        case Busy: throw Exception(fmt::sprintf("busy: %d commands are waiting for device %s", int(waiting), name));
        case Superseded: throw Exception("superseded by a newer command");
        case TimedOut: break;
    }
}

TDeviceTurn::~TDeviceTurn() {
    if (taken_) shared_.EndDeviceTurn(device_, lateUntil_);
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
        TWaitResult wait = clock_->WaitUntil(s, true, clock_->NowMs() + settings_.ConnectTimeoutMs);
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
            if (n < 0 && WouldBlock(errno) && clock_->WaitUntil(s, true, clock_->NowMs() + 5000) == TWaitResult::Ready)
                continue;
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
        case cptZigBeeCoordinator:
            if (zigBee_) zigBee_->CoordinatorNotice(*packet.Arm<TZigBeeCoordinatorNotice>());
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
