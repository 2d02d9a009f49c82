/*
 * Sends device commands over an owner's shared link and hands the packets that come back to the
 * channel hooks, which exist only once asked for. TDeviceTurn holds a device's turn from its
 * construction to its destruction, while WaitFor repeats SyncWork, so the hooks' Receive runs on
 * the waiting fiber or thread itself. Lines, silence and remembered answers are kept by device in
 * TControlHookShared under turnsLock_, and the link is made under linkLock_. The link reports each
 * device it hears through Heard, which ends that device's silence.
 */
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

// Range 255 with offset 1 gives 1 to 255; range 256 with offset 0 gives 0 to 255.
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
      shelly_(randomStart<uint32_t>(2147483646u, 0)) {}

TControlLink& TControlHookShared::Link(const TControlHookSettings& settings) {
    // Clients on several threads may ask first at once; the lock lets one of them make the link,
    // and later settings are not looked at.
    std::lock_guard lock(linkLock_);
    if (!link_) {
        TControlLink::TSettings s{settings.Host, settings.Port, settings.ConnectTimeoutMs, settings.Clock};
        link_ = std::make_unique<TControlLink>(std::move(s), [this](const TDeviceKey& device) { Heard(device); });
    }
    return *link_;
}

// uint8_t arithmetic wraps 255 to 0, as the protocols' counters do.
uint8_t TControlHookShared::NextNidoraZB() { return uint8_t(nidoraZB_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextZCL() { return uint8_t(zcl_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextZDO() { return uint8_t(zdo_.fetch_add(1) + 1); }
uint8_t TControlHookShared::NextNidoraIP() { return uint8_t(nidoraIP_.fetch_add(1) + 1); }
// The remainder keeps 0 out: a counter of 254 gives 255, and 255 gives 1.
uint8_t TControlHookShared::NextGeneric() { return uint8_t(generic_.fetch_add(1) % 255 + 1); }
// A counter of 2147483645 gives 2147483646 and the next gives 1, so the signed result is neither 0
// nor negative.
int32_t TControlHookShared::NextShelly() { return int32_t(shelly_.fetch_add(1) % 2147483646u + 1); }

// The waiter lives on its caller's stack and the line holds only its address, so each way out of
// the wait must have it out of the line first. Supersession, refusal and a moved deadline are
// written into it by other callers under turnsLock_.
TControlHookShared::TTurn TControlHookShared::BeginDeviceTurn(const TTurnRequest& request, const IClock& clock,
                                                             int64_t timeoutMs, int64_t& quietUntil, size_t& waiting) {
    std::unique_lock lock(turnsLock_);
    quietUntil = 0;
    waiting = 0;
    TDevice& d = devices_[request.Device];
    // A free device with a line still belongs to the first in it, who may not have woken yet; a
    // newcomer must not overtake.
    if (!d.Busy && d.Waiting.empty()) {
        d.Busy = true;
        quietUntil = std::exchange(d.QuietUntil, 0);
        return TTurn::Taken;
    }
    // The entry stays while anyone waits for it, so d stays valid across the wait.
    TWaiter me{request, &clock, timeoutMs, clock.NowMs() + timeoutMs};
    bool placed = false;
    if (request.Replaces) {
        // The first command this one replaces gives it its place in the line; the others leave it.
        for (TWaiter*& w : d.Waiting) {
            // With power on, level and power off waiting for one endpoint, a new command that
            // replaces power takes the first place, the level keeps the second, and the power off
            // is nulled here and erased below.
            if (!(w->Request.Sets & request.Replaces) || w->Request.Endpoint != request.Endpoint) continue;
            w->Superseded = true;
            w = placed ? nullptr : &me;
            placed = true;
        }
        std::erase(d.Waiting, nullptr);
        if (placed) d.TurnChanged.NotifyAll();  // the replaced ones wake to leave
    }
    // The command's own place is not counted when it was put into the line by replacing another.
    waiting = d.Waiting.size() - (placed ? 1 : 0);
    if (!placed) {
        // A command that replaced another does not lengthen the line, so even a silent device's
        // full line takes it.
        if (d.Silent && d.Waiting.size() >= MaxWaitingTurns) return TTurn::Busy;
        d.Waiting.push_back(&me);
    }
    auto myTurn = [&] { return me.Superseded || me.Refused || (!d.Busy && d.Waiting.front() == &me); };
    bool turn = false;
    try {
        // A turn that ends while the device answers moves the deadline on.
        for (int64_t deadline = -1; deadline != me.Deadline;) {
            // EndDeviceTurn may move me.Deadline during the wait. With a wait of 30000 begun at 0
            // and a turn ended at 10000, the wait runs out at 30000, finds 40000 and goes on; an
            // unchanged deadline ends the loop.
            deadline = me.Deadline;
            turn = d.TurnChanged.WaitUntil(lock, clock, deadline, myTurn);
            if (turn) break;
        }
    } catch (...) {
        // The bridge stops: the line goes on without this one.
        if (!lock.owns_lock()) lock.lock();
        // A superseded or refused waiter was taken out of the line by whoever marked it.
        if (!me.Superseded && !me.Refused) {
            std::erase(d.Waiting, &me);
            d.TurnChanged.NotifyAll();
        }
        forgetIfIdle(request.Device);
        throw;
    }
    // myTurn holds for superseded and refused waiters too, so both are sorted out before turn is
    // read as having the device.
    if (me.Superseded) {
        forgetIfIdle(request.Device);
        return TTurn::Superseded;
    }
    if (me.Refused) {
        // The count from arrival is out of date after the cut; the caller's message should name
        // the length the line was cut to.
        waiting = MaxWaitingTurns;
        forgetIfIdle(request.Device);
        return TTurn::Busy;
    }
    if (!turn) {
        std::erase(d.Waiting, &me);
        d.TurnChanged.NotifyAll();  // the next in line may be free to go
        forgetIfIdle(request.Device);
        return TTurn::TimedOut;
    }
    // myTurn held under the lock, so the front is this waiter and the device is free.
    d.Waiting.pop_front();
    d.Busy = true;
    // The quiet time is handed to one turn only; clearing it also lets the entry be forgotten
    // later.
    quietUntil = std::exchange(d.QuietUntil, 0);
    return TTurn::Taken;
}

// Called by the holder of the turn, whose Busy mark has kept the entry. The waiters' deadlines
// only move later, each by its own clock and timeout, and must be moved before they are woken.
void TControlHookShared::EndDeviceTurn(const TDeviceKey& device, int64_t quietUntil) {
    std::lock_guard lock(turnsLock_);
    TDevice& d = devices_[device];
    d.Busy = false;
    // A turn without late answers leaves the stored value alone.
    if (quietUntil > 0) d.QuietUntil = quietUntil;
    if (!d.Silent)
        for (TWaiter* w : d.Waiting) w->Deadline = std::max(w->Deadline, w->Clock->NowMs() + w->TimeoutMs);
    d.TurnChanged.NotifyAll();
    forgetIfIdle(device);
}

size_t TControlHookShared::WaitingTurns(const TDeviceKey& device) {
    std::lock_guard lock(turnsLock_);
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.Waiting.size();
}

// Each hearing renews the time, so copies that keep coming stay copies. Heard at 1000, again at
// 3000 and at 7500, the last two are each a Copy; at 13000, 5500 after the last, it is a Repeat.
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
    // The one first heard longest ago goes, even if it was heard again lately.
    if (answers.size() > RememberedAnswers) answers.pop_front();
    return TAnswerSeen::New;
}

void TControlHookShared::NoteUnaskedAnswers(uint64_t device, int64_t now) {
    std::lock_guard lock(turnsLock_);
    devices_[device].UnaskedAt = now;
}

bool TControlHookShared::SendsUnaskedAnswers(uint64_t device, int64_t now) {
    std::lock_guard lock(turnsLock_);
    // Looking up with find keeps a mere question from making an entry; an UnaskedAt of 0 means
    // none was noted.
    auto it = devices_.find(device);
    return it != devices_.end() && it->second.UnaskedAt != 0 && now - it->second.UnaskedAt < UnaskedAnswersMs;
}

// The line of a device that turned out silent keeps the oldest MaxWaitingTurns; the newer ones are
// refused as they would have been had it been judged silent when they came.
void TControlHookShared::TryUnanswered(const TDeviceKey& device) {
    std::lock_guard lock(turnsLock_);
    TDevice& d = devices_[device];
    d.Silent = true;
    if (d.Waiting.size() <= MaxWaitingTurns) return;
    while (d.Waiting.size() > MaxWaitingTurns) {
        // With six waiting, the last two are marked and removed, the newest first. The mark tells
        // them on waking why they are out of the line.
        d.Waiting.back()->Refused = true;
        d.Waiting.pop_back();
    }
    d.TurnChanged.NotifyAll();
}

void TControlHookShared::Heard(const TDeviceKey& device) {
    std::lock_guard lock(turnsLock_);
    auto it = devices_.find(device);
    // A device without an entry has no silence to end, so packets from devices nobody commanded
    // add nothing to the map.
    if (it == devices_.end()) return;
    it->second.Silent = false;
    forgetIfIdle(device);
}

// Under turnsLock_.
void TControlHookShared::forgetIfIdle(const TDeviceKey& device) {
    // A pending quiet time, remembered answers or a judgement of silence keep the entry even with
    // no command about. The entry may be gone afterwards, so callers use no reference to it after
    // this call.
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    const TDevice& d = it->second;
    if (!d.Busy && !d.Silent && d.Waiting.empty() && d.QuietUntil == 0 && d.UnaskedAt == 0 && d.Answers.empty())
        devices_.erase(it);
}

// When this throws, the destructor does not run, so a turn that was refused or superseded is not
// ended. A timeout does not throw: the object exists with taken_ false, and the caller must test
// it.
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
    // Ending a turn that was not taken would free the device under another command.
    if (taken_) shared_.EndDeviceTurn(device_, lateUntil_);
}

// settings_ is declared before clock_, so the clock is read from the member already filled, not
// from the moved-from parameter.
TBaseControlHook::TBaseControlHook(TControlHookSettings settings)
    : settings_(std::move(settings)), clock_(settings_.Clock ? settings_.Clock : &MonotonicClock()) {
    if (settings_.Host.empty()) settings_.Host = GetDBServerHost();
    if (!settings_.Shared) settings_.Shared = std::make_shared<TControlHookShared>();
}

// Left to the order of declaration, the listener would be destroyed before the hooks, which refer
// to this client; the resets make it go last.
TBaseControlHook::~TBaseControlHook() {
    zigBee_.reset();
    shelly_.reset();
    generic_.reset();
    nidoraIP_.reset();
    listener_.reset();
}

TControlLink::TListener& TBaseControlHook::listener() {
    // The link belongs to Shared, which settings_ holds, so it outlives this listener.
    if (!listener_) listener_ = std::make_unique<TControlLink::TListener>(Shared().Link(settings_));
    return *listener_;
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

// Listening is asked for before connecting. The hook may come last, since packets are passed on
// only from SyncWork and Drain, but without it dispatch would drop them. An empty handler only
// clears the callback: listening and the hook stay.
void TBaseControlHook::SetOnZigBeeMessage(TZigBeeHookMessageEvent handler) {
    onZigBee_ = std::move(handler);
    if (!onZigBee_) return;
    listener().ListenToKind(TDeviceKind::ZigBee);
    EnsureConnection();
    ZigBee();
}
void TBaseControlHook::SetOnNidoraIPMessage(TNidoraIPHookMessageEvent handler) {
    onNidoraIP_ = std::move(handler);
    if (!onNidoraIP_) return;
    listener().ListenToKind(TDeviceKind::NidoraIP);
    EnsureConnection();
    NidoraIP();
}
void TBaseControlHook::SetOnGenericMessage(TGenericHookMessageEvent handler) {
    onGeneric_ = std::move(handler);
    if (!onGeneric_) return;
    listener().ListenToKind(TDeviceKind::Generic);
    EnsureConnection();
    Generic();
}
void TBaseControlHook::SetOnShellyMessage(TShellyHookMessageEvent handler) {
    onShelly_ = std::move(handler);
    if (!onShelly_) return;
    listener().ListenToKind(TDeviceKind::Shelly);
    EnsureConnection();
    Shelly();
}

void TBaseControlHook::EnsureConnection() { listener().Connect(); }
void TBaseControlHook::ListenTo(const TDeviceKey& device) { listener().Listen(device); }
void TBaseControlHook::ListenToAll() { listener().ListenToAll(); }

bool TBaseControlHook::sendPacket(const TControlPacketWrapper& packet) {
    try {
        // Making the listener can raise as well as sending, so both are inside the try.
        return listener().Send(packet);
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
    TControlLink::TListener& l = listener();
    l.Connect();
    // A negative timeout counts as 0, which still passes on what has already come.
    l.Wait(*clock_, clock_->NowMs() + std::max<int64_t>(timeoutMs, 0));
    dispatchArrived();
}

void TBaseControlHook::Drain() {
    listener().Connect();
    dispatchArrived();
}

void TBaseControlHook::dispatchArrived() {
    // Each call has a list of its own, so a hook that reads packets again from within Receive does
    // not disturb this loop.
    std::vector<TControlPacketWrapper> packets;
    if (!listener().Take(packets)) return;
    for (const TControlPacketWrapper& packet : packets) dispatch(packet);
}

void TBaseControlHook::dispatch(const TControlPacketWrapper& packet) {
    // A packet of a known channel whose hook was not made is dropped; HandleUnknownPacket sees
    // only types without a case here.
    switch (packet.PacketType) {
        case cptZigBee:
            if (zigBee_) {
                // Copied because the packet is const and the terminator is written into it.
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
                // Len counts the header too, and the hook gets the length after it; as int, a Len
                // below the header size gives a negative length, not a huge one.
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

// The condition is asked before the clock, so one that already holds succeeds with a timeout of 0,
// and an answer read in the last round still counts. Each round waits only for what is left: of
// 2000, a packet after 1300 leaves 700. One round may pass on several packets before the condition
// is asked again.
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
