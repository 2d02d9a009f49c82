/*
 * Sends requests to Shelly devices and generic IP endpoints and turns their asynchronous answers
 * into plain results. A blocking request takes a turn in its device's line, sends a packet with a
 * sequence number, notes the expected answer in FOutstandingCommand and sits in the parent's
 * WaitFor until Receive finds the match and sets Completed. That slot holds one request, so
 * requests on one hook must not overlap. Curtain moves of a scene go another way: they are sent
 * without a turn, collected as TShellyPending entries and awaited together in AwaitPending.
 */
#include "dbserver/control/ShellyHooks.h"

#include <algorithm>
#include <optional>
#include <string>

#include "dbserver/control/ControlHook.h"
#include "model/protocol/WiFiTypes.h"

namespace nc {

// ---- Shelly -----------------------------------------------------------------------------------------

void THook_Shelly::Receive(const TShellyPacket& packet) {
    const TShellyResponse response = packet.As<TShellyResponse>();
    TShellyOutstandingCommand& o = FOutstandingCommand;
    // waiting_ keeps out an answer that comes after its request gave up, and Completed keeps a
    // repeated answer from overwriting the first.
    if (waiting_ && !o.Completed && SameMACAddress(response.MAC, o.MAC) && response.Sequence == o.Sequence) {
        o.Response = response;
        o.Completed = true;
    }
    // Set only while AwaitPending runs. One response settles one entry, hence the break.
    if (pending_) {
        for (TShellyPending& p : *pending_) {
            if (p.Answered || p.Sequence != response.Sequence || !SameMACAddress(p.MAC, response.MAC)) continue;
            p.Answered = true;
            p.Type = response.ResponseType;
            break;
        }
    }
    // Passed on whether or not it matched a request, so the listener also sees packets nobody
    // waited for.
    if (FParent.OnShellyMessage()) FParent.OnShellyMessage()(FParent, packet);
}

namespace {

// A request's place in its device's line (see TControlHookShared): switching, dimming and a
// curtain's moves take the place of those still waiting to do the same to the channel.
TControlHookShared::TTurnRequest turnOf(const TShellyRequest& req) {
    using S = TControlHookShared;
    S::TTurnRequest r{{MACKey(req.MAC), TDeviceKind::Shelly}, req.EndpointNumber, 0, 0};
    switch (req.RequestType) {
        case srqTurnOn:
        case srqTurnOff: r.Sets = r.Replaces = S::SetsPower; break;
        // A dim also names power in Replaces, so a waiting on or off gives way to it; the switches
        // above name power alone and leave a waiting dim in line.
        case srqDim: r.Sets = S::SetsLevel, r.Replaces = S::SetsPower | S::SetsLevel; break;
        case srqCurtainOpen:
        case srqCurtainClose:
        case srqCurtainStop:
        case srqCurtainPosition: r.Sets = r.Replaces = S::SetsCurtain; break;
        // Toggles, settings and the rest keep 0 in both, so they displace nothing. Two waiting
        // toggles must both run, or the channel would end in the other state.
        default: break;
    }
    return r;
}

}  // namespace

// Returns false when the turn is refused, sending fails or the time runs out, and writes response
// only on true. The request is a copy, so its sequence number is filled in here and the callers
// pass 0.
bool THook_Shelly::request(TShellyRequest req, int timeoutMs, TShellyResponse& response) {
    // The list of the devices heard is the server's own answer: no device's line.
    std::optional<TDeviceTurn> turn;
    if (req.RequestType != srqListDevices) {
        turn.emplace(FParent.Shared(), FParent.Clock(), turnOf(req), MACAddressToStr(req.MAC));
        if (!*turn) return false;
    }
    req.Sequence = FParent.Shared().NextShelly();
    TShellyPacket packet;
    packet.Set(req);
    if (!FParent.SendShellyPacket(packet)) return false;
    TShellyOutstandingCommand& o = FOutstandingCommand;
    o.MAC = req.MAC;
    o.Sequence = req.Sequence;
    // Must be cleared before the wait: left over from the previous request, it would end the wait
    // at once with the old response.
    o.Completed = false;
    waiting_ = true;
    bool done = false;
    try {
        done = FParent.WaitFor(timeoutMs, [&o] { return o.Completed; });
    } catch (...) {
        // Left set, it would let Receive go on filling the slot for a request nobody waits for.
        waiting_ = false;
        throw;
    }
    waiting_ = false;
    if (done) response = o.Response;
    else if (turn) FParent.Shared().TryUnanswered(turn->Device());
    return done;
}

// An answer of another type gives the same false as no answer within 5 seconds.
bool THook_Shelly::acknowledged(TShellyRequest req) {
    TShellyResponse response;
    return request(req, 5000, response) && response.ResponseType == srpACK;
}

bool THook_Shelly::Switch(const TMACAddress& mac, int endpointNumber, bool turnOn) {
    return acknowledged(MakeShellyRequest(0, mac, uint8_t(endpointNumber), turnOn ? srqTurnOn : srqTurnOff));
}

// Takes no turn and does not wait: true says only that the packet was sent, not that the device
// switched.
bool THook_Shelly::StartSwitch(const TMACAddress& mac, int endpointNumber, bool turnOn) {
    TShellyRequest req = MakeShellyRequest(FParent.Shared().NextShelly(), mac, uint8_t(endpointNumber),
                                           turnOn ? srqTurnOn : srqTurnOff);
    TShellyPacket packet;
    packet.Set(req);
    return FParent.SendShellyPacket(packet);
}

bool THook_Shelly::Toggle(const TMACAddress& mac, int endpointNumber) {
    return acknowledged(MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqToggle));
}

