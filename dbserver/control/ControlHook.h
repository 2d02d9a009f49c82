#pragma once
// The database server's client of the device control server: fixed 600-byte packets both ways
// over the owner's one connection to port 9000 (ControlLink.h), and four channel hooks that build
// requests and pick their answers out of the packets of the devices they speak to. A client and
// its hooks belong to the one fiber (or thread) that runs the operation; waiting for an answer
// suspends that fiber (on the bridge's command loop) or blocks that thread, until the answer or
// the deadline.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbserver/control/ControlLink.h"
#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/ZigBee.h"
#include "platform/Clock.h"
#include "platform/FiberLoop.h"

namespace nc {

class THook_ZigBee;
class THook_NidoraIP;
class THook_Shelly;
class THook_Generic;
struct TControlHookSettings;

// What the clients of one owner (the device control bridge) share, from any thread or fiber:
// the connection to the device control server, sequence numbers, so that concurrent operations on
// one device never wait for the same number (each starts at a random value), the devices that have
// a command out and those waiting for them, and the answers the maker's ZigBee devices sent lately.
class TControlHookShared {
public:
    TControlHookShared();
    // The maker's ZigBee devices number their acknowledgements as they please, so an answer tells
    // only which device sent it: one command at a time goes to each device (to a device of any
    // other kind too, so that commands to a silent one do not pile up at it), and others wait for
    // their turn in the order they came, as fibers of the bridge's command loop (or threads) that
    // hold nothing else. A command that sets a state (on, off, a level, a colour, a curtain's move,
    // a lock) takes the place of the first command still waiting to set that endpoint's state, the
    // others of them giving theirs up, so the device ends where the last command says while
    // commands to its other endpoints keep their turns. Only a device judged silent (a try to it
    // went unanswered, and nothing was heard from it since) refuses commands: MaxWaitingTurns may
    // wait, the newest of those beyond them are refused when the device is so judged, and more are
    // refused at once; a device not judged silent is never refused. While a device not judged
    // silent works through its line, each command that ends gives the ones waiting their full wait
    // again. Nothing is counted across devices: a silent device holds up no other.
    static constexpr size_t MaxWaitingTurns = 4;
    // What a command sets, for TTurnRequest's Sets and Replaces.
    enum TSets : uint8_t { SetsPower = 1, SetsLevel = 2, SetsColour = 4, SetsCurtain = 8, SetsLock = 16, SetsMotion = 32 };
    // Taken: the caller's turn. Busy: the device is judged silent and MaxWaitingTurns wait.
    // Superseded: a newer command took its place.
    enum class TTurn { Taken, Busy, TimedOut, Superseded };
    // What state of the endpoint a command sets (bits of the caller's choosing; 0: none), and of
    // which states it takes the place of the commands still waiting to set them.
    struct TTurnRequest {
        TDeviceKey Device;
        int Endpoint = 0;
        uint8_t Sets = 0;
        uint8_t Replaces = 0;
    };
    // Waits (suspended in a fiber, else blocked), in the order they came, until no other client of
    // this owner has a command out to the device, at most timeoutMs of clock since it came or since
    // a turn ended while the device was not judged silent. waiting says how many waited for the
    // device. quietUntil gets the tick (of the clients' clock) before which the
    // device may still answer the command of the last turn; 0 when it may not.
    TTurn BeginDeviceTurn(const TTurnRequest& request, const IClock& clock, int64_t timeoutMs, int64_t& quietUntil,
                          size_t& waiting);
    // quietUntil: until when answers to this turn's command may still arrive (0: none).
    void EndDeviceTurn(const TDeviceKey& device, int64_t quietUntil = 0);
    // How many commands wait for the device's turn.
    size_t WaitingTurns(const TDeviceKey& device);

    // What a maker device's answer (its command and its own sequence number) is, as far as the
    // clients of this owner heard: a Copy of one heard less than CopyWindowMs before, which answers
    // nothing sent since; a Repeat of one heard longer ago (within RememberMs), which the device may
    // have sent anew after it restarted its numbering, or late; or New. Records it either way, the
    // last RememberedAnswers of each device.
    enum class TAnswerSeen { New, Copy, Repeat };
    TAnswerSeen RecordAnswer(uint64_t device, uint8_t command, uint8_t sequence, int64_t now);
    static constexpr int64_t CopyWindowMs = 5000;  // shorter than a device takes to restart
    static constexpr int64_t RememberMs = 120000;
    static constexpr size_t RememberedAnswers = 8;

