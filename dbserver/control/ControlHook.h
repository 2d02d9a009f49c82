#pragma once
// The database server's client of the device control server: one TCP connection to port 9000 per
// control operation, fixed 600-byte packets both ways, and four channel hooks that build requests
// and pick their answers out of everything the server relays. A client and its hooks belong to
// the one thread that runs the operation; waiting for an answer blocks that thread alone, on the
// socket, until the answer or the deadline.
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

#include "model/protocol/ControlHookTypes.h"
#include "model/protocol/GenericIPControlTypes.h"
#include "model/protocol/NidoraIP.h"
#include "model/protocol/ShellyControlTypes.h"
#include "model/protocol/ZigBee.h"
#include "platform/Clock.h"

namespace nc {

class THook_ZigBee;
class THook_NidoraIP;
class THook_Shelly;
class THook_Generic;

// What the clients of one owner (the device control bridge) share, from any thread: sequence numbers,
// so that concurrent operations on one device never wait for the same number (each starts at a
// random value), the devices that have a command out and those waiting for them, the answers the
// maker's ZigBee devices sent lately, whether the ZigBee coordinator answers at all, and when an
// unreachable server was last logged.
class TControlHookShared {
public:
    TControlHookShared();
    // The maker's ZigBee devices number their acknowledgements as they please, so an answer tells
    // only which device sent it: one command at a time goes to each device, and others may wait for
    // their turn, each holding its caller's request thread. A command that sets a state (on, off, a
    // level, a colour, a curtain's move) takes the place of those that still wait to set that
    // endpoint's state, so the device ends where the last command says. A device not heard answering lets MaxWaitingTurns wait, refusing more at
    // once; one that answers is never refused for itself. All devices together have at most MaxCommandsUnderWay commands under way and
    // MaxCommandsWaiting waiting, so that devices that do not answer keep a share of the web
    // server's 50 request threads and hold up neither its other requests nor the devices that answer
    // (their first command finds room while the silent ones' later commands are refused).
    static constexpr size_t MaxWaitingTurns = 4;
    static constexpr size_t MaxCommandsUnderWay = 25;
    static constexpr size_t MaxCommandsWaiting = 10;
    // Taken: the caller's turn. Busy: the device is not heard answering and MaxWaitingTurns wait.
    // AllUnderWay, AllWaiting: the devices hold all the threads they may for commands under way,
    // for waiting ones. Superseded: a newer command took its place.
    enum class TTurn { Taken, Busy, AllUnderWay, AllWaiting, TimedOut, Superseded };
    // What state of the endpoint a command sets (bits of the caller's choosing; 0: none), and of
    // which states it takes the place of the commands still waiting to set them.
    struct TTurnRequest {
        uint64_t Device = 0;
        int Endpoint = 0;
        uint8_t Sets = 0;
        uint8_t Replaces = 0;
    };
    // Waits (the calling thread alone), in the order they came, until no other client of this owner
    // has a command out to the device, at most timeoutMs. waiting says how many waited for the
    // device (for AllUnderWay and AllWaiting: how many commands are under way, waiting). quietUntil gets the tick (of the
    // clients' clock) before which the device may still answer the command of the last turn; 0
    // when it may not.
    TTurn BeginDeviceTurn(const TTurnRequest& request, int64_t timeoutMs, int64_t& quietUntil, size_t& waiting);
    // quietUntil: until when answers to this turn's command may still arrive (0: none).
    void EndDeviceTurn(uint64_t device, int64_t quietUntil = 0);
    // How many commands wait for the device's turn.
    size_t WaitingTurns(uint64_t device);
    // How many commands hold threads for devices, waiting or under way.
    size_t DeviceCommands();
    size_t CommandsWaiting();

    // Whether the device sent this answer (its command and its own sequence number) less than
    // CopyWindowMs after it was last heard, as far as the clients of this owner heard: a copy of
    // it, which answers nothing sent since. Records it either way, the last RememberedAnswers of
    // each device. A device that restarts its numbering answers again under numbers it used
    // before; seconds apart, they are new answers.
    bool RecordAnswerIsCopy(uint64_t device, uint8_t command, uint8_t sequence, int64_t now);
    static constexpr int64_t CopyWindowMs = 5000;  // shorter than a device takes to restart
    static constexpr size_t RememberedAnswers = 8;

    // A device that sent more answers than it was sent tries: for UnaskedAnswersMs its answers
    // prove no command whose effect its state shows.
    void NoteUnaskedAnswers(uint64_t device, int64_t now);
    bool SendsUnaskedAnswers(uint64_t device, int64_t now);
    static constexpr int64_t UnaskedAnswersMs = 60000;