bool THook_Shelly::Dim(const TMACAddress& mac, int endpointNumber, int dimValue) {
    TShellyRequest req = MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqDim);
    // Limits the level to the range of a percentage: 130 is sent as 100 and -5 as 0.
    req.Request.Set(TShellyDimRequest{std::clamp(dimValue, 0, 100)});
    return acknowledged(req);
}

bool THook_Shelly::SetAutoOff(const TMACAddress& mac, int endpointNumber, int valueSeconds) {
    TShellyRequest req = MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqSetAutoOff);
    req.Request.Set(TShellySetAutoOffRequest{std::max(valueSeconds, 0)});
    return acknowledged(req);
}

bool THook_Shelly::SetDimRate(const TMACAddress& mac, int endpointNumber, double valueSeconds) {
    TShellyRequest req = MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqSetDimRate);
    req.Request.Set(TShellySetDimRateRequest{valueSeconds});
    return acknowledged(req);
}

bool THook_Shelly::CurtainMove(const TMACAddress& mac, int endpointNumber, bool moveUp) {
    return acknowledged(MakeShellyRequest(0, mac, uint8_t(endpointNumber), moveUp ? srqCurtainOpen : srqCurtainClose));
}

bool THook_Shelly::CurtainStop(const TMACAddress& mac, int endpointNumber) {
    return acknowledged(MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqCurtainStop));
}

bool THook_Shelly::CurtainMoveToPosition(const TMACAddress& mac, int endpointNumber, int position) {
    TShellyRequest req = MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqCurtainPosition);
    req.Request.Set(TShellyCurtainPositionRequest{std::clamp(position, 0, 100)});
    return acknowledged(req);
}

bool THook_Shelly::CurtainCalibrate(const TMACAddress& mac, int endpointNumber) {
    return acknowledged(MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqCurtainCalibrate));
}

bool THook_Shelly::Reboot(const TMACAddress& mac) { return acknowledged(MakeShellyRequest(0, mac, 0, srqReboot)); }

bool THook_Shelly::GetFirmwareVersion(const TMACAddress& mac, std::string& firmwareVersion) {
    TShellyResponse response;
    // On any failure the caller's firmwareVersion keeps its old value.
    if (!request(MakeShellyRequest(0, mac, 0, srqGetFirmwareVersion), 5000, response) ||
        response.ResponseType != srpGetFirmwareVersionResponse)
        return false;
    firmwareVersion = wire::AnsiFieldText(response.Response.As<TShellyGetFirmwareVersionResponse>().CurrentVersion);
    return true;
}