    // A device that sent more answers than it was sent tries: for UnaskedAnswersMs its answers
    // prove no command whose effect its state shows.
    void NoteUnaskedAnswers(uint64_t device, int64_t now);
    bool SendsUnaskedAnswers(uint64_t device, int64_t now);
    static constexpr int64_t UnaskedAnswersMs = 60000;

    // A try to the device went unanswered: it is judged silent, and its line is cut to
    // MaxWaitingTurns; anything heard from the device ends that.
    void TryUnanswered(const TDeviceKey& device);
    void Heard(const TDeviceKey& device);

    uint8_t NextNidoraZB();
    uint8_t NextZCL();
    uint8_t NextZDO();
    uint8_t NextNidoraIP();
    uint8_t NextGeneric();  // 1 to 255
    int32_t NextShelly();   // 1 to 2147483646

    // The connection of this owner's clients, made with the first client's settings.
    TControlLink& Link(const TControlHookSettings& settings);

private:
    struct THeardAnswer {
        uint8_t Command;
        uint8_t Sequence;
        int64_t At;
    };
    struct TWaiter {
        TTurnRequest Request;
        const IClock* Clock;
        int64_t TimeoutMs;
        int64_t Deadline;
        bool Superseded = false;
        bool Refused = false;  // cut from the line of a device judged silent
    };
    // By device: the devices commanded, each entry small; one that holds nothing goes (a device
    // judged silent is kept until it is heard).
    struct TDevice {
        bool Busy = false;
        bool Silent = false;  // a try went unanswered, and nothing was heard from it since
        std::deque<TWaiter*> Waiting;  // for the turn, in the order they came
        TFiberCondition TurnChanged;  // its waiters', under turnsLock_
        int64_t QuietUntil = 0;  // of a turn that ended unanswered
        int64_t UnaskedAt = 0;  // when it last sent more answers than tries
        std::deque<THeardAnswer> Answers;  // in the order first heard; At: last heard
    };
    void forgetIfIdle(const TDeviceKey& device);

    std::atomic<uint8_t> nidoraZB_, zcl_, zdo_, nidoraIP_;
    std::atomic<uint32_t> generic_, shelly_;
    std::mutex turnsLock_;
    // Nodes stay put: a waiter keeps its device's.
    std::unordered_map<TDeviceKey, TDevice, TDeviceKeyHash> devices_;
    std::mutex linkLock_;
    // Last: its thread tells of what it hears until it has stopped.
    std::unique_ptr<TControlLink> link_;
};

// A device's turn for one command, from its first try to its answer or last try (and, for the
// maker's ZigBee devices, after an unanswered try until late answers had time to arrive). Raises
// "busy: N commands are waiting for device NAME" (at once, or when the device is found silent
// while the command waits) and "superseded by a newer command"; false when the turn did not come
// within the wait.
class TDeviceTurn {
public:
    // Two commands that each take their full time, and some; counted again from each turn that
    // ends while the device is not judged silent.
    static constexpr int64_t WaitMs = 30000;
    TDeviceTurn(TControlHookShared& shared, const IClock& clock, const TControlHookShared::TTurnRequest& request,
                const std::string& name);
    ~TDeviceTurn();
    TDeviceTurn(const TDeviceTurn&) = delete;
    TDeviceTurn& operator=(const TDeviceTurn&) = delete;
    explicit operator bool() const { return taken_; }
    const TDeviceKey& Device() const { return device_; }
    // Until when the device may still answer the last turn's command.
    int64_t QuietUntil() const { return quietUntil_; }
    // A try of this turn went unanswered: its answer may still come until then.
    void AnswerMayFollow(int64_t until) { lateUntil_ = std::max(lateUntil_, until); }

private:
    TControlHookShared& shared_;
    TDeviceKey device_;
    bool taken_ = false;
    int64_t quietUntil_ = 0, lateUntil_ = 0;
};

// Where the device control server is and whose clock the waits use (tests put one in place of the
// system's that skips the time nobody answers in).
struct TControlHookSettings {
    std::string Host;        // empty: the database server's host of the service clients
    uint16_t Port = 9000;
    int ConnectTimeoutMs = 2000;
    IClock* Clock = nullptr;  // nullptr: MonotonicClock()
    // Shared by the clients of one owner, which makes it; nullptr: the client's own.
    std::shared_ptr<TControlHookShared> Shared{};
};

class TBaseControlHook {
public:
    using TZigBeeHookMessageEvent = std::function<void(TBaseControlHook&, const TZigBeePacket&)>;
    using TNidoraIPHookMessageEvent = std::function<void(TBaseControlHook&, const THACommand&, int)>;
    using TGenericHookMessageEvent = std::function<void(TBaseControlHook&, const TGenericResponse&)>;
    using TShellyHookMessageEvent = std::function<void(TBaseControlHook&, const TShellyPacket&)>;