    // The coordinator's line: a try sent at sentAt to the device went unanswered (by now); anything
    // heard from the ZigBee network (from the device) shows the line (and the device) answering.
    void TryUnanswered(uint64_t device, int64_t sentAt, int64_t now);
    void Heard(uint64_t device, int64_t now);
    // The line has stopped answering as a whole when tries to LineSilentDevices devices went
    // unanswered and nothing was heard for LineSilentMs since the first of them. Then one command
    // at a time goes out to see whether it answers again (probe is set: end it with EndProbe); the
    // others are refused at once: false, with silentMs how long nothing was heard.
    static constexpr int64_t LineSilentMs = 6000;  // three tries of a command
    static constexpr size_t LineSilentDevices = 5;  // more than a few lamps unplugged
    bool LineMayCarry(int64_t now, bool& probe, int64_t& silentMs);
    void EndProbe();

    uint8_t NextNidoraZB();
    uint8_t NextZCL();
    uint8_t NextZDO();
    uint8_t NextNidoraIP();
    uint8_t NextGeneric();  // 1 to 255
    int32_t NextShelly();   // 1 to 2147483646
    // A server that is down would otherwise write a line for every command an app sends: one a minute.
    void LogUnreachable(IClock& clock, const std::string& where, const std::string& why);

private:
    struct THeardAnswer {
        uint8_t Command;
        uint8_t Sequence;
        int64_t At;
    };
    struct TWaiter {
        TTurnRequest Request;
        bool Superseded = false;
    };
    // By device: the devices commanded, each entry small; one that holds nothing goes.
    struct TDevice {
        bool Busy = false;
        bool Answering = false;  // heard from since it was last commanded, and no try unanswered since
        std::deque<TWaiter*> Waiting;  // for the turn, in the order they came
        int64_t QuietUntil = 0;  // of a turn that ended unanswered
        int64_t UnaskedAt = 0;  // when it last sent more answers than tries
        std::deque<THeardAnswer> Answers;  // in the order first heard; At: last heard
    };
    void forgetIfIdle(uint64_t device);
    bool lineGoesDown(int64_t now, int64_t& silentMs);
    void logLineDown(int64_t silentMs);

    std::atomic<uint8_t> nidoraZB_, zcl_, zdo_, nidoraIP_;
    std::atomic<uint32_t> generic_, shelly_;
    std::atomic<int64_t> lastUnreachableLog_;
    std::mutex turnsLock_;
    std::condition_variable turnEnded_;
    std::unordered_map<uint64_t, TDevice> devices_;
    size_t underWay_ = 0, waiting_ = 0;  // Busy devices, their waiters
    int64_t lineHeardAt_ = 0;
    int64_t lineQuietSince_ = 0;  // sending time of the first unanswered try since the line was heard
    std::vector<uint64_t> lineUnanswered_;  // devices with such tries, at most LineSilentDevices
    bool probing_ = false;
    bool lineDown_ = false;  // logged as such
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

    // Assigning a handler connects and creates the channel's hook, so that its packets arrive.
    void SetOnZigBeeMessage(TZigBeeHookMessageEvent handler);
    void SetOnNidoraIPMessage(TNidoraIPHookMessageEvent handler);
    void SetOnGenericMessage(TGenericHookMessageEvent handler);
    void SetOnShellyMessage(TShellyHookMessageEvent handler);
    const TZigBeeHookMessageEvent& OnZigBeeMessage() const { return onZigBee_; }
    const TNidoraIPHookMessageEvent& OnNidoraIPMessage() const { return onNidoraIP_; }
    const TGenericHookMessageEvent& OnGenericMessage() const { return onGeneric_; }
    const TShellyHookMessageEvent& OnShellyMessage() const { return onShelly_; }

    // The connected socket, connecting first when there is none or the peer closed it. Raises
    // when the connection cannot be made.
    int EnsureConnection();
    // Reads what has arrived within timeoutMs and passes every complete packet to its hook.
    void SyncWork(int64_t timeoutMs);
    // Passes every complete packet that has arrived already to its hook, without waiting.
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
    bool sendPacket(const TControlPacketWrapper& packet);
    void dispatch(const TControlPacketWrapper& packet);
    void closeSocket();
    // Reads once what waits; false when nothing did.
    bool readWaiting(int s);

    TControlHookSettings settings_;
    IClock* clock_;
    std::unique_ptr<THook_ZigBee> zigBee_;
    std::unique_ptr<THook_Shelly> shelly_;
    std::unique_ptr<THook_Generic> generic_;
    std::unique_ptr<THook_NidoraIP> nidoraIP_;
    int socket_ = -1;
    bool peerClosed_ = false;
    TControlPacketStream stream_;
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