bool THook_Shelly::CustomCommand(const TMACAddress& mac, const std::vector<uint8_t>& data) {
    TShellyRequest req = MakeShellyRequest(0, mac, 0, srqCustomCommand);
    // A query that does not fit is not sent at all, rather than cut.
    if (!SetShellyCustomQuery(req, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
        return false;
    TShellyResponse response;
    return request(req, 5000, response) && response.ResponseType == srpCustomCommandResponse;
}

bool THook_Shelly::EnumerateDevices(bool includeInstalled, int lastSeenSeconds, std::vector<DB_IPDevice>& devices) {
    // Receive compares the MAC here too, so the answer has to carry the zero address to be
    // matched.
    TShellyRequest req = MakeShellyRequest(0, ZeroMACAddress, 0, srqListDevices);
    req.Request.Set(TShellyListDevicesRequest{lastSeenSeconds, includeInstalled});
    TShellyResponse response;
    if (!request(req, 2000, response)) return false;
    // Cleared only after an answer, so a timeout leaves the caller's list as it was.
    devices.clear();
    for (const TShellyDevice& d : ReadShellyDeviceList(response.Response.As<TShellyListDevicesResponse>()))
        devices.push_back(DB_IPDevice{MACAddressToStr(d.MAC), d.DeviceModel});
    return true;
}

bool THook_Shelly::start(TShellyRequest req, std::vector<TShellyPending>& pending) {
    req.Sequence = FParent.Shared().NextShelly();
    TShellyPacket packet;
    packet.Set(req);
    if (!FParent.SendShellyPacket(packet)) return false;
    // Added only once the packet is out; an unsent move would otherwise hold AwaitPending until
    // its deadline.
    pending.push_back({req.MAC, req.Sequence});
    return true;
}

bool THook_Shelly::StartCurtainMove(const TMACAddress& mac, int endpointNumber, bool moveUp,
                                    std::vector<TShellyPending>& pending) {
    return start(MakeShellyRequest(0, mac, uint8_t(endpointNumber), moveUp ? srqCurtainOpen : srqCurtainClose),
                 pending);
}

bool THook_Shelly::StartCurtainMoveToPosition(const TMACAddress& mac, int endpointNumber, int position,
                                              std::vector<TShellyPending>& pending) {
    TShellyRequest req = MakeShellyRequest(0, mac, uint8_t(endpointNumber), srqCurtainPosition);
    req.Request.Set(TShellyCurtainPositionRequest{std::clamp(position, 0, 100)});
    return start(req, pending);
}

// Returns how many moves were acknowledged. With three moves, two answered srpACK and one
// otherwise, the wait ends early, as all have answered, and the result is 2.
int THook_Shelly::AwaitPending(std::vector<TShellyPending>& pending, int timeoutMs) {
    auto all = [&pending] {
        return std::all_of(pending.begin(), pending.end(), [](const TShellyPending& p) { return p.Answered; });
    };
    // Lends Receive the caller's list for the length of the wait. It is reset on both ways out,
    // since the pointer would dangle once the caller's vector is gone.
    pending_ = &pending;
    try {
        FParent.WaitFor(timeoutMs, all);
    } catch (...) {
        pending_ = nullptr;
        throw;
    }
    pending_ = nullptr;
    return int(std::count_if(pending.begin(), pending.end(),
                             [](const TShellyPending& p) { return p.Answered && p.Type == srpACK; }));
}

// ---- generic IP -------------------------------------------------------------------------------------

void THook_Generic::Receive(const TGenericResponse& response) {
    TGenericOutstandingCommand& o = FOutstandingCommand;
    // Matched by endpoint ID and sequence; there is no MAC address on this channel.
    if (waiting_ && !o.Completed && response.EndpointID == o.EndpointID && response.Sequence == o.Sequence) {
        o.Response = response;
        o.Completed = true;
    }
    if (FParent.OnGenericMessage()) FParent.OnGenericMessage()(FParent, response);
}

bool THook_Generic::request(const TGenericRequest& req) {
    // The inner cast keeps a negative ID from being sign-extended: -1 becomes key 4294967295. The
    // zeros at the end mean that generic requests never displace one another.
    const TControlHookShared::TTurnRequest line{{uint64_t(uint32_t(req.EndpointID)), TDeviceKind::Generic}, 0, 0, 0};
    TDeviceTurn turn(FParent.Shared(), FParent.Clock(), line, "of endpoint " + std::to_string(req.EndpointID));
    if (!turn) return false;
    TGenericPacket packet;
    packet.Set(req);
    if (!FParent.SendGenericPacket(packet)) return false;
    TGenericOutstandingCommand& o = FOutstandingCommand;
    // Already chosen by the caller, before the turn was taken, unlike the Shelly requests, which
    // are numbered after it.
    o.Sequence = req.Sequence;
    o.EndpointID = req.EndpointID;
    o.Completed = false;
    waiting_ = true;
    bool done = false;
    try {
        done = FParent.WaitFor(15000, [&o] { return o.Completed; });
    } catch (...) {
        waiting_ = false;
        throw;
    }
    waiting_ = false;
    // Reached on a timeout alone; an answer other than grsOk still shows that the endpoint
    // responded.
    if (!done) FParent.Shared().TryUnanswered(turn.Device());
    return done && o.Response.ResponseType == grsOk;
}

bool THook_Generic::ThermostatSetMode(int32_t endpointID, int mode) {
    return request(MakeGenericThermostatSetMode(FParent.Shared().NextGeneric(), endpointID, uint32_t(mode)));
}
bool THook_Generic::ThermostatSetFanMode(int32_t endpointID, int fanMode) {
    return request(MakeGenericThermostatSetFanMode(FParent.Shared().NextGeneric(), endpointID, uint32_t(fanMode)));
}
bool THook_Generic::ThermostatSetDesiredTemp(int32_t endpointID, double desiredTemp) {
    return request(MakeGenericThermostatSetDesiredTemp(FParent.Shared().NextGeneric(), endpointID, desiredTemp));
}

}  // namespace nc