    explicit TBaseControlHook(TControlHookSettings settings = {});
    virtual ~TBaseControlHook();
    TBaseControlHook(const TBaseControlHook&) = delete;
    TBaseControlHook& operator=(const TBaseControlHook&) = delete;

    // The channel hooks, each created on first use.
    THook_ZigBee& ZigBee();
    THook_NidoraIP& NidoraIP();
    THook_Shelly& Shelly();
    THook_Generic& Generic();

    // Assigning a handler connects and creates the channel's hook, so that every packet of the
    // channel arrives.
    void SetOnZigBeeMessage(TZigBeeHookMessageEvent handler);
    void SetOnNidoraIPMessage(TNidoraIPHookMessageEvent handler);
    void SetOnGenericMessage(TGenericHookMessageEvent handler);
    void SetOnShellyMessage(TShellyHookMessageEvent handler);
    const TZigBeeHookMessageEvent& OnZigBeeMessage() const { return onZigBee_; }
    const TNidoraIPHookMessageEvent& OnNidoraIPMessage() const { return onNidoraIP_; }
    const TGenericHookMessageEvent& OnGenericMessage() const { return onGeneric_; }
    const TShellyHookMessageEvent& OnShellyMessage() const { return onShelly_; }

    // Connects first when the owner's connection is not made or was lost. Raises when it cannot be
    // made (ControlLink.h: "Cannot connect ...", "the device control server has no free
    // connection", or why it was given up a moment ago).
    void EnsureConnection();
    // From now on the device's packets come to this client. A packet sent does so for its
    // destination (for a broadcast, every packet of its channel).
    void ListenTo(const TDeviceKey& device);
    // Every packet, those of channels no hook knows (HandleUnknownPacket) too.
    void ListenToAll();
    // Waits at most timeoutMs for packets to come and passes each to its hook.
    void SyncWork(int64_t timeoutMs);
    // Passes every packet that has come already to its hook, without waiting.
    void Drain();

    // One packet of the channel; false when it could not be sent whole (nothing raises).
    bool SendZigBeePacket(const TZigBeePacket& packet);
    bool SendGenericPacket(const TGenericPacket& packet);
    bool SendNidoraIPPacket(const THACommand& packet, int len);
    bool SendShellyPacket(const TShellyPacket& packet);

    // Waits until completed() holds or timeoutMs have passed, reading answers meanwhile; true when
    // it holds. completed() is asked after every packet that arrives.
    bool WaitFor(int64_t timeoutMs, const std::function<bool()>& completed);

    IClock& Clock() { return *clock_; }
    TControlHookShared& Shared() { return *settings_.Shared; }

protected:
    virtual void HandleUnknownPacket(const TControlPacketWrapper&) {}

private:
    TControlLink::TListener& listener();
    bool sendPacket(const TControlPacketWrapper& packet);
    void dispatchArrived();
    void dispatch(const TControlPacketWrapper& packet);

    TControlHookSettings settings_;
    IClock* clock_;
    std::unique_ptr<THook_ZigBee> zigBee_;
    std::unique_ptr<THook_Shelly> shelly_;
    std::unique_ptr<THook_Generic> generic_;
    std::unique_ptr<THook_NidoraIP> nidoraIP_;
    std::unique_ptr<TControlLink::TListener> listener_;  // made on first use
    TZigBeeHookMessageEvent onZigBee_;
    TNidoraIPHookMessageEvent onNidoraIP_;
    TGenericHookMessageEvent onGeneric_;
    TShellyHookMessageEvent onShelly_;
};

// The client the control operations create.
class TControlHook final : public TBaseControlHook {
public:
    using TBaseControlHook::TBaseControlHook;
};

}  // namespace nc
